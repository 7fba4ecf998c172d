/*
 * Tracks held peak levels and draws the level scope. PeakHolder keeps a value on each new peak for
 * holdMs through timer 0, then lets it fall to its rest value by rampSteps equal steps, advanced
 * stepsPerPush at a time on each push. MBitScope reads the sample arrays and the dB fields the
 * panel writes into it. It picks a window that starts on a rising zero crossing, scales both
 * traces to the loudest sample in it, and prints the levels as text.
 */
#include "editor/ScopeAndLevels.h"

#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"

#include <cmath>
#include <limits>

//==============================================================================
void PeakHolder::recomputeRampLength() noexcept
{
    // The release time in steps at tickRate. For example, 1000 ms at 44100 gives 44100 steps; at
    // 256 steps per push that is 172 full advances plus a final jump, so 173 pushes.
    rampSteps = (int) std::floor ((double) (releaseMs / 1000.0f) * tickRate);
}

void PeakHolder::jumpTo (double value) noexcept
{
    current = target = value;
    countdown = 0;
}

void PeakHolder::setRate (double pushesPerSecond, int stepsPerPushToUse)
{
    tickRate = pushesPerSecond;
    stepsPerPush = stepsPerPushToUse;
    stepsPerPushSet = stepsPerPushToUse;
    recomputeRampLength();
    // Any running ramp ends at its target, so the new step size never acts on a countdown worked
    // out at the old rate.
    jumpTo (target);
}

void PeakHolder::setRelease (float milliseconds)
{
    releaseMs = milliseconds;
    recomputeRampLength();
    jumpTo ((double) restValue);
}

void PeakHolder::reset() noexcept
{
    jumpTo ((double) restValue);
}

bool PeakHolder::isNewPeak (double x) const noexcept
{
    // Zero is never a peak; a positive value must exceed the held one, and a negative value must
    // lie below it.
    return (x > 0.0 && x > current) || (x < 0.0 && x < current);
}

void PeakHolder::takePeak (double x)
{
    jumpTo (x);
    releasing = false;
    // Each new peak restarts timer 0, so the hold is measured from the latest peak. The timer
    // interval truncates holdMs to whole milliseconds.
    startTimer (0, (int) holdMs);
}

void PeakHolder::setTarget (double newTarget) noexcept
{
    // The same target, to the last bit or so, leaves a running ramp alone.
    const double tolerance =
        std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (newTarget), std::abs (target));
    if (std::abs (newTarget - target) <= tolerance)
        return;

    // A release shorter than one step at tickRate has no ramp, so the value jumps straight to the
    // target.
    if (rampSteps < 1)
    {
        jumpTo (newTarget);
        return;
    }

    target = newTarget;
    countdown = rampSteps;
    // For example, falling from 0.8 to 0 over 44100 steps gives a step of about -1.81e-5.
    step = (target - current) / (double) countdown;
}

void PeakHolder::push (double x)
{
    // While holding, only a new peak changes anything; every other value is dropped.
    if (! releasing)
    {
        if (isNewPeak (x))
            takePeak (x);
        return;
    }

    // Moves the ramp on by one push's worth of steps. When that many or fewer remain, it lands
    // exactly on the target instead of overshooting it.
    if (stepsPerPush < countdown)
    {
        current += step * (double) stepsPerPush;
        countdown -= stepsPerPush;
    }
    else
    {
        jumpTo (target);
    }

    if (isNewPeak (x))
    {
        takePeak (x);
        return;
    }

    // An input of exactly zero ramps towards zero; any other input ramps towards the rest value.
    // An unchanged target leaves the running ramp alone.
    setTarget (x == 0.0 ? 0.0 : (double) restValue);
}

void PeakHolder::timerCallback (int timerID)
{
    // The timer keeps running while releasing; firing again changes nothing.
    if (timerID == 0)
        releasing = true;
}

//==============================================================================
MBitScope::MBitScope (const juce::Array<float>& input, const juce::Array<float>& output)
    : inputSamples (input),
      outputSamples (output)
{
    // Clicks pass through the scope to whatever lies behind it.
    setInterceptsMouseClicks (false, false);
}

float MBitScope::levelDb (double value) noexcept
{
    const float v = (float) value;
    // Zero, negative values and NaN all fail this test and read as the floor. For example, 0.5
    // gives about -6.02 dB, and 1e-7 gives -140, which is clamped to -120.
    if (! (v > 0.0f))
        return -120.0f;
    return juce::jmax (-120.0f, 20.0f * std::log10 (v));
}

juce::String MBitScope::levelText (const juce::String& prefix, float db)
{
    // The -120 floor falls under -99, so silence always shows as "-inf".
    return prefix + (db < -99.0f ? juce::String ("-inf") : juce::String (db, 1));
}

juce::Range<int> MBitScope::traceWindow (const juce::Array<float>& input)
{
    const int n = input.size();
    const int visible = juce::jmin (n / 2, 256);

    // For example, n = 1024 gives 256 visible samples, and j runs from 768 down to 513, so the
    // window always ends by 1024. For n = 0 or 1 the loop never runs and the window is empty.
    for (int j = n - visible; j >= juce::jmax (0, n - 2 * visible) + 1; --j)
        if (input.getUnchecked (j - 1) < 0.0f && input.getUnchecked (j) >= 0.0f)
            return { j, j + visible };

    return { n - visible, n };
}

void MBitScope::paint (juce::Graphics& g)
{
    if (! hasLevels)
        return;

    const float W = (float) getWidth(), H = (float) getHeight();
    const int n = inputSamples.size();
    const int visible = juce::jmin (n / 2, 256);
    const auto window = traceWindow (inputSamples);
    const int start = window.getStart(), end = window.getEnd();

    // The output array is written alongside the input; a shorter one reads as silence.
    auto out = [this] (int k) { return k < outputSamples.size() ? outputSamples.getUnchecked (k) : 0.0f; };

    float scale = 0.02f;
    for (int k = start; k < juce::jmin (end, n); ++k)
    {
        const float a = std::abs (inputSamples.getUnchecked (k)), b = std::abs (out (k));
        // Ends as the largest magnitude of either trace in the window, but never below 0.02, so
        // near-silence is not blown up to full height.
        scale = a > scale ? juce::jmax (a, b) : juce::jmax (scale, b);
    }

    const float x0 = 0.03f * W;
    const float pw = juce::jmax (0.0f, W - 2.0f * 0.03f * W);
    const float m = 0.16f * H;
    const float ph = juce::jmax (0.0f, H - 2.0f * m);
    const float cy = m + ph / 2.0f;
    // The loudest sample reaches 48% of the plot height from the centre line. For example, H = 100
    // and scale 0.5 give ph = 68 and k = 65.28, so a sample of 0.5 is drawn at y ≈ 17.4.
    const float k = 0.48f * ph / scale;
    const float dx = visible > 0 ? pw / (float) visible : 0.0f;

    juce::Path inputPath, outputPath;
    if (n > 1)
    {
        float lastY = 0.0f;
        for (int i = 0; start + i < n && i < visible; ++i)
        {
            const float x = x0 + (float) i * dx;
            const float yi = cy - k * inputSamples.getUnchecked (start + i);
            const float yo = cy - k * out (start + i);
            if (i == 0)
            {
                inputPath.startNewSubPath (x, yi);
                outputPath.startNewSubPath (x, yo);
            }
            else
            {
                inputPath.lineTo (x, yi);
                // A horizontal segment at the previous output value followed by a vertical one
                // draws the output as held steps.
                outputPath.lineTo (x, lastY);
                outputPath.lineTo (x, yo);
            }
            lastY = yo;
        }
    }

    const juce::PathStrokeType plain (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    g.setColour (juce::Colour (0xffe6f0ffu).withAlpha (0.28f));
    g.strokePath (inputPath, plain);
    g.setColour (ThemePalette::colourScopeOutput.withAlpha (0.18f));
    // The output is stroked twice: a wide faint glow, then a narrow line at full colour on top.
    g.strokePath (outputPath, juce::PathStrokeType (2.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (ThemePalette::colourScopeOutput);
    g.strokePath (outputPath, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    const juce::Rectangle<float> area (0.04f * W, 0.06f * H, juce::jmax (0.0f, W - 0.08f * W),
                                       juce::jmax (0.0f, H - 0.12f * H));
    g.setFont (getEmbeddedFont (true, 0.26f * H));
    // A level at "-inf" is drawn dimmed.
    g.setColour (ThemePalette::colourScopeOutput.withAlpha (outputDb < -99.0f ? 0.4f : 1.0f));
    g.drawText (levelText ("OUT ", outputDb), area, juce::Justification::topRight, true);
    g.setColour (ThemePalette::colourScopeOutput.withAlpha (inputDb < -99.0f ? 0.4f : 1.0f));
    g.drawText (levelText ("IN ", inputDb), area, juce::Justification::bottomRight, true);
}
