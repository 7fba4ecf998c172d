/*
 * Drives the running X server with synthetic pointer, wheel and key input, and reads back what the
 * screen shows. The constructor loads libX11 and libXtst with dlopen and resolves each function it
 * uses into Functions, opening a display only when every symbol resolves; the later methods call
 * through those pointers and expect that display to be open. Each input method sends XTest events,
 * then syncs or flushes, then settles: for a set time it keeps sending a client message to the
 * window under the pointer and pumps the message loop, so that queued events get handled. The
 * query methods read the pointer position, single pixels and the count of viewable top-level
 * windows.
 */
#include "support/FakeInput.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

// Entry points resolved at run time, together with the library handles they came from.
struct FakeInput::Functions
{
    void* x11 = nullptr;
    void* xtst = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    int (*flush) (Display*) = nullptr;
    int (*sync) (Display*, Bool) = nullptr;
    int (*grabServer) (Display*) = nullptr;
    int (*ungrabServer) (Display*) = nullptr;
    KeySym (*stringToKeysym) (const char*) = nullptr;
    KeyCode (*keysymToKeycode) (Display*, KeySym) = nullptr;
    ::Window (*defaultRoot) (Display*) = nullptr;
    XImage* (*getImage) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int) = nullptr;
    unsigned long (*getPixel) (XImage*, int, int) = nullptr;
    int (*destroyImage) (XImage*) = nullptr;
    Status (*queryTree) (Display*, ::Window, ::Window*, ::Window*, ::Window**, unsigned int*) = nullptr;
    int (*xFree) (void*) = nullptr;
    Status (*windowAttributes) (Display*, ::Window, XWindowAttributes*) = nullptr;
    Bool (*queryPointer) (Display*, ::Window, ::Window*, ::Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Status (*sendEvent) (Display*, ::Window, Bool, long, XEvent*) = nullptr;
    int (*motion) (Display*, int, int, int, unsigned long) = nullptr;
    int (*button) (Display*, unsigned int, Bool, unsigned long) = nullptr;
    int (*key) (Display*, unsigned int, Bool, unsigned long) = nullptr;
};

namespace
{
template <typename Function>
bool load (void* library, const char* name, Function& function)
{
    // A missing symbol leaves the pointer null and returns false.
    function = reinterpret_cast<Function> (::dlsym (library, name));
    return function != nullptr;
}
} // namespace

FakeInput::FakeInput()
    : x (std::make_unique<Functions>())
{
    // RTLD_LOCAL keeps the libraries' symbols out of the global namespace.
    x->x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    x->xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x->x11 == nullptr || x->xtst == nullptr)
        return;

    // The chain stops at the first missing symbol, leaving the remaining pointers null and the
    // display unopened.
    const bool complete =
        load (x->x11, "XOpenDisplay", x->openDisplay) && load (x->x11, "XCloseDisplay", x->closeDisplay)
        && load (x->x11, "XFlush", x->flush) && load (x->x11, "XSync", x->sync)
        && load (x->x11, "XGrabServer", x->grabServer) && load (x->x11, "XUngrabServer", x->ungrabServer)
        && load (x->x11, "XStringToKeysym", x->stringToKeysym) && load (x->x11, "XKeysymToKeycode", x->keysymToKeycode)
        && load (x->x11, "XDefaultRootWindow", x->defaultRoot) && load (x->x11, "XGetImage", x->getImage)
        && load (x->x11, "XGetPixel", x->getPixel) && load (x->x11, "XDestroyImage", x->destroyImage)
        && load (x->x11, "XQueryTree", x->queryTree) && load (x->x11, "XFree", x->xFree)
        && load (x->x11, "XGetWindowAttributes", x->windowAttributes) && load (x->x11, "XQueryPointer", x->queryPointer)
        && load (x->x11, "XInternAtom", x->internAtom) && load (x->x11, "XSendEvent", x->sendEvent)
        && load (x->xtst, "XTestFakeMotionEvent", x->motion) && load (x->xtst, "XTestFakeButtonEvent", x->button)
        && load (x->xtst, "XTestFakeKeyEvent", x->key);
    // XOpenDisplay with null opens the display named by the DISPLAY variable.
    if (complete)
        display = x->openDisplay (nullptr);
}

FakeInput::~FakeInput()
{
    // A display that never opened is left alone.
    if (display != nullptr)
        x->closeDisplay (static_cast<Display*> (display));
}

// The framework reads the X connection when the connection's descriptor turns readable; a reply it
// waits for elsewhere (a pointer query in a timer, a paint's completion) reads the input events
// that came with it into the library's queue, where they wait, unseen, until something else
// arrives. A musician's hand always sends something else (the pointer never holds still for
// long); here a message of no meaning to the window that holds the pointer does it, a few times
// while the window handles what was sent.
void FakeInput::settle (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;

    for (;;)
    {
        // A wake goes out before every pump, including the last one before returning.
        wakeWindowUnderPointer();
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (end - std::chrono::steady_clock::now());

        if (left.count() <= 0)
            return;

        // Pumps for at most 20 ms between wakes, so a 500 ms settle sends about 25 of them.
        pumpMessagesFor (std::min (left, std::chrono::milliseconds (20)));
    }
}

void FakeInput::wakeWindowUnderPointer()
{
    auto* d = static_cast<Display*> (display);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;

    // child is 0 when the pointer is over the bare root window, and then there is no window to
    // wake.
    if (! x->queryPointer (d, x->defaultRoot (d), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask)
        || child == 0)
        return;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = child;
    // The atom is created if the server does not have it yet.
    event.xclient.message_type = x->internAtom (d, "ZEFT_TEST_WAKE", False);
    event.xclient.format = 32;
    // With no event mask and no propagation, the server delivers the message to the client that
    // created the window.
    x->sendEvent (d, child, False, NoEventMask, &event);
    x->flush (d);
}

void FakeInput::click (juce::Point<int> screen, unsigned int button)
{
    auto* d = static_cast<Display*> (display);
    // Grabbing the server keeps other clients' requests from running between the move and the
    // click.
    x->grabServer (d);
    // Screen -1 means the current screen; a delay of 0 sends the event at once.
    x->motion (d, -1, screen.x, screen.y, 0);
    x->button (d, button, True, 0);
    x->button (d, button, False, 0);
    x->ungrabServer (d);
    x->flush (d);
    // A click settles for 500 ms, the longest of these methods.
    settle (std::chrono::milliseconds (500));
}

void FakeInput::moveTo (juce::Point<int> screen)
{
    auto* d = static_cast<Display*> (display);
    x->motion (d, -1, screen.x, screen.y, 0);
    // Sync waits until the server has handled the motion before settling.
    x->sync (d, False);
    settle (std::chrono::milliseconds (30));
}

// Like moveTo, but it returns without settling, so the application has not yet handled the motion.
void FakeInput::moveWithoutHandling (juce::Point<int> screen)
{
    auto* d = static_cast<Display*> (display);
    x->motion (d, -1, screen.x, screen.y, 0);
    x->sync (d, False);
}

void FakeInput::wheel (juce::Point<int> screen, int steps)
{
    auto* d = static_cast<Display*> (display);
    x->motion (d, -1, screen.x, screen.y, 0);
    for (int i = 0; i < std::abs (steps); ++i)
    {
        // X reports the wheel as buttons 4 (up) and 5 (down); positive steps press 5.
        x->button (d, steps > 0 ? 5u : 4u, True, 0);
        x->button (d, steps > 0 ? 5u : 4u, False, 0);
    }
    x->sync (d, False);
    settle (std::chrono::milliseconds (50));
}

void FakeInput::press (unsigned int button)
{
    auto* d = static_cast<Display*> (display);
    x->button (d, button, True, 0);
    x->sync (d, False);
    settle (std::chrono::milliseconds (30));
}

void FakeInput::release (unsigned int button)
{
    auto* d = static_cast<Display*> (display);
    x->button (d, button, False, 0);
    x->sync (d, False);
    settle (std::chrono::milliseconds (30));
}

void FakeInput::keyPress (const char* keysymName, bool shift)
{
    auto* d = static_cast<Display*> (display);
    const auto shiftCode = x->keysymToKeycode (d, x->stringToKeysym ("Shift_L"));
    const auto code = x->keysymToKeycode (d, x->stringToKeysym (keysymName));
    // When asked, Shift is held down around the key's press and release.
    if (shift)
        x->key (d, shiftCode, True, 0);
    x->key (d, code, True, 0);
    x->key (d, code, False, 0);
    if (shift)
        x->key (d, shiftCode, False, 0);
    x->sync (d, False);
    settle (std::chrono::milliseconds (40));
}

void FakeInput::type (const char* text)
{
    for (const char* c = text; *c != 0; ++c)
    {
        // Each character is sent as a one-character keysym name, without shift.
        const char name[2] = { *c, 0 };
        keyPress (name);
    }
}

juce::Point<int> FakeInput::pointer()
{
    auto* d = static_cast<Display*> (display);
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    // The query's result is ignored, and only root coordinates are returned.
    x->queryPointer (d, x->defaultRoot (d), &root, &child, &rootX, &rootY, &windowX, &windowY, &mask);
    return { rootX, rootY };
}

juce::uint32 FakeInput::pixel (juce::Point<int> screen)
{
    auto* d = static_cast<Display*> (display);
    // Grabs a 1 by 1 image of the root window at the point, with all planes, in ZPixmap format.
    auto* image = x->getImage (d, x->defaultRoot (d), screen.x, screen.y, 1, 1, ~0ul, ZPixmap);
    // 0xffffffff marks failure; a pixel that is read is masked to 24 bits below, so it can never
    // equal this value.
    if (image == nullptr)
        return 0xffffffffu;
    const auto value = (juce::uint32) x->getPixel (image, 0, 0) & 0xffffffu;
    x->destroyImage (image);
    return value;
}

// Counts the points of the square around screen whose colour is rgb. Radius 2 checks 5 × 5 = 25
// points, and each point is a separate image read from the server.
int FakeInput::pointsShowing (juce::Point<int> screen, juce::uint32 rgb, int radius)
{
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx)
            n += pixel (screen + juce::Point<int> (dx, dy)) == (rgb & 0xffffffu) ? 1 : 0;
    return n;
}

int FakeInput::topLevelWindowsShown()
{
    auto* d = static_cast<Display*> (display);
    ::Window rootReturn = 0, parentReturn = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    // -1 tells a failed query apart from zero windows shown.
    if (x->queryTree (d, x->defaultRoot (d), &rootReturn, &parentReturn, &children, &count) == 0)
        return -1;
    int shown = 0;
    // Only the root's direct children are counted, and only those mapped and viewable.
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes {};
        if (x->windowAttributes (d, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            ++shown;
    }
    // The child list belongs to Xlib and is freed with XFree.
    if (children != nullptr)
        x->xFree (children);
    return shown;
}
