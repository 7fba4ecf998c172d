#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Window-manager details the framework does not reach, and the few hosts whose windows need
// special handling.
void setX11MinimumSize (juce::ComponentPeer* peer, int minWidth, int minHeight);
bool getX11ParentSize (juce::ComponentPeer* peer, int& ownWidth, int& ownHeight, int& parentWidth, int& parentHeight);
bool isX11WindowViewable (juce::Component* component);
// Where the pointer is now, in the peer's coordinates, asked of the display itself: the framework
// knows only where it was at the last event it has handled.
bool getX11PointerInPeer (juce::ComponentPeer* peer, juce::Point<float>& position);
bool isReaperHost();
bool isArdourHost();
