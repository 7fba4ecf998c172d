#include "browser/VTBankBrowser.h"

#include "gui/ThemePalette.h"
#include "processor/PluginProcessor.h"

namespace
{
// White at 0.55 alpha: a name that this form does not change.
constexpr int fixedNameColour = 31;

const char* viewName (BrowserView view)
{
    return view == favouritesView ? "Favorites" : "Search";
}
} // namespace

void VTBankBrowser::applyResult (const BankSaveOps::BankOpResult& r)
{
    using Tell = BankSaveOps::BankOpResult::Tell;

    if (r.pendingFile != juce::File())
        scan.markPending (r.pendingFile.getFullPathName());
    if (r.pendingFolder != juce::File())
        scan.markFolderPending (r.pendingFolder);

    if (r.tell != Tell::nobody)
        loadedName = r.loadedName;

    if (r.closePanel)
    {
        hideSavePanel();
        folderBeingRenamed = juce::File();
    }

    if (r.leaveSearch)
        leaveSearch();
    if (r.folderGone != juce::File() || r.folderArrived != juce::File())
        lists.applyFolderChange (r.folderGone, r.folderArrived);
    if (r.rebuild)
        listsAfterOwnChange();
    else
        scan.noteOwnChange(); // a failed write may have made and removed a temporary file

    if (r.showFolder != juce::File())
    {
        const int i = lists.folders.indexOf (r.showFolder);
        if (i >= 0)
        {
            showFolder (i);
            selectFolderRow (i + 2);
        }
    }

    if (r.selectFile != juce::File() && selectRowOfFile (r.selectFile) >= 0)
        folderListActive = false;

    if (r.tell == Tell::presetLoaded && onPresetLoaded)
        onPresetLoaded (loadedName);
    else if (r.tell == Tell::presetRenamed && onPresetRenamed)
        onPresetRenamed (loadedName);

    if (r.message.isNotEmpty())
        showStatus (r.message);
}

bool VTBankBrowser::checkDescription (const juce::String& text)
{
    const auto refusal = BankSaveOps::descriptionRefusal (text);
    if (refusal.isNotEmpty())
        showStatus (refusal);
    return refusal.isEmpty();
}

bool VTBankBrowser::checkTagList (const juce::String& text)
{
    const auto refusal = BankSaveOps::tagListRefusal (text);
    if (refusal.isNotEmpty())
        showStatus (refusal);
    return refusal.isEmpty();
}

//==============================================================================
void VTBankBrowser::doSave (bool asNew)
{
    if (asNew && (lists.view == favouritesView || lists.view == searchView))
    {
        showStatus ("Pick a folder on the left to save into; " + juce::String (viewName (lists.view))
                    + " is a view, not a folder. SAVE (overwrite the loaded preset) still works from here.");
        return;
    }

    resetSavePanel();

    const auto form = BankSaveOps::openSave (processor, asNew);
    if (form.refusal.isNotEmpty())
    {
        showStatus (form.refusal);
        return;
    }

    auto& panel = savePanel;
    panel.descriptionLabel.setVisible (true);
    panel.descriptionEditor.setVisible (true);
    panel.note.clear();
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

    panel.okButton.onClick = [this, asNew]
    {
        // SAVE AS writes into the folder shown; with none there is nowhere to write.
        const auto folder = lists.rowFile (lists.folders, lists.selectedFolder);
        if (asNew && folder == juce::File())
        {
            showStatus ("Pick a folder on the left to save into.");
            return;
        }

        applyResult (BankSaveOps::confirmSave (processor, asNew, savePanel.nameEditor.getText(),
                                               savePanel.descriptionEditor.getText(), savePanel.tagsEditor.getText(),
                                               folder));
    };

    panel.setVisible (true);
    panel.toFront (true);
    (asNew ? panel.nameEditor : panel.descriptionEditor).grabKeyboardFocus();
    panel.repaint();
}

void VTBankBrowser::savePreset (const juce::String& name, const juce::String& note, const juce::String& tagsText,
                                bool asNew)
{
    const auto folder = lists.rowFile (lists.folders, lists.selectedFolder);
    if (asNew && folder == juce::File())
    {
        showStatus ("Pick a folder on the left to save into.");
        return;
    }

    applyResult (BankSaveOps::savePreset (processor, name, note, tagsText, asNew, folder));
}

void VTBankBrowser::saveStartupDefault()
{
    applyResult (BankSaveOps::saveStartupDefault (processor));
}
