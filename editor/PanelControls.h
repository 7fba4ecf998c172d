#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Knob whose wheel can be switched off; a switched-off wheel is swallowed, not passed on.
class MSlider : public juce::Slider
{
public:
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    bool wheelEnabled = false;
};

class MComboBox : public juce::ComboBox
{
};

class MToggleButton : public juce::ToggleButton
{
};

// The green arc over the Segment knob: from the safe segment (the largest recent hit position)
// up to the top of the Segment range. Written by the panel's timer.
class MSegmentArc : public juce::Component
{
public:
    explicit MSegmentArc (juce::Slider* segmentKnob);

    void paint (juce::Graphics&) override;

    juce::Slider* slider = nullptr;
    float safeFraction = -1.0f;
    int lastHitCount = -1;
};
