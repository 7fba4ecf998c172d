#pragma once

#include <juce_core/juce_core.h>

// The user's global settings file: ZEFT_Globals.settings in Vantrel/ZEFT/Settings under the user
// configuration directory, in the framework's XML properties format. Every call reads the file
// afresh; nothing is cached, so all instances in all processes see the last save.
namespace GlobalSettings
{
juce::File getFile();

// Keys and values as stored. A missing, unreadable or hostile file reads as empty.
juce::StringPairArray read();

// Sets one key, keeps every other key, and replaces the file only once the new content is
// completely on disk. False when the file could not be written; it is then unchanged.
bool write (const juce::String& key, const juce::String& value);

int getIntValue (const juce::String& key, int defaultValue);
} // namespace GlobalSettings
