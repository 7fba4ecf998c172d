#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A key as the window system delivers it to a window that has the keyboard focus. The tests share
// one virtual display, and other test processes' windows take the X focus now and then, which
// leaves no component of ours focused. A person typing has the window focused, so the focus comes
// back first, as it does when the window is activated again.
inline bool deliverKey (juce::ComponentPeer& peer, const juce::KeyPress& key)
{
    if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
        peer.handleFocusGain();

    return peer.handleKeyPress (key);
}
