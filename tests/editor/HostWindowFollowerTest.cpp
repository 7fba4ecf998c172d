/*
 * Drives HostWindowFollower::step against FakeWindow, one step per timer tick, with no real window
 * or display. Each test sets the follower's public mode flags and countdowns directly, steps a
 * counted number of times, and then checks the window size, the resize count or the follower's
 * fields. FakeWindow reports its own size in native pixels through pixelsPerUnit and the parent
 * size exactly as the test sets it. It can refuse resizes while still counting them.
 */
#include "editor/HostWindowFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// The follower's decisions on sizes a test chooses, without a window or a display: a host window
// that may refuse a size, a mouse that may be down, a display that may be scaled.
namespace
{
// Counts every setSize call in resizes, even one it refuses, so tests can count attempts
// separately from actual changes.
struct FakeWindow : HostWindowFollower::Window
{
    juce::Point<int> getSize() const override { return size; }
    void setSize (int width, int height) override
    {
        ++resizes;
        if (! refusesSizes)
            size = { width, height };
    }
    bool isShowing() const override { return showing; }
    bool isMouseButtonDown() const override { return mouseDown; }
    bool readParentSize (int& sw, int& sh, int& pw, int& ph) override
    {
        if (! parent)
            return false;
        // Native pixels are the editor size times pixelsPerUnit, e.g. 1000 wide at 2.0 reads as
        // 2000.
        sw = (int) std::lround (size.x * pixelsPerUnit);
        sh = (int) std::lround (size.y * pixelsPerUnit);
        pw = parent->x;
        ph = parent->y;
        return true;
    }
    float scale() const override { return displayScale; }
    bool hostIsReaper() const override { return reaper; }
    int maxWidthForDisplay() const override { return maxWidth; }
    // Keeps the 1000 by 540 aspect ratio, e.g. 800 gives 432 and 1200 gives 648.
    int heightForWidth (int width) const override { return (int) std::lround (540.0 * width / 1000.0); }
    int getMinWidth() const override { return minWidth; }
    int getMinHeight() const override { return minHeight; }

    // Starts at the 1000 by 540 design size, showing, with no parent and a scale of 1.
    juce::Point<int> size { 1000, 540 };
    std::optional<juce::Point<int>> parent;
    double pixelsPerUnit = 1.0;
    float displayScale = 1.0f;
    bool showing = true, mouseDown = false, reaper = false, refusesSizes = false;
    int minWidth = 500, minHeight = 270, maxWidth = 2000;
    int resizes = 0;
};

void stepTimes (HostWindowFollower& follower, FakeWindow& window, int times)
{
    for (int i = 0; i < times; ++i)
        follower.step (window);
}
} // namespace

TEST (HostWindowFollowerSteps, NudgeWaitsForTheWindowToShowAndGoesOutwardAtTheMinimum)
{
    struct Case
    {
        int width, expectedStep;
    };
    for (const auto& c : { Case { 1000, -1 }, Case { 500, 1 }, Case { 400, 1 } })
    {
        SCOPED_TRACE (c.width);
        FakeWindow window;
        window.size = { c.width, 300 };
        HostWindowFollower follower;
        follower.reaperMode = true;
        follower.nudgeCountdown = 2;

        // While the window is hidden, five steps leave the countdown at 2: it only runs while the
        // window is showing.
        window.showing = false;
        stepTimes (follower, window, 5);
        EXPECT_EQ (follower.nudgeCountdown, 2);

        window.showing = true;
        // After two steps the countdown is spent and the size moves by one pixel: inward at 1000,
        // outward at the 500 minimum and at 400 below it.
        stepTimes (follower, window, 2);
        EXPECT_EQ (window.size, juce::Point<int> (c.width + c.expectedStep, 300));
        // The next step restores the saved size and clears nudgeSavedSize.
        follower.step (window);
        EXPECT_EQ (window.size, juce::Point<int> (c.width, 300));
        EXPECT_EQ (follower.nudgeSavedSize, juce::Point<int>());
    }
}

TEST (HostWindowFollowerSteps, NudgeLeavesASizeTheHostChangedMeanwhile)
{
    FakeWindow window;
    HostWindowFollower follower;
    follower.reaperMode = true;
    follower.nudgeCountdown = 1;
    follower.step (window);
    ASSERT_EQ (window.size, juce::Point<int> (999, 540));

    // The host sets a new size after the nudge, so the restore step leaves it alone and still
    // clears the saved size.
    window.size = { 800, 432 };
    follower.step (window);
    EXPECT_EQ (window.size, juce::Point<int> (800, 432));
    EXPECT_EQ (follower.nudgeSavedSize, juce::Point<int>());
}

TEST (HostWindowFollowerSteps, FollowsOnlyAParentSizeThatHoldsStillAndNoMouseButtonIsDown)
{
    FakeWindow window;
    // At 2.0 native pixels per unit, a parent of 2400 by 1296 maps to an editor size of 1200 by
    // 648.
    window.pixelsPerUnit = 2.0;
    HostWindowFollower follower;
    follower.ardourMode = true;

    window.parent = juce::Point<int> (2200, 1188);
    stepTimes (follower, window, 2);
    // Two reads at 2200 and then two at 2400 never give three equal reads in a row, so nothing is
    // applied yet.
    window.parent = juce::Point<int> (2400, 1296); // moved again: the count starts over
    stepTimes (follower, window, 2);
    EXPECT_EQ (window.size, juce::Point<int> (1000, 540));

    // A held button resets stableCount and seenParentSize, so reads start over once the button is
    // released.
    window.mouseDown = true; // the user is still dragging
    follower.step (window);
    EXPECT_EQ (follower.stableCount, 0);
    EXPECT_EQ (follower.seenParentSize, juce::Point<int>());
    window.mouseDown = false;
    stepTimes (follower, window, 2);
    EXPECT_EQ (window.size, juce::Point<int> (1000, 540));
    // The third equal read in a row is applied.
    follower.step (window);
    EXPECT_EQ (window.size, juce::Point<int> (1200, 648)); // native pixels back to editor units
    EXPECT_EQ (follower.appliedParentSize, juce::Point<int> (2400, 1296));

    // The same host size is applied once: a later size of the editor's own is left alone.
    window.size = { 1100, 594 };
    window.parent = juce::Point<int> (2400, 1296);
    stepTimes (follower, window, 5);
    EXPECT_EQ (window.size, juce::Point<int> (1100, 594));
}

TEST (HostWindowFollowerSteps, ReaperFollowsOnlyShrinkingAndNeverBelowTheMinimum)
{
    FakeWindow window;
    HostWindowFollower follower;
    follower.reaperMode = true;

    // A larger parent is ignored outright in reaperMode, and stableCount never starts counting.
    window.parent = juce::Point<int> (1300, 702);
    stepTimes (follower, window, 5);
    EXPECT_EQ (window.size, juce::Point<int> (1000, 540));
    EXPECT_EQ (follower.stableCount, 0);

    // A smaller parent is followed after three steps but clamped to the 500 by 270 minimum.
    window.parent = juce::Point<int> (300, 100);
    stepTimes (follower, window, 3);
    EXPECT_EQ (window.size, juce::Point<int> (500, 270));
}

TEST (HostWindowFollowerSteps, ArdourWaitsLongerOnAnEarlyShrinkAndThenStopsFollowingShrinks)
{
    FakeWindow window;
    HostWindowFollower follower;
    follower.ardourMode = true;
    // The countdown of 12 makes an early shrink wait nine steps instead of three.
    follower.ardourCountdown = 12;

    window.parent = juce::Point<int> (800, 432);
    stepTimes (follower, window, 8);
    EXPECT_EQ (window.size, juce::Point<int> (1000, 540));
    follower.step (window);
    EXPECT_EQ (window.size, juce::Point<int> (800, 432));

    // The countdown drops once per step: 12 minus 9 minus 3 leaves 0, after which shrinks are no
    // longer followed.
    stepTimes (follower, window, 3); // the countdown runs out
    EXPECT_EQ (follower.ardourCountdown, 0);
    window.parent = juce::Point<int> (700, 378);
    stepTimes (follower, window, 12);
    EXPECT_EQ (window.size, juce::Point<int> (800, 432));

    // A taller parent is applied as read, 700 by 500, rather than recomputed from heightForWidth.
    window.parent = juce::Point<int> (700, 500); // taller: followed again, after three reads
    stepTimes (follower, window, 3);
    EXPECT_EQ (window.size, juce::Point<int> (700, 500));
}

TEST (HostWindowFollowerSteps, WithoutAParentOrOutsideTheseHostsNothingMoves)
{
    FakeWindow window;
    HostWindowFollower follower;
    // With neither mode set, a parent size causes no resizes.
    window.parent = juce::Point<int> (1200, 648);
    stepTimes (follower, window, 10);
    EXPECT_EQ (window.resizes, 0);

    // ardourMode without a readable parent size neither resizes nor starts counting.
    follower.ardourMode = true;
    window.parent.reset();
    stepTimes (follower, window, 10);
    EXPECT_EQ (window.resizes, 0);
    EXPECT_EQ (follower.stableCount, 0);
}

TEST (HostWindowFollowerSteps, ReaperWidthFixGivesUpAfterThreeRefusalsOrWhenItsTimeRunsOut)
{
    FakeWindow window;
    window.reaper = true;
    // A display scale of 2 halves the minimum in editor units: 500 by 270 becomes 250 by 135.
    window.displayScale = 2.0f;
    window.refusesSizes = true;
    HostWindowFollower follower;
    follower.storedWidth = 400;
    follower.reaperTargetWidth = 1000;
    follower.reaperFixCountdown = 90;

    // The refusing window sees exactly three attempts, after which reaperFixCountdown is zeroed
    // well before 80 steps have passed.
    stepTimes (follower, window, 80);
    EXPECT_EQ (window.resizes, 3);
    EXPECT_EQ (follower.reaperFixCountdown, 0);

    // Below the scaled minimum the fix stops there.
    window = FakeWindow();
    window.reaper = true;
    window.displayScale = 2.0f;
    follower = HostWindowFollower();
    // A stored width of 100 is below the scaled minimum, so the correction ends at 250 by 135.
    follower.storedWidth = 100;
    follower.reaperTargetWidth = 1000;
    follower.reaperFixCountdown = 90;
    stepTimes (follower, window, 3);
    EXPECT_EQ (window.size, juce::Point<int> (250, 135));

    // A held mouse button, a pending nudge or a countdown that runs out first: nothing.
    window = FakeWindow();
    window.reaper = true;
    window.displayScale = 2.0f;
    window.mouseDown = true;
    follower = HostWindowFollower();
    follower.storedWidth = 400;
    follower.reaperTargetWidth = 1000;
    follower.reaperFixCountdown = 90;
    // No resize happens while the button is held, and a countdown of 3 runs out before any attempt
    // is made.
    stepTimes (follower, window, 10);
    window.mouseDown = false;
    follower.reaperFixCountdown = 3;
    stepTimes (follower, window, 5);
    EXPECT_EQ (window.resizes, 0);
}
