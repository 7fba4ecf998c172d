#pragma once

#include <juce_core/juce_core.h>
#include <map>

// One preset's content, carried between the processor, the preset files, the A/B slots and the
// browser. Parameter values are plain (not normalised), keyed by parameter ID in code-point order.
struct PresetState
{
    juce::String name;
    juce::String note;
    juce::StringArray tags;
    int fmt = 1;
    std::map<juce::String, float> params;
};
