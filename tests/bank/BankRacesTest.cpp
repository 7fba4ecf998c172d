#include "bank/BankMetadata.h"
#include "bank/BankMoves.h"
#include "bank/BankOpsTestSupport.h"
#include "bank/BankSaveOps.h"
#include "bank/BankTrash.h"
#include "core/PluginConstants.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

// Two windows in two processes change one preset at the same moment: one writes it (SAVE, a
// description edit, a tag toggle, RENAME), the other moves it, deletes it, or moves or deletes its
// folder. Whoever comes first, the bank ends as the two changes made one after the other: exactly
// one copy of the preset, away from its folder when the move or delete was told done, holding the
// write when the write was told done. A write never puts the preset back where it was.
namespace
{
using namespace bankops;
namespace pc = PluginConstants;

// A few rounds per pairing keep the suite short; ZEFT_RACE_ROUNDS asks for more by hand.
int roundsPerPairing()
{
    if (const char* asked = std::getenv ("ZEFT_RACE_ROUNDS"))
        if (const int n = std::atoi (asked); n > 0)
            return n;

    return 8;
}

const juce::String busy { "Another ZEFT window is writing to the preset bank right now, or is stopped while it does "
                          "(a paused host, a debugger)." };

// What a change that lost the race may say: the other one holds the bank, or got there first.
bool isKnownRefusal (const juce::String& m)
{
    return m.startsWith (busy) || m.contains (" is gone (") || m.contains (" is already gone (")
           || m.containsIgnoreCase ("changed on disk since") || m.contains ("was renamed, moved or deleted")
           || m == "Could not read that preset.";
}

struct Outcome
{
    bool done;
    juce::String message;
};

// A change as a child process reports it: 0 told done, 1 refused for a reason a lost race gives,
// 2 anything else (its sentence goes to the standard error).
int reported (const Outcome& outcome)
{
    if (outcome.done)
        return 0;

    if (isKnownRefusal (outcome.message))
        return 1;

    std::fprintf (stderr, "%s\n", outcome.message.toRawUTF8());
    return 2;
}

juce::Array<juce::File> presetsBelow (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*" + pc::presetExtension);
}

float storedBits (const juce::File& file)
{
    PresetState state;
    return readPresetFile (file, state) && state.params.count (pc::bitsId) > 0 ? state.params[pc::bitsId] : -1.0f;
}

class RacesTest : public BankFixture
{
protected:
    void SetUp() override
    {
        BankFixture::SetUp();
        processor(); // made once, before any child is forked from this process
    }

    void setBits (float plain)
    {
        auto* parameter = processor().getValueTreeState().getParameter (pc::bitsId);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Folder A holds the preset as it was before either change: 5 bits, the description "original"
    // and no tags; B and Dest are empty, and so is the Trash. The preset is this instance's loaded one.
    void startRound()
    {
        for (const auto& dir : { area.getChildFile ("A"), area.getChildFile ("B"), area.getChildFile ("Dest"), trash })
            dir.deleteRecursively();
        a = folder ("A");
        b = folder ("B");
        dest = folder ("Dest");
        shared = a.getChildFile ("Shared" + pc::presetExtension);

        setBits (5.0f);
        ASSERT_TRUE (writePresetFile (shared, processor().capturePresetState ("Shared", "original"), nullptr));
        processor().setLoadedPreset (shared, "Shared");
        opened = FileVersion::of (shared);
        ticket = BankSaveOps::openRename (shared);
        ASSERT_TRUE (ticket.refusal.isEmpty());
    }

    // Every copy of the preset, wherever the changes put it: the test's folders and the Trash.
    juce::Array<juce::File> copies() const
    {
        auto found = presetsBelow (area);
        found.addArray (presetsBelow (trash.getChildFile ("files")));
        return found;
    }

    // The changes, as either window makes them.
    Outcome save()
    {
        setBits (9.0f);
        const auto result = BankSaveOps::confirmSave (processor(), false, "", "original", "", a);
        return { result.message == "Saved Shared", result.message };
    }

    Outcome editDescription()
    {
        const auto result = writeMetadata (processor(), shared, opened, "edited", "");
        return { result.written, result.message };
    }

    Outcome toggleTag()
    {
        const auto result = toggleTagIn (processor(), shared, "raced");
        return { result.written, result.message };
    }

    Outcome rename()
    {
        const auto result = BankSaveOps::renamePreset (processor(), ticket, "Renamed", "original", "", "");
        return { result.message == "Renamed to Renamed", result.message };
    }

    Outcome movePreset()
    {
        const auto result = movePresetToFolder (processor(), shared, { root, area, a, b }, 3);
        return { result.outcome == MoveResult::Outcome::moved, result.message };
    }

    Outcome deletePreset()
    {
        const auto result = trashPreset (processor(), shared);
        return { result.outcome == TrashActionResult::Outcome::trashed, result.message };
    }

    Outcome moveFolder()
    {
        const auto result = moveFolderToFolder (processor(), a, { root, area, a, dest }, 3);
        return { result.outcome == MoveResult::Outcome::moved, result.message };
    }

    Outcome deleteFolder()
    {
        const auto result = trashFolder (processor(), a);
        return { result.outcome == TrashActionResult::Outcome::trashed, result.message };
    }

    // Whether a copy of the preset holds a write.
    static bool holdsTheSave (const juce::File& copy) { return storedBits (copy) == 9.0f; }
    static bool holdsTheRename (const juce::File& copy) { return copy.getFileNameWithoutExtension() == "Renamed"; }

    static bool holdsTheDescription (const juce::File& copy)
    {
        PresetState state;
        return readPresetFile (copy, state) && state.note == "edited";
    }

    static bool holdsTheTag (const juce::File& copy)
    {
        PresetState state;
        return readPresetFile (copy, state) && state.tags.contains ("raced");
    }

    struct Change
    {
        const char* what;
        Outcome (RacesTest::*run)();
        bool (*did) (const juce::File& copy); // a writer: whether the copy holds its write
    };

    static constexpr Change writers[] {
        { "SAVE", &RacesTest::save, &RacesTest::holdsTheSave },
        { "description edit", &RacesTest::editDescription, &RacesTest::holdsTheDescription },
        { "tag toggle", &RacesTest::toggleTag, &RacesTest::holdsTheTag },
        { "RENAME", &RacesTest::rename, &RacesTest::holdsTheRename },
    };
    static constexpr Change presetMovers[] { { "move", &RacesTest::movePreset, nullptr },
                                             { "DELETE", &RacesTest::deletePreset, nullptr } };
    static constexpr Change folderMovers[] { { "folder move", &RacesTest::moveFolder, nullptr },
                                             { "folder DELETE", &RacesTest::deleteFolder, nullptr } };

    Outcome run (const Change& change) { return (this->*change.run)(); }

    // Races every writer against each mover, round after round, both children let go at once.
    void raceEveryWriterAgainst (const Change (&movers)[2])
    {
        const int rounds = roundsPerPairing();

        for (const auto& mover : movers)
        {
            for (const auto& writer : writers)
            {
                SCOPED_TRACE (juce::String (writer.what) + " against " + mover.what);
                int bothDone = 0, twoCopies = 0, noCopy = 0, leftInItsFolder = 0, lost = 0, neitherDone = 0;
                int oddAnswers = 0;

                for (int round = 0; round < rounds; ++round)
                {
                    ASSERT_NO_FATAL_FAILURE (startRound());
                    presettest::StartLine start;
                    const Change* changes[] = { &writer, &mover };
                    pid_t children[2];

                    for (int who = 0; who < 2; ++who)
                        children[who] = presettest::startChild (
                            [this, &start, change = changes[who]]
                            {
                            start.waitInChild();
                            return reported (run (*change));
                        });

                    start.open();
                    const int writerReport = presettest::waitForChild (children[0]);
                    const int moverReport = presettest::waitForChild (children[1]);
                    oddAnswers += (writerReport != 0 && writerReport != 1) + (moverReport != 0 && moverReport != 1);

                    const bool writerDone = writerReport == 0, moverDone = moverReport == 0;
                    const auto found = copies();
                    bothDone += writerDone && moverDone ? 1 : 0;
                    neitherDone += ! writerDone && ! moverDone ? 1 : 0;
                    twoCopies += found.size() > 1 ? 1 : 0;
                    noCopy += found.isEmpty() ? 1 : 0;

                    // Moved or deleted: nothing of it is left where it was.
                    leftInItsFolder += moverDone && ! presetsBelow (a).isEmpty() ? 1 : 0;

                    // Every copy holds the write exactly when the write was told done.
                    for (const auto& copy : found)
                        lost += writer.did (copy) != writerDone ? 1 : 0;
                }

                std::printf ("%-16s against %-13s: %d rounds, both done %d, two copies %d, no copy %d, moved or "
                             "deleted but still in its folder %d, write lost or wrongly kept %d, neither done %d, "
                             "other answers %d\n",
                             writer.what, mover.what, rounds, bothDone, twoCopies, noCopy, leftInItsFolder, lost,
                             neitherDone, oddAnswers);
                EXPECT_EQ (twoCopies, 0);
                EXPECT_EQ (noCopy, 0);
                EXPECT_EQ (leftInItsFolder, 0);
                EXPECT_EQ (lost, 0);
                EXPECT_EQ (neitherDone, 0);
                EXPECT_EQ (oddAnswers, 0) << "answers that are neither done nor a lost race (printed above)";
            }
        }
    }

    juce::File a, b, dest, shared;
    FileVersion opened;
    BankSaveOps::RenameTicket ticket;
};

TEST_F (RacesTest, AWriteRacingAMoveOrDeleteOfThePresetEndsAsOneAfterTheOther)
{
    raceEveryWriterAgainst (presetMovers);
}

TEST_F (RacesTest, AWriteRacingAMoveOrDeleteOfItsFolderEndsAsOneAfterTheOther)
{
    raceEveryWriterAgainst (folderMovers);
}

// Another window stopped in the middle of its SAVE (a host suspended with Ctrl-Z, a debugger),
// just before its new file replaces the preset: moving or deleting the preset or its folder here
// answers at once that another window is busy, and changes nothing. Once the other one goes on,
// its SAVE lands where the preset still is, and only then does the move go through.
TEST_F (RacesTest, AMoveNeverLetsAStoppedSaveWriteThePresetBackAtItsOldPath)
{
    ASSERT_NO_FATAL_FAILURE (startRound());
    const auto writer = presettest::startChild (
        [this]
        {
        RenameShim::beforeReplace = [this] (const char*, const char* to)
        {
            if (juce::File (juce::String::fromUTF8 (to)) == shared)
                ::raise (SIGSTOP);
        };
        return reported (save());
    });
    int status = 0;
    ASSERT_EQ (::waitpid (writer, &status, WUNTRACED), writer);
    ASSERT_TRUE (WIFSTOPPED (status));

    struct Case
    {
        const Change& mover;
        juce::String answer;
    };
    const Case cases[] = {
        { presetMovers[0], busy + " Nothing was moved; try again in a moment." },
        { presetMovers[1], busy + " It was NOT deleted; try again in a moment." },
        { folderMovers[0], busy + " Nothing was moved; try again in a moment." },
        { folderMovers[1], busy + " It was NOT deleted; try again in a moment." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mover.what);
        juce::int64 tookMs = 0;
        const auto first = presettest::answerWithQuickestTime (
            [&]
            {
            const auto outcome = run (c.mover);
            return outcome.done ? juce::String ("done: ") + outcome.message : outcome.message;
            },
            presettest::answerAtOnceMs, tookMs);
        EXPECT_LT (tookMs, presettest::answerAtOnceMs);
        RecordProperty ((juce::String (c.mover.what) + " ms").toStdString(), (int) tookMs);
        EXPECT_EQ (first, c.answer);
        EXPECT_EQ (copies(), juce::Array<juce::File> { shared });
        EXPECT_EQ (storedBits (shared), 5.0f);
    }

    ::kill (writer, SIGCONT);
    EXPECT_EQ (presettest::waitForChild (writer), 0);
    EXPECT_EQ (copies(), juce::Array<juce::File> { shared });
    EXPECT_EQ (storedBits (shared), 9.0f);

    EXPECT_TRUE (movePreset().done);
    const auto moved = b.getChildFile (shared.getFileName());
    EXPECT_EQ (copies(), juce::Array<juce::File> { moved });
    EXPECT_EQ (storedBits (moved), 9.0f);
}
} // namespace
