#include "browser/VTBankBrowser.h"

#include "core/PluginConstants.h"
#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "presets/Favourites.h"
#include "presets/PresetBank.h"
#include "presets/SearchFolding.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_set>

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

// The preset files of one folder (anything named like a preset that is not a folder), as the
// framework's case-ignoring wildcard listing finds them. The listing's entry types spare a status
// call for each file; only a link or an entry of unknown type is asked about, and `typesFixed`
// turns false when there was one (what a link leads to can change with no change to the folder).
juce::Array<juce::File> presetFilesIn (const juce::File& folder, bool& typesFixed)
{
    typesFixed = true;
    juce::Array<juce::File> found;
    const auto path = folder.getFullPathName();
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
        found.add (juce::File (path + "/" + juce::String::fromUTF8 (de->d_name, (int) length)));
    }
    ::closedir (dir);
    return found;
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
        // The pass listed its folders at times of its own: no version of ours stands for them.
        lists.folderVersions.clear();
        showLists (std::move (tree));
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
    if (root.isDirectory())
        collectFolders (root, tree, versions);
    sortByPath (tree);
    tree.insert (0, root);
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
    // still hold exactly the subfolders they were listed with.
    std::unordered_set<juce::String> changed;
    for (const auto& f : folders)
    {
        const auto path = f.getFullPathName();
        struct stat info;
        const auto it = folderVersions.find (path);
        if (it != folderVersions.end() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
            && folderVersionOf (info) == it->second)
            versions.emplace (path, it->second);
        else
            changed.insert (path);
    }
    if (changed.empty())
        return folders;

    std::unordered_map<juce::String, std::unordered_set<juce::String>> keptChildren;
    for (int i = 1; i < folders.size(); ++i)
    {
        const auto& f = folders.getReference (i);
        if (const auto parent = f.getParentDirectory().getFullPathName(); changed.count (parent) != 0)
            keptChildren[parent].insert (f.getFullPathName());
    }

    std::unordered_set<juce::String> gone;
    juce::Array<juce::File> arrived;
    for (const auto& path : changed)
    {
        juce::StringArray names;
        listSubfolders (path, names, &versions);
        auto& kept = keptChildren[path];
        for (const auto& name : names)
        {
            const auto childPath = path + "/" + name;
            if (kept.erase (childPath) != 0)
                continue;
            const juce::File child (childPath);
            arrived.add (child);
            collectFolders (child, arrived, &versions);
        }
        for (const auto& left : kept)
            gone.insert (left);
    }

    // A parent always sorts before what is below it, so what lies below a folder that went is
    // known to be gone by the time it comes.
    juce::Array<juce::File> tree;
    tree.ensureStorageAllocated (folders.size() + arrived.size());
    for (int i = 1; i < folders.size(); ++i)
    {
        const auto& f = folders.getReference (i);
        const auto path = f.getFullPathName();
        if (gone.count (path) != 0 || gone.count (f.getParentDirectory().getFullPathName()) != 0)
        {
            gone.insert (path);
            versions.erase (path);
            continue;
        }
        tree.add (f);
    }
    tree.addArray (arrived);
    sortByPath (tree);
    tree.insert (0, root);
    return tree;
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
    selectedFolder = juce::jmax (0, folders.indexOf (remembered));
}

void VTBankBrowser::showLists (juce::Array<juce::File> tree)
{
    const auto rememberedFolder = lists.rowFile (lists.folders, lists.selectedFolder);
    const auto rememberedFile = lists.rowFile (lists.rows, files.getSelectedRow());

    hoverCache.clear();
    const bool sameTree = tree == lists.folders;
    if (! sameTree)
        lists.folders.swapWith (tree);
    const auto& root = lists.folders.getReference (0);

    lists.selectedFolder = 0;
    if (rememberedFolder != juce::File())
        lists.selectedFolder = juce::jmax (0, lists.folders.indexOf (rememberedFolder));

    lists.bankHasEntries = root.isDirectory() && hasVisibleEntries (root);
    // An empty or missing bank (an unmounted disk) never loses its stars.
    pruneFavourites (lists.bankHasEntries);
    lists.favouritesCache = getFavourites();

    if (lists.view == favouritesView)
        showFavourites();
    else if (lists.view == searchView)
        runSearch();
    else
        showFolder (lists.selectedFolder);

    cats.updateContent();
    selectFolderRow (lists.view == favouritesView ? 0 : lists.view == searchView ? 1 : lists.selectedFolder + 2);

    // The same list keeps its selection by itself; a list of another folder (the remembered one
    // went away) has the file only by chance.
    if (rememberedFile != juce::File() && lists.rowFile (lists.rows, files.getSelectedRow()) != rememberedFile)
        selectRowOfFile (rememberedFile);
}

BrowserListsModel::FolderVersion BrowserListsModel::folderVersionOf (const struct stat& info)
{
    return { FileVersion::fromStat (info), (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec };
}

bool BrowserListsModel::listSubfolders (const juce::String& path, juce::StringArray& names, FolderVersions* versions)
{
    // Only the folders are wanted: the entry types of the listing spare a status call for each of
    // the many preset files beside them.
    DIR* dir = ::opendir (path.toRawUTF8());
    if (dir == nullptr)
    {
        if (versions != nullptr)
            versions->erase (path);
        return false;
    }

    // The version is taken before the listing is read: a change while it is read gives the
    // folder a newer one. Its time moves in coarse steps, so it stands for the listing only when
    // it lies well in the past, where no further change can share it.
    if (versions != nullptr)
    {
        struct stat info;
        const auto version = ::fstat (::dirfd (dir), &info) == 0 ? folderVersionOf (info) : FolderVersion();
        const auto latestNs = juce::jmax (version.version.modifiedNs, version.changedNs);
        if (version.version.exact && juce::Time::currentTimeMillis() - latestNs / 1000000 > folderListingSettleMs)
            (*versions)[path] = version;
        else
            versions->erase (path);
    }

    while (auto* de = ::readdir (dir))
    {
        if (de->d_name[0] == '.' || ! isTextName (de->d_name, std::strlen (de->d_name)))
            continue;
        bool isFolder = de->d_type == DT_DIR;
        if (de->d_type == DT_UNKNOWN)
        {
            struct stat info;
            isFolder = ::fstatat (::dirfd (dir), de->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        }
        if (isFolder)
            names.add (juce::String::fromUTF8 (de->d_name));
    }
    ::closedir (dir);
    return true;
}

void BrowserListsModel::collectFolders (const juce::File& folder, juce::Array<juce::File>& out,
                                        FolderVersions* versions)
{
    const auto path = folder.getFullPathName();
    juce::StringArray names;
    if (! listSubfolders (path, names, versions))
        return;

    for (const auto& name : names)
    {
        const juce::File sub (path + "/" + name);
        out.add (sub);
        collectFolders (sub, out, versions);
    }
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
    struct stat before;
    const bool known = ::stat (path.toRawUTF8(), &before) == 0 && S_ISDIR (before.st_mode);
    const auto version = known ? FileVersion::fromStat (before) : FileVersion();
    if (known)
        if (const auto it = folderListings.find (path); it != folderListings.end() && it->second.first == version)
            return it->second.second;

    bool typesFixed = false;
    juce::Array<juce::File> found;
    for (const auto& f : presetFilesIn (folder, typesFixed))
        if (! f.getFileName().startsWith ("._"))
            found.add (f);
    sortByPath (found);

    for (int r = 1; r < found.size(); ++r)
        if (found.getReference (r).getFileNameWithoutExtension().equalsIgnoreCase ("Default"))
        {
            found.move (r, 0);
            break;
        }

    // A folder's version changes with every entry made, removed or renamed in it, but its time
    // has the clock's coarse steps: a listing is kept only once that time lies well in the past,
    // so no change can share the tick the listing saw, and only while the folder is still that
    // version after it was listed.
    folderListings.erase (path);
    struct stat after;
    const auto ageMs = juce::Time::currentTimeMillis() - version.modifiedNs / 1000000;
    if (known && typesFixed && version.exact && ageMs > folderListingSettleMs && ::stat (path.toRawUTF8(), &after) == 0
        && FileVersion::fromStat (after) == version)
    {
        if (folderListings.size() >= maxFolderListings)
            folderListings.clear();
        folderListings.emplace (path, std::make_pair (version, found));
    }
    return found;
}

void VTBankBrowser::showFavourites()
{
    lists.view = favouritesView;
    showRows (getFavouriteFiles());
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
        const int i = lists.folders.indexOf (loaded.getParentDirectory());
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
    return key.isNotEmpty() && favouritesCache.contains (key);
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
        text = "  Favorites (" + juce::String (owner->lists.favouritesCache.size()) + ")";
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
