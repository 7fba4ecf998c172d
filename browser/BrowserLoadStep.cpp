/*
 * Loads presets from the browser's rows and steps through them. Each load reads the preset file
 * once and passes the result to loadReadRow, which applies it to the host, selects the row and
 * records the rows on either side, together with a key for the view shown. A step finds the loaded
 * preset's row by path or by name. When that row is no longer listed, the recorded neighbours
 * place the step, as long as the view key still matches. A click loads on its first press, and a
 * double click on a row that press loaded only closes the browser.
 */
#include "browser/VTBankBrowser.h"

#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetState.h"

bool VTBankBrowser::loadRow (int row, bool closeAfter)
{
    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
        return false;

    PresetState state;
    const bool ok = readPresetFile (lists.rows.getReference (row), state);
    return loadReadRow (row, ok ? &state : nullptr, closeAfter);
}

bool VTBankBrowser::showAndLoadRow (int row)
{
    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
    {
        showPresetInfo (row, nullptr);
        return false;
    }

    // A preset's description may be a megabyte: one read serves both the line and the load.
    PresetState state;
    const bool ok = readPresetFile (lists.rows.getReference (row), state);
    showPresetInfo (row, ok ? &state : nullptr);
    return loadReadRow (row, ok ? &state : nullptr, false);
}

bool VTBankBrowser::loadReadRow (int row, const PresetState* read, bool closeAfter)
{
    if (! juce::isPositiveAndBelow (row, lists.rows.size()) || keepTypedText())
        return false;

    const auto file = lists.rows.getReference (row);
    if (read == nullptr)
    {
        // With no state read, whether the file still exists separates a file that cannot be read
        // from one that moved or was removed since the rows were listed.
        showStatus (file.existsAsFile() ? "Could not read that file."
                                        : "That preset moved or vanished; nothing was loaded.");
        return false;
    }

    // The name is the file's, whatever the file says inside.
    loadedName = file.getFileNameWithoutExtension();
    const auto& state = *read;
    host.applyPresetState (state, loadedName);
    host.setLoadedPreset (file, loadedName);

    if (savePanel.isVisible())
        hideSavePanel();

    files.selectRow (row, false, true);
    // Recorded after the load so that a later step can still be placed if this file leaves the
    // list.
    rememberStepNeighbours (row);

    if (onPresetLoaded)
        onPresetLoaded (loadedName);
    // The strip tells the loaded preset's description; one without any leaves it empty at once,
    // so that no earlier preset's words stand under this one.
    if (onStatusMessage)
        onStatusMessage (state.note);
    if (closeAfter)
        setOpen (false);
    return true;
}

juce::String VTBankBrowser::currentViewKey() const
{
    // The leading character keeps the three views' keys apart, so neighbours recorded in one view
    // are never used in another; another folder or search text gives another key too.
    if (lists.view == favouritesView)
        return "*";
    if (lists.view == searchView)
        return "?" + searchBox.getText();
    return "/" + lists.rowFile (lists.folders, lists.selectedFolder).getFullPathName();
}

void VTBankBrowser::rememberStepNeighbours (int row)
{
    const int n = lists.rows.size();
    if (juce::isPositiveAndBelow (row, n))
    {
        // Neighbours wrap around: with 5 rows, row 0 has row 4 before it and row 1 after it; with
        // a single row, both neighbours are that row.
        stepPrevious = lists.rows.getReference ((row + n - 1) % n);
        stepNext = lists.rows.getReference ((row + 1) % n);
        stepViewKey = currentViewKey();
    }
    else
    {
        stepPrevious = stepNext = juce::File();
        stepViewKey.clear();
    }
}

void VTBankBrowser::stepPreset (int delta)
{
    if (! isVisible())
        relistView();

    const int n = lists.rows.size();
    if (n == 0)
    {
        const char* what = lists.view == favouritesView ? "Favorites is"
                           : lists.view == searchView   ? "Search is"
                                                        : "this folder is";
        showStatus ("Nothing to step through: " + juce::String (what) + " empty. Open the browser and pick a folder.");
        return;
    }

    const int current = rowOfLoadedPreset();
    // Refreshed from the row found now, since the rows may have changed since the last load.
    if (current >= 0)
        rememberStepNeighbours (current);
    loadFirstReadableFrom (stepTarget (current, delta), delta);
}

int VTBankBrowser::rowOfLoadedPreset() const
{
    const int n = lists.rows.size();

    int current = -1;
    const auto loaded = host.getLoadedPresetFile();
    // Matched by full path; if several rows match, the last one wins, and the same holds for the
    // name match below.
    if (loaded != juce::File())
        for (int r = 0; r < n; ++r)
            if (lists.rows.getReference (r).getFullPathName() == loaded.getFullPathName())
                current = r;

    // Used only when no row has the loaded file's path; both sides go through sanitiseText before
    // they are compared.
    const auto wantedName = sanitiseText (loadedName);
    if (current < 0 && wantedName.isNotEmpty())
        for (int r = 0; r < n; ++r)
            if (sanitiseText (lists.rows.getReference (r).getFileNameWithoutExtension()) == wantedName)
                current = r;

    return current;
}

int VTBankBrowser::stepTarget (int current, int delta) const
{
    const int n = lists.rows.size();
    int target;
    if (current >= 0)
    {
        // Wraps at both ends: with 5 rows, row 4 plus 1 gives 0 and row 0 minus 1 gives 4.
        target = current + delta;
        if (target < 0)
            target = n - 1;
        else if (target >= n)
            target = 0;
    }
    else if (stepViewKey.isEmpty() || stepViewKey != currentViewKey())
    {
        // With no loaded row and no neighbours recorded for this view, a forward step starts at
        // the first row and a backward step at the last.
        target = delta > 0 ? 0 : n - 1;
    }
    else
    {
        int prevMatch = -1, nextMatch = -1;
        for (int r = 0; r < n; ++r)
        {
            const auto& f = lists.rows.getReference (r);
            if (stepPrevious != juce::File() && f == stepPrevious)
                prevMatch = r;
            if (stepNext != juce::File() && f == stepNext)
                nextMatch = r;
        }

        // The loaded preset is not in this view: forward lands on its recorded next row or just
        // after its recorded previous one; backward lands on its previous row or just before its
        // next one, wrapping to the last row.
        if (delta > 0)
            target = nextMatch >= 0 ? nextMatch : prevMatch + 1;
        else if (prevMatch >= 0)
            target = prevMatch;
        else if (nextMatch >= 0)
            target = nextMatch - 1 < 0 ? n - 1 : nextMatch - 1;
        else
            target = n - 1;
    }

    // prevMatch + 1 reaches n when the previous neighbour is the last row, and wraps here to 0.
    if (target >= n)
        target = 0;
    return target;
}

void VTBankBrowser::loadFirstReadableFrom (int target, int delta)
{
    const int n = lists.rows.size();

    // A preset that cannot be read would stop every press here: step on past it, in the same
    // direction, and say which were passed over.
    const int direction = delta < 0 ? -1 : 1;
    juce::StringArray skipped;

    // Each row is tried at most once, moving in the step's direction and wrapping: going back from
    // row 0 of 5 gives (0 - 1 + 5) % 5 = 4. The probe's read is the one loaded, so a readable file
    // is read only once.
    for (int tries = 0; tries < n; ++tries, target = (target + direction + n) % n)
    {
        PresetState probe;

        if (! readPresetFile (lists.rows.getReference (target), probe))
        {
            skipped.add ("\"" + lists.rows.getReference (target).getFileNameWithoutExtension() + "\"");
            continue;
        }

        loadReadRow (target, &probe, false);
        break;
    }

    if (skipped.size() == n)
    {
        showStatus ("Could not read any preset here; nothing was loaded.");
    }
    else if (! skipped.isEmpty())
    {
        // At most three names are shown: with five skipped, the message lists three names followed
        // by "and 2 more".
        const int shown = juce::jmin (3, skipped.size());
        auto names = skipped.joinIntoString (", ", 0, shown);

        if (skipped.size() > shown)
            names << " and " << (skipped.size() - shown) << " more";

        showStatus ("Skipped " + names
                    + (skipped.size() == 1 ? ": could not read that file." : ": could not read those files."));
    }
}
void VTBankBrowser::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    // A press-and-hold that already fired for this same press is recognised by its down time, and
    // its release does not load as well; a right click still goes on.
    const bool fromHold = filesHold.fired && e.mouseDownTime == filesHold.firedDownTime;
    if (fromHold && ! e.mods.isRightButtonDown())
        return;

    folderListActive = false;

    if (e.mods.isRightButtonDown())
    {
        files.selectRow (row, false, true);
        showPresetMenu (row, e);
        showPresetInfo (row);
        return;
    }

    // The second press of a double click arrives here too once released; the gesture's one load
    // was the first press's, and the double click itself only closes.
    if (e.getNumberOfClicks() > 1)
        return;

    // A press on a row's star toggles the star instead of loading the row.
    if (juce::isPositiveAndBelow (row, lists.rows.size()) && hitsStar (row, e))
    {
        ops.toggleStar (row);
        return;
    }

    const bool loaded = showAndLoadRow (row);
    // Recorded only when the load succeeded, so that the double-click handler can tell whether
    // this press already loaded the row.
    lastLoadClickRow = loaded ? row : -1;
    lastLoadClickTime = e.mouseDownTime;
}

void VTBankBrowser::listBoxItemDoubleClicked (int row, const juce::MouseEvent& e)
{
    // Two right clicks are two menus, never a load.
    if (! juce::isPositiveAndBelow (row, lists.rows.size()) || hitsStar (row, e) || e.mods.isRightButtonDown())
        return;

    // The first press loaded this row when it is the recorded row, the double click came within
    // the double-click timeout plus 100 ms of that press, and the host still has this row's file
    // loaded. The browser then only closes; otherwise the row is loaded and the browser closes.
    const bool loadedByFirstClick =
        row == lastLoadClickRow
        && (e.eventTime - lastLoadClickTime).inMilliseconds() <= juce::MouseEvent::getDoubleClickTimeout() + 100
        && host.getLoadedPresetFile() == lists.rows.getReference (row);
    if (loadedByFirstClick)
        setOpen (false);
    else
        loadRow (row, true);
}
