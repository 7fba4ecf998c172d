#pragma once

#include "bank/LoadedPresetRecord.h"

#include <juce_core/juce_core.h>

class PresetHost;

// Moves of presets and folders within the bank (never replacing anything), the stars that follow
// them, and starring. `folders` is the browser's folder list: entry 0 is the bank root. Message
// thread.

// What a folder dragged from the folder list carries before its full path; a preset carries its
// path alone.
inline const juce::String folderDragPrefix { "ZEFTFOLDER:" };

//==============================================================================
// A folder entry as the folder list shows it: the path below the bank root with " · " between
// the parts, or "All / root" for the root and for an invalid entry.
juce::String folderDisplayNameIn (const juce::Array<juce::File>& folders, int entry);

// What a drop on a row of the folder list asks for. Row 0 is Favorites, row 1 Search, row r >= 2
// folder entry r - 2.
struct DropPlan
{
    enum class Kind
    {
        refuse,     // show `text` when it is not empty
        star,       // starByDrop (item)
        movePreset, // movePresetToFolder (item, folders, entry)
        moveFolder  // moveFolderToFolder (item, folders, entry)
    };

    Kind kind = Kind::refuse;
    juce::String text;
    juce::File item;
    int entry = -1;
};

// The payload is a preset file's full path, or "ZEFTFOLDER:" and a folder's full path. A path
// that is not absolute names nothing that can be moved.
DropPlan planDrop (const juce::String& payload, int row);

//==============================================================================
// What a move did. `message` is the sentence to show in every case.
struct MoveResult
{
    enum class Outcome
    {
        moved,    // mark the old path pending (a folder: as a folder), select `entry`, rebuild
                  // the lists and, for a preset, select the row of `target`
        refused,  // nothing changed
        itemGone, // mark the old path pending (a folder: as a folder), rebuild the lists
        entryGone // the folder entry is no longer valid: rebuild the lists
    };

    Outcome outcome = Outcome::refused;
    juce::String message;
    juce::File target;
};

// Both move with renameNoReplace, so an item at the destination is never replaced; a loaded
// preset that moved is recorded at its new place; its stars (a folder's: every star below it)
// follow.
MoveResult movePresetToFolder (PresetHost& host, const juce::File& file, const juce::Array<juce::File>& folders,
                               int entry);
MoveResult moveFolderToFolder (PresetHost& host, const juce::File& folder, const juce::Array<juce::File>& folders,
                               int entry);

//==============================================================================
// What a star change did. `message` is the sentence to show in every case.
struct StarResult
{
    enum class Outcome
    {
        changed, // reload the favourites cache; re-list in the Favorites and Search views;
                 // repaint both lists
        refused, // nothing changed
        itemGone // mark the path pending, rebuild the lists
    };

    Outcome outcome = Outcome::refused;
    juce::String message;
    bool starred = false; // the preset's state afterwards
};

// A preset dropped on Favorites: stars it when it is not starred yet; never unstars.
StarResult starByDrop (const juce::File& file);

// A click in a row's star box: stars or unstars.
StarResult toggleStarOf (const juce::File& file);
