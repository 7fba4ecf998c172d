#include "bank/BankMetadata.h"
#include "browser/VTBankBrowser.h"

#include "gui/ThemePalette.h"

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

void BrowserOperations::doEditMetadata()
{
    if (browser.keepTypedText())
        return;

    const auto file = browser.lists.rowFile (browser.lists.rows, browser.files.getSelectedRow());
    const auto fields = readMetadataForEditing (file);

    if (! fields.ok)
    {
        browser.showStatus (fields.message);
        return;
    }

    browser.resetSavePanel();
    browser.panelIsMetadata = true;

    browser.savePanel.nameEditor.setReadOnly (true);
    browser.savePanel.nameEditor.setColour (juce::TextEditor::textColourId, getThemePalette()[31]);
    browser.savePanel.nameEditor.setText (fields.name, false);
    browser.savePanel.nameLabel.setText ("NAME (fixed - this edits the description and tags only)",
                                         juce::dontSendNotification);

    browser.savePanel.descriptionEditor.setText (fields.description, false);
    browser.savePanel.tagsEditor.setText (fields.tags, false);
    browser.savePanel.note.clear();
    browser.savePanel.updateDescriptionCounter();
    browser.savePanel.updateTagCounter();

    browser.savePanel.okButton.onClick = [this, file, opened = fields.opened]
    {
        const auto result = writeMetadata (browser.host, file, opened, browser.savePanel.descriptionEditor.getText(),
                                           browser.savePanel.tagsEditor.getText());
        browser.scan.noteOwnChange();

        // A refused edit keeps the form open with what was typed.
        if (result.written)
        {
            browser.hideSavePanel();
            showEdited (browser);
        }

        browser.showStatus (result.message);
    };

    browser.savePanel.setVisible (true);
    browser.savePanel.toFront (true);
    browser.savePanel.descriptionEditor.grabKeyboardFocus();
}

void BrowserOperations::toggleTag (const juce::File& file, const juce::String& tag)
{
    const auto result = toggleTagIn (browser.host, file, tag);
    browser.scan.noteOwnChange();

    if (result.written)
        showEdited (browser);

    browser.showStatus (result.message);
}
