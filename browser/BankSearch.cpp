/*
 * Filters the in-memory bank index by search words. searchBankIndex walks the entries in order,
 * drops those the skip callback names, keeps those that match every word, and stores paths up to
 * the row cap while still counting all matches. FavouriteKeySet maps a full path to its key
 * relative to the bank root, for a favourites test.
 */
#include "browser/BankSearch.h"

#include "presets/SearchFolding.h"

FavouriteKeySet::FavouriteKeySet (const juce::File& bankRoot, const juce::StringArray& favouriteKeys)
    : rootPrefix (bankRoot.getFullPathName() + "/")
{
    for (const auto& key : favouriteKeys)
        if (key.isNotEmpty())
            lowerKeys.insert (key.toLowerCase());
}

bool FavouriteKeySet::containsPath (const juce::String& fullPath) const
{
    // Both sides are lower-cased, so a key matches whatever its case. A path outside the root, or
    // the root itself, never matches.
    if (lowerKeys.empty() || ! fullPath.startsWith (rootPrefix))
        return false;
    const auto key = fullPath.substring (rootPrefix.length());
    return key.isNotEmpty() && lowerKeys.count (key.toLowerCase()) > 0;
}

bool entryMatchesWords (const BankIndex::Entry& entry, const juce::StringArray& words)
{
    for (const auto& word : words)
        if (! matchesSearchToken (word, entry.searchText, entry.foldedTags))
            return false;
    return true;
}

BankSearchResult searchBankIndex (const BankIndex& index, const juce::StringArray& words,
                                  const std::function<bool (const juce::String&)>& skip, int maxRows)
{
    BankSearchResult result;
    for (const auto& entry : index.entries)
    {
        if (skip && skip (entry.path))
            continue;
        if (! entryMatchesWords (entry, words))
            continue;
        ++result.matchCount;
        // With maxRows 500 and 620 matches, paths holds the first 500 and matchCount is 620.
        if (result.paths.size() < maxRows)
            result.paths.add (entry.path);
    }
    return result;
}
