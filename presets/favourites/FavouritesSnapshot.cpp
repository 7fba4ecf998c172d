/*
 * Holds one resolved set of stars that never changes. The constructor pairs each owner key with a
 * preset flag. afterStar builds the next snapshot from an earlier one by one removal or addition.
 * A key index, built lazily, answers contains and containsPath. The index is built once under
 * indexOnce, but afterStar can fill that flag first with an edited copy of the earlier index, so
 * the new snapshot never rebuilds it.
 */
#include "presets/favourites/FavouritesSnapshot.h"

#include "core/text/TextCharacters.h"

FavouritesSnapshot::FavouritesSnapshot (juce::String storedText, std::string rootPath, juce::StringArray ownerKeys,
                                        std::vector<char> presetFlags, Folders folders, bool onFoldersOnly)
    : stored (std::move (storedText)),
      root (std::move (rootPath)),
      owners (std::move (ownerKeys)),
      isPreset (std::move (presetFlags)),
      restsOn (std::move (folders)),
      foldersOnly (onFoldersOnly)
{
    // One preset flag per owner key; afterStar keeps the two in step by removing or appending at
    // the same position.
    jassert ((size_t) owners.size() == isPreset.size());
}

std::shared_ptr<const FavouritesSnapshot> FavouritesSnapshot::none()
{
    // Shared by every caller; with no owners and no root, contains and containsPath answer false
    // without building an index.
    static const auto empty = std::make_shared<const FavouritesSnapshot> (
        juce::String(), std::string(), juce::StringArray(), std::vector<char>(), Folders(), false);
    return empty;
}

std::shared_ptr<const FavouritesSnapshot> FavouritesSnapshot::afterStar (const FavouritesSnapshot& before,
                                                                         juce::String storedAfter, int removed,
                                                                         const juce::String& added,
                                                                         const Folders& alsoRestsOn)
{
    auto owners = before.owners;
    auto isPreset = before.isPreset;
    auto folders = before.restsOn;
    folders.insert (folders.end(), alsoRestsOn.begin(), alsoRestsOn.end());
    juce::String gone;

    if (removed >= 0)
    {
        jassert (removed < owners.size());
        gone = owners[removed];
        owners.remove (removed);
        isPreset.erase (isPreset.begin() + removed);
    }
    else
    {
        owners.add (added);
        isPreset.push_back (1);
    }

    auto after = std::make_shared<FavouritesSnapshot> (std::move (storedAfter), before.root, std::move (owners),
                                                       std::move (isPreset), std::move (folders), before.foldersOnly);

    // The strings are the same (a copy of a list shares its texts): the index's views stay good,
    // but for the one that went, which may have been the view of a key still there twice.
    if (before.indexMade.load (std::memory_order_acquire) && before.keySet.erased() <= before.keySet.size() / 2)
    {
        // Carried over only while at most half the set is erase markers: a set of 10 keys with 6
        // erased is left for index() to rebuild.
        std::call_once (after->indexOnce,
                        [&]
                        {
            auto& keys = after->keySet;
            keys = before.keySet;

            if (removed >= 0)
            {
                keys.erase (textchars::utf8Of (gone));
                // With owners {a, b, a}, removing index 0 erases the view of that first a; the a
                // now at index 1 is inserted again so the key is still found.
                if (const auto again = after->owners.indexOf (gone); again >= 0)
                    keys.insert (textchars::utf8Of (after->owners.getReference (again)));
            }
            else
            {
                keys.insert (textchars::utf8Of (after->owners.getReference (after->owners.size() - 1)));
            }

            // Pairs with the acquire load above, so a later afterStar from this snapshot sees the
            // filled set.
            after->indexMade.store (true, std::memory_order_release);
        });
    }

    return after;
}

const stars::KeySet& FavouritesSnapshot::index() const
{
    std::call_once (indexOnce,
                    [this]
                    {
        keySet.reserve ((size_t) owners.size());
        for (const auto& key : owners)
            keySet.insert (textchars::utf8Of (key));
        indexMade.store (true, std::memory_order_release);
    });

    return keySet;
}

bool FavouritesSnapshot::contains (const juce::String& key) const
{
    return ! owners.isEmpty() && index().contains (textchars::utf8Of (key));
}

bool FavouritesSnapshot::containsPath (const juce::String& fullPath) const
{
    if (owners.isEmpty() || root.empty())
        return false;

    const auto path = textchars::utf8Of (fullPath);

    // With root /bank, /bank/x.preset gives key x.preset; /bankX/x fails the slash test and /bank/
    // is too short to hold a key.
    if (path.size() <= root.size() + 1 || path.compare (0, root.size(), root) != 0 || path[root.size()] != '/')
        return false;

    return index().contains (path.substr (root.size() + 1));
}

bool FavouritesSnapshot::stillHolds() const
{
    // Checks each folder's version on disk; a snapshot that rests on no folders always holds.
    for (const auto& [path, version] : restsOn)
        if (FolderVersion::at (path) != version)
            return false;

    return true;
}
