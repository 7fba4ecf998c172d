#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

// The control panel under the top strip. For now it shows the panel artwork; the controls, scope
// and help strip are placed on it later.
class PluginGUI : public juce::Component
{
public:
    explicit PluginGUI (PluginProcessor& processor);
    ~PluginGUI() override;

    void paint (juce::Graphics&) override;

    // Help text for whatever the panel itself has none for (the editor's own buttons).
    std::function<juce::String()> fallbackHelpText;

private:
    PluginProcessor& processor;
    juce::Image background;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGUI)
};
