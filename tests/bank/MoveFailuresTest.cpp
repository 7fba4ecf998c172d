#include "bank/BankMoves.h"
#include "bank/BankOpsTestSupport.h"
#include "bank/BankSaveOps.h"
#include "bank/BankTrash.h"
#include "bank/FakePresetHost.h"
#include "core/WriteAll.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// RENAME, move and DELETE on the mounts a bank may live on: everything the disk allows works, and
// every failure says what stopped it.
namespace
{
using namespace bankops;

// One case's own corner of the bank: From holding a preset p and a folder F (with a preset
// inside), an empty To, and a Trash of its own.
struct Scene
{
    juce::File dir, from, to, preset, folder;
    juce::Array<juce::File> folders; // as the folder list has them: dir, From, To

    explicit Scene (const juce::File& where)
        : dir (where),
          from (where.getChildFile ("From")),
          to (where.getChildFile ("To")),
          preset (from.getChildFile ("p.ZEFTPreset")),
          folder (from.getChildFile ("F"))
    {
        presettest::writeBytes (preset, presetBytes());
        presettest::writeBytes (folder.getChildFile ("inside.ZEFTPreset"), presetBytes());
        to.createDirectory();
        dir.getChildFile ("data").createDirectory();
        folders = { dir, from, to };
        ::setenv ("XDG_DATA_HOME", where.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    }

    juce::File trash() const { return dir.getChildFile ("data/Trash"); }
};

// Whether a preset file, or the preset inside a folder, is there and reads as written.
bool holdsPreset (const juce::File& item)
{
    PresetState state;
    const auto file = item.isDirectory() ? item.getChildFile ("inside.ZEFTPreset") : item;
    return readPresetFile (file, state) && state.note == "a note" && state.params["vt_zeft_bits_s"] == 8.0f;
}

// The browser's operations on a scene's preset or folder; each gives its message.
juce::String renameThePreset (PresetHost& host, const Scene& s)
{
    const auto ticket = BankSaveOps::openRename (s.preset);
    return BankSaveOps::renamePreset (host, ticket, "Renamed", ticket.description, ticket.tags, {}).message;
}

juce::String renameTheFolder (PresetHost& host, const Scene& s)
{
    return BankSaveOps::folderAction (host, s.folder, {}, "Renamed", {}).message;
}

juce::String moveThePreset (PresetHost& host, const Scene& s)
{
    return movePresetToFolder (host, s.preset, s.folders, 2).message;
}

juce::String moveTheFolder (PresetHost& host, const Scene& s)
{
    return moveFolderToFolder (host, s.folder, s.folders, 2).message;
}

juce::String deleteThePreset (PresetHost& host, const Scene& s)
{
    return trashPreset (host, s.preset).message;
}

juce::String deleteTheFolder (PresetHost& host, const Scene& s)
{
    return trashFolder (host, s.folder).message;
}

struct Operation
{
    const char* name;
    bool onFolder;
    juce::String (*run) (PresetHost&, const Scene&);
    const char* goesTo;       // where the item goes, below the scene's folder
    juce::String done;        // how its message starts when it worked
    juce::String failed;      // its message up to the cause
    juce::String notDone;     // its message after the cause
    juce::String anotherDisk; // its whole message for another disk, when it has one of its own

    juce::File target (const Scene& s) const { return s.dir.getChildFile (goesTo); }
};

const juce::String otherDiskMove =
    ": they are on different disks, and a move between disks is not done here. Nothing was moved or deleted.";
const juce::String otherDiskTrash =
    " to the Trash: it is on another disk than the Trash, which can only take items from its own disk. Nothing was "
    "moved or deleted.";

const Operation operations[] = {
    { "RENAME a preset", false, renameThePreset, "From/Renamed.ZEFTPreset", "Renamed to Renamed",
      "Could not rename that file to \"Renamed\"", ". Nothing was renamed.", "" },
    { "RENAME a folder", true, renameTheFolder, "From/Renamed", "Folder renamed to \"Renamed\".",
      "Could not rename that folder to \"Renamed\"", ". Nothing was renamed.", "" },
    { "move a preset", false, moveThePreset, "To/p.ZEFTPreset", "Moved \"p\" to \"To\".",
      "Could not move \"p\" to \"To\"", ". Nothing was moved.", "Could not move \"p\" to \"To\"" + otherDiskMove },
    { "move a folder", true, moveTheFolder, "To/F", "Moved folder \"F\" to \"To\", with everything in it.",
      "Could not move folder \"F\" to \"To\"", ". Nothing was moved.",
      "Could not move folder \"F\" to \"To\"" + otherDiskMove },
    { "DELETE a preset", false, deleteThePreset, "data/Trash/files/p.ZEFTPreset", "Deleted (moved to the Trash).",
      "Could not move that preset to the Trash", ". It was NOT deleted.",
      "Could not move that preset" + otherDiskTrash },
    { "DELETE a folder", true, deleteTheFolder, "data/Trash/files/F", "Folder \"F\" moved to the Trash.",
      "Could not move that folder to the Trash", ". It was NOT deleted.",
      "Could not move that folder" + otherDiskTrash },
};

bool isDelete (const Operation& op)
{
    return juce::String (op.name).startsWith ("DELETE");
}

class MoveFailuresTest : public BankFixture
{
protected:
    Scene scene()
    {
        static int scenes = 0;
        return Scene (area.getChildFile ("scene" + juce::String (++scenes)));
    }
};

// Where renameat2 takes no flags and nothing can be hard-linked, each operation still moves its
// item (its new name checked, then taken by a plain rename), and never over something that took
// that name meanwhile: a preset or a folder there stays as it was, and DELETE takes the next name.
TEST_F (MoveFailuresTest, EveryMoveWorksWithoutNoReplaceRenameOrLinks)
{
    auto& host = processor(); // built first: its own file writes must not meet the test's shim

    for (const auto& op : operations)
    {
        for (const bool taken : { false, true })
        {
            const auto s = scene();
            const auto item = op.onFolder ? s.folder : s.preset;
            const auto target = op.target (s);
            const auto context = juce::String (op.name) + (taken ? ", its name taken meanwhile" : "");

            FlaglessMount mount;
            RenameShim shim;

            // Something of the item's own kind takes the name: a preset file, or a folder.
            const auto other = op.onFolder ? target.getChildFile ("other.txt") : target;

            if (taken)
                shim.before = [other] (const char*, const char*)
                {
                    other.getParentDirectory().createDirectory();
                    other.replaceWithText ("another item");
                };

            const auto message = op.run (host, s);

            EXPECT_GT (shim.calls, 0) << context;

            if (! taken)
            {
                EXPECT_TRUE (message.startsWith (op.done)) << context << ": " << message;
                EXPECT_FALSE (item.exists()) << context;
                EXPECT_TRUE (holdsPreset (target)) << context;
            }
            else if (isDelete (op))
            {
                EXPECT_TRUE (message.startsWith (op.done)) << context << ": " << message;
                EXPECT_FALSE (item.exists()) << context;
                EXPECT_EQ (text (other), "another item") << context;
                EXPECT_TRUE (holdsPreset (target.getSiblingFile (target.getFileName() + ".2"))) << context;
                EXPECT_TRUE (s.trash().getChildFile ("info/" + target.getFileName() + ".2.trashinfo").existsAsFile())
                    << context;
            }
            else
            {
                EXPECT_EQ (message, op.failed + ": something took that name just now" + op.notDone) << context;
                EXPECT_EQ (text (other), "another item") << context;
                EXPECT_TRUE (holdsPreset (item)) << context;
            }
        }
    }
}

// The cause the disk gives is the cause the message names, on an ordinary mount (where
// renameat2 is the call that fails) and on one without renameat2 flags or links (where the last
// plain rename is), and nothing moves.
TEST_F (MoveFailuresTest, EachFailureNamesItsCause)
{
    auto& host = processor();

    const std::pair<int, juce::String> causes[] = {
        { ENOSPC, "the disk is full" },
        { EDQUOT, "your disk quota is used up" },
        { EROFS, "the disk is mounted read-only" },
        { EACCES, "no permission to do that there" },
        { EXDEV, "it and its new place are on different disks" },
        { EIO, "the system refused it (EIO)" },
    };

    for (const bool flagless : { false, true })
    {
        for (const auto& [error, reason] : causes)
        {
            for (const auto& op : operations)
            {
                const auto s = scene();
                const auto item = op.onFolder ? s.folder : s.preset;
                const auto context = juce::String (op.name) + ", errno " + juce::String (error)
                                     + (flagless ? ", without renameat2 flags or links" : "");

                std::unique_ptr<FlaglessMount> mount (flagless ? new FlaglessMount() : nullptr);
                const RenameFailure failure (error, s.dir);
                const auto message = op.run (host, s);

                EXPECT_EQ (message, error == EXDEV && op.anotherDisk.isNotEmpty()
                                        ? op.anotherDisk
                                        : op.failed + ": " + reason + op.notDone)
                    << context;
                EXPECT_TRUE (holdsPreset (item)) << context;
                EXPECT_FALSE (op.target (s).exists()) << context;
                EXPECT_TRUE (presettest::filesIn (s.trash().getChildFile ("info")).isEmpty()) << context;
            }
        }
    }
}

//==============================================================================
using presettest::bindMount;
using presettest::cannotMount;
using presettest::messagesIn;
using presettest::runInChildWithOutput;

// A row of a child's report: the operation's message, marked when the item it was to move (if
// any) is no longer whole in its place.
std::string row (const juce::String& label, const juce::String& message, const juce::File& item = {})
{
    const auto kept = item == juce::File() || holdsPreset (item) ? message : "LEFT ITS PLACE: " + message;
    return (label + "\t" + kept + "\n").toStdString();
}

// Real mounts, made in a namespace of the test's own: a read-only bind mount (whose moves out of
// it the kernel refuses with EXDEV, not EROFS), a writable bind mount of the same disk (EXDEV from
// a disk whose device number is the same), and a full disk that holds the Trash.
TEST_F (MoveFailuresTest, RealMountsNameTheirCause)
{
    FakePresetHost host;
    const auto readOnly = scene();
    const auto bound = scene();
    const auto fullDir = area.getChildFile ("full");
    ASSERT_TRUE (fullDir.createDirectory());
    const auto inward = readOnly.to.getChildFile ("q.ZEFTPreset");
    presettest::writeBytes (inward, presetBytes());

    const auto child = runInChildWithOutput (
        [&]
        {
        std::string out;

        if (! bindMount (readOnly.from, true) || ! bindMount (bound.from, false)
            || ::mount ("tmpfs", fullDir.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") != 0)
            ::_exit (cannotMount);

        ::setenv ("XDG_DATA_HOME", readOnly.dir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);

        for (const auto& op : operations)
            out += row (juce::String ("read-only: ") + op.name, op.run (host, readOnly),
                        op.onFolder ? readOnly.folder : readOnly.preset);

        out += row ("read-only: move a preset into it", movePresetToFolder (host, inward, readOnly.folders, 1).message,
                    inward);
        out += row ("read-only: NEW FOLDER", BankSaveOps::folderAction (host, {}, readOnly.from, "New", {}).message);

        ::setenv ("XDG_DATA_HOME", bound.dir.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        out += row ("bound: move a preset", movePresetToFolder (host, bound.preset, bound.folders, 2).message,
                    bound.preset);
        out += row ("bound: DELETE a preset", trashPreset (host, bound.preset).message, bound.preset);

        // The Trash's folders are there before the disk fills up; its record then finds no room.
        const Scene full (fullDir);
        full.trash().getChildFile ("files").createDirectory();
        full.trash().getChildFile ("info").createDirectory();
        const juce::String filler (fullDir.getFullPathName() + "/filler");
        const int fd = ::open (filler.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block (4096, 'x');
        while (fd >= 0 && ::write (fd, block.data(), block.size()) > 0)
        {
        }
        ::close (fd);

        out += row ("full: DELETE a preset", trashPreset (host, full.preset).message, full.preset);
        out += row ("full: DELETE a folder", trashFolder (host, full.folder).message, full.folder);
        return out;
        },
        true, false);

    if (child.status == cannotMount)
        GTEST_SKIP() << "this system lets the test make no mounts of its own";

    ASSERT_EQ (child.status, 0);

    const juce::String readOnlyCause = ": the disk is mounted read-only";
    std::map<juce::String, juce::String> expected;

    for (const auto& op : operations)
        expected[juce::String ("read-only: ") + op.name] = op.failed + readOnlyCause + op.notDone;

    expected["read-only: move a preset into it"] =
        "Could not move \"q\" to \"From\"" + readOnlyCause + ". Nothing was moved.";
    expected["read-only: NEW FOLDER"] = "Could not create that folder" + readOnlyCause + ".";
    expected["bound: move a preset"] = "Could not move \"p\" to \"To\"" + otherDiskMove;
    expected["bound: DELETE a preset"] = "Could not move that preset" + otherDiskTrash;
    expected["full: DELETE a preset"] =
        "Could not move that preset to the Trash: the disk is full. It was NOT deleted.";
    expected["full: DELETE a folder"] =
        "Could not move that folder to the Trash: the disk is full. It was NOT deleted.";

    EXPECT_EQ (messagesIn (child.lines), expected);
}

// A folder the user may not write names itself, whichever end of the move it is.
TEST_F (MoveFailuresTest, AFolderWithoutPermissionIsNamed)
{
    presettest::ScratchFolder scratch;
    const auto locked = scratch.folder.getChildFile ("locked");
    const auto open = scratch.folder.getChildFile ("open");
    const auto data = scratch.folder.getChildFile ("data");
    const auto file = locked.getChildFile ("p.ZEFTPreset");
    const auto inward = open.getChildFile ("q.ZEFTPreset");
    presettest::writeBytes (file, presetBytes());
    presettest::writeBytes (inward, presetBytes());
    ASSERT_TRUE (data.createDirectory());
    const juce::Array<juce::File> folders { scratch.folder, locked, open };

    // Root may write anywhere: the child gives up root, and the folders it may write are given to it.
    const bool asRoot = ::geteuid() == 0;

    if (asRoot)
    {
        for (const auto& writable : { open, data, inward })
            ASSERT_EQ (::chown (writable.getFullPathName().toRawUTF8(), presettest::nobody, presettest::nobody), 0);
    }

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    ::chmod (inward.getFullPathName().toRawUTF8(), 0644);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0555);
    FakePresetHost host;

    const auto child = runInChildWithOutput (
        [&]
        {
        ::setenv ("XDG_DATA_HOME", data.getFullPathName().toRawUTF8(), 1);
        const auto ticket = BankSaveOps::openRename (file);
        auto out = row ("RENAME", BankSaveOps::renamePreset (host, ticket, "Renamed", "", "", {}).message, file);
        out += row ("move out", movePresetToFolder (host, file, folders, 2).message, file);
        out += row ("move in", movePresetToFolder (host, inward, folders, 1).message, inward);
        out += row ("DELETE", trashPreset (host, file).message, file);
        out += row ("NEW FOLDER", BankSaveOps::folderAction (host, {}, locked, "New", {}).message);
        return out;
        },
        false, asRoot);

    ::chmod (locked.getFullPathName().toRawUTF8(), 0755);
    ASSERT_EQ (child.status, 0);

    const juce::String locking = ": the folder \"locked\" is read-only (no permission to write there)";
    const std::map<juce::String, juce::String> expected {
        { "RENAME", "Could not rename that file to \"Renamed\"" + locking + ". Nothing was renamed." },
        { "move out", "Could not move \"p\" to \"open\"" + locking + ". Nothing was moved." },
        { "move in", "Could not move \"q\" to \"locked\"" + locking + ". Nothing was moved." },
        { "DELETE", "Could not move that preset to the Trash" + locking + ". It was NOT deleted." },
        { "NEW FOLDER", "Could not create that folder" + locking + "." },
    };

    EXPECT_EQ (messagesIn (child.lines), expected);
}
} // namespace
