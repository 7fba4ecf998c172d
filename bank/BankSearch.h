#pragma once

#include "bank/BankIndex.h"

#include <functional>

// Matching the bank index against the words of the search field. A linear pass over the index in
// memory: no disk access. No GUI code: any thread.

constexpr int maxSearchRows = 500;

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
