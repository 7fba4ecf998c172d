#include "engine/ConverterModel.h"

void ConverterModel::setModelConstants (const ModelConstants& block) noexcept
{
    modelConstants = block;
}

void ConverterModel::prepare (int channels, double sampleRate)
{
    numChannels = juce::jmax (0, channels);
    hostRate = sampleRate;
}

void ConverterModel::configure (int type, int index, int rateIndex, int multiplyIndex, int ditherFlag) noexcept
{
    juce::ignoreUnused (index, rateIndex, multiplyIndex);
    modelType = juce::jlimit ((int) linear, (int) zxSpectrum128, type);
    dither = ditherFlag == 1 ? 1 : 0;
    // A new configuration starts its own timeline and a fresh envelope.
    sampleCounter = 0;
    envelope = 0.0;
}

void ConverterModel::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    juce::ignoreUnused (buffer);
    sampleCounter += juce::jmax (0, numSamples);
}

void ConverterModel::setEnvelope (double amountPercent, double attackMs, double releaseMs) noexcept
{
    amount = amountPercent / 100.0 < 0.0 ? 0.0 : juce::jmin (1.0, amountPercent / 100.0);
    attack = attackMs;
    release = releaseMs;
}

void ConverterModel::copyEnvelopeFrom (const ConverterModel& other) noexcept
{
    envelope = other.envelope;
}
