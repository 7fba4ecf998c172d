#pragma once

#include <juce_core/juce_core.h>

#include <ctime>

class PresetHost;

// Deleting never destroys: presets and folders go to the user's home Trash in the desktop's
// format (an item under Trash/files and its record under Trash/info), so a file manager can put
// them back. Nothing here reads the Trash. Message thread.

enum class TrashResult
{
    moved,         // the item is in the Trash with its record
    alreadyGone,   // nothing was at the path (it vanished before or during the move)
    onAnotherDisk, // the item is on another file system than the Trash; nothing was moved
    failed         // refused or failed (a full disk, a read-only mount, permissions, no usable
                   // Trash, 1000 names taken): TrashFailure says which
};

// Why a move into the Trash failed, for the sentence that says so: the system's error number (0
// when no call failed: a name that names no item, a Trash inside the folder, 1000 names taken),
// and whether it met the Trash (creating its folders, writing the record) rather than the item's
// move out of its folder.
struct TrashFailure
{
    int error = 0;
    bool inTrash = false;
};

TrashResult moveToTrash (const juce::File& item, TrashFailure* failure = nullptr);

// Run by every moveToTrash first: removes this user's records under Trash/info whose items are
// not in Trash/files and that can never put anything back: an empty one (older builds, killed
// between creating and writing it) once it is `graceMs` old, and one naming a place in the preset
// bank, at once when nothing is at that place any more, else once it is `graceMs` old (a delete
// killed before its move; the wait leaves another program that is trashing or restoring the item
// just now to finish). Also removes the temporary files of records that a kill left. Looks at
// no more than maxTrashRecordsSwept records. Returns how many files it removed.
int clearDeadTrashRecords (const juce::File& trash, juce::int64 graceMs);
constexpr juce::int64 trashRecordGraceMs = 60 * 1000;
constexpr int maxTrashRecordsSwept = 20000;

// The home Trash: XDG_DATA_HOME when it is absolute after a leading "~" stands for the home
// folder, else the home folder's .local/share; then "Trash". No file when neither is absolute.
juce::File getTrashDirectory();

// A path as the Trash record's Path line holds it: unreserved bytes and "/" as they are, every
// other byte of the UTF-8 form as %XX in upper case.
juce::String percentEncodeTrashPath (const juce::String& path);

// The whole record: three lines, each ended by "\n", the deletion time in local time.
juce::String makeTrashInfo (const juce::String& fullPath, std::time_t deletionTime);

//==============================================================================
// What DELETE asks about, worked out from the browser's selection.
struct DeletePlan
{
    enum class Kind
    {
        refuse,        // show `text`
        confirmPreset, // ask `text`; on OK trashPreset (item)
        confirmFolder, // ask `text`; on OK trashFolder (item)
        folderGone     // show `text`; mark `item` pending as a folder; rebuild the lists
    };

    Kind kind = Kind::refuse;
    juce::String text;
    juce::File item;
};

// `view` 0 folder, 1 Favorites, 2 Search; `rowFile` is the selected preset row's file, or no
// file when no valid row is selected.
DeletePlan planDelete (bool folderListActive, int view, int selectedFolder, const juce::Array<juce::File>& folders,
                       const juce::File& rowFile);

// The folder question (or the gone notice) for one folder, from planDelete and the folder menu.
DeletePlan planFolderDelete (const juce::File& folder);

// What a confirmed delete did. `message` is the sentence to show in every case.
struct TrashActionResult
{
    enum class Outcome
    {
        trashed, // preset: mark its path pending; folder: mark it pending, select its parent
        gone,    // same marks as trashed (nothing was moved; the lists are stale)
        failed   // nothing changed
    };

    Outcome outcome = Outcome::failed;
    juce::String message;
};

// The confirmed actions. They move the item to the Trash, forget the host's loaded preset
// when it went with it and drop the stars of what went.
TrashActionResult trashPreset (PresetHost& host, const juce::File& file);
TrashActionResult trashFolder (PresetHost& host, const juce::File& folder);
