/*
 * Matches bank index entries against search words. entryMatchesWords uses the shared token match,
 * while searchBankIndex turns each word into raw bytes once and tests every entry with strstr. It
 * counts every match but keeps only the first maxRows paths.
 */
#include "bank/BankSearch.h"

#include "presets/SearchFolding.h"

#include <cstring>
#include <string>
#include <vector>

bool entryMatchesWords (const BankIndex::Entry& entry, const juce::StringArray& words)
{
    for (const auto& word : words)
        if (! matchesSearchToken (word, entry.searchText, entry.foldedTags))
            return false;
    return true;
}

namespace
{
// A folded word as raw bytes. On well-formed UTF-8 a byte substring is a code-point substring, so
// this answers as the shared word match does, without decoding each entry's text.
struct PreparedWord
{
    std::string bytes;
    bool tagOnly = false;
};

// An empty word list matches every entry; the first word that fails rejects the entry.
bool matches (const BankIndex::Entry& entry, const std::vector<PreparedWord>& words)
{
    for (const auto& w : words)
    {
        if (! w.tagOnly)
        {
            if (std::strstr (entry.searchText.toRawUTF8(), w.bytes.c_str()) == nullptr)
                return false;
            continue;
        }

        // A "#" word is satisfied when any one folded tag contains its bytes.
        bool found = false;
        for (const auto& tag : entry.foldedTags)
            if (std::strstr (tag.toRawUTF8(), w.bytes.c_str()) != nullptr)
            {
                found = true;
                break;
            }
        if (! found)
            return false;
    }
    return true;
}
} // namespace

BankSearchResult searchBankIndex (const BankIndex& index, const juce::StringArray& words,
                                  const std::function<bool (const juce::String&)>& skip, int maxRows)
{
    std::vector<PreparedWord> prepared;
    for (const auto& word : words)
    {
        // The "#" is stripped, so "#pad" looks for "pad" in the tags only.
        const bool tagOnly = word.startsWithChar ('#');
        prepared.push_back ({ (tagOnly ? word.substring (1) : word).toStdString(), tagOnly });
    }

    BankSearchResult result;
    for (const auto& entry : index.entries)
    {
        // Skipped entries are never matched, so they add nothing to matchCount.
        if (skip && skip (entry.path))
            continue;
        if (! matches (entry, prepared))
            continue;
        // The count keeps growing past maxRows: with 600 matches and maxRows 500, the result holds
        // 500 paths and a matchCount of 600.
        ++result.matchCount;
        if (result.paths.size() < maxRows)
            result.paths.add (entry.path);
    }
    return result;
}
