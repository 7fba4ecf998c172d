#pragma once

#include "browser/BankIndex.h"

#include <functional>
#include <unordered_set>

// Matching the bank index against the words of the search field. A linear pass over the index in
// memory: no disk access. No GUI code: any thread.

constexpr int maxSearchRows = 500;

// The favourites as the star toggle restricts a search: the keys of the presets the stars belong
// to (getFavourites), compared exactly.
class FavouriteKeySet
{
public:
    FavouriteKeySet (const juce::File& bankRoot, const juce::StringArray& favouriteKeys);
    bool containsPath (const juce::String& fullPath) const;

private:
    juce::String rootPrefix;
    std::unordered_set<juce::String> keys;
};

struct BankSearchResult
{
    juce::StringArray paths; // at most maxRows, in index order
    int matchCount = 0;      // every match, also beyond maxRows
};

// Every word must match (a "#" word in a tag, any other word in the search text).
bool entryMatchesWords (const BankIndex::Entry& entry, const juce::StringArray& words);

// `skip` leaves an entry out before it is matched (paths the browser has just changed, the star
// toggle's favourites-only restriction).
BankSearchResult searchBankIndex (const BankIndex& index, const juce::StringArray& words,
                                  const std::function<bool (const juce::String& path)>& skip,
                                  int maxRows = maxSearchRows);
