#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Covers the editor around the open browser and closes it on a click there; after a close it
// keeps swallowing clicks for one double-click time.
class BrowserOutsideCatcher : public juce::Component, public juce::Timer
{
public:
    // What the catcher asks of the browser it stands around.
    class Frame
    {
    public:
        virtual ~Frame() = default;
        virtual bool isOpen() const = 0;
        // A panel asks something: a click outside then leaves the browser open.
        virtual bool isPanelOpen() const = 0;
        virtual juce::Rectangle<int> frameBounds() const = 0;
        // The millisecond clock the deadlines run on.
        virtual juce::uint32 now() const = 0;
        virtual void closeFrame() = 0;
        // Puts the catcher where the browser's state wants it: shown while open, then for the rest
        // of its rearm time.
        virtual void syncOutsideCatcher() = 0;
    };

    explicit BrowserOutsideCatcher (Frame& frame);
    ~BrowserOutsideCatcher() override;
    void mouseDown (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    bool hitTest (int x, int y) override;
    void timerCallback() override;

    juce::uint32 rearmDeadline = 0;

private:
    Frame& browser;
};
