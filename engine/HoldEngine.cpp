#include "engine/HoldEngine.h"

#include <cmath>

int HoldEngine::grabLengthFor (double rate) noexcept
{
    const double exponent = std::round (std::log2 (juce::jmax (64.0, 0.0427 * rate)));
    return 1 << (int) exponent;
}

void HoldEngine::prepare (int channels, double rate)
{
    numChannels = juce::jmax (0, channels);
    sampleRate = rate;
    outputRing.setSize (numChannels, outputRingSize);
    reset();
}

void HoldEngine::reset() noexcept
{
    outputRing.clear();
    outputPosition = 0;
}

void HoldEngine::process (juce::AudioBuffer<double>& buffer, int numSamples, const HoldSettings& settings) noexcept
{
    juce::ignoreUnused (settings);
    const int channels = juce::jmin (numChannels, buffer.getNumChannels(), outputRing.getNumChannels());
    const int n = juce::jmin (juce::jmax (0, numSamples), buffer.getNumSamples());

    for (int k = 0; k < channels; ++k)
    {
        const double* in = buffer.getReadPointer (k);
        double* ring = outputRing.getWritePointer (k);

        for (int i = 0; i < n; ++i)
            ring[(outputPosition + i) & (outputRingSize - 1)] = in[i];
    }

    outputPosition = (outputPosition + n) & (outputRingSize - 1);
}

void HoldEngine::readTail (juce::AudioBuffer<double>& buffer, int numSamples) const noexcept
{
    const int channels = juce::jmin (numChannels, buffer.getNumChannels(), outputRing.getNumChannels());
    const int n = juce::jmin (juce::jmax (0, numSamples), outputRingSize, buffer.getNumSamples());

    for (int k = 0; k < channels; ++k)
    {
        const double* ring = outputRing.getReadPointer (k);
        double* out = buffer.getWritePointer (k);

        for (int j = 0; j < n; ++j)
            out[j] = ring[(unsigned) (outputPosition - n + j) & (unsigned) (outputRingSize - 1)];
    }
}

float HoldEngine::getHit (int index) const noexcept
{
    juce::ignoreUnused (index);
    return 0.0f;
}
