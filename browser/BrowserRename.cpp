#include "browser/VTBankBrowser.h"

#include "processor/PluginProcessor.h"

namespace
{
const char* viewName (BrowserView view)
{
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

void VTBankBrowser::doRename()
{
    const int row = files.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
    {
        if (! folderListActive)
            showStatus ("Select a preset to rename, or pick a folder on the left.");
        else if (lists.view == favouritesView || lists.view == searchView)
            showStatus (juce::String (viewName (lists.view))
                        + " is a view, not a folder. Click a preset to rename it, or pick a folder on the left.");
        else if (lists.selectedFolder > 0 && lists.selectedFolder < lists.folders.size())
            renameFolder (lists.folders.getReference (lists.selectedFolder));
        else
            showStatus ("That is the preset bank itself, not a folder. Select a folder to rename it.");
        return;
    }

    resetSavePanel();
    panelIsRename = true;

    const auto ticket = BankSaveOps::openRename (lists.rows.getReference (row));
    if (ticket.refusal.isNotEmpty())
    {
        showStatus (ticket.refusal);
        resetSavePanel();
        return;
    }

    auto& panel = savePanel;
    panel.note.clear();
    setEditorName (panel.nameEditor, ticket.name);
    panel.descriptionEditor.setText (ticket.description, false);
    panel.tagsEditor.setText (ticket.tags, false);
    panel.updateDescriptionCounter();
    panel.updateTagCounter();

    // The record, file, name and time as they were when the form opened travel with its OK.
    panel.okButton.onClick = [this, ticket]
    {
        applyResult (BankSaveOps::renamePreset (processor, ticket, savePanel.nameEditor.getText(),
                                                savePanel.descriptionEditor.getText(), savePanel.tagsEditor.getText(),
                                                loadedName));
    };

    panel.setVisible (true);
    panel.toFront (true);
    panel.nameEditor.grabKeyboardFocus();
    panel.repaint();
}

void VTBankBrowser::doNewFolder()
{
    if (lists.view == favouritesView || lists.view == searchView)
    {
        showStatus ("Pick a folder on the left first; " + juce::String (viewName (lists.view))
                    + " is a view, not a place a folder can go inside.");
        return;
    }

    resetSavePanel();
    panelIsNewFolder = true;
    newFolderParent = lists.rowFile (lists.folders, lists.selectedFolder);

    auto& panel = savePanel;
    const auto where = lists.selectedFolder == 0 ? juce::String ("the top of the bank")
                                                 : "\"" + lists.folderDisplayName (lists.selectedFolder) + "\"";
    panel.note =
        "The new folder goes inside " + where + ". Right-click a folder to create one inside that folder instead.";

    for (juce::Component* c : { (juce::Component*) &panel.descriptionLabel, (juce::Component*) &panel.descriptionEditor,
                                (juce::Component*) &panel.descriptionCounter, (juce::Component*) &panel.tagsLabel,
                                (juce::Component*) &panel.tagsEditor, (juce::Component*) &panel.tagCounter })
        c->setVisible (false);

    panel.nameLabel.setText ("FOLDER NAME", juce::dontSendNotification);
    setEditorName (panel.nameEditor, {});

    // Create or rename, whichever the open form was set up for when OK is pressed.
    panel.okButton.onClick = [this]
    {
        applyResult (BankSaveOps::folderAction (processor, folderBeingRenamed, newFolderParent,
                                                savePanel.nameEditor.getText(),
                                                lists.rowFile (lists.rows, files.getSelectedRow())));
    };

    panel.setVisible (true);
    panel.toFront (true);
    panel.nameEditor.grabKeyboardFocus();
    panel.repaint();
}

void VTBankBrowser::renameFolder (const juce::File& folder)
{
    doNewFolder();

    // Refused in a view: there is no form to turn into a rename.
    if (! savePanel.isVisible())
        return;

    folderBeingRenamed = folder;
    setEditorName (savePanel.nameEditor, folder.getFileName());
    savePanel.note = "Rename the folder. The presets inside keep their own names untouched.";
    savePanel.nameLabel.setText ("RENAME FOLDER", juce::dontSendNotification);
    savePanel.repaint();
}
