#include "gui/X11Window.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// The test's own Xlib connection, loaded the way the product loads it, to make and inspect a
// host-like parent window.
struct TestX11
{
    TestX11()
    {
        lib = dlopen ("libX11.so.6", RTLD_NOW);
        if (lib == nullptr)
            return;
        load (openDisplay, "XOpenDisplay");
        load (closeDisplay, "XCloseDisplay");
        load (defaultRoot, "XDefaultRootWindow");
        load (createWindow, "XCreateSimpleWindow");
        load (destroyWindow, "XDestroyWindow");
        load (mapWindow, "XMapWindow");
        load (unmapWindow, "XUnmapWindow");
        load (sync, "XSync");
        load (getHints, "XGetWMNormalHints");
        display = openDisplay (nullptr);
    }
    ~TestX11()
    {
        if (display != nullptr)
            closeDisplay (display);
    }
    template <typename Fn>
    void load (Fn& fn, const char* name)
    {
        fn = reinterpret_cast<Fn> (dlsym (lib, name));
    }

    Window makeParent (int w, int h)
    {
        const auto window = createWindow (display, defaultRoot (display), 0, 0, (unsigned) w, (unsigned) h, 0, 0, 0);
        mapWindow (display, window);
        sync (display, 0);
        return window;
    }

    // The minimum size in the window's hints, once the product's request has been handled:
    // its connection only flushes, so the server may still be reading it. No messages are
    // dispatched meanwhile, so the framework cannot write over it.
    juce::Point<int> minimumSizeOf (Window window)
    {
        juce::Point<int> found;
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            XSizeHints hints {};
            long supplied = 0;
            if (getHints (display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize) != 0)
            {
                found = { hints.min_width, hints.min_height };
                break;
            }
            juce::Thread::sleep (5);
        }
        return found;
    }

    void* lib = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Window (*defaultRoot) (Display*) = nullptr;
    Window (*createWindow) (Display*, Window, int, int, unsigned, unsigned, unsigned, unsigned long,
                            unsigned long) = nullptr;
    int (*destroyWindow) (Display*, Window) = nullptr;
    int (*mapWindow) (Display*, Window) = nullptr;
    int (*unmapWindow) (Display*, Window) = nullptr;
    int (*sync) (Display*, int) = nullptr;
    Status (*getHints) (Display*, Window, XSizeHints*, long*) = nullptr;
};

Window nativeWindow (juce::Component& c)
{
    return (Window) reinterpret_cast<juce::pointer_sized_uint> (c.getPeer()->getNativeHandle());
}

// Lets the framework's window requests reach the server before another connection looks.
void settle()
{
    pumpMessagesFor (std::chrono::milliseconds (100));
}

// The framework's requests may wait in its connection's buffer. Asking it where the pointer is
// takes a round trip on that connection, which sends them to the server first, so what the
// product sends afterwards on its own connection really comes later.
void flushFramework()
{
    (void) juce::Desktop::getMousePosition();
}
} // namespace

TEST (X11Window, ParentSizeAndViewabilityComeFromTheRealHostWindow)
{
    tolerateMissingX11Atoms();
    TestX11 x;
    ASSERT_NE (x.display, nullptr);
    const auto parent = x.makeParent (640, 400);

    juce::Component embedded;
    embedded.setSize (300, 200);
    embedded.addToDesktop (0, (void*) parent);
    embedded.setVisible (true);
    settle();
    flushFramework();

    int sw = 0, sh = 0, pw = 0, ph = 0;
    ASSERT_TRUE (getX11ParentSize (embedded.getPeer(), sw, sh, pw, ph));
    EXPECT_EQ (juce::Rectangle<int> (sw, sh, pw, ph), juce::Rectangle<int> (300, 200, 640, 400));
    EXPECT_TRUE (isX11WindowViewable (&embedded));

    // A minimised (unmapped) host window gives no size, and the embedded window is not viewable
    // although the framework still calls it showing.
    x.unmapWindow (x.display, parent);
    x.sync (x.display, 0);
    EXPECT_FALSE (getX11ParentSize (embedded.getPeer(), sw, sh, pw, ph));
    EXPECT_TRUE (embedded.isShowing());
    EXPECT_FALSE (isX11WindowViewable (&embedded));

    // A window directly on the root has no host window.
    juce::Component topLevel;
    topLevel.setSize (200, 100);
    topLevel.addToDesktop (0);
    topLevel.setVisible (true);
    settle();
    flushFramework();
    EXPECT_FALSE (getX11ParentSize (topLevel.getPeer(), sw, sh, pw, ph));
    EXPECT_TRUE (isX11WindowViewable (&topLevel));
    topLevel.setVisible (false);
    EXPECT_FALSE (isX11WindowViewable (&topLevel));
    EXPECT_FALSE (getX11ParentSize (nullptr, sw, sh, pw, ph));

    embedded.removeFromDesktop();
    x.destroyWindow (x.display, parent);
    x.sync (x.display, 0);
}

TEST (X11Window, MinimumSizeHintsReachTheWindowManagerAndTheLv2EditorSendsItsMinimum)
{
    tolerateMissingX11Atoms();
    TestX11 x;
    ASSERT_NE (x.display, nullptr);

    juce::Component window;
    window.setSize (400, 300);
    window.addToDesktop (0);
    window.setVisible (true);
    settle();
    flushFramework();
    setX11MinimumSize (window.getPeer(), 321, 123);
    EXPECT_EQ (x.minimumSizeOf (nativeWindow (window)), juce::Point<int> (321, 123));

    // Under LV2 the editor pushes its own minimum on every layout.
    TestEditor w;
    PluginEditorTestAccess::isLV2 (*w.editor) = true;
    PluginEditorTestAccess::applySizeLimits (*w.editor);
    w.editor->setSize (900, 486);
    // The framework rewrites a top-level window's hints on its own connection whenever it
    // moves the window; a layout after that has reached the server puts the minimum back.
    flushFramework();
    w.editor->resized();
    EXPECT_EQ (x.minimumSizeOf (nativeWindow (*w.editor)), juce::Point<int> (500, 270));
}

//==============================================================================
// The host-window follower (timer 100) with a host window whose size the test chooses.
namespace
{
struct FakeHost
{
    explicit FakeHost (PluginEditor& e)
        : editor (e)
    {
        e.readParentSize = [this] (juce::ComponentPeer*, int& sw, int& sh, int& pw, int& ph)
        {
            ++reads;
            if (parent.isEmpty())
                return false;
            sw = (int) std::lround (editor.getWidth() * pixelsPerUnit);
            sh = (int) std::lround (editor.getHeight() * pixelsPerUnit);
            pw = parent.getWidth();
            ph = parent.getHeight();
            return true;
        };
    }
    PluginEditor& editor;
    juce::Rectangle<int> parent;
    double pixelsPerUnit = 1.0;
    int reads = 0;
};

juce::Point<int> sizeOf (const juce::Component& c)
{
    return { c.getWidth(), c.getHeight() };
}
} // namespace

TEST (HostWindowFollower, ReaperNudgesOnceThenFollowsOnlyAShrinkingHostWindow)
{
    using A = PluginEditorTestAccess;
    TestEditor w;
    auto& e = *w.editor;
    FakeHost host (e);
    host.pixelsPerUnit = 2.0; // a scaled display: native pixels are twice the editor's
    A::isLV2 (e) = true;
    A::reaperMode (e) = true;
    A::nudgeCountdown (e) = 3;
    A::applySizeLimits (e);
    ASSERT_EQ (sizeOf (e), juce::Point<int> (1000, 540));

    w.follow();
    w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1000, 540));
    w.follow(); // the countdown ends: one pixel narrower (the window is above its minimum)
    EXPECT_EQ (sizeOf (e), juce::Point<int> (999, 540));
    w.follow(); // and back
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1000, 540));
    EXPECT_EQ (A::nudgeSavedSize (e), juce::Point<int>());

    host.parent = { 0, 0, 2400, 1296 }; // wider: REAPER's own window is not followed
    for (int i = 0; i < 5; ++i)
        w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1000, 540));

    host.parent = { 0, 0, 1800, 972 }; // narrower: followed once it is stable for three reads
    w.follow();
    w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1000, 540));
    w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (900, 486));

    host.parent = { 0, 0, 600, 300 }; // never below the minimum
    for (int i = 0; i < 3; ++i)
        w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (500, 270));
}

TEST (HostWindowFollower, ArdourFollowsAGrowingHostAndAnEarlyShrinkOnlyAfterNineReads)
{
    using A = PluginEditorTestAccess;
    TestEditor w;
    auto& e = *w.editor;
    FakeHost host (e);
    A::isLV2 (e) = true;
    A::ardourMode (e) = true;
    A::ardourCountdown (e) = 60;
    A::applySizeLimits (e);

    host.parent = { 0, 0, 800, 432 }; // narrower and lower while Ardour settles: a long wait
    for (int i = 0; i < 8; ++i)
        w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1000, 540));
    w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (800, 432));

    host.parent = { 0, 0, 1100, 594 }; // wider: three reads
    for (int i = 0; i < 3; ++i)
        w.follow();
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1100, 594));

    host.parent = {}; // no host window: nothing changes and the count starts again
    w.follow();
    EXPECT_EQ (A::stableCount (e), 0);
    EXPECT_EQ (sizeOf (e), juce::Point<int> (1100, 594));

    // Outside REAPER and Ardour the host window is never asked.
    A::ardourMode (e) = false;
    const int reads = host.reads;
    w.follow();
    EXPECT_EQ (host.reads, reads);
}

TEST (HostWindowFollower, ReaperWidthFixPutsTheStoredWidthBackOnAScaledDisplay)
{
    using A = PluginEditorTestAccess;
    TestEditor w (false);
    auto& e = *w.editor;
    A::setHostIsReaper (e, true);
    e.setTransform (juce::AffineTransform::scale (2.0f));
    A::applySizeLimits (e);
    EXPECT_EQ (e.getMinWidth(), 250); // REAPER at scale 2: half the usual minimum

    const int opened = e.getWidth();
    A::storedWidth (e) = 400;
    A::reaperTargetWidth (e) = opened;
    A::reaperFixCountdown (e) = 90;
    w.follow();
    w.follow();
    EXPECT_EQ (e.getWidth(), opened); // waits for the window to stay put
    w.follow();
    EXPECT_EQ (e.getWidth(), 400);
    EXPECT_EQ (e.getHeight(), 216);
    EXPECT_EQ (A::reaperFixTries (e), 1);
    for (int i = 0; i < 5; ++i)
        w.follow();
    EXPECT_EQ (e.getWidth(), 400); // the host let the width stand

    // Unscaled, nothing is touched.
    e.setTransform ({});
    e.setSize (opened, e.heightForWidth (opened));
    A::reaperFixCountdown (e) = 90;
    for (int i = 0; i < 6; ++i)
        w.follow();
    EXPECT_EQ (e.getWidth(), opened);
}
