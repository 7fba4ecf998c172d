#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Everything one HOLD call needs, built by the engine from its slots and the host's transport.
struct HoldSettings
{
    bool sync = false;           // Hold is Sync
    double rate = 8.0;           // grabs per second in Free
    double division = 0.25;      // period in quarter notes in Sync
    double segment = 0.5;        // share of the period that plays through
    bool hasBpm = false;
    double bpm = 120.0;
    bool hasPpqPosition = false;
    double ppqPosition = 0.0;    // at the start of the sub-block
    bool isPlaying = false;
};

// The HOLD grabber in front of the converter.
//
// The grabbing and freezing are not in yet: the output is the input, and the newest output is
// kept so that the engine can warm a converter up on it.
class HoldEngine
{
public:
    HoldEngine() = default;

    // Grab length N in samples: a power of two near 42.7 ms (2048 at 44.1 and 48 kHz).
    static int grabLengthFor (double sampleRate) noexcept;

    void prepare (int numChannels, double sampleRate);
    void reset() noexcept;

    // Replaces numSamples samples of each channel with the HOLD output.
    void process (juce::AudioBuffer<double>& buffer, int numSamples, const HoldSettings& settings) noexcept;

    // Copies the newest numSamples output samples (at most 1024) to the start of the buffer.
    void readTail (juce::AudioBuffer<double>& buffer, int numSamples) const noexcept;

    int getHitCount() const noexcept { return 0; }
    float getHit (int index) const noexcept;

private:
    static constexpr int outputRingSize = 1024;

    double sampleRate = 44100.0;
    int numChannels = 2;
    juce::AudioBuffer<double> outputRing;
    int outputPosition = 0;
};
