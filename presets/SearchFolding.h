#pragma once

#include <juce_core/juce_core.h>

// Text folding for the preset search and the one order every sorted list of bank files uses.
// Pure functions, safe on any thread; none depends on the process locale.
juce::String foldForSearch (const juce::String& text);
juce::StringArray splitSearchQuery (const juce::String& query);
bool matchesSearchToken (const juce::String& token, const juce::String& foldedText, const juce::StringArray& foldedTags);
bool comparePresetPaths (const juce::File& a, const juce::File& b);
