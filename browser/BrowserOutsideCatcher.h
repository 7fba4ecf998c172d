#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VTBankBrowser;

// Covers the editor around the open browser and closes it on a click there; after a close it
// keeps swallowing clicks for one double-click time.
class BrowserOutsideCatcher : public juce::Component, public juce::Timer
{
public:
    explicit BrowserOutsideCatcher (VTBankBrowser& owner);
    ~BrowserOutsideCatcher() override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    bool hitTest (int x, int y) override;
    void timerCallback() override;

    VTBankBrowser* browser;
    juce::uint32 rearmDeadline = 0;
};
