/*
 * Sizes the editor as a fixed-ratio design 1000 units wide and 40 units taller than the
 * processor's design height, and keeps it within 90% of the display it sits on. It also maps
 * design coordinates into the centred content area. setInitialSize chooses the host mode, restores
 * the stored width and sets the limits. applySizeLimits recomputes them whenever the display
 * (moved) or the scale (setScaleFactor) changes, and records displayUserArea and lv2MaxWidth for
 * later checks. Under LV2 the minimum size is also pushed to the X11 window manager whenever the
 * parent changes, and followHostWindow lets HostWindowFollower steer the editor through a
 * FollowedWindow adapter.
 */
#include "editor/PluginEditor.h"

#include "core/PluginConstants.h"
#include "gui/X11Window.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// The stored width as whole pixels; 0 for anything a cast to int could not take.
int storedWidthIn (float value)
{
    // The range check keeps the cast defined: NaN or 0.5 give 0, and 1234.7 gives 1234.
    return std::isfinite (value) && value >= 1.0f && value <= 100000.0f ? (int) value : 0;
}
} // namespace

void PluginEditor::setInitialSize()
{
    isLV2 = processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    if (isLV2)
    {
        follower.reaperMode = isReaperHost();
        follower.ardourMode = isArdourHost();
        // These countdowns run in follower steps: REAPER's one-pixel nudge fires on the ninth
        // step, and Ardour's settling rules in followParent apply for 60 steps.
        follower.nudgeCountdown = follower.reaperMode ? 9 : 0;
        follower.ardourCountdown = follower.ardourMode ? 60 : 0;
    }
    // The second argument turns the framework's own corner resizer off under LV2; REAPER under LV2
    // gets one of its own below, bound to this editor's constrainer.
    setResizable (true, ! isLV2);
    if (follower.reaperMode && cornerResizer == nullptr)
    {
        cornerResizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
        addAndMakeVisible (*cornerResizer);
    }
    processor.editorDesignHeight = 500.0f;
    // 1000/540 is 1000/(40 + 500), the ratio for the design height set just before; the
    // host-facing constrainer gets the same ratio only outside LV2.
    constrainer.setFixedAspectRatio (1000.0 / 540.0);
    if (! isLV2 && getConstrainer() != nullptr)
        getConstrainer()->setFixedAspectRatio (1000.0 / (40.0 + processor.editorDesignHeight));
    // 0 when no usable width was stored, which also keeps the REAPER width fix below from being
    // armed.
    follower.storedWidth = storedWidthIn (processor.getStateProperty (PluginConstants::windowWidthKey));
    const int w = startupWidth();
    setSize (w, heightForWidth (w));
    applySizeLimits();
    if (! isLV2)
    {
        // setSize with an unchanged size does nothing, so the one-pixel detour makes the final
        // call a real size change for the host wrapper to act on.
        setSize (getWidth() + 1, getHeight() + 1);
        setSize (w, heightForWidth (w));
    }
    // REAPER may widen a scaled window after opening; the follower puts the stored width back.
    if (hostIsReaper() && follower.storedWidth > 0 && follower.storedWidth < getWidth() - 1)
    {
        // The width REAPER opened with: fixReaperWidth only acts while the window still has it,
        // and gives up after 90 follower steps.
        follower.reaperTargetWidth = getWidth();
        follower.reaperFixCountdown = 90;
    }
}

// Prefers the display under the editor's on-screen bounds, then the one under the mouse, then the
// primary display; callers still check for null.
const juce::Displays::Display* PluginEditor::findDisplay() const
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    if (isShowing() && getPeer() != nullptr)
    {
        const auto screen = getScreenBounds();
        if (screen.getWidth() > 0 && screen.getHeight() > 0)
            if (auto* d = displays.getDisplayForRect (screen))
                return d;
    }
    if (auto* d = displays.getDisplayForPoint (juce::Desktop::getMousePosition()))
        return d;
    return displays.getPrimaryDisplay();
}

// The square root of the transform's absolute 2x2 determinant is its uniform scale: 1.5 on both
// axes gives 2.25, and so 1.5. The 0.1 floor keeps the divisions in maxWidthForDisplay finite.
float PluginEditor::scale() const
{
    const auto t = getTransform();
    const float det = std::abs (t.mat00 * t.mat11 - t.mat01 * t.mat10);
    return juce::jmax (0.1f, std::sqrt (det));
}

// Largest unscaled width whose window fits in 90% of the display's user area in both directions,
// and never over 2000. At scale 1, design height 500 and an area of 1920x1080, the limit by width
// is 1728 and by height 972 * 1000 / 540 = 1800, so the result is 1728.
int PluginEditor::maxWidthForDisplay() const
{
    auto* display = findDisplay();
    if (display == nullptr)
        return 2000;
    const auto u = display->userArea;
    if (u.getWidth() <= 0 || u.getHeight() <= 0)
        return 2000;
    const float s = scale();
    const float d = processor.editorDesignHeight;
    const int byWidth = juce::roundToInt ((float) u.getWidth() * 0.9f / s);
    const int byHeight = juce::roundToInt ((float) u.getHeight() * 0.9f * 1000.0f / (40.0f + d) / s);
    return juce::jmin (byWidth, byHeight, 2000);
}

// Rounds to the nearest pixel: 1000 gives 540, and 1728 gives 933.12, so 933.
int PluginEditor::heightForWidth (int width) const
{
    return (int) std::lround ((40.0 + (double) processor.editorDesignHeight) * (double) width / 1000.0);
}

// Tries the stored width, then readDefaultWindowWidth, then 1000 capped by the display. A found
// width is clamped between 500 and the display maximum, with the lower bound dropping to that
// maximum on small displays: a stored 300 gives 500 with a maximum of 1728, and 400 with a maximum
// of 400.
int PluginEditor::startupWidth() const
{
    int width = storedWidthIn (processor.getStateProperty (PluginConstants::windowWidthKey));
    const int maxW = maxWidthForDisplay();
    if (width < 1)
    {
        width = readDefaultWindowWidth();
        if (width < 1)
            return juce::jmin (maxW, 1000);
    }
    return juce::jlimit (juce::jmin (maxW, 500), maxW, width);
}

void PluginEditor::applySizeLimits()
{
    if (auto* d = findDisplay())
        displayUserArea = d->userArea;
    const int maxW = maxWidthForDisplay();
    const int maxH = heightForWidth (maxW);
    const float s = scale();
    float e = 1.0f;
    int minW = 500;
    // A scaled REAPER window counts its minimum in unscaled units, so at scale 2 the minimum width
    // is 250, which is still 500 pixels on screen; the minimum height shrinks by the same factor.
    if (hostIsReaper() && s > 1.0f)
    {
        e = s;
        minW = juce::roundToInt (500.0f / e);
    }
    minW = juce::jmin (minW, maxW);
    // Half the design's full height, which is 270 at design height 500 and scale 1, but never more
    // than the maximum height.
    const int minH = juce::jmin (juce::roundToInt ((40.0f + processor.editorDesignHeight) * 0.5f / e), maxH);
    if (isLV2)
    {
        // Under LV2 the host-facing limits stay open up to 16384, and the display maximum is kept
        // here instead so that contentBounds can cap the drawn content inside a larger host
        // window.
        lv2MaxWidth = maxW;
        setResizeLimits (minW, minH, 16384, juce::jmax (16384, maxH));
    }
    else
    {
        lv2MaxWidth = 0;
        setResizeLimits (minW, minH, maxW, maxH);
    }
    minWidth = minW;
    minHeight = minH;
    constrainer.setSizeLimits (minW, minH, maxW, maxH);

    // Under Ardour's VST3 wrapper, the editor is made non-resizable after the limits are set.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 && isArdourHost())
        setResizable (false, true);
}

// The largest centred rectangle of the design's ratio inside the editor, with the rest
// letterboxed. With design height 500 (k = 1000/540), a 1200x540 editor gives a 1000x540 area at x
// 100, and within one pixel of the ratio the whole bounds are used.
juce::Rectangle<int> PluginEditor::contentBounds() const
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return getLocalBounds();
    const double k = 1000.0 / (40.0 + (double) processor.editorDesignHeight);
    const int wFit = (int) std::lround (H * k);
    const int hFit = (int) std::lround (W / k);
    const int a = lv2MaxWidth;
    int c, f;
    // LV2 path for a host window larger than the display maximum: fit the ratio, then cap at
    // lv2MaxWidth. With a = 1728 and a 2500x1400 window, wFit is 2593 and hFit 1350, giving
    // 2500x1350, which is then capped to 1728x933 and centred.
    if (a > 0 && a + 1 < W && (int) std::lround (a / k) + 1 < H)
    {
        c = juce::jmin (wFit, W);
        f = (wFit >= W && hFit < H) ? hFit : H;
    }
    else
    {
        if (std::abs (wFit - W) <= 1 || std::abs (hFit - H) <= 1)
            return getLocalBounds();
        c = juce::jmin (wFit, W);
        f = (wFit < W || H < hFit) ? H : hFit;
    }
    if (a > 0 && a < c)
    {
        c = a;
        f = (int) std::lround (a / k);
    }
    return { W / 2 - c / 2, H / 2 - f / 2, c, f };
}

// Maps design units (x from 0 to 1000, y from 0 to 40 plus the design height) into c, truncating.
// In a 2000x1080 area at the origin with design height 500, design (100, 50, 200, 40) becomes
// (200, 100, 400, 80).
juce::Rectangle<int> PluginEditor::designRect (float x, float y, float w, float h, juce::Rectangle<int> c) const
{
    const float dh = 40.0f + processor.editorDesignHeight;
    return { (int) ((float) c.getX() + x * (float) c.getWidth() / 1000.0f),
             (int) ((float) c.getY() + y * (float) c.getHeight() / dh), (int) (w * (float) c.getWidth() / 1000.0f),
             (int) (h * (float) c.getHeight() / dh) };
}

// The area below the design height, which is the bottom 40 design units: with design height 500
// and a content height of 540, the 40 pixels from y 500.
juce::Rectangle<int> PluginEditor::statusArea() const
{
    const auto c = contentBounds();
    const float d = processor.editorDesignHeight;
    const int top = c.getY() + juce::roundToInt (d * (float) c.getHeight() / (40.0f + d));
    return { c.getX(), top, c.getWidth(), c.getBottom() - top };
}

void PluginEditor::pushMinimumSizeToWindowManager()
{
    // Under LV2 the host window is resized by the window manager, which only learns the limit
    // from the window's size hints.
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    // The minimum goes through the editor's transform into the peer's coordinates, then through
    // the platform scale into physical pixels: 500x270 under a 1.5 transform and platform scale 2
    // becomes 1500x810.
    const auto inPeer = peer->getComponent().getLocalArea (this, juce::Rectangle<int> (0, 0, minWidth, minHeight));
    const double factor = peer->getPlatformScaleFactor();
    setX11MinimumSize (peer, juce::roundToInt (inPeer.getWidth() * factor),
                       juce::roundToInt (inPeer.getHeight() * factor));
}

void PluginEditor::moved()
{
    // Only a change of the display's user area, as on moving to another monitor, recomputes the
    // limits; displayUserArea holds what applySizeLimits saw last.
    if (auto* d = findDisplay(); d != nullptr && d->userArea != displayUserArea)
        applySizeLimits();
}

void PluginEditor::parentSizeChanged()
{
    juce::AudioProcessorEditor::parentSizeChanged();
    if (isLV2)
        pushMinimumSizeToWindowManager();
}

void PluginEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    // A new parent may bring the peer that a pending scale nudge is waiting for.
    postScaleNudgeWhenInHostWindow();
    if (isLV2)
        pushMinimumSizeToWindowManager();
}

void PluginEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    // The limits depend on the scale, so they are redone after the transform changes, and a window
    // now wider than the display allows is shrunk.
    applySizeLimits();
    const int maxW = maxWidthForDisplay();
    if (maxW < getWidth())
        setSize (maxW, heightForWidth (maxW));
    if (! isLV2)
    {
        // Outside LV2 the host is also made to redo its window for the new scale, once the view
        // has a peer.
        scaleNudgePending = true;
        postScaleNudgeWhenInHostWindow();
    }
}

void PluginEditor::postScaleNudgeWhenInHostWindow()
{
    // A VST3 host usually hands over its scale before it attaches the view to a window. Until
    // then the framework runs this plug-in's messages on a private thread, and a resize from
    // there would reach the host's window from the wrong thread while the host is building it.
    // Once the view is attached, messages run on the host's own message thread.
    if (! scaleNudgePending || getPeer() == nullptr)
        return;

    // Cleared before posting so that one scale change posts one nudge; the SafePointer makes the
    // callback do nothing if the editor is deleted first.
    scaleNudgePending = false;
    juce::Component::SafePointer<PluginEditor> safe (this);
    juce::MessageManager::callAsync (
        [safe]
        {
        if (auto* e = safe.getComponent())
        {
            const int m = e->maxWidthForDisplay();
            if (m < e->getWidth())
                e->setSize (m, e->heightForWidth (m));
            else if (e->getWidth() >= 2)
            {
                // A one-pixel there-and-back resize at the current size; the check for a width of
                // at least 2 keeps w - 1 positive.
                const int w = e->getWidth(), h = e->getHeight();
                e->setSize (w - 1, h);
                e->setSize (w, h);
            }
        }
    });
}

//==============================================================================
class PluginEditor::FollowedWindow : public HostWindowFollower::Window
{
public:
    explicit FollowedWindow (PluginEditor& e)
        : editor (e)
    {
    }

    juce::Point<int> getSize() const override { return { editor.getWidth(), editor.getHeight() }; }
    void setSize (int width, int height) override { editor.setSize (width, height); }
    bool isShowing() const override { return editor.isShowing(); }
    bool isMouseButtonDown() const override { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }
    // Fails without a peer or when the editor's readParentSize callable is not set; otherwise
    // returns the callable's result.
    bool readParentSize (int& sw, int& sh, int& pw, int& ph) override
    {
        auto* peer = editor.getPeer();
        return peer != nullptr && editor.readParentSize && editor.readParentSize (peer, sw, sh, pw, ph);
    }
    float scale() const override { return editor.scale(); }
    bool hostIsReaper() const override { return editor.hostIsReaper(); }
    int maxWidthForDisplay() const override { return editor.maxWidthForDisplay(); }
    int heightForWidth (int width) const override { return editor.heightForWidth (width); }
    int getMinWidth() const override { return editor.minWidth; }
    int getMinHeight() const override { return editor.minHeight; }

private:
    PluginEditor& editor;
};

// The adapter exists only for this call; all state carried between steps lives in follower.
void PluginEditor::followHostWindow()
{
    FollowedWindow window (*this);
    follower.step (window);
}
