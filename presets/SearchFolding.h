#pragma once

#include <juce_core/juce_core.h>

#include <string_view>
#include <vector>

// Text folding for the preset search and the one order every sorted list of bank files uses.
// Pure functions, safe on any thread; none depends on the process locale.

// Lower case without accents and typographic variants, after canonical composition, so a letter
// written with a separate combining accent folds as the composed letter does. Folding a folded
// text changes nothing.
juce::String foldForSearch (const juce::String& text);
juce::StringArray splitSearchQuery (const juce::String& query);
bool matchesSearchToken (const juce::String& token, const juce::String& foldedText,
                         const juce::StringArray& foldedTags);

// The framework's natural comparison ignoring case (juce::String::compareNatural) as it orders in
// a UTF-8 locale, in every locale: digit runs by value, letters without regard to case, letters and
// digits after other characters, and otherwise upper-cased code points. Negative, 0 or positive.
int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b);

// True when a comes before b: the full paths compared part by part between the "/", each part in
// composed form (so a name sorts in one place however its accents are encoded) by the natural order
// above and, where that finds two different names equal ("Bass" and "bass"), by their code points,
// composed and then as they stand; a path that is a whole-part prefix of the other comes first.
bool comparePresetPaths (const juce::File& a, const juce::File& b);

// A stable sort by comparePresetPaths that cuts and ranks every path's parts once instead of at
// every comparison: the same order, for the cost of one pass over the paths.
void sortPresetPaths (juce::Array<juce::File>& files);

// The files of one folder in the order sortPresetPaths puts them, from their names alone (UTF-8,
// none holding a "/"): the indices of `names` in that order, a name given twice in the order it
// came. Spares making and cutting a full path for each before the order is known.
std::vector<int> presetNameOrder (const std::vector<std::string_view>& names);
