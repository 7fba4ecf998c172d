#include "browser/VTBankBrowser.h"

#include "bank/FolderHandles.h"

#include "core/PluginConstants.h"
#include "core/text/TextCharacters.h"
#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "presets/PresetBank.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/Favourites.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace
{
const juce::String middleDot (juce::CharPointer_UTF8 ("\xc2\xb7"));

// The search glyph is in neither Inter nor DejaVu, so it is drawn: a ring and a handle.
void drawSearchGlyph (juce::Graphics& g, juce::Rectangle<float> box)
{
    const float d = box.getHeight() * 0.62f;
    const auto ring = juce::Rectangle<float> (box.getX(), box.getCentreY() - d * 0.6f, d, d);
    g.drawEllipse (ring, juce::jmax (1.0f, d * 0.14f));
    const auto c = ring.getCentre();
    const float r = d * 0.5f;
    g.drawLine (c.x + r * 0.7f, c.y + r * 0.7f, c.x + r * 1.45f, c.y + r * 1.45f, juce::jmax (1.2f, d * 0.16f));
}

// The framework's own directory listing copies each name into a buffer sized by decoding it as
// UTF-8; a name that is not (a pack unpacked in another system's encoding) can need more bytes
// and would be written past that buffer. The lists read folders with the system's listing and
// leave such names out, as the index does.
// Whether the folder holds anything that is not hidden.
bool hasVisibleEntries (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;
    bool found = false;
    while (auto* de = ::readdir (dir))
        if (de->d_name[0] != '.')
        {
            found = true;
            break;
        }
    ::closedir (dir);
    return found;
}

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

// A tree handed back unchanged shares its paths' text with the one shown: compared by that first,
// a deep bank's long paths are not gone through character by character.
bool sameFolders (const juce::Array<juce::File>& a, const juce::Array<juce::File>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
    {
        const auto& x = a.getReference (i).getFullPathName();
        const auto& y = b.getReference (i).getFullPathName();
        if (x.getCharPointer().getAddress() != y.getCharPointer().getAddress() && x != y)
            return false;
    }
    return true;
}

void drawStar (juce::Graphics& g, juce::Rectangle<float> box, bool filled)
{
    const auto star = GlyphFitLAF::starPath (box);
    if (filled)
        g.fillPath (star);
    else
        g.strokePath (star, juce::PathStrokeType (juce::jmax (1.0f, box.getHeight() * 0.07f)));
}
} // namespace

//==============================================================================
void VTBankBrowser::rebuildLists()
{
    reReadLists();
    scan.noteOwnChange();
}

void VTBankBrowser::listsAfterOwnChange()
{
    // The browser's own changes to the folder tree are already in `folders` (applyFolderChange):
    // no tree is walked here, and the next pass takes the bank's fingerprint.
    showLists (lists.knownFolderTree());
    scan.noteOwnChange();
}

void VTBankBrowser::rebuildListsForPass (juce::int64 passFingerprint, const BankIndex* passIndex)
{
    // The pass has just walked the tree: its folder list stands for the bank.
    if (passIndex != nullptr && passIndex->foldersListed)
    {
        juce::Array<juce::File> tree;
        tree.ensureStorageAllocated (passIndex->folders.size() + 1);
        tree.add (getPresetBankRoot());
        tree.addArray (passIndex->folders);
        // The pass's versions of its folders go with its tree, so the next opening checks them
        // instead of reading the whole tree again.
        BrowserListsModel::FolderVersions versions;
        versions.reserve (passIndex->folderVersions.size());
        for (const auto& [path, version] : passIndex->folderVersions)
            versions.emplace (path, version);
        showLists (std::move (tree));
        lists.folderVersions.swap (versions);
    }
    else
    {
        reReadLists();
    }
    scan.lastFingerprint = passFingerprint;
}

void VTBankBrowser::reReadLists()
{
    BrowserListsModel::FolderVersions versions;
    auto tree = lists.checkedFolderTree (versions);
    showLists (std::move (tree));
    lists.folderVersions.swap (versions);
}

void VTBankBrowser::relistView()
{
    showLists (lists.knownFolderTree());
}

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

    // A folder's version changes whenever a folder is made, removed or renamed in it; the others
    // still hold exactly the subfolders they were listed with. Each folder is found from its
    // parent, never by its whole path: a bank 1,500 folders deep would otherwise resolve a path
    // of up to 1,500 parts for each of them.
    const int n = folders.size();
    FolderHandles handles;
    std::vector<char> changed ((size_t) n, 0);
    bool anyChanged = false;
    for (int i = 0; i < n; ++i)
    {
        const auto& path = folders.getReference (i).getFullPathName();
        struct stat info;
        const auto it = folderVersions.find (path);
        if (it == folderVersions.end() || ! handles.stat (path.toStdString(), info) || ! S_ISDIR (info.st_mode)
            || FolderVersion::of (info) != it->second)
        {
            changed[(size_t) i] = 1;
            anyChanged = true;
        }
    }
    // The kept versions go on as they are; those of the folders listed again are replaced below.
    versions.swap (folderVersions);
    if (! anyChanged)
        return folders;

    // The list is in tree order, each folder after its parent and before its parent's next
    // sibling: the parent of each is the nearest folder above it in the list that holds it.
    std::vector<std::string_view> paths ((size_t) n);
    std::vector<int> parentRow ((size_t) n, -1);
    {
        std::vector<int> chain;
        for (int i = 0; i < n; ++i)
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
    std::unordered_map<int, std::vector<int>> keptChildren;
    for (int i = 1; i < n; ++i)
        if (const int parent = parentRow[(size_t) i]; parent >= 0 && changed[(size_t) parent] != 0)
            keptChildren[parent].push_back (i);

    std::vector<char> gone ((size_t) n, 0);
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
            const auto name = std::string (paths[(size_t) child].substr (paths[(size_t) c].size() + 1));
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

    // A parent always comes before what is below it, so what lies below a folder that went is
    // known to be gone by the time it comes. What stays keeps its order.
    juce::Array<juce::File> tree;
    tree.ensureStorageAllocated (n + arrived.size());
    tree.add (root);
    for (int i = 1; i < n; ++i)
    {
        const int parent = parentRow[(size_t) i];
        if (gone[(size_t) i] != 0 || (parent >= 0 && gone[(size_t) parent] != 0))
        {
            gone[(size_t) i] = 1;
            versions.erase (folders.getReference (i).getFullPathName());
            continue;
        }
        tree.add (folders.getReference (i));
    }
    if (arrived.isEmpty())
        return tree;

    // What arrived is sorted alone and merged in.
    sortByPath (arrived);
    juce::Array<juce::File> merged;
    merged.ensureStorageAllocated (tree.size() + arrived.size());
    merged.add (root);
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

void VTBankBrowser::showLists (juce::Array<juce::File> tree)
{
    const auto rememberedFolder = lists.rowFile (lists.folders, lists.selectedFolder);
    const auto rememberedFile = lists.rowFile (lists.rows, files.getSelectedRow());

    hoverCache.clear();
    const bool sameTree = sameFolders (tree, lists.folders);
    if (! sameTree)
        lists.folders.swapWith (tree);
    const auto& root = lists.folders.getReference (0);

    lists.selectedFolder = 0;
    if (rememberedFolder != juce::File())
        lists.selectedFolder = juce::jmax (0, rowOfFolder (lists.folders, rememberedFolder));

    lists.bankHasEntries = root.isDirectory() && hasVisibleEntries (root);
    // An empty or missing bank (an unmounted disk) never loses its stars.
    pruneFavourites (lists.bankHasEntries);

    // The Favorites view reads the stars with its rows.
    if (lists.view == favouritesView)
    {
        showFavourites();
    }
    else
    {
        lists.favouritesCache = readFavourites();

        if (lists.view == searchView)
            runSearch();
        else
            showFolder (lists.selectedFolder);
    }

    cats.updateContent();
    selectFolderRow (lists.view == favouritesView ? 0 : lists.view == searchView ? 1 : lists.selectedFolder + 2);

    // The same list keeps its selection by itself; a list of another folder (the remembered one
    // went away) has the file only by chance.
    if (rememberedFile != juce::File() && lists.rowFile (lists.rows, files.getSelectedRow()) != rememberedFile)
        selectRowOfFile (rememberedFile);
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

void VTBankBrowser::showFolder (int i)
{
    if (! juce::isPositiveAndBelow (i, lists.folders.size()))
        return;

    lists.selectedFolder = i;
    lists.view = folderView;
    showRows (lists.folderRows (lists.folders.getReference (i)));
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

void VTBankBrowser::showFavourites()
{
    // The stars read for the rows are the ones the lists show. The process keeps the path order
    // of the last list: listed again, only the stars that changed are placed anew.
    lists.view = favouritesView;
    lists.favouritesCache = readFavourites();
    showRows (getFavouriteFiles (*lists.favouritesCache));
    cats.repaint();
}

void VTBankBrowser::showRows (juce::Array<juce::File> newRows)
{
    const auto key = currentViewKey();
    const bool sameList = key == shownListKey;
    shownListKey = key;

    if (sameList)
    {
        // A pass, a re-read or one of the browser's own changes: the musician's place in the list
        // stays where it was, and so does the selected preset while its file is still listed.
        if (newRows != lists.rows)
        {
            const auto selected = lists.rowFile (lists.rows, files.getSelectedRow());
            const auto scrolled =
                files.getViewport() != nullptr ? files.getViewport()->getViewPosition() : juce::Point<int>();
            lists.rows = std::move (newRows);
            files.updateContent();
            const int row = selected != juce::File() ? lists.rows.indexOf (selected) : -1;
            if (row >= 0)
            {
                files.selectRow (row, true, true);
            }
            else
            {
                files.deselectAllRows();
                infoText.clear();
            }
            if (auto* viewport = files.getViewport())
                viewport->setViewPosition (scrolled);
        }
    }
    else
    {
        lists.rows = std::move (newRows);
        files.updateContent();
        files.deselectAllRows();
        if (auto* viewport = files.getViewport())
            viewport->setViewPosition (0, 0);
        infoText.clear();
    }

    files.repaint();
    repaint();
}

void VTBankBrowser::rebuildViewLater()
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<VTBankBrowser> (this)]
        {
        if (auto* b = safe.getComponent())
        {
            if (b->lists.view == favouritesView)
                b->showFavourites();
            else if (b->lists.view == searchView)
                b->runSearch();
            else
                return;
            b->files.updateContent();
            b->cats.repaint();
        }
    });
}

void VTBankBrowser::selectLoadedPreset()
{
    const auto loaded = host.getLoadedPresetFile();
    if (loaded == juce::File() || ! loaded.existsAsFile())
        return;

    if (lists.view == folderView)
    {
        const int i = rowOfFolder (lists.folders, loaded.getParentDirectory());
        if (i >= 0)
        {
            if (i != lists.selectedFolder)
                showFolder (i);
            selectFolderRow (i + 2);
        }
    }

    if (selectRowOfFile (loaded) >= 0)
    {
        folderListActive = false;
        rememberStepNeighbours (files.getSelectedRow());
    }
}

int VTBankBrowser::selectRowOfFile (const juce::File& file)
{
    const int row = lists.rows.indexOf (file);
    if (row >= 0)
        files.selectRow (row, false, true);
    return row;
}

void VTBankBrowser::selectFolderRow (int catRow)
{
    cats.selectRow (catRow, false, true);
}

bool BrowserListsModel::isRowFavourite (int row) const
{
    if (! juce::isPositiveAndBelow (row, rows.size()))
        return false;
    const auto key = bankKeyFor (rows.getReference (row));
    return key.isNotEmpty() && favouritesCache->contains (key);
}

bool VTBankBrowser::hitsStar (int row, juce::Point<int> p) const
{
    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
        return false;
    const int h = files.getRowHeight();
    const int inset = juce::jmax (2, h / 8);
    const int side = juce::jmax (12, h - 2 * inset);
    return p.x >= inset && p.y >= inset && p.x < inset + side && p.y < inset + side;
}

bool VTBankBrowser::hitsStar (int row, const juce::MouseEvent& e) const
{
    const auto inList = e.getEventRelativeTo (const_cast<BrowserListBox*> (&files)).getPosition();
    return hitsStar (row, inList - files.getRowPosition (row, true).getPosition());
}

//==============================================================================
int VTBankBrowser::getNumRows()
{
    return lists.rows.size();
}

void VTBankBrowser::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    callThemePaintHook();
    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
        return;

    const auto& palette = getThemePalette();
    if (selected)
        g.fillAll (palette[ThemePalette::selectionFill]);

    const int inset = juce::jmax (2, h / 8);
    const int side = juce::jmax (12, h - 2 * inset);
    const bool favourite = lists.isRowFavourite (row);
    g.setColour (favourite ? palette[ThemePalette::accentDark] : palette[ThemePalette::textSecondary]);
    drawStar (g, juce::Rectangle<int> (inset, inset, side, side).toFloat().reduced ((float) side * 0.025f), favourite);

    const auto& file = lists.rows.getReference (row);
    const int x = side + inset + juce::roundToInt (0.3f * (float) h);
    const int right = juce::roundToInt (0.2f * (float) h);
    int avail = juce::jmax (0, w - x - right);

    if (lists.view == favouritesView || lists.view == searchView)
    {
        const auto parent = file.getParentDirectory();
        juce::String folderText;
        if (! lists.folders.isEmpty() && parent == lists.folders.getReference (0))
            folderText = "root";
        else if (! lists.folders.isEmpty())
            folderText =
                parent.getRelativePathFrom (lists.folders.getReference (0)).replace ("/", " " + middleDot + " ");

        if (folderText.isNotEmpty())
        {
            const juce::Font font (0.5f * (float) h);
            const int fw = juce::jmin (avail / 2, (int) std::ceil (font.getStringWidthFloat (folderText))
                                                      + juce::roundToInt (0.4f * (float) h));
            g.setFont (font);
            g.setColour (palette[ThemePalette::textSecondary]);
            g.drawText (folderText, w - right - fw, 0, fw, h, juce::Justification::centredRight, true);
            avail -= fw;
        }
    }

    g.setColour (palette[ThemePalette::textPrimary]);
    g.setFont (juce::Font (0.6f * (float) h));
    g.drawText (file.getFileNameWithoutExtension(), x, 0, juce::jmax (0, avail), h, juce::Justification::centredLeft,
                true);
}

//==============================================================================
int VTBankBrowser::CatModel::getNumRows()
{
    return owner != nullptr ? owner->lists.folders.size() + 2 : 0;
}

void VTBankBrowser::CatModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    callThemePaintHook();
    if (owner == nullptr || row < 0)
        return;

    const auto& palette = getThemePalette();
    const float hf = (float) h;
    if (selected)
        g.fillAll (palette[ThemePalette::selectionFill]);
    if (row == owner->dropHoverRow)
    {
        g.fillAll (palette[43]);
        g.setColour (palette[ThemePalette::accentDark]);
        g.drawRect (0, 0, w, h, juce::jmax (1, juce::roundToInt (0.1f * hf)));
    }

    g.setFont (juce::Font (0.6f * hf, selected ? juce::Font::bold : juce::Font::plain));
    int x = juce::roundToInt (0.4f * hf);
    const int right = w - juce::roundToInt (0.2f * hf);
    const auto glyphBox = juce::Rectangle<float> ((float) x, 0.2f * hf, 0.6f * hf, 0.6f * hf);
    const int afterGlyph = x + juce::roundToInt (0.6f * hf);
    juce::String text;

    if (row == 0)
    {
        g.setColour (palette[ThemePalette::accentDark]);
        drawStar (g, glyphBox, true);
        x = afterGlyph;
        text = "  Favorites (" + juce::String (owner->lists.favouritesCache->size()) + ")";
    }
    else if (row == 1)
    {
        const bool searching = owner->lists.view == searchView;
        g.setColour (searching ? palette[ThemePalette::accentDark] : palette[ThemePalette::textSecondary]);
        drawSearchGlyph (g, glyphBox);
        x = afterGlyph;
        text =
            searching ? "  Search (" + juce::String (owner->matchCount) + ")" : juce::String ("  Search (type above)");
    }
    else
    {
        g.setColour (selected ? palette[ThemePalette::textPrimary] : palette[ThemePalette::textSecondary]);
        if (row == 2)
            text = "All / root";
        else if (row - 2 < owner->lists.folders.size())
        {
            text = owner->lists.folders.getReference (row - 2).getFileName();
            x += owner->lists.folderDepth (row - 2) * juce::roundToInt (0.55f * hf);
        }
    }

    g.drawText (text, x, 0, juce::jmax (0, right - x), h, juce::Justification::centredLeft, true);
}

void VTBankBrowser::CatModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (owner == nullptr)
        return;
    auto& b = *owner;
    if (b.catsHold.fired && e.mouseDownTime == b.catsHold.firedDownTime && ! e.mods.isRightButtonDown())
        return;

    b.folderListActive = true;
    if (row == 0)
    {
        b.showFavourites();
    }
    else if (row == 1)
    {
        b.searchBox.grabKeyboardFocus();
    }
    else if (row >= 2)
    {
        if (! (b.lists.view == folderView && b.lists.selectedFolder == row - 2))
        {
            b.showFolder (row - 2);
            b.leaveSearch();
        }
    }

    b.selectFolderRow (row);
    if (e.mods.isRightButtonDown())
        b.showCatMenu (row, e);
}
