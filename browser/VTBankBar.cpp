/*
 * Drives the bar that names the loaded preset. resized splits the width into a left arrow, the
 * name well and a right arrow, all scaled to the height over 21 units. mouseDown turns a press in
 * one of them into onStep (-1), onStep (1) or onNameClicked, and paint draws them in the theme
 * palette. A one-second timer asks the host for the loaded preset and marks the name deleted once
 * its file, or the missing file recorded under the same name, no longer exists.
 */
#include "browser/VTBankBar.h"

#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"

VTBankBar::VTBankBar (PresetHost& presetHost, VTBankBrowser* b)
    : host (&presetHost),
      browser (b)
{
    // A click here takes no keys: left to the framework they would go to the first field of the
    // control panel, and come back there when the browser this click opens is closed.
    setMouseClickGrabsKeyboardFocus (false);
    // Sets how soon a deleted file shows on the bar: within a second.
    startTimer (1000);
}

VTBankBar::~VTBankBar()
{
    stopTimer();
}

void VTBankBar::setPresetName (const juce::String& text)
{
    // Repaints only for a name that differs.
    if (text == name)
        return;
    name = text;
    repaint();
}

void VTBankBar::setDirty (bool shouldBeDirty)
{
    if (shouldBeDirty == dirty)
        return;
    dirty = shouldBeDirty;
    repaint();
}

void VTBankBar::resized()
{
    const auto b = getLocalBounds();
    // s is pixels per design unit: at 42 pixels high s = 2, so each arrow box is 40 wide and the
    // gap is 4.
    const float s = (float) b.getHeight() / 21.0f;
    auto r = [s] (float x) { return juce::roundToInt (x * s); };

    leftArrowBox = { b.getX(), b.getY(), juce::jmin (b.getWidth(), r (20.0f)), b.getHeight() };
    // The right arrow takes at most what the left one leaves: on a 30-pixel bar at s = 1, the left
    // box is 20, the right 10 and the name well 0.
    const int v = juce::jmin (r (20.0f), b.getWidth() - leftArrowBox.getWidth());
    rightArrowBox = { b.getRight() - v, b.getY(), v, b.getHeight() };
    const int gap = r (2.0f);
    const int remaining = b.getWidth() - leftArrowBox.getWidth() - v;
    // The well sits between the arrows with a gap on each side, and jmax keeps its width from
    // going negative.
    nameBox = { leftArrowBox.getRight() + gap, b.getY(), juce::jmax (0, remaining - 2 * gap), b.getHeight() };
}

void VTBankBar::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A right press on the name starts neither a step nor onNameClicked.
    if (e.mods.isRightButtonDown() && nameBox.contains (p))
        return;
    if (leftArrowBox.contains (p))
    {
        if (onStep)
            onStep (-1);
    }
    else if (rightArrowBox.contains (p))
    {
        if (onStep)
            onStep (1);
    }
    else if (nameBox.contains (p) && onNameClicked)
    {
        onNameClicked();
    }
}

void VTBankBar::paint (juce::Graphics& g)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    const float h = (float) getHeight();
    const float s = h / 21.0f;

    auto drawArrowBox = [&] (juce::Rectangle<int> box, bool left)
    {
        if (box.getWidth() <= 0 || box.getHeight() <= 0)
            return;
        auto f = box.toFloat();
        // The face is inset by one unit on every side, while the triangle stays centred on the
        // whole box.
        f = { f.getX() + s, f.getY() + s, juce::jmax (0.0f, f.getWidth() - 2 * s),
              juce::jmax (0.0f, f.getHeight() - 2 * s) };
        g.setColour (palette[ThemePalette::buttonFace]);
        g.fillRoundedRectangle (f, 3 * s);
        g.setColour (palette[ThemePalette::buttonOutline]);
        g.drawRoundedRectangle (f, 3 * s, s);
        const auto c = box.toFloat().getCentre();
        juce::Path t;
        if (left)
            t.addTriangle (c.x + 3 * s, c.y - 4.5f * s, c.x + 3 * s, c.y + 4.5f * s, c.x - 3 * s, c.y);
        else
            t.addTriangle (c.x - 3 * s, c.y - 4.5f * s, c.x - 3 * s, c.y + 4.5f * s, c.x + 3 * s, c.y);
        g.setColour (palette[ThemePalette::buttonText]);
        g.fillPath (t);
    };
    drawArrowBox (leftArrowBox, true);
    drawArrowBox (rightArrowBox, false);

    const auto nb = nameBox.toFloat();
    g.setColour (palette[ThemePalette::wellFill]);
    g.fillRoundedRectangle (nb, 3 * s);
    g.setColour (palette[ThemePalette::border]);
    g.drawRoundedRectangle (nb, 3 * s, s);

    // A deleted file's name is drawn italic, dimmed and followed by " (deleted)".
    juce::Font font (h * 0.68f, fileDeleted ? (juce::Font::bold | juce::Font::italic) : juce::Font::bold);
    g.setFont (font);
    g.setColour (fileDeleted ? palette[ThemePalette::accentPale].withMultipliedAlpha (0.78f)
                             : palette[ThemePalette::accentPale]);
    const int inset = juce::roundToInt (0.76f * h);
    auto textArea = nameBox.reduced (inset, 0);
    textArea.setWidth (juce::jmax (0, textArea.getWidth()));
    g.drawText (fileDeleted ? name + " (deleted)" : name, textArea, juce::Justification::centred, true);

    if (dirty)
    {
        g.setColour (palette[ThemePalette::accentDark]);
        const float d = 6 * s;
        // The dirty dot is 6 units across, centred 6 units in from the well's left edge on its
        // middle line.
        g.fillEllipse (nb.getX() + 6 * s - d * 0.5f, nb.getCentreY() - d * 0.5f, d, d);
    }
}

void VTBankBar::timerCallback()
{
    const auto record = host->getLoadedPreset();
    const auto loaded = record.file;
    juce::File missing;
    // The recorded missing file counts only while its name is the loaded preset's name.
    if (record.name == record.missingName)
        missing = record.missingFile;

    bool deleted = false;
    // A loaded file decides first, and only with none loaded is the missing file checked.
    if (loaded != juce::File())
        deleted = ! loaded.existsAsFile();
    else if (missing != juce::File())
        deleted = ! missing.existsAsFile();

    // Repaints only when the deleted state flips.
    if (deleted != fileDeleted)
    {
        fileDeleted = deleted;
        repaint();
    }
}
