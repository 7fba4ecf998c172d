#pragma once

#include <juce_graphics/juce_graphics.h>

// Keeps the editor's window in step with a host window that the host resizes on its own (REAPER
// and Ardour under LV2), nudges REAPER's embedded window once after opening, and puts the stored
// width back where a scaled REAPER opened the window wider. It decides from sizes alone, every
// 33 ms; the window it steers is reached through Window, so the decisions can be tried on sizes
// that no real host window has to produce.
class HostWindowFollower
{
public:
    // What the follower reads of the editor and its host window, and how it resizes the editor.
    struct Window
    {
        virtual ~Window() = default;
        virtual juce::Point<int> getSize() const = 0;
        virtual void setSize (int width, int height) = 0;
        virtual bool isShowing() const = 0;
        virtual bool isMouseButtonDown() const = 0;
        // The editor's own native size (sw, sh) and the host window's (pw, ph); false when either
        // cannot be read.
        virtual bool readParentSize (int& sw, int& sh, int& pw, int& ph) = 0;
        virtual float scale() const = 0;
        virtual bool hostIsReaper() const = 0;
        virtual int maxWidthForDisplay() const = 0;
        virtual int heightForWidth (int width) const = 0;
        virtual int getMinWidth() const = 0;
        virtual int getMinHeight() const = 0;
    };

    // One tick: the nudge, then following the host window, then the REAPER width fix.
    void step (Window& window);

    bool reaperMode = false;
    bool ardourMode = false;
    int nudgeCountdown = 0;
    juce::Point<int> nudgeSavedSize;
    int nudgeStep = -1;
    int ardourCountdown = 0, stableCount = 0;
    juce::Point<int> seenParentSize, appliedParentSize;
    int storedWidth = 0;
    int reaperTargetWidth = 0, reaperFixCountdown = 0, reaperFixWaits = 0, reaperFixTries = 0;

private:
    bool nudgePending() const noexcept { return nudgeCountdown > 0 || nudgeSavedSize != juce::Point<int>(); }
    void nudge (Window& window);
    void followParent (Window& window);
    void fixReaperWidth (Window& window);
};
