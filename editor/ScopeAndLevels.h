#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Holds a peak for a while, then lets it fall in a straight line to its rest value. It is never
// shown; the panel pushes the engine's peaks into it and reads the held value back.
class PeakHolder : public juce::Component, public juce::MultiTimer
{
public:
    PeakHolder() = default;

    void setRate (double pushesPerSecond, int stepsPerPushToUse);
    void setRelease (float milliseconds);
    void setHold (float milliseconds) noexcept { holdMs = milliseconds; }
    void setRest (float value) noexcept { restValue = value; }
    void reset() noexcept;
    double get() const noexcept { return current; }
    void push (double x);

    void timerCallback (int timerID) override;

    bool isReleasing() const noexcept { return releasing; }

private:
    bool isNewPeak (double x) const noexcept;
    void takePeak (double x);
    void setTarget (double newTarget) noexcept;
    void jumpTo (double value) noexcept;
    void recomputeRampLength() noexcept;

    // A linear ramp: current moves by step per advanced step until countdown runs out.
    double current = 0.0, target = 0.0, step = 0.0;
    int countdown = 0;
    int rampSteps = 0;

    double tickRate = 44100.0;
    int stepsPerPush = 256;
    int stepsPerPushSet = 1;
    bool releasing = false;
    float restValue = 0.0f;
    float releaseMs = 1000.0f;
    float holdMs = 1000.0f;

    JUCE_DECLARE_NON_COPYABLE (PeakHolder)
};

// The small oscilloscope: input as a thin line, crushed output as a staircase over it, with the
// held levels in its right-hand corners. The panel writes the members and repaints it.
class MBitScope : public juce::Component
{
public:
    MBitScope (const juce::Array<float>& input, const juce::Array<float>& output);

    void paint (juce::Graphics&) override;

    juce::Array<float> inputSamples;
    juce::Array<float> outputSamples;
    bool hasLevels = false;
    float inputDb = -120.0f;
    float outputDb = -120.0f;

    // The read-out text of one level: "OUT -6.0", "IN -inf".
    static juce::String levelText (const juce::String& prefix, float db);
    // The stretch of the input the trace shows: the last 256 samples (at most half the array), or
    // as many from the latest rising zero crossing within the 256 before them, for a still trace.
    static juce::Range<int> traceWindow (const juce::Array<float>& input);
    // A held value as a level: -120 dB for silence, never below.
    static float levelDb (double value) noexcept;
};
