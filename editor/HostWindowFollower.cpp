/*
 * On each step, runs up to three jobs in a fixed order: REAPER's one-off nudge, following a host
 * window that the host resizes itself (REAPER and Ardour), and restoring the stored width in a
 * scaled REAPER. All state kept between steps lives in the public fields, and every countdown
 * counts steps. Following waits while a nudge is pending, so the nudge's own resize is not taken
 * for the host's.
 */
#include "editor/HostWindowFollower.h"

#include <cmath>

void HostWindowFollower::step (Window& window)
{
    if (reaperMode)
        nudge (window);

    // These hosts resize their own window and expect the plug-in's to fill it.
    if ((reaperMode || ardourMode) && ! nudgePending())
        followParent (window);

    if (reaperFixCountdown > 0)
        fixReaperWidth (window);
}

void HostWindowFollower::nudge (Window& window)
{
    // Some hosts only lay out an embedded window properly after its first resize.
    const auto size = window.getSize();

    if (nudgeCountdown > 0 && window.isShowing())
    {
        if (--nudgeCountdown == 0)
        {
            // The nudge narrows the window by one pixel, unless it is already at or below its
            // minimum width, in which case it widens it: with a minimum of 500 and a width of 500,
            // the window goes to 501 and later back to 500.
            nudgeStep = window.getMinWidth() >= size.x ? 1 : -1;
            nudgeSavedSize = size;
            window.setSize (size.x + nudgeStep, size.y);
        }
    }
    else if (nudgeSavedSize != juce::Point<int>())
    {
        // Restores the saved size only if the window still has exactly the nudged size, so a
        // resize made by anyone else in between is kept.
        if (window.getSize() == juce::Point<int> (nudgeSavedSize.x + nudgeStep, nudgeSavedSize.y))
            window.setSize (nudgeSavedSize.x, nudgeSavedSize.y);
        nudgeSavedSize = {};
    }
}

void HostWindowFollower::followParent (Window& window)
{
    int sw = 0, sh = 0, pw = 0, ph = 0;
    // A held mouse button or an unreadable size resets the stability count, so following always
    // starts over from fresh readings.
    const bool measured = ! window.isMouseButtonDown() && window.readParentSize (sw, sh, pw, ph) && pw >= 1 && ph >= 1;

    if (! measured)
    {
        seenParentSize = {};
        stableCount = 0;
        return;
    }

    // REAPER only follows a host window that has become smaller than the editor's native size.
    // Ardour follows a wider or taller one, or, while its countdown runs, one that only became
    // narrower; that case needs nine equal readings instead of three.
    const bool shrink = pw < sw - 1 || ph < sh - 1;
    bool follow;
    int required = 3;

    if (pw > sw + 1)
    {
        if (ardourCountdown > 0)
            --ardourCountdown;
        follow = reaperMode ? shrink : true;
    }
    else
    {
        // While Ardour settles, a host window that only got narrower may still be on its way.
        bool isLong = false;
        if (ardourCountdown > 0)
        {
            isLong = ph <= sh + 1 && shrink;
            --ardourCountdown;
        }
        follow = reaperMode ? shrink : (ph > sh + 1 || isLong);
        required = isLong ? 9 : 3;
    }

    const juce::Point<int> parent (pw, ph);

    if (! follow)
    {
        seenParentSize = {};
        stableCount = 0;
    }
    else if (parent != seenParentSize)
    {
        seenParentSize = parent;
        stableCount = 1;
    }
    else if (++stableCount >= required && parent != appliedParentSize && sw > 0 && window.getSize().x > 0)
    {
        appliedParentSize = parent;
        const auto size = window.getSize();
        // r is native pixels per editor pixel, in effect the scale: sw 1500 at width 1000 gives
        // 1.5, so a 1800x990 host window becomes 1200x660, never going under the minimum size.
        const double r = (double) sw / (double) size.x;
        const int newW = juce::jmax (window.getMinWidth(), (int) std::lround (pw / r));
        const int newH = juce::jmax (window.getMinHeight(), (int) std::lround (ph / r));
        if (newW != size.x || newH != size.y)
            window.setSize (newW, newH);
    }
}

void HostWindowFollower::fixReaperWidth (Window& window)
{
    // A scaled REAPER opens the window wider than the stored width; once it has settled, put the
    // stored width back.
    if (--reaperFixCountdown == 0 || reaperFixTries > 2)
    {
        // The fix ends for good once its countdown runs out or after three resizes.
        reaperFixCountdown = 0;
        return;
    }

    const float s = window.scale();
    const int width = window.getSize().x;

    // Acts only after three steps in a row with REAPER scaled, no nudge pending, no button down
    // and the width still at REAPER's opening width; any other step restarts the wait.
    if (! window.hostIsReaper() || s <= 1.0f || nudgePending() || window.isMouseButtonDown()
        || std::abs (width - reaperTargetWidth) > 1)
    {
        reaperFixWaits = 0;
        return;
    }

    if (++reaperFixWaits <= 2)
        return;

    reaperFixWaits = 0;
    const int m = window.maxWidthForDisplay();
    const int c = juce::jmin (juce::roundToInt (500.0f / juce::jmax (s, 1.0f)), m);
    // The stored width capped by the display, or the scaled minimum 500/s when that is larger: at
    // scale 2, a stored 600 gives 600 and a stored 200 gives 250.
    const int target = c > storedWidth ? c : juce::jmin (storedWidth, m);

    if (std::abs (target - width) > 1)
    {
        ++reaperFixTries;
        window.setSize (target, window.heightForWidth (target));
    }
}
