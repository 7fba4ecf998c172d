/*
 * Declares free functions over the stored favourites: loading, getting and saving the list,
 * testing or toggling one file, moving, removing and pruning entries, and listing them as files.
 * Toggling, moving and removing also return failure text through a String argument.
 */
#pragma once

#include <juce_core/juce_core.h>

// Starred presets, stored as bank keys in the global settings file under "favourites".
juce::StringArray loadFavourites();
juce::StringArray getFavourites();
bool saveFavourites (const juce::StringArray& list);
bool isFavourite (const juce::File& file);
bool toggleFavourite (const juce::File& file, juce::String& error);
int moveFavourites (const juce::File& from, const juce::File& to, juce::String& error);
int removeFavourites (const juce::File& place, juce::String& error);
int pruneFavourites (bool enabled);
juce::Array<juce::File> getFavouriteFiles();
bool keyIsAtOrUnder (const juce::String& entry, const juce::String& key);
void removeDuplicatesIgnoringCase (juce::StringArray& list);
