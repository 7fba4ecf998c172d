#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// The About panel: name, version, build date, maker line and a link to the maker's site. The
// editor shows it in the middle of its window over a blurred picture of itself; any click
// outside the link closes it.
class VersionWindowGui : public juce::AudioProcessorEditor
{
public:
    // Opens the site through the desktop helper rather than the framework's browser launch.
    class Link : public juce::HyperlinkButton
    {
    public:
        Link (const juce::String& text, const juce::URL& url);
        // Replaced by tests to watch the click.
        std::function<bool (const juce::String&)> open;

    protected:
        void clicked() override;
    };

    explicit VersionWindowGui (PluginProcessor& processor);
    ~VersionWindowGui() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getPanelText() const;

    Link link;
    const juce::String version;
    const juce::String buildDate;
    const juce::String buildYear;
    // 1 while the panel should be shown; the editor applies it in its timer.
    int isOpen = 0;
    // The isOpen value the editor last applied; -1 before the first time.
    int shownState = -1;
    const int designWidth = 480;
    const int designHeight = 250;
    PluginProcessor& processor;

    static const juce::String siteUrl;
    static const juce::String siteText;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionWindowGui)
};
