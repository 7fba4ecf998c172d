#pragma once

#include "core/text/TextCharacters.h"
#include "presets/FolderVersion.h"
#include "presets/favourites/FavouritesSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

// What the preset list shows: a folder, the Favorites or the Search results. Unscoped, so that the
// numbers it has always had (the delete planner takes it as one) still stand for it.
enum BrowserView : int
{
    folderView = 0,
    favouritesView = 1,
    searchView = 2
};

// The browser's lists as data: the folder tree (entry 0 the bank root), the preset files of the
// view shown, which folder is selected and which view, the stars it shows (a snapshot of the
// process's, FavouritesSnapshot), and the listings kept so that the disk is not read again for a
// folder that has not changed. It reads the disk and knows no window: the browser puts it on
// screen. Message thread.
class BrowserListsModel
{
public:
    // Keyed by path as bytes: a deep bank's paths run to thousands of characters, which the
    // framework's string hash and comparison would decode one character at a time.
    struct PathBytes
    {
        size_t operator() (const juce::String& path) const noexcept
        {
            return std::hash<std::string_view>() (textchars::utf8Of (path));
        }
        bool operator() (const juce::String& a, const juce::String& b) const noexcept
        {
            return textchars::utf8Of (a) == textchars::utf8Of (b);
        }
    };
    using FolderVersions = std::unordered_map<juce::String, FolderVersion, PathBytes, PathBytes>;

    // The whole folder tree from disk: the root, then every folder below it in order; with
    // `versions`, the versions each folder was listed at.
    juce::Array<juce::File> readFolderTree (FolderVersions* versions = nullptr);
    // The tree as it is on disk now, found from the kept tree: only the folders that are no
    // longer the version they were listed at are listed again. Reads the whole tree when there
    // is no kept tree of this root. `versions` gets the versions that go with the result.
    juce::Array<juce::File> checkedFolderTree (FolderVersions& versions);
    // The tree the browser keeps, or the one on disk when it has none of this root yet or the
    // folder shown is gone.
    juce::Array<juce::File> knownFolderTree();
    // One of the browser's own folder changes, in the kept tree: `gone` and everything below it
    // leave it, `arrived` and whatever is below it on disk join it. Either may be empty.
    void applyFolderChange (const juce::File& gone, const juce::File& arrived);
    // A folder's preset rows in list order; listed again only when the folder is no longer the
    // version it was listed at.
    juce::Array<juce::File> folderRows (const juce::File& folder);
    static juce::File rowFile (const juce::Array<juce::File>& array, int index);
    bool isRowFavourite (int row) const;
    int folderDepth (int i) const;
    // The index of a folder in `folders`, or -1.
    int folderIndexOf (const juce::File& folder) const;
    juce::String folderDisplayName (int entry) const;
    static void collectFolders (const juce::File& folder, juce::Array<juce::File>& out,
                                FolderVersions* versions = nullptr);
    // The names of a folder's subfolders; with `versions`, the folder's version as it was listed.
    static bool listSubfolders (const juce::String& path, juce::StringArray& names, FolderVersions* versions);
    static void sortByPath (juce::Array<juce::File>& array);

    juce::Array<juce::File> folders;
    juce::Array<juce::File> rows;
    int selectedFolder = 0;
    BrowserView view = folderView;
    // The stars as read at the last star, unstar or re-list: the process's snapshot, not a copy.
    std::shared_ptr<const FavouritesSnapshot> favouritesCache = FavouritesSnapshot::none();
    bool bankHasEntries = false;
    // Each folder's version when its subfolders were listed, for the folders of the kept tree
    // whose listing can stand later: a folder is there only when its version had settled when it
    // was listed (FolderVersion::isSettledAt). Replaced together with the kept tree.
    FolderVersions folderVersions;
    // The rows of the folders listed last, with each folder's version when they were listed, by
    // the same rule.
    std::map<juce::String, std::pair<FolderVersion, juce::Array<juce::File>>> folderListings;
    static constexpr size_t maxFolderListings = 8;
};
