#include "bank/BankMoves.h"
#include "browser/VTBankBrowser.h"

#include "core/PluginConstants.h"
#include "presets/favourites/Favourites.h"

// Presets and folders dragged onto the folder list move there on disk, or get a star when
// dropped on Favorites; the star box of a preset row toggles the star. What is allowed and what
// happens on disk is decided without the window; this file shows the answer and brings the lists,
// the selection and the stars on screen up to date.

namespace
{

bool isListView (BrowserView view)
{
    return view == favouritesView || view == searchView;
}

void applyMove (VTBankBrowser& b, const MoveResult& result, const juce::File& item, int entry, bool isFolder)
{
    using Outcome = MoveResult::Outcome;

    if (result.outcome == Outcome::moved || result.outcome == Outcome::itemGone)
    {
        if (isFolder)
            b.scan.markFolderPending (item);
        else
            b.scan.markPending (item.getFullPathName());
    }

    if (result.outcome == Outcome::moved)
        b.lists.selectedFolder = entry;

    if (isFolder && result.outcome == Outcome::moved)
        b.lists.applyFolderChange (item, result.target);
    else if (isFolder && result.outcome == Outcome::itemGone)
        b.lists.applyFolderChange (item, {});

    // A destination that went away is somewhere in the tree the browser keeps: read it afresh.
    if (result.outcome == Outcome::entryGone)
    {
        b.rebuildLists();
    }
    else if (result.outcome != Outcome::refused)
    {
        b.listsAfterOwnChange();
    }

    if (result.outcome == Outcome::moved && ! isFolder)
        b.selectRowOfFile (result.target);

    b.showStatus (result.message);
}

// `row` is the preset's row in a folder view, repainted alone; -1 repaints the whole list.
void applyStar (VTBankBrowser& b, const StarResult& result, const juce::File& file, int row)
{
    using Outcome = StarResult::Outcome;

    if (result.outcome == Outcome::changed)
    {
        b.lists.favouritesCache = readFavourites();

        // An un-starred preset leaves Favorites, and a search limited to favorites, on the re-list.
        if (isListView (b.lists.view))
            b.rebuildViewLater();
        else if (row >= 0)
            b.files.repaintRow (row);
        else
            b.files.repaint();

        // Its Favorites row shows the count.
        b.cats.repaint();
    }
    else if (result.outcome == Outcome::itemGone)
    {
        b.scan.markPending (file.getFullPathName());
        b.listsAfterOwnChange();
    }

    b.showStatus (result.message);
}
} // namespace

void BrowserOperations::handleDrop (const juce::String& payload, int row)
{
    const auto plan = planDrop (payload, row);

    switch (plan.kind)
    {
        case DropPlan::Kind::refuse:
            if (plan.text.isNotEmpty())
                browser.showStatus (plan.text);
            break;

        case DropPlan::Kind::star: applyStar (browser, starByDrop (plan.item), plan.item, -1); break;

        case DropPlan::Kind::movePreset: movePreset (plan.item.getFullPathName(), plan.entry); break;

        case DropPlan::Kind::moveFolder: moveFolder (plan.item.getFullPathName(), plan.entry); break;
    }
}

void BrowserOperations::movePreset (const juce::String& path, int folderEntry)
{
    const juce::File file (path);
    applyMove (browser, movePresetToFolder (browser.host, file, browser.lists.folders, folderEntry), file, folderEntry,
               false);
}

void BrowserOperations::moveFolder (const juce::String& folderPath, int folderEntry)
{
    const juce::File folder (folderPath);
    applyMove (browser, moveFolderToFolder (browser.host, folder, browser.lists.folders, folderEntry), folder,
               folderEntry, true);
}

void BrowserOperations::toggleStar (int row)
{
    if (! juce::isPositiveAndBelow (row, browser.lists.rows.size()))
        return;

    const auto file = browser.lists.rows.getReference (row);
    applyStar (browser, toggleStarOf (file), file, row);
}

//==============================================================================
// What a drag from each list carries: one preset's path, or one folder below the root with the
// folder mark. Anything else starts no drag.
juce::var VTBankBrowser::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    if (selected.size() != 1 || ! juce::isPositiveAndBelow (selected[0], lists.rows.size())
        || ! filesHold.mayStartDrag())
        return {};

    return lists.rows.getReference (selected[0]).getFullPathName();
}
