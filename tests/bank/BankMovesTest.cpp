/*
 * Tests moving presets and folders within the bank and starring presets. MovesTest builds a fixed
 * tree, and every move names its destination by an index into the folders array. planDrop maps a
 * drag payload and a row to a star, a refusal or a move of a preset or a folder. Each refusal case
 * checks its outcome and exact message, and then checks that the files on disk are unchanged.
 * Successful moves must carry favourite stars and the processor's loaded-preset record to the new
 * path. The cases also cover a move across file systems and starring by drop or click.
 */
#include "bank/BankMoves.h"
#include "bank/BankOpsTestSupport.h"
#include "presets/favourites/Favourites.h"

#include <gtest/gtest.h>

namespace
{
using namespace bankops;
using Outcome = MoveResult::Outcome;

// The separator of folder display names.
const juce::String dot { juce::CharPointer_UTF8 (" \xc2\xb7 ") };

// folders is indexed as 0 root, 1 area, 2 Drums, 3 Drums/Perc and 4 Keys, and tests append further
// entries. An entry outside the array means the folder is no longer in the bank.
class MovesTest : public BankFixture
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first, before this fixture creates its folders and reads root and
        // area.
        BankFixture::SetUp();
        drums = folder ("Drums");
        perc = folder ("Drums/Perc");
        keys = folder ("Keys");
        folders = { root, area, drums, perc, keys };
    }

    juce::String key (const juce::File& file) const { return bankKeyFor (file); }

    juce::File drums, perc, keys;
    juce::Array<juce::File> folders;
};

TEST_F (MovesTest, DropsAreRoutedByRowAndPayload)
{
    const auto path = area.getFullPathName() + "/x.ZEFTPreset";
    using Kind = DropPlan::Kind;

    struct Case
    {
        juce::String payload;
        int row;
        Kind kind;
        juce::String text;
        juce::File item;
        int entry;
    };

    // Row 0 stars a preset and refuses a folder, and row 1 refuses everything. From row 2 on, a
    // row maps to entry row minus 2: row 2 gives entry 0, row 3 gives 1 and row 6 gives 4. A
    // folder payload carries the "ZEFTFOLDER:" prefix. A relative path still plans a move, but
    // with an empty item, and entry is -1 whenever nothing moves.
    const Case cases[] = {
        { path, 0, Kind::star, {}, juce::File (path), -1 },
        { "ZEFTFOLDER:" + drums.getFullPathName(),
          0,
          Kind::refuse,
          "Folders cannot be favorites. Star the presets inside it instead.",
          {},
          -1 },
        { path,
          1,
          Kind::refuse,
          "Search is a view, not a place. Drop it on a folder, or on Favorites to star it.",
          {},
          -1 },
        { "ZEFTFOLDER:" + drums.getFullPathName(),
          1,
          Kind::refuse,
          "Search is a view, not a place. Drop it on a folder, or on Favorites to star it.",
          {},
          -1 },
        { path, 2, Kind::movePreset, {}, juce::File (path), 0 },
        { "ZEFTFOLDER:" + drums.getFullPathName(), 6, Kind::moveFolder, {}, drums, 4 },
        { "relative/x.ZEFTPreset", 3, Kind::movePreset, {}, juce::File(), 1 },
    };

    for (const auto& c : cases)
    {
        const auto plan = planDrop (c.payload, c.row);
        EXPECT_EQ (plan.kind, c.kind) << c.payload << " row " << c.row;
        EXPECT_EQ (plan.text, c.text);
        EXPECT_EQ (plan.item, c.item);
        EXPECT_EQ (plan.entry, c.entry);
    }
}

TEST_F (MovesTest, PresetMoveRefusalsChangeNothing)
{
    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    // A second Kick in Keys makes the move of Drums/Kick to entry 4 a taken name.
    preset ("Keys/Kick.ZEFTPreset");
    const auto before = presettest::readBytes (kick);
    // The same name with its accent encoded as a mark of its own.
    const auto cafe = preset (juce::String::fromUTF8 ("Drums/Caf\xC3\xA9.ZEFTPreset"));
    // Keys holds the same name in the other encoding, so that move must be refused as taken even
    // though the two names' bytes differ.
    preset (juce::String::fromUTF8 ("Keys/Cafe\xCC\x81.ZEFTPreset"));

    struct Case
    {
        juce::File file;
        int entry;
        Outcome outcome;
        juce::String message;
    };

    // Entries 9 and -1 lie outside the five folders, entry 2 is the preset's own folder, and entry
    // 4 is Keys.
    const Case cases[] = {
        { drums.getChildFile ("Gone.ZEFTPreset"), 1, Outcome::itemGone,
          "\"Gone\" is gone (deleted or moved outside ZEFT). Nothing was moved." },
        { getDefaultPresetFile(), 2, Outcome::refused,
          "\"Default\" is the startup preset and stays in the bank root. Nothing was moved." },
        { kick, 9, Outcome::entryGone, "That folder is no longer in the bank. Nothing was moved." },
        { kick, -1, Outcome::entryGone, "That folder is no longer in the bank. Nothing was moved." },
        { kick, 2, Outcome::refused, "\"Kick\" is already in \"Drums\"." },
        { kick, 4, Outcome::refused, "\"Keys\" already has a \"Kick\". Rename one of them first; nothing was moved." },
        { cafe, 4, Outcome::refused,
          juce::String::fromUTF8 (
              "\"Keys\" already has a \"Caf\xC3\xA9\". Rename one of them first; nothing was moved.") },
    };

    // With Default loaded and present, the test checks that refusing to move it leaves it in
    // place.
    processor().setLoadedPreset (getDefaultPresetFile(), "Default");
    ASSERT_TRUE (getDefaultPresetFile().existsAsFile());

    for (const auto& c : cases)
    {
        const auto result = movePresetToFolder (processor(), c.file, folders, c.entry);
        EXPECT_EQ (result.outcome, c.outcome) << c.message;
        EXPECT_EQ (result.message, c.message);
    }

    // Comparing Kick's bytes shows that none of the refusals touched it.
    EXPECT_EQ (presettest::readBytes (kick), before);
    EXPECT_TRUE (cafe.existsAsFile());
    EXPECT_TRUE (getDefaultPresetFile().existsAsFile());
}

TEST_F (MovesTest, APresetMovesWithItsStarAndTheLoadedRecord)
{
    // Kick is both starred and loaded, so both the star and the loaded record have to follow the
    // move.
    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error));
    processor().setLoadedPreset (kick, "Kick");

    auto result = movePresetToFolder (processor(), kick, folders, 0);
    const auto atTop = root.getChildFile ("Kick.ZEFTPreset");
    EXPECT_EQ (result.outcome, Outcome::moved);
    EXPECT_EQ (result.message, "Moved \"Kick\" to the top of the bank.");
    EXPECT_EQ (result.target, atTop);
    EXPECT_FALSE (kick.exists());
    EXPECT_TRUE (atTop.existsAsFile());
    EXPECT_EQ (loadedFile(), atTop);
    // The remembered time is refreshed for the new place, so the moved file does not count as
    // changed on disk.
    EXPECT_FALSE (isChangedOnDisk (atTop, loadedTime()));
    EXPECT_TRUE (isFavourite (atTop));
    // The old key is removed, so the star exists only once, at the new path.
    EXPECT_FALSE (getFavourites().contains (key (kick), true));

    // A folder name the favourites list cannot store: the move stands, the star is reported lost.
    const auto odd = folder ("Odd\\Name");
    folders.add (odd);
    // The last entry is the folder just added with a backslash in its name.
    result = movePresetToFolder (processor(), atTop, folders, folders.size() - 1);
    EXPECT_EQ (result.outcome, Outcome::moved);
    EXPECT_EQ (result.message,
               "Moved \"Kick\" to \"Odd\\Name\". ITS STAR DID NOT FOLLOW: that folder's name holds a character the "
               "favorites list cannot store. Rename the folder and star it again.");
    EXPECT_TRUE (odd.getChildFile ("Kick.ZEFTPreset").existsAsFile());
}

TEST_F (MovesTest, FolderMovesRefuseLoopsAndTakenNames)
{
    // Keys already has a Perc, so moving Drums/Perc into Keys is a taken name.
    preset ("Keys/Perc/x.ZEFTPreset");
    // The same name with its accents encoded as marks of their own.
    const auto ete = folder (juce::String::fromUTF8 ("Drums/\xC3\x89t\xC3\xA9"));
    folder (juce::String::fromUTF8 ("Keys/E\xCC\x81te\xCC\x81"));
    const auto link = keys.getChildFile ("IntoDrums");
    // The link sits inside Keys and points at Drums/Perc, and becomes entry 5.
    ASSERT_TRUE (perc.createSymbolicLink (link, true));
    folders.add (link);

    struct Case
    {
        juce::File folder;
        int entry;
        Outcome outcome;
        juce::String message;
    };

    // Entries 2, 3 and 5 are Drums itself, its child Perc, and the link that leads into Perc, so
    // all three count as moving Drums inside itself. Display names join the area's name and the
    // folder with the dot separator.
    const Case cases[] = {
        { area.getChildFile ("Gone"), 1, Outcome::itemGone,
          "The folder \"Gone\" is gone (renamed, moved or deleted outside ZEFT). Nothing was moved." },
        { drums, 7, Outcome::entryGone, "That folder is no longer in the bank. Nothing was moved." },
        { drums, 2, Outcome::refused, "Cannot move \"Drums\" inside itself." },
        { drums, 3, Outcome::refused, "Cannot move \"Drums\" inside itself." },
        { drums, 5, Outcome::refused, "Cannot move \"Drums\" inside itself." }, // through a link
        { perc, 2, Outcome::refused, "\"Perc\" is already in \"" + area.getFileName() + dot + "Drums\"." },
        { perc, 4, Outcome::refused,
          "\"" + area.getFileName() + dot
              + "Keys\" already has a folder called \"Perc\". Rename one of them first; nothing was moved." },
        { ete, 4, Outcome::refused,
          "\"" + area.getFileName() + dot + "Keys\" already has a folder called \"" + ete.getFileName()
              + "\". Rename one of them first; nothing was moved." },
    };

    for (const auto& c : cases)
    {
        const auto result = moveFolderToFolder (processor(), c.folder, folders, c.entry);
        EXPECT_EQ (result.outcome, c.outcome) << c.message;
        EXPECT_EQ (result.message, c.message);
    }

    // After all the refusals, both folders and the preset under Keys/Perc are still where they
    // were.
    EXPECT_TRUE (perc.isDirectory());
    EXPECT_TRUE (ete.isDirectory());
    EXPECT_TRUE (keys.getChildFile ("Perc/x.ZEFTPreset").existsAsFile());
}

TEST_F (MovesTest, AFolderMovesWithTheStarsBelowItAndTheLoadedRecord)
{
    const auto snare = preset ("Drums/Perc/Snare.ZEFTPreset");
    // On a case-sensitive file system "drums" is a folder apart from Drums, and "Drumsets" shares
    // Drums' first letters. Neither may be carried along by the move.
    const auto sibling = preset ("drums/Hat.ZEFTPreset");
    const auto kept = preset ("Drumsets/Tom.ZEFTPreset");
    juce::String error;

    for (const auto& f : { snare, sibling, kept })
        ASSERT_TRUE (toggleFavourite (f, error));

    processor().setLoadedPreset (snare, "My snare");

    // Entry 4 is Keys, so Drums becomes Keys/Drums.
    const auto result = moveFolderToFolder (processor(), drums, folders, 4);
    const auto moved = keys.getChildFile ("Drums");
    EXPECT_EQ (result.outcome, Outcome::moved);
    EXPECT_EQ (result.message,
               "Moved folder \"Drums\" to \"" + area.getFileName() + dot + "Keys\", with everything in it.");
    EXPECT_EQ (result.target, moved);
    EXPECT_FALSE (drums.exists());

    const auto movedSnare = moved.getChildFile ("Perc/Snare.ZEFTPreset");
    EXPECT_TRUE (movedSnare.existsAsFile());
    EXPECT_EQ (loadedFile(), movedSnare);
    EXPECT_EQ (loadedName(), "My snare");
    EXPECT_TRUE (isFavourite (movedSnare));
    EXPECT_TRUE (isFavourite (kept));

    // A star belongs to one file: the sibling folder "drums", whose name differs only in case, did
    // not move, and neither did its preset's star.
    EXPECT_TRUE (isFavourite (sibling));
    EXPECT_TRUE (sibling.existsAsFile());
    // No star was invented for Hat under the moved path.
    EXPECT_FALSE (getFavourites().contains (key (keys) + "/Drums/Hat.ZEFTPreset"));
}

// A bank folder that lives on another file system (a link to tmpfs): no rename can cross.
TEST_F (MovesTest, AMoveAcrossDisksSaysSoAndChangesNothing)
{
    // mkdtemp replaces the XXXXXX with a unique name and creates the folder, and /dev/shm is
    // normally tmpfs on Linux.
    char pattern[] = "/dev/shm/zeft-move-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const juce::File shm (pattern);
    const auto far = area.getChildFile ("Far");
    ASSERT_TRUE (shm.createSymbolicLink (far, true));
    folders.add (far);

    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    // The last entry is Far, the link that leads onto the other file system.
    const auto result = movePresetToFolder (processor(), kick, folders, folders.size() - 1);
    const auto folderResult = moveFolderToFolder (processor(), perc, folders, folders.size() - 1);

    for (const auto& r : { result, folderResult })
    {
        EXPECT_EQ (r.outcome, Outcome::refused);
        EXPECT_TRUE (r.message.contains ("different disks")) << r.message;
        EXPECT_TRUE (r.message.endsWith ("Nothing was moved or deleted.")) << r.message;
    }

    EXPECT_EQ (result.message,
               "Could not move \"Kick\" to \"Far\": they are on different disks, and a move between disks is not "
               "done here. Nothing was moved or deleted.");
    EXPECT_TRUE (kick.existsAsFile());
    EXPECT_TRUE (perc.isDirectory());
    // Nothing was left on the other file system, and the temporary folder is removed afterwards.
    EXPECT_TRUE (presettest::filesIn (shm).isEmpty());
    shm.deleteRecursively();
}

TEST_F (MovesTest, StarsByDropAndByClick)
{
    const auto kick = preset ("Drums/Kick.ZEFTPreset");
    using StarOutcome = StarResult::Outcome;

    // A drop stars Kick without moving it, and a second drop is refused rather than toggled.
    auto result = starByDrop (kick);
    EXPECT_EQ (result.outcome, StarOutcome::changed);
    EXPECT_EQ (result.message, "\"Kick\" is now a favorite; the file did not move.");
    EXPECT_TRUE (isFavourite (kick));

    result = starByDrop (kick);
    EXPECT_EQ (result.outcome, StarOutcome::refused);
    EXPECT_EQ (result.message, "\"Kick\" is already a favorite. Click its star to remove it.");
    EXPECT_TRUE (isFavourite (kick));

    // A click toggles the star both ways, and starred reports the new state.
    result = toggleStarOf (kick);
    EXPECT_EQ (result.message, "\"Kick\" un-starred.");
    EXPECT_FALSE (result.starred);
    result = toggleStarOf (kick);
    EXPECT_EQ (result.message, "\"Kick\" starred.");
    EXPECT_TRUE (result.starred);

    result = starByDrop (drums.getChildFile ("Gone.ZEFTPreset"));
    EXPECT_EQ (result.outcome, StarOutcome::itemGone);
    EXPECT_EQ (result.message, "\"Gone\" is gone (deleted or moved outside ZEFT). It was not starred.");

    // A preset under a folder with a backslash in its name cannot be starred, the same limit that
    // made the star fail to follow in the move test.
    const auto odd = preset ("Odd\\Name/x.ZEFTPreset");
    result = toggleStarOf (odd);
    EXPECT_EQ (result.outcome, StarOutcome::refused);
    EXPECT_TRUE (result.message.startsWith ("That preset cannot be starred")) << result.message;
}
} // namespace
