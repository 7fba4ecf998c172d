/*
 * Window helpers for the editor. Setting a minimum size does nothing, and the parent-size query
 * reports failure without touching its outputs. Viewability is the component's showing state.
 */
#include "editor/X11Window.h"

#include <juce_audio_processors/juce_audio_processors.h>

void setX11MinimumSize (juce::ComponentPeer*, int, int) {}

bool getX11ParentSize (juce::ComponentPeer*, int&, int&, int&, int&) { return false; }

bool isX11WindowViewable (juce::Component* component) { return component != nullptr && component->isShowing(); }

// Both host checks use the framework's host-type detection.
bool isReaperHost() { return juce::PluginHostType().isReaper(); }
bool isArdourHost() { return juce::PluginHostType().isArdour(); }
