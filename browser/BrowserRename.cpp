/*
 * Opens the shared form to rename a preset, create a folder or rename a folder, and wires OK to
 * the BankSaveOps call that carries out each one. Every opener first lets keepTypedText stop it
 * while edits are pending. It then resets the form, sets the mode flag, fills the fields and shows
 * the form with the name field entered. OK's result always goes through applyResult. A folder
 * rename is the new-folder form turned around: renameFolder builds that form, then sets
 * folderBeingRenamed, which folderAction reads at OK.
 */
#include "browser/VTBankBrowser.h"

namespace
{
const char* viewName (BrowserView view)
{
    // Any view other than Favorites is named Search; callers reach this only after checking for
    // one of those two views.
    return view == favouritesView ? "Favorites" : "Search";
}

// Text keeps the colour it was set in, and the same name set again is not set at all: a name left
// dimmed by a SAVE takes the editor's own colour again.
void setEditorName (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, false);
    editor.applyColourToAllText (editor.findColour (juce::TextEditor::textColourId), false);
}
} // namespace

void BrowserOperations::doRename()
{
    if (browser.keepTypedText())
        return;

    const int row = browser.files.getSelectedRow();

    // With no preset row selected, the folder list decides the case. A view gets an explanation, a
    // real folder index (1 up to one below the folder count) is renamed as a folder, and index 0
    // is the bank itself.
    if (! juce::isPositiveAndBelow (row, browser.lists.rows.size()))
    {
        if (! browser.folderListActive)
            browser.showStatus ("Select a preset to rename, or pick a folder on the left.");
        else if (browser.lists.view == favouritesView || browser.lists.view == searchView)
            browser.showStatus (
                juce::String (viewName (browser.lists.view))
                + " is a view, not a folder. Click a preset to rename it, or pick a folder on the left.");
        else if (browser.lists.selectedFolder > 0 && browser.lists.selectedFolder < browser.lists.folders.size())
            renameFolder (browser.lists.folders.getReference (browser.lists.selectedFolder));
        else
            browser.showStatus ("That is the preset bank itself, not a folder. Select a folder to rename it.");
        return;
    }

    // The rename mode is set before openRename; on a refusal the second reset clears it again, and
    // the form never shows.
    browser.resetSavePanel();
    browser.panelIsRename = true;

    const auto ticket = BankSaveOps::openRename (browser.lists.rows.getReference (row));
    if (ticket.refusal.isNotEmpty())
    {
        browser.showStatus (ticket.refusal);
        browser.resetSavePanel();
        return;
    }

    auto& panel = browser.savePanel;
    panel.note.clear();
    setEditorName (panel.nameEditor, ticket.name);
    panel.descriptionEditor.setText (ticket.description, false);
    panel.tagsEditor.setText (ticket.tags, false);
    panel.updateDescriptionCounter();
    panel.updateTagCounter();

    // The record, file, name and time as they were when the form opened travel with its OK.
    panel.okButton.onClick = [this, ticket]
    {
        // The texts and loadedName are read when OK is pressed, so edits made after opening are
        // what renamePreset receives, together with the ticket captured at opening.
        applyResult (BankSaveOps::renamePreset (browser.host, ticket, browser.savePanel.nameEditor.getText(),
                                                browser.savePanel.descriptionEditor.getText(),
                                                browser.savePanel.tagsEditor.getText(), browser.loadedName));
    };

    panel.setVisible (true);
    panel.toFront (true);
    panel.nameEditor.enter();
    panel.repaint();
}

void BrowserOperations::doNewFolder()
{
    if (browser.keepTypedText())
        return;

    if (browser.lists.view == favouritesView || browser.lists.view == searchView)
    {
        browser.showStatus ("Pick a folder on the left first; " + juce::String (viewName (browser.lists.view))
                            + " is a view, not a place a folder can go inside.");
        return;
    }

    browser.resetSavePanel();
    browser.panelIsNewFolder = true;
    // For index 0 this is the bank's top level, which the note below names as the top of the bank.
    newFolderParent = browser.lists.rowFile (browser.lists.folders, browser.lists.selectedFolder);

    auto& panel = browser.savePanel;
    const auto where = browser.lists.selectedFolder == 0
                           ? juce::String ("the top of the bank")
                           : "\"" + browser.lists.folderDisplayName (browser.lists.selectedFolder) + "\"";
    panel.note =
        "The new folder goes inside " + where + ". Right-click a folder to create one inside that folder instead.";

    // A folder has only a name, so the description and tags rows are hidden; resetSavePanel shows
    // them again for the next form.
    for (juce::Component* c : { (juce::Component*) &panel.descriptionLabel, (juce::Component*) &panel.descriptionEditor,
                                (juce::Component*) &panel.descriptionCounter, (juce::Component*) &panel.tagsLabel,
                                (juce::Component*) &panel.tagsEditor, (juce::Component*) &panel.tagCounter })
        c->setVisible (false);

    panel.nameLabel.setText ("FOLDER NAME", juce::dontSendNotification);
    setEditorName (panel.nameEditor, {});

    // Create or rename, whichever the open form was set up for when OK is pressed.
    panel.okButton.onClick = [this]
    {
        // folderBeingRenamed is empty for a new folder and set by renameFolder for a rename; the
        // file of the selected preset row is passed along with the typed name.
        applyResult (BankSaveOps::folderAction (
            browser.host, folderBeingRenamed, newFolderParent, browser.savePanel.nameEditor.getText(),
            browser.lists.rowFile (browser.lists.rows, browser.files.getSelectedRow())));
    };

    panel.setVisible (true);
    panel.toFront (true);
    panel.nameEditor.enter();
    panel.repaint();
}

void BrowserOperations::renameFolder (const juce::File& folder)
{
    if (browser.keepTypedText())
        return;

    doNewFolder();

    // Refused in a view: there is no form to turn into a rename.
    if (! browser.savePanel.isVisible())
        return;

    // resetSavePanel, run inside doNewFolder, clears ops.folderBeingRenamed, so the folder is set
    // only after it; set earlier, it would be lost and OK would create a folder.
    folderBeingRenamed = folder;
    setEditorName (browser.savePanel.nameEditor, folder.getFileName());
    // The form was shown with an empty name, so the baseline is taken again with the folder's
    // name; otherwise the untouched form would already count as typed text.
    browser.savePanel.takeOpenedTexts();
    browser.savePanel.note = "Rename the folder. The presets inside keep their own names untouched.";
    browser.savePanel.nameLabel.setText ("RENAME FOLDER", juce::dontSendNotification);
    browser.savePanel.repaint();
}
