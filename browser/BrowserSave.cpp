/*
 * Applies the results of bank operations to the browser and opens the save form. applyResult is
 * where every BankOpResult lands. It marks pending files and folders for the scanner, updates the
 * loaded name and closes the form. It then adjusts lists and selection, notifies listeners and
 * shows the message. doSave prepares the form for SAVE (name read-only) or SAVE AS (name editable,
 * written into the selected folder).
 */
#include "browser/VTBankBrowser.h"

#include "gui/ThemePalette.h"

namespace
{
// White at 0.55 alpha: a name that this form does not change.
constexpr int fixedNameColour = 31;

const char* viewName (BrowserView view)
{
    return view == favouritesView ? "Favorites" : "Search";
}
} // namespace

void BrowserOperations::applyResult (const BankSaveOps::BankOpResult& r)
{
    using Tell = BankSaveOps::BankOpResult::Tell;

    // Each mark raises the scan generation, so a scan pass handed an older generation cannot clear
    // these pending entries when it reports.
    if (r.pendingFile != juce::File())
        browser.scan.markPending (r.pendingFile.getFullPathName());
    if (r.pendingFolder != juce::File())
        browser.scan.markFolderPending (r.pendingFolder);

    // Only a result that tells someone about a preset replaces loadedName; Tell::nobody keeps the
    // old one.
    if (r.tell != Tell::nobody)
        browser.loadedName = r.loadedName;

    // folderBeingRenamed is cleared with the form, so the next folder form opens as a create.
    if (r.closePanel)
    {
        browser.hideSavePanel();
        folderBeingRenamed = juce::File();
    }

    if (r.leaveSearch)
        browser.leaveSearch();
    if (r.folderGone != juce::File() || r.folderArrived != juce::File())
        browser.lists.applyFolderChange (r.folderGone, r.folderArrived);
    if (r.rebuild)
        browser.listsAfterOwnChange();
    else
        browser.scan.noteOwnChange(); // a failed write may have made and removed a temporary file

    if (r.showFolder != juce::File())
    {
        const int i = browser.lists.folders.indexOf (r.showFolder);
        if (i >= 0)
        {
            browser.showFolder (i);
            // selectFolderRow takes a row two past the folder index, so folder 3 is selected as
            // row 5.
            browser.selectFolderRow (i + 2);
        }
    }

    // The file list becomes the active list only when the file is found among its rows.
    if (r.selectFile != juce::File() && browser.selectRowOfFile (r.selectFile) >= 0)
        browser.folderListActive = false;

    // Listeners get the name already updated above, and only for the kind of change the result
    // names.
    if (r.tell == Tell::presetLoaded && browser.onPresetLoaded)
        browser.onPresetLoaded (browser.loadedName);
    else if (r.tell == Tell::presetRenamed && browser.onPresetRenamed)
        browser.onPresetRenamed (browser.loadedName);

    if (r.message.isNotEmpty())
        browser.showStatus (r.message);
}

bool BrowserOperations::checkDescription (const juce::String& text)
{
    // Both checks return true only for an empty refusal, showing any refusal in the status line.
    const auto refusal = BankSaveOps::descriptionRefusal (text);
    if (refusal.isNotEmpty())
        browser.showStatus (refusal);
    return refusal.isEmpty();
}

bool BrowserOperations::checkTagList (const juce::String& text)
{
    const auto refusal = BankSaveOps::tagListRefusal (text);
    if (refusal.isNotEmpty())
        browser.showStatus (refusal);
    return refusal.isEmpty();
}

//==============================================================================
void BrowserOperations::doSave (bool asNew)
{
    if (browser.keepTypedText())
        return;

    if (asNew && (browser.lists.view == favouritesView || browser.lists.view == searchView))
    {
        browser.showStatus ("Pick a folder on the left to save into; " + juce::String (viewName (browser.lists.view))
                            + " is a view, not a folder. SAVE (overwrite the loaded preset) still works from here.");
        return;
    }

    // Reset comes before openSave, so a refusal leaves the form hidden and in its plain state.
    browser.resetSavePanel();

    const auto form = BankSaveOps::openSave (browser.host, asNew);
    if (form.refusal.isNotEmpty())
    {
        browser.showStatus (form.refusal);
        return;
    }

    auto& panel = browser.savePanel;
    panel.descriptionLabel.setVisible (true);
    panel.descriptionEditor.setVisible (true);
    panel.note.clear();
    // The read-only flag also makes the form's paint draw the lock beside the name.
    panel.nameEditor.setReadOnly (! asNew);

    if (asNew)
    {
        panel.nameEditor.removeColour (juce::TextEditor::textColourId);
        panel.nameLabel.setText ("NAME", juce::dontSendNotification);
    }
    else
    {
        panel.nameEditor.setColour (juce::TextEditor::textColourId, getThemePalette()[fixedNameColour]);
        panel.nameLabel.setText ("NAME (fixed - a different name is SAVE AS or RENAME)", juce::dontSendNotification);
    }

    // Text keeps the colour it was set in, and the same name set again is not set at all.
    panel.nameEditor.setText (form.name, false);
    panel.nameEditor.applyColourToAllText (panel.nameEditor.findColour (juce::TextEditor::textColourId), false);
    panel.descriptionEditor.setText (form.description, false);
    panel.tagsEditor.setText (form.tags, false);
    panel.updateDescriptionCounter();
    panel.updateTagCounter();

    // Only asNew is captured; the folder is read when OK is pressed, so changing the selected
    // folder while the form is open changes where SAVE AS writes.
    panel.okButton.onClick = [this, asNew]
    {
        // SAVE AS writes into the folder shown; with none there is nowhere to write.
        const auto folder = browser.lists.rowFile (browser.lists.folders, browser.lists.selectedFolder);
        if (asNew && folder == juce::File())
        {
            browser.showStatus ("Pick a folder on the left to save into.");
            return;
        }

        applyResult (BankSaveOps::confirmSave (browser.host, asNew, browser.savePanel.nameEditor.getText(),
                                               browser.savePanel.descriptionEditor.getText(),
                                               browser.savePanel.tagsEditor.getText(), folder));
    };

    panel.setVisible (true);
    panel.toFront (true);
    (asNew ? panel.nameEditor : panel.descriptionEditor).enter();
    panel.repaint();
}

void BrowserOperations::savePreset (const juce::String& name, const juce::String& note, const juce::String& tagsText,
                                    bool asNew)
{
    // The same guard as the form's OK: SAVE AS needs a selected folder, and an empty file means
    // there is none.
    const auto folder = browser.lists.rowFile (browser.lists.folders, browser.lists.selectedFolder);
    if (asNew && folder == juce::File())
    {
        browser.showStatus ("Pick a folder on the left to save into.");
        return;
    }

    applyResult (BankSaveOps::savePreset (browser.host, name, note, tagsText, asNew, folder));
}

void BrowserOperations::saveStartupDefault()
{
    // Needs no form or folder: the result alone decides what the browser updates.
    applyResult (BankSaveOps::saveStartupDefault (browser.host));
}
