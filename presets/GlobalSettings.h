#pragma once

#include <juce_core/juce_core.h>

// The user's global settings file: ZEFT_Globals.settings in Vantrel/ZEFT/Settings under the user
// configuration directory, in the framework's XML properties format. Every call reads the file
// afresh; nothing is cached, so all instances in all processes see the last save.
namespace GlobalSettings
{
juce::File getFile();

// Keys (compared exactly) and values as stored. A missing, unreadable or hostile file reads as
// empty.
juce::StringPairArray read();

// Sets one key and keeps every other entry, those this product does not read included. Replaces
// the file (the target of a link to it) only once the new content is completely on disk. A file
// that exists but could not be read whole (not a regular file, too large, hostile, not in the
// properties format) is never replaced by less: it is left alone and the call fails. False when
// the file was not written; it is then unchanged.
bool write (const juce::String& key, const juce::String& value);

int getIntValue (const juce::String& key, int defaultValue);
} // namespace GlobalSettings
