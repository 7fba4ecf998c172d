#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The control panel's looks. The panel's background image carries the boxes, wells and knob
// bodies, so these draw only what moves: the selected text, the bypass glow and the knob arcs.
namespace LAFs
{
// Combo boxes that draw nothing but their text; the arrow is painted by the panel.
class ComboBoxLAF : public juce::LookAndFeel_V4
{
public:
    ComboBoxLAF();

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The drop-down list in the in-window menu's font and outline, so it does not open in the
    // framework's own font with a grey frame.
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    int getPopupMenuBorderSize() override;
};

// Toggle buttons. Style 1: the bypass switch, which only glows while on. Style 2: a disclosure
// triangle with a caption. Other styles: a plain filled switch with its caption.
class ButtonLAF : public juce::LookAndFeel_V4
{
public:
    explicit ButtonLAF (int style);

    void setDesignSize (float width, float height) noexcept;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    int style;
    float designWidth = 0.0f;
    float designHeight = 0.0f;
    juce::String caption;
};

// Knobs and faders. Style 2: the glowing value arc and pointer over a knob body in the artwork.
// Style 1: a self-contained small knob. Style 3: a vertical fader.
class SliderLAF : public juce::LookAndFeel_V4
{
public:
    explicit SliderLAF (int style);

    // The inner box is kept only when its x is above 0, so a zero-width box leaves it alone.
    void setGeometry (float width, float height, float x, float y, float w, float h) noexcept;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    int style;
    float width = 0.0f, height = 0.0f;
    float innerX = 0.0f, innerY = 0.0f, innerW = 0.0f, innerH = 0.0f;
};

// The knobs' shared rotary convention: -135 degrees at the minimum, +135 at the maximum, 0 up.
inline float knobAngle (float proportion) noexcept
{
    return 4.712389f * proportion - 2.3561945f;
}
} // namespace LAFs
