#pragma once

#include "presets/PresetState.h"

#include <juce_core/juce_core.h>
#include <map>

class PluginProcessor;

// The two settings A and B that the user compares. They live only as long as the instance.
class ABSlots
{
public:
    explicit ABSlots (PluginProcessor& owner);

    void seedFromProcessor (const juce::String& name);

    int getCurrent() const noexcept { return current; }
    juce::String getName (int slot) const { return names[juce::jlimit (0, 1, slot)]; }
    bool isValid (int slot) const noexcept { return valid[juce::jlimit (0, 1, slot)]; }

private:
    PluginProcessor& processor;
    PresetState slots[2];
    bool valid[2] { false, false };
    int current = 0;
    juce::String names[2] { "INIT", "INIT" };
    std::map<juce::String, float> referenceValues[2];
};
