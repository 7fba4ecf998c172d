/*
 * Three look-and-feel overrides: a text button font sized from the button's height, an outlined
 * rounded button background, and a drawn star that replaces a button's text and also marks list
 * rows. The star geometry lives in the static `starPath`, so the toggle and the rows draw the same
 * shape. Each colour is read from the component's own colour ids.
 */
#include "browser/BrowserLooks.h"

#include <cmath>

juce::Font BrowserLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (0.6f * (float) buttonHeight, juce::Font::plain);
}

void EdgeButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    // Shifting by half a pixel and shrinking by one keeps a thin outline on pixel centres and
    // inside the bounds; `jmax` keeps a zero-sized button from getting a negative size.
    auto shape = button.getLocalBounds().toFloat().translated (0.5f, 0.5f);
    shape.setSize (juce::jmax (0.0f, shape.getWidth() - 1.0f), juce::jmax (0.0f, shape.getHeight() - 1.0f));
    constexpr float corner = 3.0f;

    // The button's own colour only: a look-and-feel default would make every outline the same.
    const auto colour = button.findColour (juce::TextButton::buttonColourId, false);

    if (down)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (shape, corner);
        g.drawRoundedRectangle (shape, corner, 1.6f);
    }
    else if (highlighted)
    {
        g.setColour (colour.withMultipliedAlpha (0.25f));
        g.fillRoundedRectangle (shape, corner);
        g.setColour (colour);
        g.drawRoundedRectangle (shape, corner, 1.2f);
    }
    else
    {
        g.setColour (colour);
        g.drawRoundedRectangle (shape, corner, 1.2f);
    }
}

juce::Path GlyphFitLAF::starPath (juce::Rectangle<float> bounds)
{
    const auto centre = bounds.getCentre();
    const float outer = 0.36f * juce::jmin (bounds.getWidth(), bounds.getHeight());
    const float inner = 0.42f * outer;

    juce::Path star;
    star.startNewSubPath (centre.x, centre.y - outer);
    // Ten vertices, 36 degrees apart, starting at the top point (-90 degrees) and alternating
    // between the radii. For example, i = 1 gives -54 degrees at the inner radius, and i = 2 gives
    // -18 degrees at the outer radius. Odd steps are the notches.
    for (int i = 1; i <= 9; ++i)
    {
        const double angle = ((double) i / 5.0 - 0.5) * juce::MathConstants<double>::pi;
        const float radius = (i % 2 != 0) ? inner : outer;
        star.lineTo (centre.x + (float) std::cos (angle) * radius, centre.y + (float) std::sin (angle) * radius);
    }
    star.closeSubPath();
    return star;
}

void GlyphFitLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.fillPath (starPath (button.getLocalBounds().toFloat()));
}

void GlyphFitLAF::drawStar (juce::Graphics& g, juce::Rectangle<float> box, bool filled)
{
    const auto star = starPath (box);
    // The stroke is 7% of the box height, but never under one pixel; a 20-pixel box gets a
    // 1.4-pixel stroke.
    if (filled)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (juce::jmax (1.0f, box.getHeight() * 0.07f)));
}
