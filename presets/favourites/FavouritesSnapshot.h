#pragma once

#include "presets/FolderVersion.h"
#include "presets/favourites/StarKeys.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The stars as one stored text gives them, resolved against the bank at one moment: each stored
// key as the key of what it belongs to, and which of those are preset files. Made by the
// favourites' kept state (FavouritesCache) and handed out as it is: every instance of the
// process, the browser's star column, its Favorites row and its search read the same one and never
// change it. A change of the stars gives a new snapshot; whoever holds an older one keeps reading
// it until they ask again. Any thread.
class FavouritesSnapshot
{
public:
    // The folders an answer rests on, each with the version it was read at.
    using Folders = std::vector<std::pair<std::string, FolderVersion>>;

    // `restsOn` is the folders the answer rests on, when nothing else: while each of them is
    // still its version, the same stored text gets the same answer. Without it, the answer
    // rests on more (a name found ignoring case, a link, a folder changed too recently) and only
    // stands for the moment it was made.
    FavouritesSnapshot (juce::String stored, std::string root, juce::StringArray owners, std::vector<char> isPreset,
                        Folders restsOn, bool restsOnFoldersOnly);

    // No stars at all.
    static std::shared_ptr<const FavouritesSnapshot> none();

    // After one star of this process: the snapshot for the text it wrote, `stored`, from `before`
    // (the one for the text it changed): without the star at `removed`, or, with `removed` -1,
    // with `added` at the end, a preset file, resting also on `alsoRestsOn` (its folder, when
    // `before` did not rest on it). The keys' index, when `before` has made it, is carried over
    // with that one change.
    static std::shared_ptr<const FavouritesSnapshot> afterStar (const FavouritesSnapshot& before, juce::String stored,
                                                                int removed, const juce::String& added,
                                                                const Folders& alsoRestsOn);

    const juce::String& storedText() const noexcept { return stored; }
    const std::string& rootPath() const noexcept { return root; }

    // Each stored key as the key of the preset it belongs to, in stored order (getFavourites).
    const juce::StringArray& keys() const noexcept { return owners; }
    // Whether each of them names a preset file.
    const std::vector<char>& presets() const noexcept { return isPreset; }
    int size() const noexcept { return owners.size(); }

    // Whether `key` is one of the keys, exactly: a row's star.
    bool contains (const juce::String& key) const;
    // Whether the file at `fullPath` is below the bank root with a key that is one of them: a
    // search limited to favourites.
    bool containsPath (const juce::String& fullPath) const;

    // Whether the answer may be taken again later, and whether every folder it rests on is still
    // the version it was read at (a stat each).
    bool restsOnFoldersOnly() const noexcept { return foldersOnly; }
    const Folders& folders() const noexcept { return restsOn; }
    bool stillHolds() const;

private:
    // The index of the keys, made at the first question: a snapshot only read for its keys or
    // its files never makes one. Views into `owners`.
    const stars::KeySet& index() const;

    juce::String stored;
    std::string root;
    juce::StringArray owners;
    std::vector<char> isPreset;
    Folders restsOn;
    bool foldersOnly = false;

    mutable std::once_flag indexOnce;
    mutable std::atomic<bool> indexMade { false };
    mutable stars::KeySet keySet;

    JUCE_DECLARE_NON_COPYABLE (FavouritesSnapshot)
};
