#pragma once

#include "presets/PresetState.h"

#include "bank/LoadedPresetRecord.h"

#include <juce_core/juce_core.h>

class PresetHost;

// What SAVE, SAVE AS, the startup default, RENAME and NEW FOLDER do on disk and in the processor,
// and the sentence each reports. No component here: the browser's openers collect the panel's
// texts, call one function and carry out the returned BankOpResult. Message thread.
namespace BankSaveOps
{
// What one operation did, and what the browser is to do about it, in this order: mark the
// pending file and folder; set its loaded name when `tell` is not nobody; close the save panel;
// leave the search; take the folder change into the folder tree; rebuild the lists; show and select `showFolder`; select `selectFile`; call
// the editor callback that `tell` names with `loadedName`; show `message`.
struct BankOpResult
{
    enum class Tell
    {
        nobody,
        presetLoaded, // onPresetLoaded (a save)
        presetRenamed // onPresetRenamed (a rename of the loaded preset)
    };

    juce::String message;     // for showStatus; empty: show nothing
    bool closePanel = false;  // hide the save panel and clear its operation flags (and the folder being renamed)
    bool leaveSearch = false; // leave the search view before the lists are rebuilt
    bool rebuild = false;     // rebuild the lists
    juce::File pendingFile;   // mark this path pending
    juce::File pendingFolder; // mark this folder pending
    juce::File folderGone;    // this folder and everything below it left the folder tree
    juce::File folderArrived; // this folder, and whatever is below it, joined the folder tree
    juce::File showFolder;    // show this folder's entry and select its row in the folder list
    juce::File selectFile;    // select this preset's row
    Tell tell = Tell::nobody;
    juce::String loadedName; // the browser's new loaded name when `tell` is not nobody
};

// The store's rule sentences start with a lower-case letter; they are shown with a capital.
juce::String withCapitalFirst (const juce::String& sentence);

// The description and tag checks that refuse an OK: the sentence to show, empty when the text passes.
juce::String descriptionRefusal (const juce::String& description);
juce::String tagListRefusal (const juce::String& tagsText);

//==============================================================================
// What the SAVE or SAVE AS form opens with. For SAVE, a refusal when nothing is loaded or the
// loaded file is gone; otherwise the loaded preset's name, description and tags. SAVE AS opens
// empty (whether the shown view is a folder is the browser's check).
struct SaveForm
{
    juce::String refusal;
    juce::String name, description, tags;
};

SaveForm openSave (PresetHost& host, bool asNew);

// The form's OK: checks the texts as typed, then saves (SAVE takes the loaded preset's name, read
// now). `folder` is the folder the browser shows; only SAVE AS uses it.
BankOpResult confirmSave (PresetHost& host, bool asNew, const juce::String& nameText,
                          const juce::String& descriptionText, const juce::String& tagsText, const juce::File& folder);

// The save itself, with a name and texts that passed the checks.
BankOpResult savePreset (PresetHost& host, const juce::String& name, const juce::String& note,
                         const juce::String& tagsText, bool asNew, const juce::File& folder);

// "Save these settings as the startup default".
BankOpResult saveStartupDefault (PresetHost& host);

//==============================================================================
// What a preset RENAME holds from opening to OK: the record as read then, its file, old name and
// version, and the texts the form opens with. When `refusal` is set nothing opens.
struct RenameTicket
{
    juce::String refusal;
    juce::File file;
    juce::String oldName;
    FileVersion opened; // the file's version when the form opened
    PresetState record;
    juce::String name, description, tags;
};

RenameTicket openRename (const juce::File& file);

// The RENAME form's OK. `browserLoadedName` is the name the browser shows as loaded.
BankOpResult renamePreset (PresetHost& host, const RenameTicket& ticket, const juce::String& nameText,
                           const juce::String& descriptionText, const juce::String& tagsText,
                           const juce::String& browserLoadedName);

// The folder form's OK: renames `folderBeingRenamed` when it is set, else creates a folder inside
// `newFolderParent`. `selectedPreset` is the preset row selected now (empty when none), which a
// folder rename selects again at its new path.
BankOpResult folderAction (PresetHost& host, const juce::File& folderBeingRenamed, const juce::File& newFolderParent,
                           const juce::String& nameText, const juce::File& selectedPreset);
} // namespace BankSaveOps
