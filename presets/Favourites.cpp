#include "presets/Favourites.h"

#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"
#include "presets/SearchFolding.h"

#include <algorithm>

namespace
{
const juce::String favouritesKey { "favourites" };

const juce::String cannotStar { "That preset cannot be starred: its name or its folder's name holds a character the "
                                "favorites list cannot store (a line break or a backslash), or it is not inside the "
                                "preset bank. Rename it to star it." };

const juce::String cannotSave { "The favorites list could not be saved (the settings file is not writable, or the disk "
                                "is full). Nothing was changed; the stars are as they were." };
} // namespace

void removeDuplicatesIgnoringCase (juce::StringArray& list)
{
    juce::StringArray kept;

    for (const auto& entry : list)
        if (! kept.contains (entry, true))
            kept.add (entry);

    list = kept;
}

juce::StringArray loadFavourites()
{
    const auto stored = GlobalSettings::read()[favouritesKey];
    juce::StringArray list;
    list.addLines (stored);

    for (int i = list.size(); --i >= 0;)
        if (list[i].trim().isEmpty())
            list.remove (i);

    removeDuplicatesIgnoringCase (list);
    return list;
}

juce::StringArray getFavourites() { return loadFavourites(); }

bool saveFavourites (const juce::StringArray& list)
{
    return GlobalSettings::write (favouritesKey, list.joinIntoString ("\n"));
}

bool keyIsAtOrUnder (const juce::String& entry, const juce::String& key)
{
    if (key.isEmpty())
        return false;

    return entry.equalsIgnoreCase (key) || entry.startsWithIgnoreCase (key + "/");
}

bool isFavourite (const juce::File& file)
{
    const auto key = bankKeyFor (file);
    return key.isNotEmpty() && loadFavourites().contains (key, true);
}

bool toggleFavourite (const juce::File& file, juce::String& error)
{
    error.clear();
    const auto key = bankKeyFor (file);

    if (key.isEmpty())
    {
        error = cannotStar;
        return false;
    }

    auto list = loadFavourites();
    const auto index = list.indexOf (key, true);
    const bool wasStarred = index >= 0;

    if (wasStarred)
        list.remove (index);
    else
        list.add (key);

    if (saveFavourites (list))
        return ! wasStarred;

    error = cannotSave;
    return wasStarred;
}

int moveFavourites (const juce::File& from, const juce::File& to, juce::String& error)
{
    error.clear();
    const auto oldKey = bankKeyFor (from);

    if (oldKey.isEmpty())
        return 0;

    const auto newKey = bankKeyFor (to);
    auto list = loadFavourites();

    if (newKey.isEmpty())
    {
        // The new place cannot be stored: the caller reports these stars as lost.
        int lost = 0;
        for (const auto& entry : list)
            if (keyIsAtOrUnder (entry, oldKey))
                ++lost;
        return -lost;
    }

    if (newKey == oldKey)
        return 0;

    int moved = 0;

    for (auto& entry : list)
    {
        if (keyIsAtOrUnder (entry, oldKey))
        {
            entry = newKey + entry.substring (oldKey.length());
            ++moved;
        }
    }

    if (moved > 0)
    {
        removeDuplicatesIgnoringCase (list);

        if (! saveFavourites (list))
            error = cannotSave;
    }

    return moved;
}

int removeFavourites (const juce::File& place, juce::String& error)
{
    error.clear();
    const auto key = bankKeyFor (place);

    if (key.isEmpty())
        return 0;

    auto list = loadFavourites();
    int removed = 0;

    for (int i = list.size(); --i >= 0;)
    {
        if (keyIsAtOrUnder (list[i], key))
        {
            list.remove (i);
            ++removed;
        }
    }

    if (removed > 0 && ! saveFavourites (list))
        error = cannotSave;

    return removed;
}

int pruneFavourites (bool enabled)
{
    if (! enabled)
        return 0;

    auto list = loadFavourites();
    const auto isMissing = [] (const juce::String& entry) { return ! fileForBankKey (entry).existsAsFile(); };
    const auto missing = (int) std::count_if (list.begin(), list.end(), isMissing);

    // Many stars gone at once more likely means the bank is not where it was (an unmounted disk,
    // another data directory) than that the presets were deleted: keep them.
    if (missing == 0 || (missing > 1 && 2 * missing >= list.size()))
        return 0;

    for (int i = list.size(); --i >= 0;)
        if (isMissing (list[i]))
            list.remove (i);

    return saveFavourites (list) ? missing : 0;
}

juce::Array<juce::File> getFavouriteFiles()
{
    juce::Array<juce::File> files;

    for (const auto& entry : loadFavourites())
    {
        const auto file = fileForBankKey (entry);

        if (file.existsAsFile())
            files.add (file);
    }

    std::sort (files.begin(), files.end(), comparePresetPaths);
    return files;
}
