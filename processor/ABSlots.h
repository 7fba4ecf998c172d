#pragma once

#include "presets/PresetState.h"

#include <juce_core/juce_core.h>
#include <map>

class PluginProcessor;

// The two settings A and B that the user compares. They live only as long as the instance: the
// host's saved state holds no slot. Message thread only.
class ABSlots
{
public:
    explicit ABSlots (PluginProcessor& owner);

    // 0: nothing happened; 1: the target slot was started from the current settings;
    // 2: the target slot's settings were restored.
    int switchTo (int target);
    void copyToOther();
    void seedFromProcessor (const juce::String& name);

    // The editor reads `current` and reads and writes the names and reference values directly.
    PluginProcessor& processor;
    PresetState slots[2];
    bool valid[2] { false, false };
    int current = 0;
    juce::String names[2] { "INIT", "INIT" };
    std::map<juce::String, float> referenceValues[2];

private:
    JUCE_DECLARE_NON_COPYABLE (ABSlots)
};
