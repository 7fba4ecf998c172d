/*
 * Keeps two comparison slots for the processor. Switching first saves the current settings into
 * the current slot. If the target slot was filled before, its parameters are restored; otherwise
 * the current slot, name and reference values are copied into it, so the sound does not change.
 * Seeding fills both slots from the processor at once.
 */
#include "processor/ABSlots.h"

#include "processor/PluginProcessor.h"

ABSlots::ABSlots (PluginProcessor& owner)
    : processor (owner)
{
}

int ABSlots::switchTo (int target)
{
    // Any target other than 0 or 1, or the slot already current, returns 0 and captures nothing.
    if (target == current || (target != 0 && target != 1))
        return 0;

    slots[current] = processor.captureSlotState();
    valid[current] = true;

    if (valid[target])
    {
        processor.applyParameterMap (slots[target].params);
        current = target;
        return 2;
    }

    // The sound stays; the user now edits the new slot.
    slots[target] = slots[current];
    valid[target] = true;
    names[target] = names[current];
    referenceValues[target] = referenceValues[current];
    current = target;
    return 1;
}

void ABSlots::copyToOther()
{
    const auto other = 1 - current;
    slots[other] = processor.captureSlotState();
    valid[other] = true;
    names[other] = names[current];
    referenceValues[other] = referenceValues[current];
}

void ABSlots::seedFromProcessor (const juce::String& name)
{
    const auto snap = processor.captureSlotState();

    // The reference values include the bypass: the editor's unsaved-changes dot compares them all.
    const auto reference = processor.capturePresetState ({}, {}).params;

    for (int k = 0; k < 2; ++k)
    {
        slots[k] = snap;
        valid[k] = true;
        names[k] = name;
        referenceValues[k] = reference;
    }
}
