#include "browser/BrowserListsModel.h"

#include "bank/BankMoves.h"
#include "bank/FolderHandles.h"
#include "core/text/TextCharacters.h"
#include "presets/PresetBank.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/Favourites.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
// The framework's own directory listing copies each name into a buffer sized by decoding it as
// UTF-8; a name that is not (a pack unpacked in another system's encoding) can need more bytes
// and would be written past that buffer. The lists read folders with the system's listing and
// leave such names out, as the index does.

// The names of the preset files of one folder (anything named like a preset that is not a
// folder), as the framework's case-ignoring wildcard listing finds them, one after another in
// `bytes`. The listing's entry types spare a status call for each file; only a link or an entry of
// unknown type is asked about, and `typesFixed` turns false when there was one (what a link leads
// to can change with no change to the folder).
struct PresetNames
{
    std::string bytes;
    std::vector<size_t> ends;

    std::vector<std::string_view> views() const
    {
        std::vector<std::string_view> all (ends.size());
        for (size_t i = 0, start = 0; i < ends.size(); start = ends[i++])
            all[i] = std::string_view (bytes).substr (start, ends[i] - start);
        return all;
    }
};

PresetNames presetNamesIn (const juce::String& path, bool& typesFixed)
{
    typesFixed = true;
    PresetNames found;
    DIR* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
        return found;
    while (auto* de = ::readdir (dir))
    {
        const auto length = std::strlen (de->d_name);
        if (! hasPresetExtension (de->d_name, length) || ! isTextName (de->d_name, length))
            continue;
        if (de->d_type == DT_DIR)
            continue;
        if (de->d_type == DT_LNK || de->d_type == DT_UNKNOWN)
        {
            typesFixed = false;
            struct stat info;
            if (::fstatat (::dirfd (dir), de->d_name, &info, 0) == 0 && S_ISDIR (info.st_mode))
                continue;
        }
        found.bytes.append (de->d_name, length);
        found.ends.push_back (found.bytes.size());
    }
    ::closedir (dir);
    return found;
}

// Whether entries of the folder at `folderPath` can be made by joining their names to it: the
// framework's parse of the joined path would give it back unchanged, so it is spared (the parse
// scans the whole path, and a deep bank's paths run to thousands of characters). True for every
// path the framework has made plain unless a part of it is "." or ".."; a folder's entries then
// join their folders plainly too, as a listed name holds no "/" and is never "." or "..".
bool joinsPlainly (const juce::String& folderPath)
{
    const auto path = textchars::utf8Of (folderPath);
    const char* text = path.data();
    if (path.size() < 2 || path.front() != '/' || path.back() == '/'
        || ::memmem (text, path.size(), "//", 2) != nullptr)
        return false;
    for (const char* dot = text;
         (dot = static_cast<const char*> (std::memchr (dot, '.', path.size() - (size_t) (dot - text)))) != nullptr;
         ++dot)
    {
        const auto at = (size_t) (dot - text);
        const auto end = at + 1 < path.size() && path[at + 1] == '.' ? at + 2 : at + 1;
        if (path[at - 1] == '/' && (end == path.size() || path[end] == '/'))
            return false;
    }
    return true;
}

// The file at a listed entry's path (its folder's path, "/" and its name), as juce::File makes it;
// `plain` when the folder joins its entries plainly and the name is a listed one.
juce::File fileAt (const juce::String& entryPath, bool plain)
{
    return plain ? juce::File::createFileWithoutCheckingPath (entryPath) : juce::File (entryPath);
}

// A listed entry of a folder, as juce::File (folderPath + "/" + name) makes it.
juce::File entryOf (const juce::String& folderPath, bool plain, const juce::String& name)
{
    const bool listed = name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
    return fileAt (folderPath + "/" + name, plain && listed);
}

// Whether a preset file of this name is named "Default", as the file's name without its
// extension compares to it ignoring case.
bool isDefaultName (std::string_view name)
{
    const auto dot = name.rfind ('.');
    const auto base = dot != std::string_view::npos && dot > 0 ? name.substr (0, dot) : name;
    // Only a "d" or a character outside ASCII can be upper-cased to the "D" it starts with.
    if (base.empty() || ((unsigned char) base[0] < 0x80 && base[0] != 'd' && base[0] != 'D'))
        return false;
    return juce::String::fromUTF8 (base.data(), (int) base.size()).equalsIgnoreCase ("Default");
}

bool listSubfoldersWith (FolderHandles& handles, const juce::String& path, juce::StringArray& names,
                         BrowserListsModel::FolderVersions* versions)
{
    // Only the folders are wanted: the entry types of the listing spare a status call for each of
    // the many preset files beside them. The folder stays held, so its subfolders are opened from it.
    const int fd = handles.openFolder (path.toStdString());
    if (fd < 0)
    {
        if (versions != nullptr)
            versions->erase (path);
        return false;
    }

    // The version is taken before the listing is read: a change while it is read gives the
    // folder a newer one. It stands for the listing only once it has settled.
    if (versions != nullptr)
    {
        const auto takenAt = juce::Time::currentTimeMillis();
        struct stat info;
        const auto version = ::fstat (fd, &info) == 0 ? FolderVersion::of (info) : FolderVersion();
        if (version.isSettledAt (takenAt))
            (*versions)[path] = version;
        else
            versions->erase (path);
    }

    handles.forEachEntry (fd,
                          [&] (const char* name, size_t length, unsigned char type)
                          {
        if (name[0] == '.' || ! isTextName (name, length))
            return;
        bool isFolder = type == DT_DIR;
        if (type == DT_UNKNOWN)
        {
            struct stat info;
            isFolder = ::fstatat (fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }
        if (isFolder)
            names.add (juce::String::fromUTF8 (name, (int) length));
    });
    return true;
}

void collectFoldersWith (FolderHandles& handles, const juce::String& path, bool plain, juce::Array<juce::File>& out,
                         BrowserListsModel::FolderVersions* versions)
{
    juce::StringArray names;
    if (! listSubfoldersWith (handles, path, names, versions))
        return;

    // Each folder's subfolders in the list's order, each followed by what lies below it: the tree
    // comes out in the order the folder list sorts it, without sorting the whole tree (whose
    // paths, in a deep bank, are long). A folder that joins its entries plainly passes that on.
    juce::Array<juce::File> subfolders;
    subfolders.ensureStorageAllocated (names.size());
    for (const auto& name : names)
        subfolders.add (entryOf (path, plain, name));
    sortPresetPaths (subfolders);
    for (const auto& sub : subfolders)
    {
        out.add (sub);
        collectFoldersWith (handles, sub.getFullPathName(), plain, out, versions);
    }
}

// The row of a folder in the folder list, or -1. The list's paths are text (names that are not are
// left out), for which equal bytes are equal paths: compared as bytes, a deep bank's long shared
// beginnings are not decoded character by character for each row.
int rowOfFolder (const juce::Array<juce::File>& folders, const juce::File& folder)
{
    const auto* wanted = folder.getFullPathName().toRawUTF8();
    for (int i = 0; i < folders.size(); ++i)
        if (std::strcmp (folders.getReference (i).getFullPathName().toRawUTF8(), wanted) == 0)
            return i;
    return -1;
}
// A folder's version changes whenever a folder is made, removed or renamed in it; the others
// still hold exactly the subfolders they were listed with. Each folder is found from its parent,
// never by its whole path: a bank 1,500 folders deep would otherwise resolve a path of up to
// 1,500 parts for each of them. One mark for each folder of `folders` whose version is not the
// one kept for it.
std::vector<char> foldersChangedSinceListed (const juce::Array<juce::File>& folders,
                                             const BrowserListsModel::FolderVersions& kept, FolderHandles& handles,
                                             bool& anyChanged)
{
    const int n = folders.size();
    std::vector<char> changed ((size_t) n, 0);
    anyChanged = false;
    for (int i = 0; i < n; ++i)
    {
        const auto& path = folders.getReference (i).getFullPathName();
        struct stat info;
        const auto it = kept.find (path);
        if (it == kept.end() || ! handles.stat (path.toStdString(), info) || ! S_ISDIR (info.st_mode)
            || FolderVersion::of (info) != it->second)
        {
            changed[(size_t) i] = 1;
            anyChanged = true;
        }
    }
    return changed;
}

// The folders of a tree list as paths and parents. The list is in tree order, each folder after
// its parent and before its parent's next sibling: the parent of each is the nearest folder above
// it in the list that holds it. The paths are the list's own text, valid while the list is.
struct FolderRows
{
    explicit FolderRows (const juce::Array<juce::File>& folders)
        : paths ((size_t) folders.size()),
          parentRow ((size_t) folders.size(), -1)
    {
        std::vector<int> chain;
        for (int i = 0; i < folders.size(); ++i)
        {
            const auto& path = folders.getReference (i).getFullPathName();
            paths[(size_t) i] = std::string_view (path.toRawUTF8(), path.getNumBytesAsUTF8());
            const auto p = paths[(size_t) i];
            while (! chain.empty())
            {
                const auto above = paths[(size_t) chain.back()];
                if (p.size() > above.size() && p[above.size()] == '/' && p.compare (0, above.size(), above) == 0)
                    break;
                chain.pop_back();
            }
            if (! chain.empty() && p.rfind ('/') == paths[(size_t) chain.back()].size())
                parentRow[(size_t) i] = chain.back();
            chain.push_back (i);
        }
    }

    std::vector<std::string_view> paths;
    std::vector<int> parentRow;
};

// Lists the changed folders again: a kept subfolder no longer listed is marked in `gone`, and
// what is listed but was not kept is returned with everything below it, in that order.
juce::Array<juce::File> relistChangedFolders (const juce::Array<juce::File>& folders, const FolderRows& rows,
                                              const std::vector<char>& changed, FolderHandles& handles,
                                              BrowserListsModel::FolderVersions& versions, std::vector<char>& gone)
{
    const int n = folders.size();
    std::unordered_map<int, std::vector<int>> keptChildren;
    for (int i = 1; i < n; ++i)
        if (const int parent = rows.parentRow[(size_t) i]; parent >= 0 && changed[(size_t) parent] != 0)
            keptChildren[parent].push_back (i);

    juce::Array<juce::File> arrived;
    for (int c = 0; c < n; ++c)
    {
        if (changed[(size_t) c] == 0)
            continue;
        const auto& path = folders.getReference (c).getFullPathName();
        juce::StringArray names;
        listSubfoldersWith (handles, path, names, &versions);
        std::unordered_set<std::string> listed;
        for (const auto& name : names)
            listed.insert (name.toStdString());
        for (const int child : keptChildren[c])
        {
            const auto name = std::string (rows.paths[(size_t) child].substr (rows.paths[(size_t) c].size() + 1));
            if (listed.erase (name) == 0)
                gone[(size_t) child] = 1;
        }
        const bool plain = joinsPlainly (path);
        for (const auto& name : names)
        {
            if (listed.count (name.toStdString()) == 0)
                continue;
            const auto child = entryOf (path, plain, name);
            arrived.add (child);
            collectFoldersWith (handles, child.getFullPathName(), plain, arrived, &versions);
        }
    }
    return arrived;
}

// The tree without the folders that went and what was below them, whose versions are dropped.
// A parent always comes before what is below it, so what lies below a folder that went is known
// to be gone by the time it comes. What stays keeps its order.
juce::Array<juce::File> withoutGoneFolders (const juce::Array<juce::File>& folders, const FolderRows& rows,
                                            std::vector<char>& gone, BrowserListsModel::FolderVersions& versions)
{
    const int n = folders.size();
    juce::Array<juce::File> tree;
    tree.ensureStorageAllocated (n);
    tree.add (folders.getReference (0));
    for (int i = 1; i < n; ++i)
    {
        const int parent = rows.parentRow[(size_t) i];
        if (gone[(size_t) i] != 0 || (parent >= 0 && gone[(size_t) parent] != 0))
        {
            gone[(size_t) i] = 1;
            versions.erase (folders.getReference (i).getFullPathName());
            continue;
        }
        tree.add (folders.getReference (i));
    }
    return tree;
}

// Two sorted trees of one root as one, in the folder list's order.
juce::Array<juce::File> mergedFolderTrees (const juce::Array<juce::File>& tree, const juce::Array<juce::File>& arrived)
{
    juce::Array<juce::File> merged;
    merged.ensureStorageAllocated (tree.size() + arrived.size());
    merged.add (tree.getReference (0));
    int k = 1, a = 0;
    while (k < tree.size() || a < arrived.size())
    {
        if (a < arrived.size()
            && (k == tree.size() || comparePresetPaths (arrived.getReference (a), tree.getReference (k))))
            merged.add (arrived.getReference (a++));
        else
            merged.add (tree.getReference (k++));
    }
    return merged;
}
} // namespace

juce::Array<juce::File> BrowserListsModel::readFolderTree (FolderVersions* versions)
{
    const auto root = getPresetBankRoot();
    if (! root.exists())
        root.createDirectory();

    juce::Array<juce::File> tree;
    tree.add (root);
    // Collected in the list's order already.
    if (root.isDirectory())
        collectFolders (root, tree, versions);
    return tree;
}

juce::Array<juce::File> BrowserListsModel::checkedFolderTree (FolderVersions& versions)
{
    const auto root = getPresetBankRoot();
    if (folders.isEmpty() || folders.getReference (0) != root || folderVersions.empty() || ! root.isDirectory())
    {
        versions.clear();
        return readFolderTree (&versions);
    }

    FolderHandles handles;
    bool anyChanged = false;
    const auto changed = foldersChangedSinceListed (folders, folderVersions, handles, anyChanged);
    // The kept versions go on as they are; those of the folders listed again are replaced below.
    versions.swap (folderVersions);
    if (! anyChanged)
        return folders;

    const FolderRows rows (folders);
    std::vector<char> gone ((size_t) folders.size(), 0);
    auto arrived = relistChangedFolders (folders, rows, changed, handles, versions, gone);
    auto tree = withoutGoneFolders (folders, rows, gone, versions);
    if (arrived.isEmpty())
        return tree;
    // What arrived is sorted alone and merged in.
    sortByPath (arrived);
    return mergedFolderTrees (tree, arrived);
}

juce::Array<juce::File> BrowserListsModel::knownFolderTree()
{
    const auto root = getPresetBankRoot();
    // Never read yet, another root, or the folder shown went away outside: read from disk.
    if (folders.isEmpty() || folders.getReference (0) != root || ! root.isDirectory()
        || ! rowFile (folders, selectedFolder).isDirectory())
        return readFolderTree();
    return folders;
}

void BrowserListsModel::applyFolderChange (const juce::File& gone, const juce::File& arrived)
{
    if (folders.isEmpty())
        return;
    const auto root = folders.getReference (0);
    const auto remembered = rowFile (folders, selectedFolder);

    juce::Array<juce::File> tree;
    tree.ensureStorageAllocated (folders.size());
    for (int i = 1; i < folders.size(); ++i)
    {
        const auto& f = folders.getReference (i);
        if ((gone != juce::File() && (f == gone || f.isAChildOf (gone)))
            || (arrived != juce::File() && (f == arrived || f.isAChildOf (arrived))))
            continue;
        tree.add (f);
    }
    // What arrived is read from disk, with whatever it holds: a folder moved in keeps its own.
    if (arrived != juce::File() && arrived.isAChildOf (root) && arrived.isDirectory())
    {
        tree.add (arrived);
        collectFolders (arrived, tree, &folderVersions);
    }
    sortByPath (tree);
    tree.insert (0, root);
    folders.swapWith (tree);
    selectedFolder = juce::jmax (0, rowOfFolder (folders, remembered));
}

bool BrowserListsModel::listSubfolders (const juce::String& path, juce::StringArray& names, FolderVersions* versions)
{
    FolderHandles handles;
    return listSubfoldersWith (handles, path, names, versions);
}

void BrowserListsModel::collectFolders (const juce::File& folder, juce::Array<juce::File>& out,
                                        FolderVersions* versions)
{
    FolderHandles handles;
    const auto& path = folder.getFullPathName();
    collectFoldersWith (handles, path, joinsPlainly (path), out, versions);
}

void BrowserListsModel::sortByPath (juce::Array<juce::File>& array)
{
    sortPresetPaths (array);
}

juce::File BrowserListsModel::rowFile (const juce::Array<juce::File>& array, int index)
{
    return juce::isPositiveAndBelow (index, array.size()) ? array.getReference (index) : juce::File();
}

int BrowserListsModel::folderDepth (int i) const
{
    if (i <= 0 || i >= folders.size())
        return 0;
    const auto rel = folders.getReference (i).getRelativePathFrom (folders.getReference (0));
    return 1 + rel.retainCharacters ("/").length();
}

juce::Array<juce::File> BrowserListsModel::folderRows (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto takenAt = juce::Time::currentTimeMillis();
    struct stat before;
    const bool known = ::stat (path.toRawUTF8(), &before) == 0 && S_ISDIR (before.st_mode);
    const auto version = known ? FolderVersion::of (before) : FolderVersion();
    if (known)
        if (const auto it = folderListings.find (path); it != folderListings.end() && it->second.first == version)
            return it->second.second;

    bool typesFixed = false;
    const auto listed = presetNamesIn (path, typesFixed);
    std::vector<std::string_view> names;
    for (const auto& name : listed.views())
        if (name.compare (0, 2, "._") != 0)
            names.push_back (name);

    // The names are put in the list's order before any file is made of them, and each file is
    // made once. A preset named "Default" comes first.
    auto order = presetNameOrder (names);
    for (size_t r = 1; r < order.size(); ++r)
        if (isDefaultName (names[(size_t) order[r]]))
        {
            std::rotate (order.begin(), order.begin() + (long) r, order.begin() + (long) r + 1);
            break;
        }

    const bool plain = joinsPlainly (path);
    std::string joined = path.toStdString() + "/";
    const auto folderBytes = joined.size();
    juce::Array<juce::File> found;
    found.ensureStorageAllocated ((int) order.size());
    for (const int i : order)
    {
        const auto name = names[(size_t) i];
        joined.resize (folderBytes);
        joined.append (name);
        found.add (fileAt (juce::String::fromUTF8 (joined.data(), (int) joined.size()), plain));
    }

    // A folder's version changes with every entry made, removed or renamed in it, but its times
    // have the clock's coarse steps: a listing is kept only when the version taken before it was
    // read had settled. Never for a folder holding links: what a link leads to can change while
    // the folder stays as it was.
    folderListings.erase (path);
    if (known && typesFixed && version.isSettledAt (takenAt))
    {
        if (folderListings.size() >= maxFolderListings)
            folderListings.clear();
        folderListings.emplace (path, std::make_pair (version, found));
    }
    return found;
}

bool BrowserListsModel::isRowFavourite (int row) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return false;
    const auto key = bankKeyFor (rows.getReference (row));
    return key.isNotEmpty() && favouritesCache->contains (key);
}

int BrowserListsModel::folderIndexOf (const juce::File& folder) const
{
    return rowOfFolder (folders, folder);
}
juce::String BrowserListsModel::folderDisplayName (int entry) const
{
    return folderDisplayNameIn (folders, entry);
}
