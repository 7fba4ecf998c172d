/*
 * Runs the browser's search over the scan side's bank index, and goes back to the folder view when
 * the query empties. runSearch splits the box's text into words and puts the lists in the search
 * view. It filters every indexed path through isPendingPath and, while the star is lit, through
 * the favourites cache, then shows the rows and the count. leaveSearch clears the box and count,
 * and starToggled reruns a search in place.
 */
#include "bank/BankSearch.h"
#include "browser/VTBankBrowser.h"

#include "presets/SearchFolding.h"

void VTBankBrowser::runSearch()
{
    const auto words = splitSearchQuery (searchBox.getText());
    // A query with no words, such as only spaces, ends the search rather than showing an empty
    // list.
    if (words.isEmpty())
    {
        leaveSearch();
        return;
    }

    lists.view = searchView;
    matchCount = 0;
    juce::Array<juce::File> found;

    // With no index yet, or an empty one, the list is emptied and the count reads "0 / 0".
    if (scan.bankIndex != nullptr && ! scan.bankIndex->entries.empty())
    {
        const auto& favourites = *lists.favouritesCache;
        const auto result = searchBankIndex (*scan.bankIndex, words,
                                             [&] (const juce::String& path) {
            // Returns true for a path that is left out of the results.
            return scan.isPendingPath (path) || (starLit && ! favourites.containsPath (path));
        });
        matchCount = result.matchCount;
        found.ensureStorageAllocated (result.paths.size());
        for (const auto& p : result.paths)
            found.add (juce::File (p));
    }

    // Reads shown rows over all matches, so the first number can be the smaller.
    countLabel.setText (juce::String (found.size()) + " / " + juce::String (matchCount), juce::dontSendNotification);
    showRows (std::move (found));
    cats.repaint();
}

void VTBankBrowser::leaveSearch()
{
    searchBox.setText ({}, false);
    matchCount = 0;
    countLabel.setText ({}, juce::dontSendNotification);

    if (lists.view == searchView)
    {
        lists.view = folderView;
        showFolder (lists.selectedFolder);
        selectFolderRow (lists.selectedFolder + 2);
    }

    cats.repaint();
    repaint();
}

bool BrowserScanSide::isPendingPath (const juce::String& path) const
{
    if (pendingPaths.count (path) > 0)
        return true;
    for (const auto& folder : pendingFolders)
        if (path.startsWith (folder))
            return true;
    return false;
}

void VTBankBrowser::starToggled()
{
    starLit = starButton.getToggleState();
    if (lists.view == searchView)
    {
        runSearch();
        files.updateContent();
    }
    repaint();
}
