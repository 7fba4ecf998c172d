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
        lists.selectedFolder = juce::jmax (0, lists.folderIndexOf (rememberedFolder));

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

void VTBankBrowser::showFolder (int i)
{
    if (! juce::isPositiveAndBelow (i, lists.folders.size()))
        return;

    lists.selectedFolder = i;
    lists.view = folderView;
    showRows (lists.folderRows (lists.folders.getReference (i)));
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
        const int i = lists.folderIndexOf (loaded.getParentDirectory());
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
    GlyphFitLAF::drawStar (g, juce::Rectangle<int> (inset, inset, side, side).toFloat().reduced ((float) side * 0.025f),
                           favourite);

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
// A click on the folder list: Favorites, the search field, or a folder.
void VTBankBrowser::folderRowClicked (int row, const juce::MouseEvent& e)
{
    if (catsHold.fired && e.mouseDownTime == catsHold.firedDownTime && ! e.mods.isRightButtonDown())
        return;

    folderListActive = true;
    if (row == 0)
    {
        showFavourites();
    }
    else if (row == 1)
    {
        searchBox.grabKeyboardFocus();
    }
    else if (row >= 2)
    {
        if (! (lists.view == folderView && lists.selectedFolder == row - 2))
        {
            showFolder (row - 2);
            leaveSearch();
        }
    }

    selectFolderRow (row);
    if (e.mods.isRightButtonDown())
        showCatMenu (row, e);
}

void VTBankBrowser::folderBackgroundClicked (const juce::MouseEvent& e)
{
    showCatMenu (-1, e);
}
