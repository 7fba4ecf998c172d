/*
 * Opens, closes and guards the browser's two panels. resetSavePanel returns the shared form to its
 * plain state before each opener fills it. keepTypedText refuses a new action while the visible
 * form holds edits. confirm raises a question in the warning panel with the action OK will run.
 */
#include "browser/VTBankBrowser.h"

void VTBankBrowser::resetSavePanel()
{
    // The keys go back there when the panel closes.
    if (auto* stop = focusedStop())
        focusBeforePanel = stop;

    warningPanel.setVisible (false);
    savePanel.setVisible (false);

    // Clearing the modes and both folder files means a later OK cannot act as a rename or folder
    // creation left over from an earlier form.
    panelIsNewFolder = panelIsRename = panelIsMetadata = false;
    ops.folderBeingRenamed = juce::File();
    ops.newFolderParent = juce::File();

    savePanel.nameEditor.setReadOnly (false);
    savePanel.nameEditor.removeColour (juce::TextEditor::textColourId);
    savePanel.nameLabel.setText ("NAME", juce::dontSendNotification);

    for (juce::Component* c :
         { (juce::Component*) &savePanel.descriptionLabel, (juce::Component*) &savePanel.descriptionEditor,
           (juce::Component*) &savePanel.descriptionCounter, (juce::Component*) &savePanel.tagsLabel,
           (juce::Component*) &savePanel.tagsEditor, (juce::Component*) &savePanel.tagCounter })
        c->setVisible (true);

    savePanel.tagsEditor.setText ({}, false);
    savePanel.updateTagCounter();
    savePanel.note.clear();
    // Until an opener sets its own handler, OK does nothing.
    savePanel.okButton.onClick = nullptr;
}

void VTBankBrowser::hideSavePanel()
{
    savePanel.setVisible (false);
    panelIsNewFolder = panelIsRename = panelIsMetadata = false;
}

bool VTBankBrowser::keepTypedText()
{
    if (! savePanel.isVisible() || ! savePanel.holdsTypedText())
        return false;

    // The form stays as it is and the caller is told to return, so the action that asked is
    // dropped rather than queued.
    showStatus ("The form above still holds what you typed: OK keeps it, CANCEL drops it. Nothing else was done.");
    savePanel.focusLastField();
    return true;
}

bool VTBankBrowser::isPanelOpen() const
{
    return warningPanel.isVisible() || savePanel.isVisible();
}

void VTBankBrowser::confirm (const juce::String& question, std::function<void()> action)
{
    if (auto* stop = focusedStop())
        focusBeforePanel = stop;

    // Only one panel is up at a time: the form goes under the question, and its texts are left in
    // the editors.
    savePanel.setVisible (false);

    warningPanel.okOnly = false;
    warningPanel.resized();
    warningPanel.repaint();

    warningPanel.onOk = [this, action = std::move (action)]
    {
        warningPanel.setVisible (false);
        if (action)
            action();
    };
    warningPanel.onCancel = [this] { warningPanel.setVisible (false); };

    warningPanel.setVisible (true);
    warningPanel.message = question;
    warningPanel.repaint();
    warningPanel.toFront (true);
}
