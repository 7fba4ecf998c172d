#pragma once

#include "engine/ModelConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What one converter makes of a block of samples. The engine owns two (the active one and the one
// being faded in) and builds a third to measure latencies.
//
// The converter stages are not in yet: the model passes its input through unchanged, with no delay,
// and keeps only the state that the engine's timeline depends on (type, sample counter, envelope).
class ConverterModel
{
public:
    enum Type : int
    {
        linear = 0,
        sp1200 = 1,
        m93 = 2,
        zxSpectrum128 = 3
    };

    ConverterModel() = default;

    // Copies the whole block; the filters follow it at the next prepare.
    void setModelConstants (const ModelConstants& block) noexcept;

    // Must be followed by configure before the model is used.
    void prepare (int numChannels, double sampleRate);

    // index: the word-length index for Linear, the channels index for ZX Spectrum 128.
    // dither: 1 = on.
    void configure (int type, int index, int rateIndex, int multiplyIndex, int dither) noexcept;

    // In place, numSamples samples of every channel the model was prepared for and the buffer has.
    void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    int getModelType() const noexcept { return modelType; }

    void setSampleCounter (juce::int64 newCounter) noexcept { sampleCounter = newCounter; }
    juce::int64 getSampleCounter() const noexcept { return sampleCounter; }

    // Auto-gain amount in percent, attack and release in milliseconds.
    void setEnvelope (double amountPercent, double attackMs, double releaseMs) noexcept;
    void copyEnvelopeFrom (const ConverterModel& other) noexcept;

private:
    ModelConstants modelConstants;
    double hostRate = 44100.0;
    int numChannels = 2;
    int modelType = linear;
    int dither = 0;
    double amount = 0.0;
    double attack = 10.0;
    double release = 50.0;
    double envelope = 0.0;
    juce::int64 sampleCounter = 0;
};
