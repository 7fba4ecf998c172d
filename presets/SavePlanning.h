#pragma once

#include "presets/FileVersion.h"

#include <juce_core/juce_core.h>

// Where a SAVE or SAVE AS goes and whether it may go ahead. Message thread (the processor's
// constructor also calls validateSaveTarget).
struct SavePlan
{
    juce::File target;     // the file to write; empty when error is set
    juce::File renameFrom; // SAVE under a new name: the loaded file, written first, then renamed to target
    juce::String error;    // the refusal, shown as it stands; empty when the save may go ahead
};

// `loadedVersion` is the version of the loaded file this instance remembers.
SavePlan planPresetSave (const juce::File& loadedFile, const FileVersion& loadedVersion, const juce::File& folder,
                         bool saveAs, const juce::String& name);

juce::String missingLoadedPresetMessage (const juce::File& loadedFile);

// Who may have moved, renamed or deleted a file or folder that this window knew, for the sentence
// that says it is gone: nothing on disk tells another window of this product from a file manager.
juce::String inAnotherWindowOrOutside();

// Why a preset cannot be written at that path; empty when it can.
juce::String validateSaveTarget (const juce::File& file);

// Why a write to `target` failed, as the end of a sentence ("the disk is full"), from the state
// of the bank root and the error number the write met (lastAtomicWriteError); empty when the
// reason is not known.
juce::String writeFailureReason (const juce::File& target, int error);
