/*
 * Turns browser drops and menu actions into moves of preset files and folders between bank
 * folders, and into star toggles, each returning a sentence to show. planDrop maps a drag payload
 * and a target row to a plan, which the move and star functions then carry out. Each move holds a
 * PresetBankLock from its checks to the rename. It refuses taken or lookalike destination names
 * and prepares a FavouritesMove before renaming, so stars can follow. After renaming it records
 * the loaded preset at its new path, then finishes the stars and adds any warning about them.
 */
#include "bank/BankMoves.h"
#include "bank/MoveFailures.h"

#include "presets/InstanceLock.h"
#include "presets/PresetHost.h"
#include "presets/PresetStore.h"
#include "presets/favourites/Favourites.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// A drag payload as a file: only an absolute path names one.
juce::File fileFromPayload (const juce::String& path)
{
    // A relative path gives juce::File(), the empty file, so a payload that is not an absolute
    // path names nothing.
    return path.startsWithChar ('/') ? juce::File (path) : juce::File();
}

// Folder entries come from a listing taken earlier; an index outside it is reported by the moves
// as entryGone.
bool validEntry (const juce::Array<juce::File>& folders, int entry)
{
    return entry >= 0 && entry < folders.size();
}

// Entry 0 is folders[0], the bank root. A folder move names the destination by its path below the
// root; a preset move uses only the folder's own name.
juce::String placeName (const juce::Array<juce::File>& folders, int entry, bool forFolderMove)
{
    if (entry == 0)
        return "the top of the bank";

    return quoted (forFolderMove ? folderDisplayNameIn (folders, entry) : folders[entry].getFileName());
}

juce::String realPathOf (const juce::File& file)
{
    // realpath needs a buffer of PATH_MAX bytes. When resolving fails, for example for a path that
    // does not exist, the unresolved full path is compared instead.
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved)
                                                                                : file.getFullPathName();
}

// By the real paths, so a destination reached through a link into the folder counts as inside.
bool isAtOrInside (const juce::File& inner, const juce::File& outer)
{
    const auto i = realPathOf (inner), o = realPathOf (outer);
    // The "/" added to the outer path keeps a sibling with a longer name out. Example:
    // "/bank/DrumsOld" does not start with "/bank/Drums/". For the root "/" nothing is added,
    // which would give "//".
    return i == o || i.startsWith (o == "/" ? o : o + "/");
}

// A preset file beside `target` under its name with the accents encoded another way: a name that
// differs only so is the same name.
bool lookalikePresetBeside (const juce::File& target)
{
    const auto found = equivalentNamesBeside (target);
    return std::any_of (found.begin(), found.end(), [] (const juce::File& f) { return f.existsAsFile(); });
}

juce::String bankIsBusy()
{
    return PresetBankLock::anotherWindowIsWriting() + " Nothing was moved; try again in a moment.";
}

// The sentence for a move to `target` that failed with `error`. `what` names the item as the
// sentence does ("\"Kick\"", "folder \"Drums\""), `place` the destination folder.
juce::String moveFailureText (int error, const juce::File& item, const juce::String& what, const juce::File& target,
                              const juce::String& place)
{
    // explainMoveFailure turns the rename's error number into a reason and says whether the two
    // paths are on different disks.
    const auto failure = explainMoveFailure (error, item, target, folderInSentence (target.getParentDirectory()));

    if (failure.anotherDisk)
        return "Could not move " + what + " to " + place
               + ": they are on different disks, and a move between disks is not done here. Nothing was moved or "
                 "deleted.";

    return "Could not move " + what + " to " + place + ": " + failure.reason + ". Nothing was moved.";
}
} // namespace

//==============================================================================
juce::String folderDisplayNameIn (const juce::Array<juce::File>& folders, int entry)
{
    // Entry 0 and any index outside the array both show the root label. Otherwise the path
    // relative to folders[0] is shown with each "/" replaced by the separator string.
    if (entry <= 0 || entry >= folders.size())
        return "All / root";

    return folders[entry]
        .getRelativePathFrom (folders[0])
        .replace ("/", juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")));
}

DropPlan planDrop (const juce::String& payload, int row)
{
    using Kind = DropPlan::Kind;
    // A folder payload is the folder's path after folderDragPrefix; a preset payload is the bare
    // path.
    const bool isFolder = payload.startsWith (folderDragPrefix);
    const auto item = fileFromPayload (isFolder ? payload.substring (folderDragPrefix.length()) : payload);

    // Row 0 is Favorites: a preset dropped there is starred and moves nowhere, so the entry is -1.
    if (row == 0)
    {
        if (isFolder)
            return { Kind::refuse, "Folders cannot be favorites. Star the presets inside it instead.", {}, -1 };

        return { Kind::star, {}, item, -1 };
    }

    if (row == 1)
        return {
            Kind::refuse, "Search is a view, not a place. Drop it on a folder, or on Favorites to star it.", {}, -1
        };

    // A negative row gives a default-constructed plan.
    if (row < 0)
        return {};

    // Rows from 2 on are folder rows: row 2 is entry 0, the root, and row 5 is entry 3.
    return { isFolder ? Kind::moveFolder : Kind::movePreset, {}, item, row - 2 };
}

//==============================================================================
MoveResult movePresetToFolder (PresetHost& host, const juce::File& file, const juce::Array<juce::File>& folders,
                               int entry)
{
    using Outcome = MoveResult::Outcome;
    const auto name = quoted (file.getFileNameWithoutExtension());

    // Held from the checks to the rename: no other instance's SAVE or edit can then write the
    // file back at its old path once it has moved, nor a move or delete come in between.
    const PresetBankLock lock (file);

    // Changed falls through with ready: a move does not rewrite the contents, so a file edited
    // since it was listed is still moved.
    switch (lock.check (file, PresetBankLock::Item::preset))
    {
        case PresetBankLock::Check::busy: return { Outcome::refused, bankIsBusy(), {} };
        case PresetBankLock::Check::gone:
            return { Outcome::itemGone, name + " is gone (deleted or moved outside ZEFT). Nothing was moved.", {} };
        case PresetBankLock::Check::changed:
        case PresetBankLock::Check::ready: break;
    }

    if (file == getDefaultPresetFile())
        return { Outcome::refused,
                 "\"Default\" is the startup preset and stays in the bank root. Nothing was moved.",
                 {} };

    if (! validEntry (folders, entry))
        return { Outcome::entryGone, "That folder is no longer in the bank. Nothing was moved.", {} };

    const auto destination = folders[entry];
    const auto place = placeName (folders, entry, false);

    if (file.getParentDirectory() == destination)
        return { Outcome::refused, name + " is already in " + place + ".", {} };

    // The target is refused when childFileNamed gives the empty file, when a file already has that
    // name, or when a preset already has the name with its accents encoded another way.
    const auto target = childFileNamed (destination, file.getFileName());

    if (target == juce::File() || target.existsAsFile() || lookalikePresetBeside (target))
        return { Outcome::refused,
                 place + " already has a " + name + ". Rename one of them first; nothing was moved.",
                 {} };

    // Taken before the rename, so the loaded preset's record can be moved to the new path
    // afterwards.
    const auto loaded = takeLoadedPreset (host);
    // Prepared before the rename: if the favourites list cannot take part, the move stops before
    // anything on disk has changed.
    FavouritesMove stars (file, target);

    if (stars.refusal().isNotEmpty())
        return { Outcome::refused, stars.refusal() + " Nothing was moved; try again in a moment.", {} };

    // A non-zero error number means the rename did not happen; the file stays where it was and the
    // stars are not moved.
    if (const int error = renameNoReplaceErrno (file, target); error != 0)
        return { Outcome::refused, moveFailureText (error, file, name, target, place), {} };

    // The loaded preset is recorded again under its new path and name, so a later SAVE writes to
    // the moved file.
    if (loaded.file == file)
        recordLoadedPreset (host, loaded, target, target.getFileNameWithoutExtension());

    juce::String error;
    // Finished only after the rename has succeeded. A negative count means the stars could not be
    // stored under the new path; a non-empty error means the list could not be saved. Both
    // warnings can be added.
    const auto moved = stars.finish (error);

    juce::String message = "Moved " + name + " to " + place + ".";

    if (moved < 0)
        message << " ITS STAR DID NOT FOLLOW: that folder's name holds a character the favorites list cannot store. "
                   "Rename the folder and star it again.";

    if (error.isNotEmpty())
        message << " ITS STAR DID NOT FOLLOW: the favorites list could not be saved.";

    return { Outcome::moved, message, target };
}

MoveResult moveFolderToFolder (PresetHost& host, const juce::File& folder, const juce::Array<juce::File>& folders,
                               int entry)
{
    using Outcome = MoveResult::Outcome;
    const auto name = quoted (folder.getFileName());

    // Held from the checks to the rename, as for a preset: a write inside the folder never
    // brings its old path back.
    const PresetBankLock lock (folder);

    switch (lock.check (folder, PresetBankLock::Item::folder))
    {
        case PresetBankLock::Check::busy: return { Outcome::refused, bankIsBusy(), {} };
        case PresetBankLock::Check::gone:
            return { Outcome::itemGone,
                     "The folder " + name + " is gone (renamed, moved or deleted outside ZEFT). Nothing was moved.",
                     {} };
        case PresetBankLock::Check::changed:
        case PresetBankLock::Check::ready: break;
    }

    if (! validEntry (folders, entry))
        return { Outcome::entryGone, "That folder is no longer in the bank. Nothing was moved.", {} };

    const auto destination = folders[entry];
    const auto place = placeName (folders, entry, true);

    // Compares real paths, so the folder itself, any folder inside it, and a link leading into it
    // are all refused.
    if (isAtOrInside (destination, folder))
        return { Outcome::refused, "Cannot move " + name + " inside itself.", {} };

    if (folder.getParentDirectory() == destination)
        return { Outcome::refused, name + " is already in " + place + ".", {} };

    const auto target = childFileNamed (destination, folder.getFileName());

    // A symbolic link at the target counts as taken too, as does any name beside it that differs
    // only in how its accents are encoded.
    if (target == juce::File() || target.exists() || target.isSymbolicLink()
        || ! equivalentNamesBeside (target).isEmpty())
        return { Outcome::refused,
                 place + " already has a folder called " + name + ". Rename one of them first; nothing was moved.",
                 {} };

    const auto loaded = takeLoadedPreset (host);
    FavouritesMove stars (folder, target);

    if (stars.refusal().isNotEmpty())
        return { Outcome::refused, stars.refusal() + " Nothing was moved; try again in a moment.", {} };

    if (const int error = renameNoReplaceErrno (folder, target); error != 0)
        return { Outcome::refused, moveFailureText (error, folder, "folder " + name, target, place), {} };

    // A loaded preset inside the folder keeps its path relative to the folder. Example:
    // "/bank/Drums/Kick" moved to "/bank/Synth" becomes "/bank/Synth/Drums/Kick".
    if (loaded.file != juce::File() && loaded.file.isAChildOf (folder))
        recordLoadedPreset (host, loaded, target.getChildFile (loaded.file.getRelativePathFrom (folder)), loaded.name);

    // Only this folder's stars follow: a sibling whose name differs only in case keeps its own.
    juce::String error;
    const auto moved = stars.finish (error);

    juce::String message = "Moved folder " + name + " to " + place + ", with everything in it.";

    // The negative count is the number of stars left behind; -3 shows as "3 star(s)".
    if (moved < 0)
        message << " " << -moved
                << " star(s) inside DID NOT FOLLOW: the destination folder's name holds a character the favorites list "
                   "cannot store. Rename it and star them again.";

    if (error.isNotEmpty())
        message << " The stars inside DID NOT FOLLOW: the favorites list could not be saved.";

    return { Outcome::moved, message, target };
}

//==============================================================================
StarResult starByDrop (const juce::File& file)
{
    using Outcome = StarResult::Outcome;
    const auto name = quoted (file.getFileNameWithoutExtension());

    // A missing file or one already starred is answered before the toggle, so a drop only ever
    // adds a star. The last field is the resulting star state.
    if (! file.existsAsFile())
        return { Outcome::itemGone, name + " is gone (deleted or moved outside ZEFT). It was not starred.", false };

    if (isFavourite (file))
        return { Outcome::refused, name + " is already a favorite. Click its star to remove it.", true };

    juce::String error;
    const bool starred = toggleFavourite (file, error);

    if (error.isNotEmpty())
        return { Outcome::refused, error, starred };

    return { Outcome::changed, name + " is now a favorite; the file did not move.", starred };
}

// Toggles in either direction. An error is reported together with the star state the toggle
// returned.
StarResult toggleStarOf (const juce::File& file)
{
    using Outcome = StarResult::Outcome;

    juce::String error;
    const bool starred = toggleFavourite (file, error);

    if (error.isNotEmpty())
        return { Outcome::refused, error, starred };

    return { Outcome::changed, quoted (file.getFileNameWithoutExtension()) + (starred ? " starred." : " un-starred."),
             starred };
}
