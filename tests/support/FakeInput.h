#pragma once

#include "support/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>

// The X server's own pointer and keyboard, driven through XTest, and what the server shows: a
// plug-in's window is its own X11 window, so only the server can click it, type into it or say
// what it looks like. libX11 and libXtst are loaded at run time, as the framework loads X11 itself;
// no X11 header is seen here, since its macros clash with the framework's names.
class FakeInput
{
public:
    FakeInput();
    ~FakeInput();
    FakeInput (const FakeInput&) = delete;
    FakeInput& operator= (const FakeInput&) = delete;

    bool ready() const { return display != nullptr; }

    // A click: the move, the press and the release reach the server with nothing in between (the
    // server is held; nothing is pumped meanwhile, since the plug-in's own connection waits for
    // it). Then past the double-click time, so the next click is a click of its own.
    void click (juce::Point<int> screen, unsigned int button = 1);

    void moveTo (juce::Point<int> screen);
    // The pointer moved, its events left waiting for the message thread, as on a busy host.
    void moveWithoutHandling (juce::Point<int> screen);
    // The wheel turned where `screen` is, `steps` notches down (up when negative).
    void wheel (juce::Point<int> screen, int steps);
    // The button held down where the pointer is, and let go.
    void press (unsigned int button = 1);
    void release (unsigned int button = 1);

    // One key by its X name ("Tab", "Return", "Down", "Escape", "Delete", "a", "8"), pressed and
    // let go where the pointer is; with `shift`, the left Shift key is held around it.
    void keyPress (const char* keysymName, bool shift = false);
    // Lower-case letters and digits.
    void type (const char* text);

    // Where the server's pointer is on the screen.
    juce::Point<int> pointer();

    // The colour the screen shows at a point, as 0xRRGGBB (a 24-bit display).
    juce::uint32 pixel (juce::Point<int> screen);
    // How many points of a small square around `screen` show exactly `rgb`.
    int pointsShowing (juce::Point<int> screen, juce::uint32 rgb, int radius = 1);
    // The windows straight under the root that are on the screen: the host's window, and any
    // pop-up window a toolkit opens of its own.
    int topLevelWindowsShown();

private:
    // Handles what was sent for `duration`, with the window under the pointer woken meanwhile.
    void settle (std::chrono::milliseconds duration);
    void wakeWindowUnderPointer();

    struct Functions;
    std::unique_ptr<Functions> x;
    void* display = nullptr;
};
