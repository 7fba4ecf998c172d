/*
 * Tests the bank's save, move, rename and trash operations against FakePresetHost, in a fixture
 * folder of the real bank. Each test checks both the files on disk and what the operations record
 * on the host as its loaded preset: its file, name and version. The fixture seeds the host's
 * captured parameters, and saves are expected to write them unchanged.
 */
#include "bank/BankFolderTestSupport.h"
#include "bank/BankMoves.h"
#include "bank/BankSaveOps.h"
#include "bank/BankTrash.h"
#include "bank/FakePresetHost.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

// The bank operations against a fake plug-in: what they write comes from the host they are given,
// and the loaded preset they record is the host's own.
namespace
{
using namespace bankops;

class BankHostTest : public BankFolderFixture
{
protected:
    void SetUp() override
    {
        BankFolderFixture::SetUp();
        // The two values differ from each other, so the stored map can only equal this one if the
        // host's own state was written.
        host.captured.params = { { "vt_zeft_bits_s", 7.5f }, { "vt_zeft_mix", 0.25f } };
    }

    FakePresetHost host;
};

TEST_F (BankHostTest, SaveAsWritesTheHostsStateAndRecordsItAsLoaded)
{
    const auto result = BankSaveOps::savePreset (host, "Lead", "Bright", "warm", true, area);
    const auto file = area.getChildFile ("Lead.ZEFTPreset");

    EXPECT_EQ (result.message, "Saved Lead");
    PresetState stored;
    ASSERT_TRUE (readPresetFile (file, stored));
    // Params, note and tags are each read back from the file, not taken from the host.
    EXPECT_EQ (stored.params, host.captured.params);
    EXPECT_EQ (stored.note, "Bright");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "warm" }));

    EXPECT_EQ (host.loaded.file, file);
    EXPECT_EQ (host.loaded.name, "Lead");
    // The recorded version must be the version of the file just written.
    EXPECT_TRUE (host.loaded.version == FileVersion::of (file));
}

TEST_F (BankHostTest, StartupDefaultWritesTheHostsValueTextsAndRefreshesTheLoadedDefault)
{
    const auto defaultFile = getDefaultPresetFile();
    juce::MemoryBlock kept;
    // The default preset file lies outside the test's own folder, so its bytes are kept here and
    // put back before the checks run.
    const bool existed = defaultFile.loadFileAsData (kept);

    ASSERT_TRUE (writePresetFile (defaultFile, PresetState(), nullptr));
    // An old fixed time makes the version seen before the save differ from the version after it,
    // even when both writes fall in the same second.
    ASSERT_TRUE (defaultFile.setLastModificationTime (juce::Time (2021, 2, 3, 4, 5, 6)));
    host.setLoadedPreset (defaultFile, "Default");
    const auto seen = host.loaded.version;
    // Only bits has a text of its own, so it must be written as "7.50", while mix is expected as
    // "0.25".
    host.texts["vt_zeft_bits_s"] = "7.50";

    BankSaveOps::saveStartupDefault (host);
    juce::MemoryBlock written;
    defaultFile.loadFileAsData (written);
    // Preset files wrap their XML, so the bytes are unwrapped with getXmlFromBinary before the
    // text is searched.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (written.getData(), (int) written.getSize());
    const auto text = xml != nullptr ? xml->toString() : juce::String();
    const auto now = FileVersion::of (defaultFile);

    if (existed)
        defaultFile.replaceWithData (kept.getData(), kept.getSize());
    else
        defaultFile.deleteFile();

    EXPECT_TRUE (text.contains ("id=\"vt_zeft_bits_s\" value=\"7.50\"")) << text;
    EXPECT_TRUE (text.contains ("id=\"vt_zeft_mix\" value=\"0.25\"")) << text;
    EXPECT_EQ (host.loaded.file, defaultFile);
    EXPECT_EQ (host.loaded.name, "Default");
    EXPECT_FALSE (host.loaded.version == seen);
    EXPECT_TRUE (host.loaded.version == now);
}

TEST_F (BankHostTest, MovesAndRenamesTakeTheLoadedRecordAlongAndLeaveOthersAlone)
{
    const auto drums = folder ("Drums");
    const juce::Array<juce::File> folders { root, area, drums };
    const auto lead = preset ("Lead.ZEFTPreset");
    const auto other = preset ("Other.ZEFTPreset");
    host.setLoadedPreset (lead, "Lead");

    // Index 2 picks Drums from the folder list. Moving a preset that is not loaded must leave the
    // loaded record as it was.
    ASSERT_EQ (movePresetToFolder (host, other, folders, 2).outcome, MoveResult::Outcome::moved);
    EXPECT_EQ (host.loaded.file, lead);

    ASSERT_EQ (movePresetToFolder (host, lead, folders, 2).outcome, MoveResult::Outcome::moved);
    const auto moved = drums.getChildFile ("Lead.ZEFTPreset");
    EXPECT_EQ (host.loaded.file, moved);
    EXPECT_EQ (host.loaded.name, "Lead");

    // An empty refusal means the rename may go ahead. The ticket carries the file's own
    // description and tags, which are passed back unchanged.
    const auto ticket = BankSaveOps::openRename (moved);
    ASSERT_TRUE (ticket.refusal.isEmpty());
    BankSaveOps::renamePreset (host, ticket, "Bass", ticket.description, ticket.tags, "Lead");
    EXPECT_EQ (host.loaded.file, drums.getChildFile ("Bass.ZEFTPreset"));
    EXPECT_EQ (host.loaded.name, "Bass");
}

TEST_F (BankHostTest, TrashingTheLoadedPresetForgetsItsFileButKeepsItsName)
{
    const auto lead = preset ("Lead.ZEFTPreset");
    const auto other = preset ("Other.ZEFTPreset");
    host.setLoadedPreset (lead, "Lead");

    // Trashing another preset must leave the loaded file alone.
    ASSERT_EQ (trashPreset (host, other).outcome, TrashActionResult::Outcome::trashed);
    EXPECT_EQ (host.loaded.file, lead);

    ASSERT_EQ (trashPreset (host, lead).outcome, TrashActionResult::Outcome::trashed);
    EXPECT_EQ (host.loaded.file, juce::File());
    EXPECT_EQ (host.loaded.name, "Lead");
    // The name stays but the version becomes unknown.
    EXPECT_FALSE (host.loaded.version.isKnown());
}

TEST_F (BankHostTest, RenamingTheShownPresetWhileNoFileIsLoadedRenamesTheShownName)
{
    const auto lead = preset ("Lead.ZEFTPreset");
    // Only the shown name is set, with no file, so the rename has to go through the no-file path.
    host.loaded.name = "Lead";

    const auto ticket = BankSaveOps::openRename (lead);
    ASSERT_TRUE (ticket.refusal.isEmpty());
    BankSaveOps::renamePreset (host, ticket, "Bass", ticket.description, ticket.tags, "Lead");
    EXPECT_EQ (host.loaded.file, juce::File());
    EXPECT_EQ (host.loaded.name, "Bass");
}
} // namespace
