/*
 * Exercises moving presets and bank folders into the user's desktop Trash in the XDG layout. The
 * item goes to files/, and a .trashinfo record with its percent-encoded original path and local
 * deletion time goes to info/. Names already taken are skipped with numbered suffixes. Tests call
 * moveToTrash directly, or trashPreset and trashFolder, which turn its result into an outcome and
 * a user message and also update the processor's loaded preset and the favourites. RenameShim and
 * SyncLog watch the rename and sync calls, and permission cases run in a child process that gives
 * root up.
 */
#include "bank/BankTrash.h"
#include "bank/BankOpsTestSupport.h"
#include "presets/GlobalSettings.h"
#include "presets/favourites/Favourites.h"
#include "support/NotTextNames.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
using namespace bankops;
using Outcome = TrashActionResult::Outcome;

// The home folder as JUCE resolves it: the base of the expected Trash paths.
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// Runs a command line of trash-cli with this process's HOME and XDG_DATA_HOME; returns its output.
juce::String runTrashCli (const juce::String& commandLine)
{
    // All output is read before waiting, so a full pipe cannot stall the child; the 20-second wait
    // bounds a hung command.
    juce::ChildProcess child;

    // This marker text ends up in the assertion messages that print the listing.
    if (! child.start (commandLine))
        return "(could not start)";

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    return output;
}

void runShell (const juce::String& script)
{
    juce::ChildProcess child;

    // Runs through /bin/sh so the script can use pipes and expand environment variables; its
    // output is drained and dropped.
    if (child.start (juce::StringArray { "/bin/sh", "-c", script }))
    {
        child.readAllProcessOutput();
        child.waitForProcessToFinish (20000);
    }
}

// Sets an environment variable for one scope, or unsets it when given nullptr, and puts the
// earlier state back when the scope ends.
struct Env
{
    Env (const char* name, const char* value)
        : key (name),
          saved (juce::SystemStats::getEnvironmentVariable (name, {})),
          had (std::getenv (name) != nullptr)
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    ~Env()
    {
        if (had)
            ::setenv (key, saved.toRawUTF8(), 1);
        else
            ::unsetenv (key);
    }

    const char* key;
    juce::String saved;
    // Tells set-but-empty apart from unset via getenv, so a variable that was absent is unset
    // again rather than left empty.
    bool had;
};

class TrashTest : public BankFixture
{
protected:
    // The names inside one Trash subfolder, as listed by filesIn.
    juce::StringArray trashEntries (const char* sub) const { return presettest::filesIn (trash.getChildFile (sub)); }
};

TEST_F (TrashTest, EntryIsExactAndTheDesktopToolsListAndRestoreIt)
{
    // A folder name with spaces and a non-ASCII character, to check the byte-wise encoding in the
    // record.
    const auto presetFile = preset (juce::String (juce::CharPointer_UTF8 ("Drum kit \xc3\xa9/Lo fi.ZEFTPreset")));
    const auto presetContent = presettest::readBytes (presetFile);
    const auto kit = presetFile.getParentDirectory();
    preset ("Pads/Soft.ZEFTPreset");
    const auto pads = area.getChildFile ("Pads");
    // There is no Trash yet, so the first move has to create it and its subfolders.
    ASSERT_FALSE (trash.exists());

    // Whole-second bounds around both moves; the recorded time must fall between them.
    const auto before = std::time (nullptr);
    ASSERT_EQ (moveToTrash (presetFile), TrashResult::moved);
    ASSERT_EQ (moveToTrash (pads), TrashResult::moved);
    const auto after = std::time (nullptr);

    EXPECT_FALSE (presetFile.exists());
    EXPECT_FALSE (pads.exists());

    // The Trash and both of its subfolders are private to the user.
    for (const auto* dir : { "", "/files", "/info" })
        EXPECT_EQ (modeOf (juce::File (trash.getFullPathName() + dir)), 0700) << dir;

    const auto record = trash.getChildFile ("info/Lo fi.ZEFTPreset.trashinfo");
    EXPECT_EQ (modeOf (record), 0600);
    // The preset keeps its file name and bytes under files/; the record's name is that name plus
    // .trashinfo.
    EXPECT_EQ (presettest::readBytes (trash.getChildFile ("files/Lo fi.ZEFTPreset")), presetContent);

    // Three lines, the path encoded byte by byte in upper-case hex, the local time of the move.
    const auto encodedKit = kit.getFullPathName()
                                .replace (" ", "%20")
                                .replace (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), "%C3%A9");
    const auto content = text (record);
    // In the expected Path, spaces become %20 and each byte of the multi-byte character becomes
    // its own upper-case %XX.
    EXPECT_TRUE (content.startsWith ("[Trash Info]\nPath=" + encodedKit + "/Lo%20fi.ZEFTPreset\nDeletionDate="))
        << content;
    const auto date = content.fromFirstOccurrenceOf ("DeletionDate=", false, false);
    // The date is a fixed-width YYYY-MM-DDTHH:MM:SS line: 19 characters plus the newline.
    EXPECT_EQ (date.length(), juce::String ("2026-03-07T14:05:09\n").length()) << date;
    EXPECT_TRUE (date.endsWith ("\n"));
    std::tm parsed {};
    ASSERT_NE (::strptime (date.toRawUTF8(), "%Y-%m-%dT%H:%M:%S", &parsed), nullptr);
    // Setting -1 lets mktime work out daylight saving itself, since the record holds local time
    // with no zone.
    parsed.tm_isdst = -1;
    const auto when = std::mktime (&parsed);
    EXPECT_GE (when, before);
    EXPECT_LE (when, after);

    // An independent reader of the desktop's Trash format sees both and puts them back.
    const auto listed = runTrashCli ("trash-list");
    EXPECT_TRUE (listed.contains (presetFile.getFullPathName())) << listed;
    EXPECT_TRUE (listed.contains (pads.getFullPathName())) << listed;

    ::setenv ("ZEFT_RESTORE_FROM", area.getFullPathName().toRawUTF8(), 1);
    // The area's path reaches the shell through an environment variable, so the script only quotes
    // a variable. Each trash-restore run lists the items whose original path is under the area and
    // restores entry 0, so two runs bring back both items.
    runShell (
        "printf '0\\n' | trash-restore \"$ZEFT_RESTORE_FROM\"; printf '0\\n' | trash-restore \"$ZEFT_RESTORE_FROM\"");

    EXPECT_EQ (presettest::readBytes (presetFile), presetContent);
    EXPECT_TRUE (pads.getChildFile ("Soft.ZEFTPreset").existsAsFile());
    // Both items were taken back out, leaving files/ empty.
    EXPECT_TRUE (trashEntries ("files").isEmpty()) << trashEntries ("files").joinIntoString (", ");
}

TEST_F (TrashTest, PathsAreEncodedByteByByte)
{
    // Unreserved ASCII (letters, digits, -._~) and "/" stay as they are. The reserved characters
    // %+=#?& are encoded, "%" itself as %25. Each byte of a multi-byte character, and control
    // characters such as tab, become %XX.
    const std::pair<const char*, const char*> cases[] = {
        { "/a b/c", "/a%20b/c" },
        { "/AZaz09-._~/x", "/AZaz09-._~/x" },
        { "/100%+x=y#z?&", "/100%25%2Bx%3Dy%23z%3F%26" },
        { "/\xc3\xa9\xe2\x98\x85", "/%C3%A9%E2%98%85" },
        { "/tab\there", "/tab%09here" },
    };

    for (const auto& [path, encoded] : cases)
        EXPECT_EQ (percentEncodeTrashPath (juce::String (juce::CharPointer_UTF8 (path))), encoded) << path;
}

TEST_F (TrashTest, TakenNamesAreSkippedAndNeverTouched)
{
    // Another item's record without its file, and a file without its record, both take a name.
    ASSERT_TRUE (trash.getChildFile ("files").createDirectory());
    ASSERT_TRUE (trash.getChildFile ("info").createDirectory());
    // info/X.ZEFTPreset.trashinfo takes the plain name, and files/X.ZEFTPreset.2 takes the first
    // numbered one.
    ASSERT_TRUE (trash.getChildFile ("info/X.ZEFTPreset.trashinfo").replaceWithText ("theirs"));
    ASSERT_TRUE (trash.getChildFile ("files/X.ZEFTPreset.2").replaceWithText ("theirs too"));

    const auto first = preset ("A/X.ZEFTPreset");
    const auto second = preset ("B/X.ZEFTPreset");
    // Trace: the plain name is taken by the record and .2 by the file, so the first move lands on
    // .3 and the second on .4, each with a matching record.
    ASSERT_EQ (moveToTrash (first), TrashResult::moved);
    ASSERT_EQ (moveToTrash (second), TrashResult::moved);

    // The other items' record and file keep their content.
    EXPECT_EQ (text (trash.getChildFile ("info/X.ZEFTPreset.trashinfo")), "theirs");
    EXPECT_EQ (text (trash.getChildFile ("files/X.ZEFTPreset.2")), "theirs too");
    EXPECT_EQ (trashEntries ("files"), (juce::StringArray { "X.ZEFTPreset.2", "X.ZEFTPreset.3", "X.ZEFTPreset.4" }));
    EXPECT_EQ (trashEntries ("info"), (juce::StringArray { "X.ZEFTPreset.3.trashinfo", "X.ZEFTPreset.4.trashinfo",
                                                           "X.ZEFTPreset.trashinfo" }));
    // The .4 record names B's preset, tying it to the second move.
    EXPECT_TRUE (text (trash.getChildFile ("info/X.ZEFTPreset.4.trashinfo"))
                     .contains ("Path=" + second.getFullPathName() + "\n"));
}

TEST_F (TrashTest, TrashFollowsXdgDataHomeAndIgnoresWhatIsNotAbsolute)
{
    // The fallback Trash, built from the home folder.
    const auto localShare = juce::File (home().getFullPathName() + "/.local/share/Trash");
    // XDG_DATA_HOME counts only when it is absolute, or starts with "~" or "~/" expanded against
    // the home folder. A relative, empty or unset value, or a "~" followed by a name that is no
    // user, all fall back to ~/.local/share/Trash.
    const std::pair<const char*, juce::File> cases[] = {
        { "relative/dir", localShare },
        { "", localShare },
        { nullptr, localShare },
        { "/data", juce::File ("/data/Trash") },
        { "~/d", juce::File (home().getFullPathName() + "/d/Trash") },
        { "~", juce::File (home().getFullPathName() + "/Trash") },
        { "~no-such-user-zeft/d", localShare },
    };

    for (const auto& [value, expected] : cases)
    {
        // Scoped per case, so each value is restored before the next one is set.
        Env env ("XDG_DATA_HOME", value);
        EXPECT_EQ (getTrashDirectory(), expected) << (value != nullptr ? value : "(unset)");
    }

    // Without an absolute home there is no Trash to use: nothing moves and nothing is created.
    const auto file = preset ("x.ZEFTPreset");
    Env noData ("XDG_DATA_HOME", nullptr);
    // An empty HOME leaves no absolute home and so no fallback either.
    Env noHome ("HOME", "");
    // An empty File means there is no Trash to use.
    EXPECT_EQ (getTrashDirectory(), juce::File());
    // Without a Trash the move fails before touching anything, and the preset stays where it is.
    EXPECT_EQ (moveToTrash (file), TrashResult::failed);
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (TrashTest, NamesThatNameNoItemAreRefused)
{
    const auto dir = folder ("Keep");
    preset ("Keep/in.ZEFTPreset");

    // None of these names a movable item: no path at all, the file-system root, and a folder
    // reached through "." or "..".
    for (const auto& item : { juce::File(), juce::File ("/"), juce::File (dir.getFullPathName() + "/."),
                              juce::File (dir.getFullPathName() + "/..") })
        EXPECT_EQ (moveToTrash (item), TrashResult::failed) << item.getFullPathName();

    // Refusal comes before the Trash is created, and the folder's content is untouched.
    EXPECT_FALSE (trash.exists());
    EXPECT_TRUE (dir.getChildFile ("in.ZEFTPreset").existsAsFile());
}

TEST_F (TrashTest, AnItemThatIsGoneIsReportedGoneNotDeleted)
{
    auto& p = processor(); // built first: its own file writes must not meet the test's shim
    // A path that never existed is reported as already gone rather than as a failure.
    EXPECT_EQ (moveToTrash (area.getChildFile ("never.ZEFTPreset")), TrashResult::alreadyGone);

    // Gone between the check and the move, as when another program deletes it meanwhile.
    for (const bool isFolder : { false, true })
    {
        const auto item = isFolder ? folder ("Vanishing") : preset ("vanishing.ZEFTPreset");
        // The hook deletes the item after the existence check, just before the rename.
        RenameShim shim;
        shim.before = [item] (const char*, const char*) { item.deleteRecursively(); };

        const auto result = isFolder ? trashFolder (p, item) : trashPreset (p, item);
        // The rename finds nothing, so the outcome is gone, with the preset or folder wording; the
        // folder wording also says the stars were left alone.
        EXPECT_EQ (result.outcome, Outcome::gone);
        EXPECT_EQ (
            result.message,
            isFolder
                ? "The folder \"Vanishing\" is gone (renamed, moved or deleted outside ZEFT). It was NOT moved to the Trash, and no stars were changed."
                : "\"vanishing\" is already gone (deleted or moved outside ZEFT). It was NOT moved to the Trash.");
        // There is one rename attempt and no retry, and no record is left in info/.
        EXPECT_EQ (shim.calls, 1);
        EXPECT_TRUE (trashEntries ("info").isEmpty());
    }
}

// Where the kernel or the file system offers no no-replace rename, what took the name after it
// was checked is never replaced: the item goes to the next name.
TEST_F (TrashTest, FallbacksWithoutNoReplaceRenameNeverReplace)
{
    // EINVAL and ENOSYS are the errors taken to mean no no-replace rename is available; the shim
    // returns each one for the rename it sees.
    for (const int error : { EINVAL, ENOSYS })
    {
        for (const bool isFolder : { false, true })
        {
            // The error number in the name keeps each iteration's items and Trash names apart.
            const juce::String name = juce::String (isFolder ? "Folder" : "p.ZEFTPreset") + juce::String (error);
            const auto item = isFolder ? folder (name) : preset (name);

            if (isFolder)
                preset (name + "/inside.ZEFTPreset");

            const auto taken = trash.getChildFile ("files/" + name);
            RenameShim shim;
            shim.failWith = error;
            // Just before the rename, another item takes the name already chosen, as a race with
            // another program would.
            shim.before = [taken, isFolder] (const char*, const char*)
            {
                if (isFolder)
                    taken.createDirectory();
                else
                    taken.replaceWithText ("another item");
            };

            EXPECT_EQ (moveToTrash (item), TrashResult::moved) << name;
            EXPECT_FALSE (item.exists());
            // The taken name still holds the other item: an empty folder, or its own text.
            EXPECT_TRUE (isFolder ? taken.isDirectory()
                                        && taken.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0
                                  : text (taken) == "another item")
                << name;

            // The item went to the next free name, .2, and only that name has a record; no record
            // for the plain name was left behind.
            const auto moved = trash.getChildFile ("files/" + name + ".2");
            EXPECT_TRUE (isFolder ? moved.getChildFile ("inside.ZEFTPreset").existsAsFile() : moved.existsAsFile())
                << name;
            EXPECT_FALSE (trash.getChildFile ("info/" + name + ".trashinfo").exists()) << name;
            EXPECT_TRUE (trash.getChildFile ("info/" + name + ".2.trashinfo").existsAsFile()) << name;
        }
    }
}

// With the Trash inside the folder being deleted, the move is refused before any attempt; the
// kernel's EINVAL for it must never be taken for a missing no-replace rename and retried.
TEST_F (TrashTest, AFolderHoldingTheTrashIsNeverMovedIntoItself)
{
    // Pointing XDG_DATA_HOME inside Outer puts the Trash within the folder being moved.
    const auto outer = folder ("Outer");
    preset ("Outer/keep.ZEFTPreset");
    const auto inner = folder ("Outer/data");
    ::setenv ("XDG_DATA_HOME", inner.getFullPathName().toRawUTF8(), 1);

    RenameShim shim;
    EXPECT_EQ (moveToTrash (outer), TrashResult::failed);
    // The move is refused with no rename attempted, and nothing is created under data.
    EXPECT_EQ (shim.calls, 0);
    EXPECT_TRUE (outer.getChildFile ("keep.ZEFTPreset").existsAsFile());
    EXPECT_EQ (presettest::filesIn (inner), juce::StringArray());
}

TEST_F (TrashTest, AnItemOnAnotherDiskStaysAndSaysSo)
{
    // A scratch folder under /dev/shm, usually a tmpfs on Linux and so a different file system
    // from the bank's.
    char pattern[] = "/dev/shm/zeft-trash-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const juce::File shm (pattern);
    const auto file = shm.getChildFile ("far.ZEFTPreset");
    ASSERT_TRUE (file.replaceWithText ("far"));
    const auto dir = shm.getChildFile ("Far");
    ASSERT_TRUE (dir.createDirectory());

    // moveToTrash reports the other disk instead of copying the item.
    EXPECT_EQ (moveToTrash (file), TrashResult::onAnotherDisk);

    const auto presetResult = trashPreset (processor(), file);
    const auto folderResult = trashFolder (processor(), dir);

    // Both wrappers turn that into a failure that names the cause and says nothing moved.
    for (const auto& result : { presetResult, folderResult })
    {
        EXPECT_EQ (result.outcome, Outcome::failed);
        EXPECT_TRUE (result.message.contains ("on another disk")) << result.message;
        EXPECT_TRUE (result.message.endsWith ("Nothing was moved or deleted.")) << result.message;
    }

    // The item, the folder and the Trash are all untouched.
    EXPECT_EQ (text (file), "far");
    EXPECT_TRUE (dir.isDirectory());
    EXPECT_TRUE (trashEntries ("info").isEmpty());
    EXPECT_TRUE (trashEntries ("files").isEmpty());
    // The scratch folder is removed by the test itself.
    shm.deleteRecursively();
}

// A folder the user may not write: the move fails, the item stays and no record is left behind.
TEST_F (TrashTest, AFailedMoveLeavesTheItemAndNoRecord)
{
    presettest::ScratchFolder scratch;
    const auto data = scratch.folder.getChildFile ("data");
    ASSERT_TRUE (data.createDirectory());
    ASSERT_EQ (::chown (data.getFullPathName().toRawUTF8(), presettest::nobody, presettest::nobody), 0);
    // data is handed to presettest::nobody so the child, without root, can still create the Trash
    // in it. locked and its file stay root's with modes 0755 and 0644, so that user cannot rename
    // the file out.
    const auto locked = scratch.folder.getChildFile ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    const auto file = locked.getChildFile ("mine.ZEFTPreset");
    ASSERT_TRUE (file.replaceWithText ("kept"));
    ::chmod (file.getFullPathName().toRawUTF8(), 0644);

    const auto status = presettest::runInChild (
        [&]
        {
        ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        // The child exits with status 0 only when the move fails as expected.
        return moveToTrash (file) == TrashResult::failed ? 0 : 1;
        },
        { true });

    EXPECT_EQ (status, 0);
    EXPECT_EQ (text (file), "kept");
    // The Trash folders were made, so the attempt got that far, yet neither holds an entry: no
    // record of the failed move remains.
    EXPECT_TRUE (data.getChildFile ("Trash/info").isDirectory());
    EXPECT_TRUE (presettest::filesIn (data.getChildFile ("Trash/info")).isEmpty());
    EXPECT_TRUE (presettest::filesIn (data.getChildFile ("Trash/files")).isEmpty());
}

// The record is whole and on the disk before the item moves in: a crash between the two can leave
// a record without its item, never an item without a record the desktop tools can read.
TEST_F (TrashTest, TheRecordIsOnTheDiskBeforeTheItemMoves)
{
    const auto item = preset ("Synced.ZEFTPreset");
    const auto info = trash.getFullPathName().toStdString() + "/info";
    int recordSynced = -1, infoFolderSynced = -1, moved = -1;
    {
        // SyncLog records sync and rename events while it lives, so the scan runs inside its
        // scope.
        SyncLog log;
        ASSERT_EQ (moveToTrash (item), TrashResult::moved);

        // Finds the first fsync of a file in info/ named for this preset, and the first fsync of
        // info/ itself.
        for (size_t i = 0; i < SyncLog::events.size(); ++i)
        {
            const auto& e = SyncLog::events[i];
            if (recordSynced < 0 && e.rfind ("fsync " + info + "/", 0) == 0
                && e.find ("Synced.ZEFTPreset.trashinfo") != std::string::npos)
                recordSynced = (int) i;
            if (infoFolderSynced < 0 && e == "fsync " + info)
                infoFolderSynced = (int) i;
        }
        moved = SyncLog::find ("rename " + item.getFullPathName().toStdString());
    }

    // Both syncs come before the rename of the item, so the record's content and its directory
    // entry are on disk first.
    ASSERT_GE (moved, 0);
    EXPECT_GE (recordSynced, 0);
    EXPECT_LT (recordSynced, moved);
    EXPECT_GE (infoFolderSynced, 0);
    EXPECT_LT (infoFolderSynced, moved);
    EXPECT_TRUE (text (trash.getChildFile ("info/Synced.ZEFTPreset.trashinfo")).startsWith ("[Trash Info]\nPath="));
}

// Records a delete cut short left behind: the next delete clears those of ours that can put
// nothing back, so they neither take names nor show as items that cannot be restored. Another
// program's records, and records that may belong to a move under way right now, stay.
TEST_F (TrashTest, DeadRecordsOfOursAreClearedAtTheNextDelete)
{
    const auto infoFolder = trash.getChildFile ("info");
    ASSERT_TRUE (infoFolder.createDirectory());
    ASSERT_TRUE (trash.getChildFile ("files").createDirectory());
    // One hour old: aged records are past any move that may still be under way, while fresh ones
    // are not.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    const auto stillHere = preset ("Still here.ZEFTPreset");

    struct Case
    {
        const char* record;
        juce::String content;
        bool aged;
        bool cleared;
    };
    // Empty records are cleared only when aged. A record naming a bank path with nothing there
    // goes even when fresh. One whose item still exists goes only when aged. A record for a path
    // outside the bank stays even when aged.
    const Case cases[] = {
        // An empty record, as older builds left when killed between creating and writing it.
        { "Lead.ZEFTPreset.trashinfo", "", true, true },
        { "Fresh.ZEFTPreset.trashinfo", "", false, false },
        // Ours, naming a place in the bank where nothing is any more.
        { "Gone.ZEFTPreset.trashinfo", makeTrashInfo (area.getChildFile ("Gone.ZEFTPreset").getFullPathName(), 0),
          false, true },
        // Ours, its item still in the bank: only once it is old.
        { "Still here.ZEFTPreset.trashinfo", makeTrashInfo (stillHere.getFullPathName(), 0), false, false },
        { "Still here.ZEFTPreset.2.trashinfo", makeTrashInfo (stillHere.getFullPathName(), 0), true, true },
        // Another program's.
        { "notes.txt.trashinfo", makeTrashInfo ("/elsewhere/notes.txt", 0), true, false },
    };

    for (const auto& c : cases)
    {
        const auto record = infoFolder.getChildFile (c.record);
        // Empty records are created bare; the others are written with \n line endings.
        ASSERT_TRUE (c.content.isEmpty() ? record.create().wasOk()
                                         : record.replaceWithText (c.content, false, false, "\n"));

        if (c.aged)
        {
            ASSERT_TRUE (record.setLastModificationTime (old));
        }
    }

    const auto lead = preset ("Lead.ZEFTPreset");
    // This delete triggers the clean-up. Its own record replaces Lead's empty one, so Lead is left
    // out of the check below.
    ASSERT_EQ (moveToTrash (lead), TrashResult::moved);

    for (const auto& c : cases)
    {
        if (juce::String (c.record) != "Lead.ZEFTPreset.trashinfo")
        {
            EXPECT_EQ (! infoFolder.getChildFile (c.record).exists(), c.cleared) << c.record;
        }
    }

    // The empty record no longer takes the name: the preset went in under its own.
    EXPECT_TRUE (trash.getChildFile ("files/Lead.ZEFTPreset").existsAsFile());
    EXPECT_TRUE (text (infoFolder.getChildFile ("Lead.ZEFTPreset.trashinfo"))
                     .contains ("Path=" + percentEncodeTrashPath (lead.getFullPathName())));
    EXPECT_FALSE (trash.getChildFile ("files/Lead.ZEFTPreset.2").exists());
}

TEST_F (TrashTest, DeletePlansFollowTheSelection)
{
    // planDelete takes which list has focus, the view, an index into folders (0 is the bank root)
    // and the clicked row's file.
    const auto drums = folder ("Drums");
    const auto row = preset ("Drums/Kick.ZEFTPreset");
    const juce::Array<juce::File> folders { root, drums };
    using Kind = DeletePlan::Kind;

    struct Case
    {
        bool folderListActive;
        int view, selectedFolder;
        juce::File rowFile;
        Kind kind;
        juce::String text;
    };

    // With the folder list active, views 1 and 2 refuse. In view 0, index 0 and an index past the
    // two folders, such as 5, both count as the bank itself, while index 1 asks about Drums and
    // its one preset. With the preset list active, no row or the startup preset is refused, and a
    // row asks to delete that preset even in view 1.
    const Case cases[] = {
        { true, 1, 1, row, Kind::refuse,
          "Favorites is a view, not a folder. Click a preset to delete it, or pick a folder on the left." },
        { true, 2, 1, row, Kind::refuse,
          "Search is a view, not a folder. Click a preset to delete it, or pick a folder on the left." },
        { true, 0, 0, row, Kind::refuse,
          "That is the preset bank itself, not a folder. Select a folder to delete it." },
        { true, 0, 5, row, Kind::refuse,
          "That is the preset bank itself, not a folder. Select a folder to delete it." },
        { true, 0, 1, row, Kind::confirmFolder,
          "Move the folder \"Drums\" to the Trash?\n\nIt contains 1 preset, which goes with it. You can put them back from the Trash." },
        { false, 0, 1, {}, Kind::refuse, "Select a preset to delete, or pick a folder on the left." },
        { false, 0, 0, getDefaultPresetFile(), Kind::refuse,
          "\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a new instance starts with." },
        { false, 1, 1, row, Kind::confirmPreset, "Delete \"Kick\"?" },
    };

    for (const auto& c : cases)
    {
        const auto plan = planDelete (c.folderListActive, c.view, c.selectedFolder, folders, c.rowFile);
        EXPECT_EQ (plan.kind, c.kind) << c.text;
        EXPECT_EQ (plan.text, c.text);
    }
}

TEST_F (TrashTest, FolderQuestionsCountWhatGoesWithIt)
{
    struct Case
    {
        juce::StringArray files;
        juce::String ending;
    };

    // Presets are counted through subfolders, so sub/b counts. Anything else, including a hidden
    // .ZEFTPreset, is another file. The verb follows the total: one item "goes", more "go".
    const Case cases[] = {
        { {}, "\n\nIt is empty." },
        { { "a.ZEFTPreset" }, "\n\nIt contains 1 preset, which goes with it. You can put them back from the Trash." },
        { { "a.ZEFTPreset", "sub/b.ZEFTPreset", "notes.txt" },
          "\n\nIt contains 2 presets and 1 other file, which go with it. You can put them back from the Trash." },
        { { "x.txt", "y.wav", ".hidden.ZEFTPreset" },
          "\n\nIt contains 0 presets and 2 other files, which go with it. You can put them back from the Trash." },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        // Each case gets its own folder, F1 to F4.
        const auto dir = folder ("F" + juce::String (++n));

        for (const auto& f : c.files)
            preset ("F" + juce::String (n) + "/" + f);

        const auto plan = planFolderDelete (dir);
        EXPECT_EQ (plan.kind, DeletePlan::Kind::confirmFolder);
        EXPECT_EQ (plan.text, "Move the folder \"F" + juce::String (n) + "\" to the Trash?" + c.ending);
    }

    // A link back to the folder itself is not followed round and round.
    const auto looped = folder ("Looped");
    preset ("Looped/a.ZEFTPreset");
    // The link "again" points back at Looped; a walk that followed it would count a.ZEFTPreset
    // more than once.
    ASSERT_TRUE (looped.createSymbolicLink (looped.getChildFile ("again"), true));
    EXPECT_TRUE (planFolderDelete (looped).text.contains ("It contains 1 preset,"));

    // A missing folder plans as folderGone instead of a question.
    const auto gone = planFolderDelete (area.getChildFile ("Gone"));
    EXPECT_EQ (gone.kind, DeletePlan::Kind::folderGone);
    EXPECT_EQ (gone.text, "The folder \"Gone\" is gone (renamed, moved or deleted outside ZEFT). Nothing was deleted.");
}

// Whatever goes with a folder is counted, or the question says what could not be: a FIFO, names
// that are not text, a folder this user may not read, a folder that cannot be looked into at all.
TEST_F (TrashTest, FolderQuestionsSayWhatTheyCannotCount)
{
    const auto special = folder ("Special");
    preset ("Special/a.ZEFTPreset");
    // A FIFO inside counts as another file.
    ASSERT_EQ (::mkfifo (special.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0644), 0);
    RemovedWithSystemCalls made;
    const auto dir = special.getFullPathName().toStdString();
    // Two files whose names are not valid text, created with open straight from their bytes.
    made.paths = { dir + "/" + notTextName + ".ZEFTPreset", dir + "/" + notTextName + ".txt" };
    for (const auto& path : made.paths)
        ASSERT_EQ (::close (::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), 0);

    // Counted: a.ZEFTPreset and the odd-named preset make 2 presets, and the pipe and the
    // odd-named .txt make 2 other files.
    EXPECT_EQ (planFolderDelete (special).text,
               "Move the folder \"Special\" to the Trash?\n\nIt contains 2 presets and 2 other "
               "files, which go with it. You can put them back from the Trash.");

    // Permissions hold only for a user other than root: the questions are asked in a child that
    // gives root up, on folders outside the private test home.
    presettest::ScratchFolder scratch;
    const auto partly = scratch.folder.getChildFile ("Partly");
    // Partly holds a readable preset and Private, mode 0700, which a user other than its owner
    // cannot list.
    ASSERT_TRUE (partly.getChildFile ("Private").createDirectory());
    ASSERT_TRUE (partly.getChildFile ("a.ZEFTPreset").replaceWithText ("x"));
    ASSERT_TRUE (partly.getChildFile ("Private/b.ZEFTPreset").replaceWithText ("x"));
    ::chmod (partly.getFullPathName().toRawUTF8(), 0755);
    ::chmod (partly.getChildFile ("a.ZEFTPreset").getFullPathName().toRawUTF8(), 0644);
    ::chmod (partly.getChildFile ("Private").getFullPathName().toRawUTF8(), 0700);

    // Closed ends up with mode 0311: it can be entered but not listed, so nothing in it can be
    // counted. It is set back to 0755 after the loop.
    const auto closed = scratch.folder.getChildFile ("Closed");
    ASSERT_TRUE (closed.createDirectory());
    ASSERT_TRUE (closed.getChildFile ("c.ZEFTPreset").replaceWithText ("x"));
    ::chmod (closed.getFullPathName().toRawUTF8(), 0311);

    const std::pair<juce::File, juce::String> asked[] = {
        { partly,
          "Move the folder \"Partly\" to the Trash?\n\nIt contains 1 preset, which goes with it. 1 folder inside could not "
          "be read, so there may be more, which goes with it too. You can put them back from the Trash." },
        { closed,
          "Move the folder \"Closed\" to the Trash?\n\nZEFT cannot look inside it (no permission to read it), so it cannot "
          "say what it holds. Everything in it goes with it. You can put it back from the Trash." },
    };

    for (const auto& c : asked)
    {
        const auto f = c.first;
        const auto question = c.second;
        // Each question is built in a child without root; on a mismatch, the child prints the text
        // it got before failing.
        const auto status = presettest::runInChild (
            [&]
            {
            const auto text = planFolderDelete (f).text;
            if (text != question)
                std::fprintf (stderr, "got: %s\n", text.toRawUTF8());
            return text == question ? 0 : 1;
            },
            { true });
        EXPECT_EQ (status, 0) << f.getFileName();
    }

    ::chmod (closed.getFullPathName().toRawUTF8(), 0755);
}

TEST_F (TrashTest, DeletingForgetsTheLoadedPresetAndItsStars)
{
    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    const auto snare = preset ("Drums/Snare.ZEFTPreset");
    // A folder whose name differs only in case, and "Drumsets", which starts with "Drums", each
    // with a starred preset.
    const auto sibling = preset ("drums/Hat.ZEFTPreset");
    const auto other = preset ("Drumsets/Tom.ZEFTPreset");
    juce::String error;

    for (const auto& f : { kick, snare, sibling, other })
        ASSERT_TRUE (toggleFavourite (f, error));

    processor().setLoadedPreset (kick, "Kick");
    {
        // A leftover missingName is planted so the test can see the delete clear it.
        auto record = processor().getLoadedPreset();
        record.missingName = "left over";
        processor().restoreLoadedPreset (record);
    }

    auto result = trashPreset (processor(), kick);
    EXPECT_EQ (result.outcome, Outcome::trashed);
    EXPECT_EQ (result.message, "Deleted (moved to the Trash).");
    // The loaded preset's file and time are forgotten, but its name stays and missingName is
    // cleared; only Kick loses its star.
    EXPECT_EQ (loadedFile(), juce::File());
    EXPECT_FALSE (loadedTime().isKnown());
    EXPECT_EQ (loadedName(), "Kick");
    EXPECT_TRUE (processor().getLoadedPreset().missingName.isEmpty());
    EXPECT_FALSE (isFavourite (kick));
    EXPECT_TRUE (isFavourite (snare));

    processor().setLoadedPreset (snare, "Snare");
    // Trashing the folder forgets the loaded Snare inside it.
    result = trashFolder (processor(), snare.getParentDirectory());
    EXPECT_EQ (result.outcome, Outcome::trashed);
    EXPECT_EQ (result.message, "Folder \"Drums\" moved to the Trash.");
    EXPECT_EQ (loadedFile(), juce::File());
    EXPECT_EQ (loadedName(), "Snare");

    // A star belongs to one file: the sibling folder "drums", whose name differs only in case,
    // keeps its preset's star.
    EXPECT_TRUE (isFavourite (sibling));
    EXPECT_TRUE (sibling.existsAsFile());
    // Drumsets shares the "Drums" prefix yet keeps its star: a folder's path prefix alone does not
    // claim another folder's presets.
    EXPECT_TRUE (isFavourite (other));
    // files/ holds the folder Drums and the earlier Kick.
    EXPECT_EQ (trashEntries ("files"), (juce::StringArray { "Drums", "Kick.ZEFTPreset" }));
}

// Another window stopped while it changes the favorites (a paused host, a debugger) holds the
// settings file's lock: a starred preset or folder still goes to the Trash, and the message says
// that its stars stay listed because of that window.
TEST_F (TrashTest, ADeleteWhileAnotherWindowHoldsTheStarsSaysWhyTheyStay)
{
    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    const auto snare = preset ("Perc/Snare.ZEFTPreset");
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error));
    ASSERT_TRUE (toggleFavourite (snare, error));
    // The processor is built before the settings lock is held elsewhere.
    processor();

    // The child takes the settings lock through GlobalSettings::modify and stops itself inside the
    // callback, so the lock stays held.
    const auto holder = presettest::startChild (
        []
        {
        return GlobalSettings::modify (
                   [] (const juce::StringPairArray&, juce::StringPairArray&)
                   {
            ::raise (SIGSTOP);
            return false;
        })
            ? 0
            : 1;
    });
    int status = 0;
    // WUNTRACED returns once the child has stopped, while it still holds the lock.
    ASSERT_EQ (::waitpid (holder, &status, WUNTRACED), holder);
    ASSERT_TRUE (WIFSTOPPED (status));

    const juce::String why { ": the favorites list could not be saved - another ZEFT window is changing it right now, "
                             "or is stopped while it does (a paused host, a debugger)." };
    // The move still happens, and the message adds why the star could not be removed: singular for
    // a preset, plural for a folder.
    EXPECT_EQ (trashPreset (processor(), kick).message, "Deleted (moved to the Trash). Its star is still listed" + why);
    EXPECT_EQ (trashFolder (processor(), snare.getParentDirectory()).message,
               "Folder \"Perc\" moved to the Trash. Its stars are still listed" + why);
    EXPECT_EQ (trashEntries ("files"), (juce::StringArray { "Kick.ZEFTPreset", "Perc" }));

    ::kill (holder, SIGCONT);
    // Once continued, the child finishes modify and must exit with status 0.
    ASSERT_EQ (presettest::waitForChild (holder), 0);
}

} // namespace
