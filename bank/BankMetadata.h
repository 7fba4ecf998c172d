#pragma once

#include "presets/FileVersion.h"

#include <juce_core/juce_core.h>

class PresetHost;

// Description and tag edits of one preset file. Only the description and the tags are
// rewritten; the name and every parameter value stay as the file holds them. Message thread.

// What the description and tags editor opens with.
struct MetadataFields
{
    bool ok = false; // false: show `message` and open nothing
    juce::String message;
    juce::String name; // the file name without extension, shown fixed
    juce::String description;
    juce::String tags;  // joined as the tags field shows them
    FileVersion opened; // the file's version when it was read for the editor
};

// `file` is the selected preset row's file, or no file when no valid row is selected.
MetadataFields readMetadataForEditing (const juce::File& file);

// What an edit did. `message` is the sentence to show in every case.
struct MetadataResult
{
    bool written = false; // true: hide the panel, update the info strip, re-list in the
                          // Favorites and Search views. false: nothing was written; the panel
                          // stays open
    juce::String message;
};

// The editor's OK: checks the description and the tags, then rewrites the file, unless it
// changed since the editor opened on `opened` (another instance's edit is never overwritten).
MetadataResult writeMetadata (PresetHost& host, const juce::File& file, const FileVersion& opened,
                              const juce::String& description, const juce::String& tagsText);

// A tag picked in a preset's tags menu: removes the preset's own form of it when present
// (ignoring case), adds it otherwise. The file is rewritten only when it is still the version
// that was read.
MetadataResult toggleTagIn (PresetHost& host, const juce::File& file, const juce::String& tag);
