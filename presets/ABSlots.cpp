/*
 * Holds the A/B comparison slots; seedFromProcessor fills both with the processor's current state,
 * the given name and its parameters, marking each valid.
 */
#include "presets/ABSlots.h"
#include "processor/PluginProcessor.h"

ABSlots::ABSlots (PluginProcessor& owner) : processor (owner) {}

void ABSlots::seedFromProcessor (const juce::String& name)
{
    const auto state = processor.captureSlotState();

    for (int i = 0; i < 2; ++i)
    {
        slots[i] = state;
        valid[i] = true;
        names[i] = name;
        referenceValues[i] = state.params;
    }
}
