#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Window-manager details the framework does not reach, and the few hosts whose windows need
// special handling.
void setX11MinimumSize (juce::ComponentPeer* peer, int minWidth, int minHeight);
bool getX11ParentSize (juce::ComponentPeer* peer, int& ownWidth, int& ownHeight, int& parentWidth, int& parentHeight);
bool isX11WindowViewable (juce::Component* component);
bool isReaperHost();
bool isArdourHost();
