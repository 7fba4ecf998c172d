#pragma once

#include <juce_core/juce_core.h>

// Rules for preset names, tags and descriptions, and the small text functions around them. A
// check returns the empty text when the input passes, otherwise one sentence starting with a
// lower-case letter (callers capitalise it for display). Pure functions: any thread.

constexpr int maxPresetNameBytes = 231; // 242 minus the bytes of ".ZEFTPreset"
constexpr int maxTagLength = 24;
constexpr int maxTagsPerPreset = 12;
constexpr int descriptionStripLength = 200;
constexpr int maxSanitisedTextBytes = 1024;

juce::String validatePresetName (const juce::String& name);
juce::String validateTag (const juce::String& tag);
juce::String validateTagList (const juce::String& text);
juce::String descriptionLengthWarning (const juce::String& text);

juce::StringArray splitTags (const juce::String& text);
juce::String joinTags (const juce::StringArray& tags);

// Cleans a name or description that comes from a file, the host or another instance: drops
// control characters and invisible direction and byte-order marks, trims, and cuts to at most
// maxSanitisedTextBytes of UTF-8 on a character boundary.
juce::String sanitiseText (const juce::String& text);

// Channel modes: 0 none, 1 MID, 2 SIDE, 3 L, 4 R. This processor never has one, so the helpers
// are only ever used to strip marks left by split set-ups.
juce::String channelModeSuffix (int mode);
juce::String applyChannelModeSuffix (const juce::String& name, bool addSuffix, int mode);
juce::String applyChannelModeNote (const juce::String& note, bool addSentence, int mode);

// True for the names (without extension) of the temporary files of an atomic write.
bool isTemporaryFileName (const juce::String& name);
