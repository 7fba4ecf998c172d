/*
 * Paints the editor's menu and strip buttons on a shared face. The face is a rounded rectangle
 * inset by one unit on each side, where a unit is the button height divided by 21; it is filled
 * lit while hovered or pressed, and outlined in the theme's colours. MenuButton adds three bars,
 * and StripButton hands the face rectangle to labelPainter when one is set.
 */
#include "editor/PluginEditor.h"

#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"

namespace
{
void paintButtonFace (juce::Graphics& g, juce::Button& b, bool lit)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    const auto bounds = b.getLocalBounds().toFloat();
    // A button 42 pixels high gives a 2-pixel inset, a corner radius of 6 and a 2-pixel outline.
    const float v = bounds.getHeight() / 21.0f;
    const juce::Rectangle<float> r (bounds.getX() + v, bounds.getY() + v, juce::jmax (0.0f, bounds.getWidth() - 2 * v),
                                    juce::jmax (0.0f, bounds.getHeight() - 2 * v));
    g.setColour (lit ? palette[ThemePalette::buttonFaceOver] : palette[ThemePalette::buttonFace]);
    g.fillRoundedRectangle (r, 3 * v);
    g.setColour (palette[ThemePalette::buttonOutline]);
    g.drawRoundedRectangle (r, 3 * v, v);
}

// Same geometry as paintButtonFace, so a label drawn in it sits inside the painted face.
juce::Rectangle<float> faceRect (juce::Button& b)
{
    const auto bounds = b.getLocalBounds().toFloat();
    const float v = bounds.getHeight() / 21.0f;
    return { bounds.getX() + v, bounds.getY() + v, juce::jmax (0.0f, bounds.getWidth() - 2 * v),
             juce::jmax (0.0f, bounds.getHeight() - 2 * v) };
}

} // namespace

//==============================================================================
PluginEditor::MenuButton::MenuButton()
    : juce::Button ("Menu")
{
}

void PluginEditor::MenuButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintButtonFace (g, *this, highlighted || down);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bw = w * 0.5f, bh = h * 0.09f;
    g.setColour (getThemePalette()[ThemePalette::buttonText]);
    // Bars half the button wide and 9% of its height, centred at 32, 50 and 68% of the height.
    for (float f : { 0.32f, 0.5f, 0.68f })
        g.fillRoundedRectangle ((w - bw) * 0.5f, h * f - bh * 0.5f, bw, bh, bh * 0.4f);
}

PluginEditor::StripButton::StripButton (const juce::String& name)
    : juce::Button (name)
{
}

void PluginEditor::StripButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintButtonFace (g, *this, highlighted || down);
    if (labelPainter)
        labelPainter (g, faceRect (*this));
}
