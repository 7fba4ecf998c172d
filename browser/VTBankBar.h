/*
 * Declares the top-strip bar. Its owner sets the text and the dirty flag, hooks onStep and
 * onNameClicked, and reads the hit boxes and state back through the getters. The host and browser
 * are held as plain pointers.
 */
#pragma once

#include "presets/PresetHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VTBankBrowser;

// The bar in the editor's top strip that names the loaded preset, with the two step arrows and
// the dirty dot.
class VTBankBar : public juce::Component, private juce::Timer
{
public:
    VTBankBar (PresetHost& host, VTBankBrowser* browser);
    ~VTBankBar() override;

    // Called with -1 for the left arrow and 1 for the right.
    std::function<void (int)> onStep;
    std::function<void()> onNameClicked;

    void setPresetName (const juce::String& text);
    void setDirty (bool shouldBeDirty);

    const juce::String& getPresetName() const noexcept { return name; }
    bool isDirty() const noexcept { return dirty; }
    bool isFileDeleted() const noexcept { return fileDeleted; }
    VTBankBrowser* getBrowser() const noexcept { return browser; }
    juce::Rectangle<int> getNameBox() const noexcept { return nameBox; }
    juce::Rectangle<int> getLeftArrowBox() const noexcept { return leftArrowBox; }
    juce::Rectangle<int> getRightArrowBox() const noexcept { return rightArrowBox; }

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    PresetHost* host;
    VTBankBrowser* browser;
    // Shown until setPresetName gives another name.
    juce::String name { "INIT" };
    bool dirty = false;
    // Set by the once-a-second check of the loaded or missing file.
    bool fileDeleted = false;
    // Laid out by resized; empty until the first layout.
    juce::Rectangle<int> leftArrowBox, nameBox, rightArrowBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VTBankBar)
};
