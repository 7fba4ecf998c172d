#include "bank/BankIndex.h"
#include "bank/BankMoves.h"
#include "bank/BankOpsTestSupport.h"
#include "bank/BankSaveOps.h"
#include "bank/BankTrash.h"
#include "presets/favourites/Favourites.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

// Instances killed at random moments while they write, delete and move presets, as a host that
// crashes or is killed does: whatever moment it is, every preset stays whole, no temporary file
// shows as a preset, every item in the Trash can be put back, and every star stays with its
// preset. Each case is bounded in rounds; a failing seed is printed with the failure.
namespace
{
using namespace bankops;

using KillTest = BankFixture;

constexpr int rounds = 30;
constexpr int deleteRounds = 20; // each also syncs a record and two folders: fewer rounds keep it short

bool isPresetFileName (const juce::String& name)
{
    return name.endsWithIgnoreCase (".ZEFTPreset");
}

// What the folder view lists: every file named like a preset.
juce::StringArray listedIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& name : presettest::filesIn (folder))
        if (isPresetFileName (name))
            names.add (name);
    return names;
}

TEST_F (KillTest, WritesKilledAtAnyMomentLeaveWholePresetsAndNoTemporaryFileListed)
{
    const auto dir = folder ("Writes");
    for (int i = 0; i < 4; ++i)
        preset ("Writes/Existing " + juce::String (i) + ".ZEFTPreset");
    const unsigned seed = (unsigned) juce::Time::currentTimeMillis();
    SCOPED_TRACE ("seed " + juce::String (seed));

    presettest::killLoop (
        rounds, seed,
        [&] (int round, int n)
        {
        PresetState state;
        state.params["vt_zeft_bits_s"] = (float) (n % 12);
        writePresetFile (dir.getChildFile ("Existing " + juce::String (n % 4) + ".ZEFTPreset"), state, nullptr);
        writeNewPresetFile (dir.getChildFile ("New " + juce::String (round) + "-" + juce::String (n) + ".ZEFTPreset"),
                            state);
        },
        [&] (int round)
        {
        // Only the presets the writes made are listed, each whole.
        for (const auto& name : listedIn (dir))
        {
            const auto stem = name.upToLastOccurrenceOf (".", false, false);
            const bool made = (stem.startsWith ("Existing ") && stem.substring (9).containsOnly ("0123"))
                              || (stem.startsWith ("New ") && stem.substring (4).containsOnly ("0123456789-"));
            EXPECT_TRUE (made) << name << " after kill " << round;
            PresetState state;
            EXPECT_TRUE (readPresetFile (dir.getChildFile (name), state)) << name << " after kill " << round;
        }

        // Every file read, whatever the number the writes left.
        BankIndex index;
        ASSERT_TRUE (buildIndex (dir, {}, index, nullptr, std::numeric_limits<int>::max()));
        EXPECT_EQ ((int) index.entries.size(), listedIn (dir).size()) << "after kill " << round;
        for (const auto& e : index.entries)
            EXPECT_TRUE (e.readOk() && ! isTemporaryFileName (juce::File (e.path).getFileName())) << e.path;
    });

    // What the kills left of the writer's own temporary files goes once stale, and nothing else.
    const auto before = listedIn (dir);
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto& name : presettest::filesIn (dir))
    {
        if (isTemporaryFileName (name))
        {
            ASSERT_TRUE (dir.getChildFile (name).setLastModificationTime (old));
        }
    }

    ASSERT_TRUE (writePresetFile (dir.getChildFile ("Existing 0.ZEFTPreset"), PresetState(), nullptr));
    EXPECT_EQ (presettest::filesIn (dir), before);
}

// Runs trash-cli, with this process's HOME and XDG_DATA_HOME, from a shell.
juce::String runShell (const juce::String& script)
{
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "/bin/sh", "-c", script }))
        return "(could not start)";
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (20000);
    return output;
}

juce::String recordedPathOf (const juce::File& record)
{
    for (const auto& line : juce::StringArray::fromLines (record.loadFileAsString()))
        if (line.startsWith ("Path="))
            return juce::URL::removeEscapeChars (line.substring (5));
    return {};
}

TEST_F (KillTest, DeletesKilledAtAnyMomentLeaveEveryTrashItemRestorable)
{
    const auto dir = folder ("Deletes");
    const unsigned seed = (unsigned) juce::Time::currentTimeMillis();
    SCOPED_TRACE ("seed " + juce::String (seed));
    const auto files = trash.getChildFile ("files");
    const auto info = trash.getChildFile ("info");

    presettest::killLoop (
        deleteRounds, seed,
        [&] (int round, int n)
        {
        const auto file = dir.getChildFile ("Del " + juce::String (round) + "-" + juce::String (n) + ".ZEFTPreset");
        writePresetFile (file, PresetState(), nullptr);
        moveToTrash (file);
        },
        [&] (int round)
        {
        // No record is empty, and every item has one that names where it came from.
        for (const auto& name : presettest::filesIn (info))
        {
            if (name.endsWith (".trashinfo"))
            {
                EXPECT_GT (info.getChildFile (name).getSize(), 0) << name << " after kill " << round;
            }
        }

        for (const auto& item : presettest::filesIn (files))
            EXPECT_TRUE (recordedPathOf (info.getChildFile (item + ".trashinfo")).startsWith (dir.getFullPathName()))
                << item << " after kill " << round;
    });

    // Records that a kill left without their items (between the record and the move) are cleared
    // by a delete once they are a minute old; after that every entry the tools list is an item.
    clearDeadTrashRecords (trash, 0);
    for (const auto& name : presettest::filesIn (info))
    {
        EXPECT_TRUE (name.endsWith (".trashinfo") || isTemporaryFileName (name)) << name;
        if (name.endsWith (".trashinfo"))
        {
            EXPECT_TRUE (files.getChildFile (name.dropLastCharacters (10)).exists()) << name;
        }
    }

    // The desktop's own tools list every item, and put items back where they were: a spread of
    // them, each a run of trash-restore.
    const auto items = presettest::filesIn (files);
    ASSERT_FALSE (items.isEmpty());
    const auto listed = runShell ("trash-list");
    constexpr int restored = 8;

    for (int i = 0; i < items.size(); ++i)
    {
        const auto original = recordedPathOf (info.getChildFile (items[i] + ".trashinfo"));
        EXPECT_TRUE (listed.contains (original)) << original << "\n" << listed;

        if (i % juce::jmax (1, items.size() / restored) != 0)
            continue;

        ::setenv ("ZEFT_RESTORE", original.toRawUTF8(), 1);
        runShell ("printf '0\\n' | trash-restore \"$ZEFT_RESTORE\"");
        PresetState state;
        EXPECT_TRUE (readPresetFile (juce::File (original), state)) << original;
        EXPECT_FALSE (files.getChildFile (items[i]).exists()) << items[i];
    }
}

TEST_F (KillTest, MovesKilledAtAnyMomentKeepTheStarWithItsPreset)
{
    const auto a = folder ("A"), b = folder ("B");
    const juce::Array<juce::File> folders { root, area, a, b };
    juce::String error;
    ASSERT_TRUE (toggleFavourite (preset ("A/Star.ZEFTPreset"), error));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (toggleFavourite (preset ("Other " + juce::String (i) + ".ZEFTPreset"), error));

    const juce::File places[] = { a.getChildFile ("Star.ZEFTPreset"), a.getChildFile ("Star 2.ZEFTPreset"),
                                  b.getChildFile ("Star.ZEFTPreset"), b.getChildFile ("Star 2.ZEFTPreset") };
    const auto whereItIs = [&]
    {
        juce::Array<juce::File> found;
        for (const auto& p : places)
            if (p.existsAsFile())
                found.add (p);
        return found;
    };

    const unsigned seed = (unsigned) juce::Time::currentTimeMillis();
    SCOPED_TRACE ("seed " + juce::String (seed));
    juce::int64 passTime = 1000000;

    presettest::killLoop (
        rounds, seed,
        [&] (int, int n)
        {
        const auto file = whereItIs()[0];

        if (n % 2 == 0)
        {
            movePresetToFolder (processor(), file, folders, file.getParentDirectory() == a ? 3 : 2);
        }
        else
        {
            const auto ticket = BankSaveOps::openRename (file);
            BankSaveOps::renamePreset (processor(), ticket,
                                       file.getFileNameWithoutExtension() == "Star" ? "Star 2" : "Star",
                                       ticket.description, ticket.tags, {});
        }
        },
        [&] (int round)
        {
        const auto found = whereItIs();
        ASSERT_EQ (found.size(), 1) << "after kill " << round;
        const auto file = found[0];
        PresetState state;
        EXPECT_TRUE (readPresetFile (file, state));

        // The star is on the old key or the new one...
        const auto stored = loadFavourites();
        EXPECT_TRUE (std::any_of (std::begin (places), std::end (places),
                                  [&] (const juce::File& p) {
            return stored.contains (bankKeyFor (p));
        })) << stored.joinIntoString (", ")
            << " after kill " << round;

        // ...and the next passes carry it to the file that exists.
        pruneFavourites (true, passTime += favouritePruneGraceMs);
        pruneFavourites (true, passTime += favouritePruneGraceMs);
        EXPECT_TRUE (isFavourite (file)) << file.getFullPathName() << " after kill " << round;
        EXPECT_EQ (loadFavourites().size(), 5) << loadFavourites().joinIntoString (", ") << " after kill " << round;
    });
}
} // namespace
