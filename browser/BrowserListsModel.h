#pragma once

#include "presets/FileVersion.h"
#include "presets/TextCharacters.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

// What the preset list shows: a folder, the Favorites or the Search results. Unscoped, so that the
// numbers it has always had (the delete planner takes it as one) still stand for it.
enum BrowserView : int
{
    folderView = 0,
    favouritesView = 1,
    searchView = 2
};

// The stored stars as the browser keeps them (getFavourites), with an index, so that each row
// painted finds its star without a pass over thousands of keys. Reads as the list it holds.
class FavouriteKeys
{
public:
    FavouriteKeys() = default;
    FavouriteKeys (const juce::StringArray& keys) { *this = keys; }
    FavouriteKeys (const FavouriteKeys& other) { *this = other.list; }
    FavouriteKeys& operator= (const FavouriteKeys& other) { return *this = other.list; }

    // The stars are set again at every star, unstar and re-list, mostly as copies of the same
    // texts with one star more or one less: the index of ten thousand keys is then kept, changed
    // by that one.
    FavouriteKeys& operator= (const juce::StringArray& keys)
    {
        const auto shared = [] (const juce::String& a, const juce::String& b)
        { return a.getCharPointer().getAddress() == b.getCharPointer().getAddress(); };
        int same = 0;
        while (same < list.size() && same < keys.size() && shared (list.getReference (same), keys.getReference (same)))
            ++same;

        if (same == list.size() && same == keys.size())
            return *this;

        // One more at the end: its view is into the new list's copy of it.
        if (same == list.size() && keys.size() == same + 1)
        {
            list = keys;
            index.insert (textchars::utf8Of (list.getReference (same)));
            return *this;
        }

        // One fewer: the rest are the same texts, which the new list keeps alive.
        if (keys.size() == list.size() - 1)
        {
            int k = same;
            while (k < keys.size() && shared (list.getReference (k + 1), keys.getReference (k)))
                ++k;

            if (k == keys.size() && ! keys.contains (list.getReference (same)))
            {
                index.erase (textchars::utf8Of (list.getReference (same)));
                list = keys;
                return *this;
            }
        }

        list = keys;
        index.clear();
        index.reserve ((size_t) list.size());
        for (const auto& key : list)
            index.insert (textchars::utf8Of (key));
        return *this;
    }

    operator const juce::StringArray&() const noexcept { return list; }
    int size() const noexcept { return list.size(); }
    // Exactly, as the keys compare.
    bool contains (const juce::String& key) const { return index.count (textchars::utf8Of (key)) > 0; }

private:
    juce::StringArray list;
    // Views into the strings of `list`.
    std::unordered_set<std::string_view> index;
};

// The browser's lists as data: the folder tree (entry 0 the bank root), the preset files of the
// view shown, which folder is selected and which view, the stored stars, and the listings kept so
// that the disk is not read again for a folder that has not changed. It reads the disk and knows
// no window: the browser puts it on screen. Message thread.
class BrowserListsModel
{
public:
    // A folder's version with its status-change time: restoring a folder's times (an archive
    // unpacked over the bank) can bring back its old version, never its old change time.
    struct FolderVersion
    {
        FileVersion version;
        juce::int64 changedNs = 0;
        bool operator== (const FolderVersion& other) const noexcept
        {
            return version == other.version && changedNs == other.changedNs;
        }
    };
    static FolderVersion folderVersionOf (const struct stat& info);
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
    FavouriteKeys favouritesCache;
    // The Favorites view's rows as listed last, in path order, kept while other views are shown.
    juce::Array<juce::File> favouriteRows;
    bool bankHasEntries = false;
    // Each folder's version when its subfolders were listed, for the folders of the kept tree
    // whose listing can stand later: a folder is there only when its time lay well in the past
    // when it was listed. Replaced together with the kept tree.
    FolderVersions folderVersions;
    // The rows of the folders listed last, with each folder's version at the time.
    std::map<juce::String, std::pair<FileVersion, juce::Array<juce::File>>> folderListings;
    static constexpr size_t maxFolderListings = 8;
    static constexpr juce::int64 folderListingSettleMs = 3000;
};
