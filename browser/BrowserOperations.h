#pragma once

#include "bank/BankSaveOps.h"

#include <juce_core/juce_core.h>

class VTBankBrowser;

// What the browser does to the bank: SAVE, SAVE AS and the startup default, RENAME and NEW
// FOLDER, DELETE to the Trash, moves by drag and drop, stars, and description and tag edits. Each
// asks through the browser's panels where it must, hands the texts to the bank operations (which
// know no window) and carries out what they report on the browser's lists (`applyResult`).
// Message thread.
class BrowserOperations
{
public:
    explicit BrowserOperations (VTBankBrowser& owner)
        : browser (owner)
    {
    }

    // Saving, the startup default, renaming and new folders: the openers fill the save panel, and
    // its OK hands the texts to the bank operations and carries out what they report.
    void doSave (bool saveAs);
    void savePreset (const juce::String& name, const juce::String& note, const juce::String& tagsText, bool asNew);
    void saveStartupDefault();
    bool checkDescription (const juce::String& text);
    bool checkTagList (const juce::String& text);
    void applyResult (const BankSaveOps::BankOpResult& result);
    void doNewFolder();
    void doRename();
    void renameFolder (const juce::File& folder);

    // Delete to the Trash, moves by drag and drop, stars, and description and tag edits.
    void doDelete();
    void deleteFolder (const juce::File& folder);
    void handleDrop (const juce::String& description, int row);
    void movePreset (const juce::String& path, int folderEntry);
    void moveFolder (const juce::String& folderPath, int folderEntry);
    void toggleStar (int row);
    void doEditMetadata();
    void toggleTag (const juce::File& file, const juce::String& tag);

    // The folder the open rename panel renames, and the one a new folder goes into.
    juce::File folderBeingRenamed, newFolderParent;

private:
    VTBankBrowser& browser;
};
