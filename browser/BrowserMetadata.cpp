#include "browser/BankMetadata.h"
#include "browser/VTBankBrowser.h"

#include "gui/ThemePalette.h"
#include "processor/PluginProcessor.h"

// A preset's description and tags, edited in the browser's form with the name fixed, or one tag
// at a time from its tags menu. The rules and the rewrite of the file live without the window;
// this file fills the form and shows what happened.

namespace
{
bool isListView (BrowserView view)
{
    return view == favouritesView || view == searchView;
}

// After a written edit: the selected row's info, and the lists whose contents follow the tags.
void showEdited (VTBankBrowser& b)
{
    b.showPresetInfo (b.files.getSelectedRow());

    if (isListView (b.lists.view))
        b.rebuildViewLater();
}
} // namespace

void VTBankBrowser::doEditMetadata()
{
    const auto file = lists.rowFile (lists.rows, files.getSelectedRow());
    const auto fields = readMetadataForEditing (file);

    if (! fields.ok)
    {
        showStatus (fields.message);
        return;
    }

    resetSavePanel();
    panelIsMetadata = true;

    savePanel.nameEditor.setReadOnly (true);
    savePanel.nameEditor.setColour (juce::TextEditor::textColourId, getThemePalette()[31]);
    savePanel.nameEditor.setText (fields.name, false);
    savePanel.nameLabel.setText ("NAME (fixed - this edits the description and tags only)", juce::dontSendNotification);

    savePanel.descriptionEditor.setText (fields.description, false);
    savePanel.tagsEditor.setText (fields.tags, false);
    savePanel.note.clear();
    savePanel.updateDescriptionCounter();
    savePanel.updateTagCounter();

    savePanel.okButton.onClick = [this, file, opened = fields.opened]
    {
        const auto result = writeMetadata (processor, file, opened, savePanel.descriptionEditor.getText(),
                                           savePanel.tagsEditor.getText());
        scan.noteOwnChange();

        // A refused edit keeps the form open with what was typed.
        if (result.written)
        {
            hideSavePanel();
            showEdited (*this);
        }

        showStatus (result.message);
    };

    savePanel.setVisible (true);
    savePanel.toFront (true);
    savePanel.descriptionEditor.grabKeyboardFocus();
}

void VTBankBrowser::toggleTag (const juce::File& file, const juce::String& tag)
{
    const auto result = toggleTagIn (processor, file, tag);
    scan.noteOwnChange();

    if (result.written)
        showEdited (*this);

    showStatus (result.message);
}
