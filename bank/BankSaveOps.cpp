#include "bank/BankSaveOps.h"
#include "bank/MoveFailures.h"
#include "core/PluginConstants.h"
#include "core/text/TextCharacters.h"
#include "presets/InstanceLock.h"
#include "presets/PresetHost.h"
#include "presets/PresetStore.h"
#include "presets/favourites/Favourites.h"

#include <algorithm>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

namespace BankSaveOps
{
namespace
{
using Tell = BankOpResult::Tell;

const juce::String defaultNote { "Loaded on every new instance of " + PluginConstants::displayName + "." };

// What a Default written only for the window size says about itself; it stops being true once
// settings are saved into it.
const juce::String windowOnlyDefaultNote {
    "Window size only - no startup sound is stored here yet. Save over this preset to set one."
};

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

BankOpResult refusal (const juce::String& message)
{
    BankOpResult result;
    result.message = message;
    return result;
}

// The store can often say why a write failed (a read-only file, a folder in the way, a full
// disk, a read-only folder, a bank root that is not a folder): the sentence names it then.
// `opening` is the sentence without its full stop, `closing` what follows it.
juce::String writeFailure (const juce::File& target, const juce::String& opening, const juce::String& closing = {})
{
    if (const auto refusal = validateSaveTarget (target); refusal.isNotEmpty())
        return refusal;

    const auto reason = writeFailureReason (target, lastAtomicWriteError());
    return opening + (reason.isEmpty() ? juce::String (".") : ": " + reason + ".") + closing;
}

bool isInsideFolder (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File() && file.getFullPathName().startsWith (folder.getFullPathName() + "/");
}

// The same place under another folder, joined by text so that no part is read as a home path.
juce::File movedInto (const juce::File& file, const juce::File& oldFolder, const juce::File& newFolder)
{
    return juce::File (newFolder.getFullPathName()
                       + file.getFullPathName().substring (oldFolder.getFullPathName().length()));
}

// A RENAME to `target` that the disk refused, with its cause. `what` is "that file" or "that
// folder".
juce::String renameFailure (int error, const juce::File& item, const juce::File& target, const juce::String& what,
                            const juce::String& newName)
{
    return "Could not rename " + what + " to " + quoted (newName) + ": "
           + explainMoveFailure (error, item, target, folderInSentence (item.getParentDirectory())).reason
           + ". Nothing was renamed.";
}

// Why a preset that RENAME opened on is no longer there to rename. `old` is its quoted name.
juce::String renameGoneText (const juce::File& file, const juce::String& old)
{
    if (! file.getParentDirectory().isDirectory())
        return "The folder that held " + old + " was renamed, moved or deleted, " + inAnotherWindowOrOutside()
               + ". ZEFT does not guess which folder it became. Nothing was renamed - close this, find the preset in "
                 "the browser and rename it there.";

    if (file.isDirectory())
        return "A folder now has the name " + old + ". The preset file is gone. Nothing was renamed.";

    return old + " is gone (moved, renamed or deleted, " + inAnotherWindowOrOutside() + "). Nothing was renamed.";
}

juce::File presetFileNamed (const juce::File& folder, const juce::String& name)
{
    return childFileNamed (folder, name + PluginConstants::presetExtension);
}

// Whether something of the kind other than `except` stands beside `target` under its name with the
// accents encoded another way: a name that differs only so is the same name.
enum class Lookalike
{
    file,
    folder,
    anything
};

bool lookalikeBeside (const juce::File& target, Lookalike kind, const juce::File& except = {})
{
    const auto found = equivalentNamesBeside (target);
    return std::any_of (found.begin(), found.end(),
                        [&] (const juce::File& f)
                        {
        return f != except
               && (kind == Lookalike::anything || (kind == Lookalike::file ? f.existsAsFile() : f.isDirectory()));
    });
}
} // namespace

juce::String withCapitalFirst (const juce::String& sentence)
{
    return sentence.substring (0, 1).toUpperCase() + sentence.substring (1);
}

juce::String descriptionRefusal (const juce::String& description)
{
    return withCapitalFirst (descriptionLengthWarning (description));
}

juce::String tagListRefusal (const juce::String& tagsText)
{
    return withCapitalFirst (validateTagList (tagsText));
}

//==============================================================================
SaveForm openSave (PresetHost& host, bool asNew)
{
    SaveForm form;

    if (asNew)
        return form;

    const auto loaded = host.getLoadedPresetFile();

    if (loaded == juce::File())
    {
        form.refusal = "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).";
        return form;
    }

    if (! loaded.existsAsFile())
    {
        form.refusal = missingLoadedPresetMessage (loaded);
        return form;
    }

    const int mode = host.getChannelMode();
    form.name = applyChannelModeSuffix (loaded.getFileNameWithoutExtension(), false, mode);

    PresetState stored;

    if (readPresetFile (loaded, stored))
    {
        form.description = applyChannelModeNote (stored.note, false, mode);
        form.tags = joinTags (stored.tags);
    }

    return form;
}

BankOpResult confirmSave (PresetHost& host, bool asNew, const juce::String& nameText,
                          const juce::String& descriptionText, const juce::String& tagsText, const juce::File& folder)
{
    const auto name = asNew ? nameText.trim() : host.getLoadedPresetFile().getFileNameWithoutExtension();

    if (asNew)
        if (const auto problem = validatePresetName (name); problem.isNotEmpty())
            return refusal (withCapitalFirst (problem));

    if (name.isEmpty())
    {
        auto result = refusal (
            "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.");
        result.closePanel = true;
        return result;
    }

    if (const auto problem = descriptionRefusal (descriptionText); problem.isNotEmpty())
        return refusal (problem);

    if (const auto problem = tagListRefusal (tagsText); problem.isNotEmpty())
        return refusal (problem);

    return savePreset (host, name, descriptionText, tagsText, asNew, folder);
}

BankOpResult savePreset (PresetHost& host, const juce::String& name, const juce::String& note,
                         const juce::String& tagsText, bool asNew, const juce::File& folder)
{
    auto state = host.capturePresetState (name, note);
    state.tags = splitTags (tagsText);

    const auto before = takeLoadedPreset (host);

    // SAVE replaces the loaded file only while it is the version this instance loaded: the check
    // and the replacement are one step for all instances, and a second SAVE at the same moment
    // finds the first one's file changed.
    std::optional<PresetBankLock> lock;

    if (! asNew && before.file != juce::File())
        lock.emplace (before.file);

    if (lock.has_value() && lock->refuses())
        return refusal (PresetBankLock::anotherWindowIsWriting() + " Nothing was saved; try again in a moment.");

    const auto plan = planPresetSave (before.file, before.version, folder, asNew, state.name);

    if (plan.error.isNotEmpty())
        return refusal (plan.error);

    const bool renaming = plan.renameFrom != juce::File() && plan.renameFrom != plan.target;
    juce::String starNote;
    BankOpResult result;

    if (renaming)
    {
        FavouritesMove stars (plan.renameFrom, plan.target);

        if (stars.refusal().isNotEmpty())
            return refusal (stars.refusal() + " Nothing was saved; try again in a moment.");

        // Written under the old name first: a failed rename then still leaves the settings saved.
        if (! writePresetFile (plan.renameFrom, state, nullptr))
            return refusal (writeFailure (plan.renameFrom, "Could not write that file", " Nothing was changed."));

        if (! renameNoReplace (plan.renameFrom, plan.target))
        {
            const auto oldName = plan.renameFrom.getFileNameWithoutExtension();
            host.setLoadedPreset (plan.renameFrom, oldName);
            result.tell = Tell::presetLoaded;
            result.loadedName = oldName;
            result.closePanel = true;
            result.rebuild = true;
            result.message = "Saved, but could not rename the file to " + quoted (state.name)
                             + " (something took that name, or permissions). The name will follow on the next save.";
            return result;
        }

        juce::String favouritesError;
        stars.finish (favouritesError);

        if (favouritesError.isNotEmpty())
            starNote = " Its star DID NOT FOLLOW the new name: the favorites list could not be saved.";

        result.pendingFile = plan.renameFrom;
    }
    else if (plan.target == before.file)
    {
        if (! writePresetFile (plan.target, state, nullptr))
            return refusal (writeFailure (plan.target, "Could not write that file"));
    }
    else
    {
        // A new file: the last step never replaces one that appeared since the plan (another
        // instance saving the same name at the same moment).
        switch (writeNewPresetFile (plan.target, state))
        {
            case NewPresetResult::written: break;
            case NewPresetResult::taken:
                return refusal (asNew ? quoted (state.name)
                                            + " is taken here. Pick another name, or rename the other one first."
                                      : "Renaming to " + quoted (state.name)
                                            + " would overwrite an existing preset. Rename or delete it first.");
            case NewPresetResult::failed: return refusal (writeFailure (plan.target, "Could not write that file"));
        }
    }

    host.setLoadedPreset (plan.target, state.name);
    result.tell = Tell::presetLoaded;
    result.loadedName = state.name;
    result.closePanel = true;
    result.rebuild = true;
    result.selectFile = plan.target;

    const auto defaultFile = getDefaultPresetFile();
    const bool besideTheDefault = ! asNew && ! renaming && plan.target != defaultFile
                                  && host.getLoadedPresetFile() == plan.target
                                  && plan.target.getParentDirectory() == defaultFile.getParentDirectory()
                                  && plan.target.getFileNameWithoutExtension().startsWith ("Default");

    result.message =
        "Saved " + state.name + (besideTheDefault ? " - your startup Default is kept unchanged" : "") + starNote;
    return result;
}

BankOpResult saveStartupDefault (PresetHost& host)
{
    auto state = host.capturePresetState ("Default", defaultNote);
    const auto file = getDefaultPresetFile();

    // Read and replaced as one step, so that another instance's SAVE over the Default is never
    // taken for unchanged.
    const PresetBankLock lock (file);

    if (lock.refuses())
        return refusal (PresetBankLock::anotherWindowIsWriting()
                        + " The startup default was not changed; try again in a moment.");

    // The Default's own description and tags survive a re-save; a description that says the file
    // holds no sound does not, once it does.
    PresetState existing;

    if (readPresetFile (file, existing))
    {
        state.tags = existing.tags;

        if (existing.note.trim().isNotEmpty() && ! existing.params.empty()
            && existing.note.trim() != windowOnlyDefaultNote)
            state.note = existing.note;
    }

    const auto before = takeLoadedPreset (host);

    if (! writePresetFile (file, state, &host))
        return refusal (writeFailure (file, "Could not write the startup default"));

    if (before.file == file)
        recordLoadedPreset (host, before, file, before.name);

    BankOpResult result;
    result.leaveSearch = true;
    result.rebuild = true;
    result.showFolder = getPresetBankRoot();
    result.selectFile = file;
    result.message =
        "Saved as the startup default (in the bank root); every new insert of ZEFT starts here. Save over it again to change it.";
    return result;
}

//==============================================================================
RenameTicket openRename (const juce::File& file)
{
    RenameTicket ticket;

    if (file == getDefaultPresetFile())
    {
        ticket.refusal =
            "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by that name.";
        return ticket;
    }

    ticket.opened = file.existsAsFile() ? FileVersion::of (file) : FileVersion();

    if (! readPresetFile (file, ticket.record))
    {
        ticket.refusal =
            file.existsAsFile() ? "Could not read that file." : "That preset moved or vanished; nothing was renamed.";
        return ticket;
    }

    ticket.file = file;
    ticket.oldName = file.getFileNameWithoutExtension();
    ticket.name = ticket.oldName;
    ticket.description = applyChannelModeNote (ticket.record.note, false, 0);
    ticket.tags = joinTags (ticket.record.tags);
    return ticket;
}

BankOpResult renamePreset (PresetHost& host, const RenameTicket& ticket, const juce::String& nameText,
                           const juce::String& descriptionText, const juce::String& tagsText,
                           const juce::String& browserLoadedName)
{
    const auto typed = nameText.trim();

    if (const auto problem = validatePresetName (typed); problem.isNotEmpty())
        return refusal (withCapitalFirst (problem));

    if (const auto problem = descriptionRefusal (descriptionText); problem.isNotEmpty())
        return refusal (problem);

    if (const auto problem = tagListRefusal (tagsText); problem.isNotEmpty())
        return refusal (problem);

    const auto& file = ticket.file;
    const auto old = quoted (ticket.oldName);

    // The check and the rename (with the rewrite after it) are one step for all instances.
    const PresetBankLock lock (file);

    switch (lock.check (file, PresetBankLock::Item::preset, ticket.opened))
    {
        case PresetBankLock::Check::busy:
            return refusal (PresetBankLock::anotherWindowIsWriting() + " Nothing was renamed; try again in a moment.");
        case PresetBankLock::Check::gone: return refusal (renameGoneText (file, old));
        case PresetBankLock::Check::changed:
            return refusal (
                old
                + " changed on disk since you opened RENAME (another instance, or the file manager). Nothing was "
                  "renamed - close this and reopen RENAME to work from the current contents.");
        case PresetBankLock::Check::ready: break;
    }

    auto record = ticket.record;
    record.name = applyChannelModeSuffix (typed, false, 0);
    record.note = applyChannelModeNote (descriptionText, false, 0);
    record.tags = splitTags (tagsText);

    // The old name typed with its accents encoded another way is the old name: the file keeps its own.
    if (textchars::canonicallyEquivalent (record.name, ticket.oldName))
        record.name = ticket.oldName;

    const auto newName = record.name;

    if (const auto problem = validatePresetName (newName); problem.isNotEmpty())
        return refusal (withCapitalFirst (problem));

    const auto cannotRename =
        "Could not rename that file to " + quoted (newName)
        + ". Something took that name just now, or the folder refused the write. Nothing was renamed.";

    // Joined by text and checked to stay in the preset's own folder.
    const auto target = presetFileNamed (file.getParentDirectory(), newName);

    if (target == juce::File())
        return refusal (cannotRename);

    if (target != file && (target.existsAsFile() || lookalikeBeside (target, Lookalike::file, file)))
        return refusal (quoted (newName) + " already exists there. Nothing was renamed.");

    const auto before = takeLoadedPreset (host);
    FavouritesMove stars (file, target);

    if (stars.refusal().isNotEmpty())
        return refusal (stars.refusal() + " Nothing was renamed; try again in a moment.");

    if (const int error = renameNoReplaceErrno (file, target); error != 0)
        return refusal (renameFailure (error, file, target, "that file", newName));

    BankOpResult result;
    juce::String favouritesError;
    stars.finish (favouritesError);
    result.pendingFile = file;

    const bool written = writePresetFile (target, record, nullptr);

    if (before.file == file)
    {
        recordLoadedPreset (host, before, target, newName);
        result.tell = Tell::presetRenamed;
        result.loadedName = newName;
    }
    else if (before.file == juce::File() && browserLoadedName == ticket.oldName)
    {
        // Nothing is loaded, but the name shown is this preset's: the processor's recorded name
        // follows too, so that the bar, the browser and a saved session agree.
        host.renameLoadedPreset (newName);

        result.tell = Tell::presetRenamed;
        result.loadedName = newName;
    }

    result.closePanel = true;
    result.rebuild = true;
    result.selectFile = target;
    result.message =
        "Renamed to " + newName
        + (written ? ""
                   : ", but could not update the file's contents - its description and tags are still the old ones.")
        + (favouritesError.isEmpty() ? "" : " Its star DID NOT FOLLOW: the favorites list could not be saved.");
    return result;
}

BankOpResult folderAction (PresetHost& host, const juce::File& folderBeingRenamed, const juce::File& newFolderParent,
                           const juce::String& nameText, const juce::File& selectedPreset)
{
    const auto name = nameText.trim();

    if (const auto problem = validatePresetName (name); problem.isNotEmpty())
        return refusal (withCapitalFirst (problem));

    const bool renaming = folderBeingRenamed != juce::File();
    const auto parent = renaming ? folderBeingRenamed.getParentDirectory() : newFolderParent;

    // Joined by text and checked to stay in the folder meant: "~x" is a name, not a home folder.
    const auto target = childFileNamed (parent, name);

    if (! renaming)
    {
        if (target.isDirectory() || lookalikeBeside (target, Lookalike::folder))
            return refusal ("Folder " + quoted (name) + " already exists.");

        if (target == juce::File())
            return refusal ("Could not create that folder (permissions?)");

        if (createPresetFolder (target).failed())
        {
            // The framework words its failure in the system's language, not ours: the last step,
            // the one that failed when the parent folder is there, is made again to learn why.
            if (::mkdir (target.getFullPathName().toRawUTF8(), 0777) != 0)
            {
                const int error = errno;
                return refusal ("Could not create that folder: "
                                + explainMoveFailure (error, {}, target, folderInSentence (parent)).reason + ".");
            }
        }

        BankOpResult result;
        result.closePanel = true;
        result.rebuild = true;
        result.folderArrived = target;
        result.showFolder = target;
        result.message = "Folder " + quoted (name) + " ready; Save will put presets in it.";
        return result;
    }

    const auto& folder = folderBeingRenamed;

    if (textchars::canonicallyEquivalent (name, folder.getFileName()))
    {
        BankOpResult result;
        result.closePanel = true;
        return result;
    }

    // Held from the checks to the rename, as for every move in the bank: a write inside the folder
    // never brings its old path back.
    const PresetBankLock lock (folder);

    if (lock.refuses())
        return refusal (PresetBankLock::anotherWindowIsWriting() + " Nothing was renamed; try again in a moment.");

    if (target != folder && (target.exists() || lookalikeBeside (target, Lookalike::anything, folder)))
        return refusal (quoted (name) + " already exists.");

    const auto before = takeLoadedPreset (host);
    FavouritesMove stars (folder, target);

    if (stars.refusal().isNotEmpty())
        return refusal (stars.refusal() + " Nothing was renamed; try again in a moment.");

    if (target == juce::File())
        return refusal ("Could not rename that folder to " + quoted (name)
                        + ". Something took that name just now, or the bank refused the write.");

    if (const int error = renameNoReplaceErrno (folder, target); error != 0)
        return refusal (renameFailure (error, folder, target, "that folder", name));

    BankOpResult result;
    juce::String favouritesError;
    stars.finish (favouritesError);
    result.pendingFolder = folder;

    // The loaded preset keeps its name at its new path; the editor has nothing new to show.
    if (isInsideFolder (before.file, folder))
        recordLoadedPreset (host, before, movedInto (before.file, folder, target), before.name);

    result.closePanel = true;
    result.rebuild = true;
    result.folderGone = folder;
    result.folderArrived = target;
    result.showFolder = target;

    if (isInsideFolder (selectedPreset, folder))
        result.selectFile = movedInto (selectedPreset, folder, target);

    result.message =
        "Folder renamed to " + quoted (name) + "."
        + (favouritesError.isEmpty() ? "" : " The stars inside DID NOT FOLLOW: the favorites list could not be saved.");
    return result;
}
} // namespace BankSaveOps
