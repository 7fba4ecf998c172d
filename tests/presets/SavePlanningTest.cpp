/*
 * Tests planPresetSave, which takes the loaded preset file, the FileVersion remembered when it was
 * loaded, the folder shown, a SAVE AS flag and the typed name, and returns a SavePlan holding an
 * error sentence, a target file and a file to rename from. The fixture builds a "Leads" and a
 * "Pads" folder under the bank root, writes a loaded preset with a fixed modification time and
 * records its version. Name rules are checked before anything about the loaded file or the folder.
 * A refusal leaves both target and renameFrom empty, and the tests check this each time.
 */
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct SavePlanning : ::testing::Test
{
    void SetUp() override
    {
        root = getPresetBankRoot();
        folder = root.getChildFile ("Leads");
        other = root.getChildFile ("Pads");
        folder.createDirectory();
        other.createDirectory();
        loaded = folder.getChildFile ("Lead.ZEFTPreset");
        loaded.replaceWithText ("lead");
        // A fixed time lets the Save test move the file one second later and see the version
        // change.
        ASSERT_TRUE (loaded.setLastModificationTime (when));
        // Recorded from the file as it stands now; later plans compare the file on disk against
        // this value.
        loadedTime = FileVersion::of (loaded);
    }

    juce::Time when { 2024, 5, 6, 7, 8, 9 };
    juce::File root, folder, other, loaded;
    FileVersion loadedTime;
};

// Checks the sentence word for word, and that a refused plan names no file to write or rename.
void expectRefused (const SavePlan& plan, const juce::String& sentence)
{
    EXPECT_EQ (plan.error, sentence);
    EXPECT_EQ (plan.target, juce::File());
    EXPECT_EQ (plan.renameFrom, juce::File());
}

TEST_F (SavePlanning, SaveAs)
{
    // SAVE AS with the loaded preset's own name in its own folder would write over the preset
    // itself.
    auto plan = planPresetSave (loaded, loadedTime, folder, true, "Lead");
    expectRefused (plan, "That IS the loaded preset. Use SAVE.");

    // The same name in another folder is a new file, so nothing is renamed.
    plan = planPresetSave (loaded, loadedTime, other, true, "Lead");
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.target, other.getChildFile ("Lead.ZEFTPreset"));
    EXPECT_EQ (plan.renameFrom, juce::File());

    other.getChildFile ("Taken.ZEFTPreset").replaceWithText ("x");
    // An empty File and an empty FileVersion mean nothing is loaded.
    expectRefused (planPresetSave ({}, {}, other, true, "Taken"),
                   "\"Taken\" is taken here. Pick another name, or rename the other one first.");

    // A folder carrying the file name passes planning; the write is refused later.
    other.getChildFile ("Dir.ZEFTPreset").createDirectory();
    plan = planPresetSave ({}, {}, other, true, "Dir");
    EXPECT_EQ (plan.error, "");
    // validateSaveTarget returns a non-empty sentence when the target is a directory.
    EXPECT_NE (validateSaveTarget (plan.target), "");

    // A name that only looks like a path stays in the folder shown.
    plan = planPresetSave ({}, {}, other, true, "~x");
    EXPECT_EQ (plan.target.getParentDirectory(), other);
    EXPECT_EQ (plan.target.getFileName(), "~x.ZEFTPreset");
}

TEST_F (SavePlanning, NameRulesComeFirstWithACapital)
{
    // Nothing is loaded and the folder does not exist: the name is refused before any of that matters.
    const std::pair<const char*, const char*> cases[] = {
        { "", "The name is empty." },
        { "name.", "Names cannot end with a dot." },
        { "a/b", "Names cannot contain  / \\ : * ? \" < > |" },
        { "..", "A leading dot makes a hidden file the browser cannot show." },
    };

    // SAVE and SAVE AS refuse each bad name with the same sentence.
    for (const auto& [name, sentence] : cases)
        for (bool saveAs : { true, false })
            expectRefused (planPresetSave ({}, {}, root.getChildFile ("Nowhere"), saveAs, name), sentence);
}

TEST_F (SavePlanning, Save)
{
    expectRefused (planPresetSave ({}, {}, folder, false, "Lead"),
                   "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");

    // When the name is unchanged, SAVE targets the loaded file and ignores the folder shown
    // ("Pads").
    auto plan = planPresetSave (loaded, loadedTime, other, false, "Lead");
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.target, loaded);
    EXPECT_EQ (plan.renameFrom, juce::File());

    // A new name under SAVE renames the file inside the loaded preset's own folder, not inside the
    // folder shown.
    plan = planPresetSave (loaded, loadedTime, other, false, "Lead 2");
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.target, folder.getChildFile ("Lead 2.ZEFTPreset"));
    EXPECT_EQ (plan.renameFrom, loaded);

    folder.getChildFile ("Taken.ZEFTPreset").replaceWithText ("x");
    expectRefused (planPresetSave (loaded, loadedTime, folder, false, "Taken"),
                   "Renaming to \"Taken\" would overwrite an existing preset. Rename or delete it first.");

    // Nothing remembered never reports a change; a rewrite after the load does.
    ASSERT_TRUE (loaded.setLastModificationTime (when + juce::RelativeTime::seconds (1)));
    // With an empty FileVersion, the changed-on-disk check is skipped even though the time moved
    // by one second.
    EXPECT_EQ (planPresetSave (loaded, {}, folder, false, "Lead").error, "");
    expectRefused (
        planPresetSave (loaded, loadedTime, folder, false, "Lead"),
        "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.");

    // The Default keeps its name: a new preset goes beside it.
    const auto defaultFile = getDefaultPresetFile();
    defaultFile.replaceWithText ("default");
    // A SAVE from the Default plans a new file in the bank root and no rename.
    plan = planPresetSave (defaultFile, {}, folder, false, "Fresh");
    EXPECT_EQ (plan.error, "");
    EXPECT_EQ (plan.target, root.getChildFile ("Fresh.ZEFTPreset"));
    EXPECT_EQ (plan.renameFrom, juce::File());
}

// A name that differs from a preset's beside it only in how its accents are encoded is that name:
// taken, or the loaded preset itself, whichever form was typed and whichever is on disk.
TEST_F (SavePlanning, ANameWithItsAccentsEncodedAnotherWayIsTheSameName)
{
    const auto composed = juce::String::fromUTF8 ("Caf\xC3\xA9"), decomposed = juce::String::fromUTF8 ("Cafe\xCC\x81");

    // Runs both ways: decomposed on disk with composed typed, and the reverse.
    for (const auto& [onDisk, typed] : { std::pair (decomposed, composed), std::pair (composed, decomposed) })
    {
        const auto existing = other.getChildFile (onDisk + ".ZEFTPreset");
        ASSERT_TRUE (existing.replaceWithText ("x"));
        ASSERT_TRUE (existing.setLastModificationTime (when));

        expectRefused (planPresetSave ({}, {}, other, true, typed),
                       "\"" + typed + "\" is taken here. Pick another name, or rename the other one first.");
        expectRefused (planPresetSave (existing, FileVersion::of (existing), other, true, typed),
                       "That IS the loaded preset. Use SAVE.");

        // SAVE under a new name (the loaded one carries a channel mark) onto it.
        const auto marked = other.getChildFile (typed + juce::String::fromUTF8 (" \xE2\x80\x94 L.ZEFTPreset"));
        ASSERT_TRUE (marked.replaceWithText ("x"));
        // The loaded file's name differs from the typed one, so SAVE plans a rename, and that
        // rename would land on the existing file.
        expectRefused (planPresetSave (marked, {}, other, false, typed),
                       "Renaming to \"" + typed + "\" would overwrite an existing preset. Rename or delete it first.");

        // Deleted so that the next pass starts with neither spelling on disk.
        ASSERT_TRUE (existing.deleteFile() && marked.deleteFile());
    }
}

TEST_F (SavePlanning, MissingLoadedPreset)
{
    const auto gone = folder.getChildFile ("Gone.ZEFTPreset");
    // The path no longer exists, so the plan is refused with the gone-file sentence.
    expectRefused (
        planPresetSave (gone, loadedTime, folder, false, "Gone"),
        "The loaded preset's file is gone (moved, renamed or deleted, in another ZEFT window or outside ZEFT). "
        "Use SAVE AS.");

    // A directory now sits at the loaded path, which gets its own message.
    gone.createDirectory();
    EXPECT_EQ (missingLoadedPresetMessage (gone),
               "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.");

    // The parent folder is missing, which gets the renamed-folder message instead of the file one.
    EXPECT_EQ (
        missingLoadedPresetMessage (root.getChildFile ("Renamed/Lead.ZEFTPreset")),
        "The folder that held the loaded preset was renamed, moved or deleted, in another ZEFT window or outside "
        "ZEFT. ZEFT does not guess which folder it became. Open the preset again, or use SAVE AS.");
}
} // namespace
