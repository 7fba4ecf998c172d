#include "presets/favourites/StarKeys.h"

#include "core/text/TextCharacters.h"
#include "presets/favourites/Favourites.h"
#include "presets/favourites/FavouritesCache.h"

#include <algorithm>

namespace
{
using stars::KeySet;

// A list this long is kept with its text (FavouritesCache): the stars are read at every list,
// star and prune, mostly unchanged.
constexpr size_t longList = 4096;

// Whether parseList gives back `list` from `joined`, its lines: each one a line that is not blank,
// and each once (`distinct`: the caller knows that already).
bool readsBackAsItIs (const juce::StringArray& list, std::string_view joined, bool distinct)
{
    if (joined.find ('\r') != std::string_view::npos
        || std::count (joined.begin(), joined.end(), '\n') != list.size() - 1)
        return false;

    for (const auto& entry : list)
        if (! entry.containsNonWhitespaceChars())
            return false;

    if (distinct)
        return true;

    KeySet seen;
    seen.reserve ((size_t) list.size());

    for (const auto& entry : list)
        if (! seen.insert (textchars::utf8Of (entry)))
            return false;

    return true;
}
} // namespace

namespace stars
{
bool sameText (const juce::String& a, const juce::String& b)
{
    const auto x = textchars::utf8Of (a);
    return x.data() == b.toRawUTF8() || x == textchars::utf8Of (b);
}

juce::StringArray parseList (const juce::String& stored)
{
    const bool isLong = textchars::utf8Of (stored).size() >= longList;

    if (juce::StringArray kept; isLong && FavouritesCache::process().parsed (stored, kept))
        return kept;

    juce::StringArray lines, list;
    lines.addLines (stored);
    list.ensureStorageAllocated (lines.size());

    for (const auto& line : lines)
        if (line.containsNonWhitespaceChars())
            list.add (line);

    removeDuplicateKeys (list);

    if (isLong)
        FavouritesCache::process().keepParsed (stored, list);

    return list;
}

// A long list joined is what the next read gives back after the change is written: its parse is
// known already.
juce::String joinList (const juce::StringArray& list, bool distinct)
{
    auto text = list.joinIntoString ("\n");
    const auto joined = textchars::utf8Of (text);

    if (joined.size() >= longList && readsBackAsItIs (list, joined, distinct))
        FavouritesCache::process().keepParsed (text, list);

    return text;
}

bool isPlainKey (std::string_view key)
{
    if (key.empty() || key[0] == '/' || key.substr (0, 2) == "..")
        return false;

    for (const char c : key)
        if ((unsigned char) c < 0x20 || c == '\\')
            return false;

    for (size_t start = 0;;)
    {
        const auto slash = key.find ('/', start);
        const auto part = key.substr (start, slash == std::string_view::npos ? std::string_view::npos : slash - start);

        if (part.empty() || part == "." || part == "..")
            return false;

        if (slash == std::string_view::npos)
            return true;

        start = slash + 1;
    }
}
} // namespace stars

void removeDuplicateKeys (juce::StringArray& list)
{
    juce::StringArray kept;
    kept.ensureStorageAllocated (list.size());

    {
        KeySet seen;
        seen.reserve ((size_t) list.size());

        for (const auto& entry : list)
            if (seen.insert (textchars::utf8Of (entry)))
                kept.add (entry);
    }

    list = std::move (kept);
}
