#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// One line of help for a control or strip element, keyed by parameter ID or "tt_" help id. The
// value callback lets a text name live state (the A/B slot Copy would overwrite).
juce::String getHelpText (const juce::String& id, const std::function<float (const juce::String&)>& value);
