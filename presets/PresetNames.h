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

// The temporary files of an atomic write are named "." + the target's file name (cut to fit the
// file system's name limit) + temporaryFileMarker + 8 lower-case hex digits. The leading dot is
// one no preset name may have, so no preset can ever carry the marker, and every list of the
// browser leaves hidden files out. Older builds named them <name>_temp<hex>.ZEFTPreset; such a
// name is an ordinary preset name now, and those files are the musician's presets.
inline const juce::String temporaryFileMarker { ".zeft-temp-" };

// True for a whole file name (extension included) of that form.
bool isTemporaryFileName (const juce::String& fileName);

// The temporary file name for a target's file name and a random number.
juce::String temporaryFileNameFor (const juce::String& targetFileName, juce::uint32 random);
