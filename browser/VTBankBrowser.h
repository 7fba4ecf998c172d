#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

// The preset bank browser shown over the control panel. This is the frame's side of it: the
// callbacks the editor wires, the loaded name it writes, and opening and closing.
class VTBankBrowser : public juce::Component
{
public:
    explicit VTBankBrowser (PluginProcessor& processor);
    ~VTBankBrowser() override;

    std::function<void (const juce::String&)> onPresetLoaded;
    std::function<void (const juce::String&)> onPresetRenamed;
    std::function<void (const juce::String&)> onStatusMessage;

    void setOpen (bool open);
    void stepPreset (int delta);
    void hideSavePanel();
    void showStatus (const juce::String& text);

    void paint (juce::Graphics&) override;

    PluginProcessor& processor;
    juce::String loadedName { "INIT" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VTBankBrowser)
};
