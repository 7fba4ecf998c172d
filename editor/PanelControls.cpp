/*
 * MSlider passes wheel events on to the slider only while wheelEnabled is set. MSegmentArc draws a
 * glowing green arc over the Segment knob, between the knob angles of the safe segment and of the
 * top of the Segment range, reading that range from the knob it was given.
 */
#include "editor/PanelControls.h"

#include "editor/PanelLAFs.h"

void MSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Swallowed rather than handed on, so a switched-off wheel does not scroll what is behind.
    if (wheelEnabled)
        juce::Slider::mouseWheelMove (e, wheel);
}

MSegmentArc::MSegmentArc (juce::Slider* segmentKnob)
    : slider (segmentKnob)
{
    // Clicks pass through to the knob beneath.
    setInterceptsMouseClicks (false, false);
}

void MSegmentArc::paint (juce::Graphics& g)
{
    // Covers both the -1 "no safe segment" value and NaN, since both fail the greater-than test.
    if (! (safeFraction > 0.0f) || slider == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float r = 0.5f * juce::jmin (w, h);
    const float t = juce::jmax (1.2f, 0.035f * r);
    const float radius = 0.86f * r;

    const double low = slider->getMinimum(), high = slider->getMaximum();
    // A fraction of 0.42 becomes the knob value 42, clamped to the knob's range.
    const double safe = juce::jlimit (low, high, (double) safeFraction * 100.0);
    // The top of the Segment range, as the single-precision 0.9 gives it.
    const double top = juce::jlimit (low, high, (double) 0.9f * 100.0);
    const float a = LAFs::knobAngle ((float) slider->valueToProportionOfLength (safe));
    const float b = LAFs::knobAngle ((float) slider->valueToProportionOfLength (top));

    juce::Path arc;
    arc.addCentredArc (w / 2.0f, h / 2.0f, radius, radius, 0.0f, juce::jmin (a, b), juce::jmax (a, b), true);

    const juce::Colour green (0xff3dff8au);
    const auto stroke = [] (float thickness)
    { return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    // Three strokes, widest and faintest first, build the glow around a core at least 1.2 pixels
    // thick.
    g.setColour (green.withAlpha (0.14f));
    g.strokePath (arc, stroke (3.2f * t));
    g.setColour (green.withAlpha (0.30f));
    g.strokePath (arc, stroke (1.9f * t));
    g.setColour (green);
    g.strokePath (arc, stroke (t));
}
