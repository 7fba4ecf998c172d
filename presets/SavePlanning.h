#pragma once

#include <juce_core/juce_core.h>

// Where a SAVE or SAVE AS goes and whether it may go ahead. Message thread (the processor's
// constructor also calls validateSaveTarget).
struct SavePlan
{
    juce::File target;     // the file to write; empty when error is set
    juce::File renameFrom; // SAVE under a new name: the loaded file, written first, then renamed to target
    juce::String error;    // the refusal, shown as it stands; empty when the save may go ahead
};

SavePlan planPresetSave (const juce::File& loadedFile, juce::int64 loadedTime, const juce::File& folder, bool saveAs,
                         const juce::String& name);

juce::String missingLoadedPresetMessage (const juce::File& loadedFile);

// Why a preset cannot be written at that path; empty when it can.
juce::String validateSaveTarget (const juce::File& file);
