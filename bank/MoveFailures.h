#pragma once

#include <juce_core/juce_core.h>

// Why a rename, a move, a move into the Trash or a new folder failed, worded from the error the
// system gave, so that the sentence names the cause: a full disk, a read-only mount, another disk,
// permissions, a name taken just now. Message thread.
struct MoveFailure
{
    // The item and its new place are on different mounts that are both writable: no rename can
    // ever move it there. Callers say so in a sentence of their own.
    bool anotherDisk = false;

    // The end of a sentence, without a full stop: "the disk is full".
    juce::String reason;
};

// `error` is what the rename gave (renameNoReplaceErrno). `item` is what was to move, empty when
// the failure met only the destination (the Trash's own folders, a new folder); `target` is the path it was to
// take, and `destinationName` how a sentence names the folder of that path ("the folder
// \"Keys\"", "the Trash").
MoveFailure explainMoveFailure (int error, const juce::File& item, const juce::File& target,
                                const juce::String& destinationName);

// How a sentence names a folder of the bank: "the top of the bank" for the bank root, else "the
// folder" and its name in double quotation marks.
juce::String folderInSentence (const juce::File& folder);
