#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The browser's three looks. Each changes one drawing call of the standard look; the colours come
// from the components' own colour ids, which the browser and its panels fill from the palette.

// The whole browser: every text button that has no look of its own gets a font that grows with it.
class BrowserLAF : public juce::LookAndFeel_V4
{
public:
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
};

// The inline panels' OK and CANCEL: an outline in the button colour, tinted under the mouse and
// filled while pressed.
class EdgeButtonLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

// The favourites-only toggle: a drawn five-pointed star, since the glyph's size and shape depend
// on whichever font the system falls back to.
class GlyphFitLAF : public juce::LookAndFeel_V4
{
public:
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    // The star the toggle draws, for a button of the given size.
    static juce::Path starPath (juce::Rectangle<float> bounds);
    // The star of a list row: filled when starred, outlined when not.
    static void drawStar (juce::Graphics& g, juce::Rectangle<float> box, bool filled);
};
