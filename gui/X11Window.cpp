/*
 * Reaches the X window system for what the framework does not expose: a window's minimum-size
 * hint, its size beside its parent's, whether it is mapped viewable, and the pointer's live
 * position. It also recognises Ardour, Mixbus and Reaper hosts by the host's path. libX11 is
 * opened with dlopen once per process, and its entry points are looked up into one shared table. A
 * private display connection is then opened once from that table. Each function checks the
 * display, the entry points it calls and the peer's window, and gives a fallback answer when any
 * is missing.
 */
#include "gui/X11Window.h"

#include <mutex>

#include <dlfcn.h>

// Types and constants only: the library itself is loaded at run time, so the module has no
// link-time dependency on X11 and still loads where there is none.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
// Every pointer stays null unless libX11 loaded and that symbol was found, so callers test each
// one before calling it.
struct X11Functions
{
    Display* (*openDisplay) (const char*) = nullptr;
    int (*flush) (Display*) = nullptr;
    void (*setWMNormalHints) (Display*, Window, XSizeHints*) = nullptr;
    Status (*getWindowAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    Status (*queryTree) (Display*, Window, Window*, Window*, Window**, unsigned int*) = nullptr;
    int (*free) (void*) = nullptr;
    Bool (*queryPointer) (Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned int*) = nullptr;
};

template <typename Fn>
void lookUp (void* library, const char* name, Fn& fn)
{
    // dlsym gives null for a name the library lacks, which leaves that entry null.
    fn = reinterpret_cast<Fn> (dlsym (library, name));
}

X11Functions& x11()
{
    static X11Functions functions;
    return functions;
}

void loadX11Functions()
{
    static std::once_flag once;
    // call_once runs the loading a single time, even when several threads reach it together.
    std::call_once (once,
                    []
                    {
        auto& f = x11();
        f = X11Functions();

        // The handle stays open for the life of the process: the display below lives as long.
        if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY))
        {
            lookUp (library, "XOpenDisplay", f.openDisplay);
            lookUp (library, "XFlush", f.flush);
            lookUp (library, "XSetWMNormalHints", f.setWMNormalHints);
            lookUp (library, "XGetWindowAttributes", f.getWindowAttributes);
            lookUp (library, "XQueryTree", f.queryTree);
            lookUp (library, "XFree", f.free);
            lookUp (library, "XQueryPointer", f.queryPointer);
        }
    });
}

// A connection of our own, so that nothing here depends on the framework's display internals.
// Opened once, never closed.
Display* ownDisplay()
{
    loadX11Functions();
    // The connection is opened only when openDisplay, flush and setWMNormalHints all exist, so a
    // non-null display lets setX11MinimumSize call the latter two without testing them.
    // XOpenDisplay (nullptr) uses the DISPLAY environment variable.
    static Display* const display = []() -> Display*
    {
        const auto& f = x11();
        if (f.openDisplay != nullptr && f.flush != nullptr && f.setWMNormalHints != nullptr)
            return f.openDisplay (nullptr);
        return nullptr;
    }();
    return display;
}

Window windowOf (juce::ComponentPeer* peer)
{
    // The peer's native handle is taken as the X window id; a null peer gives 0, which every
    // caller treats as no window.
    return peer != nullptr ? (Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;
}
} // namespace

void setX11MinimumSize (juce::ComponentPeer* peer, int minWidth, int minHeight)
{
    auto* display = ownDisplay();
    const auto window = windowOf (peer);

    if (display == nullptr || window == 0)
        return;

    XSizeHints hints {};
    // PMinSize marks only the minimum fields as set, so the window manager ignores the other
    // hints.
    hints.flags = PMinSize;
    hints.min_width = minWidth;
    hints.min_height = minHeight;
    x11().setWMNormalHints (display, window, &hints);
    // Nothing else flushes this private connection, so without this flush the hint could sit
    // unsent.
    x11().flush (display);
}

bool getX11ParentSize (juce::ComponentPeer* peer, int& ownWidth, int& ownHeight, int& parentWidth, int& parentHeight)
{
    auto* display = ownDisplay();
    const auto& f = x11();

    if (display == nullptr || f.queryTree == nullptr || f.free == nullptr || f.getWindowAttributes == nullptr)
        return false;

    const auto window = windowOf (peer);

    if (window == 0)
        return false;

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    if (f.queryTree (display, window, &root, &parent, &children, &numChildren) == 0)
        return false;

    // Xlib allocates the child list and it must go back through XFree; it is freed before any
    // later return, so it never leaks.
    if (children != nullptr)
        f.free (children);

    // A parent that is the root means a top-level window with no host container to measure.
    if (parent == 0 || parent == root)
        return false;

    XWindowAttributes own {}, host {};

    if (f.getWindowAttributes (display, window, &own) == 0)
        return false;

    if (f.getWindowAttributes (display, parent, &host) == 0 || host.map_state != IsViewable)
        return false;

    ownWidth = own.width;
    ownHeight = own.height;
    parentWidth = host.width;
    parentHeight = host.height;
    return true;
}

bool isX11WindowViewable (juce::Component* component)
{
    if (component == nullptr || ! component->isShowing())
        return false;

    auto* display = ownDisplay();
    auto* peer = component->getPeer();

    // When the display cannot be asked, the answer is true: a component the framework shows counts
    // as viewable. False comes only from isShowing or from X reporting the window unmapped.
    if (display == nullptr || peer == nullptr || x11().getWindowAttributes == nullptr)
        return true;

    XWindowAttributes attributes {};

    if (x11().getWindowAttributes (display, windowOf (peer), &attributes) == 0)
        return true;

    return attributes.map_state == IsViewable;
}

namespace
{
juce::String hostPathLowerCase()
{
    // The path is lower-cased so the host checks ignore case: "/opt/REAPER/reaper" contains
    // "reaper".
    return juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFullPathName().toLowerCase();
}
} // namespace

bool isArdourHost()
{
    const auto path = hostPathLowerCase();
    return path.contains ("ardour") || path.contains ("mixbus");
}

bool isReaperHost()
{
    return hostPathLowerCase().contains ("reaper");
}

bool getX11PointerInPeer (juce::ComponentPeer* peer, juce::Point<float>& position)
{
    auto* display = ownDisplay();
    const auto& f = x11();
    const auto window = windowOf (peer);

    if (display == nullptr || f.queryPointer == nullptr || window == 0)
        return false;

    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;

    // XQueryPointer returns False when the pointer is on another screen than the window.
    if (f.queryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &buttons) == 0)
        return false;

    const auto scale = (float) peer->getPlatformScaleFactor();
    // X gives physical pixels relative to the window; dividing by the platform scale gives the
    // peer's logical coordinates. At x = 300 and scale 2 this is 150. A scale of zero or less is
    // treated as 1.
    position = juce::Point<float> ((float) x, (float) y) / (scale > 0.0f ? scale : 1.0f);
    return true;
}
