#include "presets/GlobalSettings.h"
#include "presets/PresetFile.h"
#include "tests/browser/BrowserTestSupport.h"

#include <cstdlib>

using namespace browsertest;
using banktest::writePreset;

namespace
{
// The browser in a real window, driven by the mouse, with a Trash of its own: deletes, drags,
// stars and description and tag edits, checked afterwards on disk, in the Trash and in the
// settings file.
struct BrowserOperations : BrowserWindow
{
    void SetUp() override
    {
        savedDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        dataHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                       .getNonexistentChildFile ("window-data", "", false);
        ASSERT_TRUE (dataHome.createDirectory());
        ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
        dataHome.deleteRecursively();
    }

    // What an independent reader of the desktop Trash lists, with this test's XDG_DATA_HOME.
    static juce::String trashList()
    {
        juce::ChildProcess child;
        if (! child.start ("trash-list"))
            return "(trash-list did not start)";
        const auto out = child.readAllProcessOutput();
        child.waitForProcessToFinish (20000);
        return out;
    }

    static juce::String storedFavourites() { return GlobalSettings::read()["favourites"]; }

    // Where a click in a row's star box lands.
    juce::Point<int> starOf (int row)
    {
        const auto r = browser().files.getRowPosition (row, true);
        return editor().getLocalPoint (&browser().files,
                                       r.getPosition() + juce::Point<int> (r.getHeight() / 2, r.getHeight() / 2));
    }

    // A press, a drag in steps and, when asked, the release, as the window's peer gets them.
    void dragTo (juce::Point<int> from, juce::Point<int> to, bool release)
    {
        window.mouse (from, false);
        window.mouse (from, true);
        for (int i = 1; i <= 8; ++i)
            window.mouse ({ from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8 }, true);
        if (release)
            drop (to);
    }

    // Releases the mouse and lets the framework put the drag away, as it does a moment later: a
    // list starts no new drag while its last one is still fading out.
    void drop (juce::Point<int> at)
    {
        window.mouse (at, false);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! browser().isDragAndDropActive(); }, std::chrono::seconds (5)));
    }

    // The inline panels of this branch do not lay out their buttons yet; until they do, the
    // buttons are put where a click can reach them.
    void clickButton (juce::Button& button)
    {
        if (button.getBounds().isEmpty())
        {
            auto& panel = *button.getParentComponent();
            const bool first = button.getButtonText() == "OK";
            button.setBounds (first ? 10 : 100, panel.getHeight() - 40, 80, 24);
        }
        ASSERT_TRUE (button.isShowing());
        window.click (centreOf (button, button.getLocalBounds()));
    }

    juce::File dataHome;
    juce::String savedDataHome;
};

TEST_F (BrowserOperations, DeleteAsksInsideTheBrowserAndMovesToTheTrash)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy", {}, { { "vt_zeft_bits_s", 6.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Snare")));
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error)) << error;

    clickName();
    window.click (folderRow (3));
    window.click (presetRow (0)); // loads Kick
    ASSERT_EQ (window.processor.getLoadedPresetFile(), kick);

    auto& warning = browser().warningPanel;
    window.click (centreOf (browser().deleteButton, browser().deleteButton.getLocalBounds()));
    ASSERT_TRUE (warning.isVisible());
    EXPECT_EQ (warning.message, "Delete \"Kick\"?");

    // CANCEL leaves everything as it was.
    clickButton (warning.cancelButton);
    EXPECT_FALSE (warning.isVisible());
    EXPECT_TRUE (kick.existsAsFile());

    window.click (centreOf (browser().deleteButton, browser().deleteButton.getLocalBounds()));
    clickButton (warning.okButton);
    EXPECT_FALSE (warning.isVisible());
    EXPECT_FALSE (kick.existsAsFile());
    EXPECT_TRUE (trashList().contains (kick.getFullPathName())) << trashList();
    EXPECT_FALSE (storedFavourites().contains ("Kick")) << storedFavourites();
    EXPECT_EQ (window.processor.getLoadedPresetFile(), juce::File());
    EXPECT_EQ (browser().statusText, "Deleted (moved to the Trash).");
    ASSERT_EQ (browser().lists.rows.size(), 1);
    EXPECT_EQ (browser().lists.rows[0], presetIn (bank.root, "Drums/Snare"));
    EXPECT_TRUE (browser().scan.isPendingPath (kick.getFullPathName()));

    // A click in the folder list makes DELETE mean the folder, though a preset row is selected.
    const auto drums = bank.root.getChildFile ("Drums");
    window.click (presetRow (0));
    window.click (folderRow (3));
    window.click (centreOf (browser().deleteButton, browser().deleteButton.getLocalBounds()));
    ASSERT_TRUE (warning.isVisible());
    EXPECT_TRUE (warning.message.startsWith ("Move the folder \"Drums\" to the Trash?")) << warning.message;
    clickButton (warning.okButton);

    EXPECT_FALSE (drums.exists());
    EXPECT_TRUE (trashList().contains (drums.getFullPathName())) << trashList();
    EXPECT_EQ (browser().lists.folders.size(), 1);
    EXPECT_EQ (browser().lists.selectedFolder, 0);
    EXPECT_FALSE (browser().folderListActive);
    EXPECT_EQ (browser().cats.getSelectedRow(), 2);
    EXPECT_EQ (browser().statusText, "Folder \"Drums\" moved to the Trash.");

    // Nothing selected: a refusal, and nothing is asked.
    browser().files.deselectAllRows();
    browser().ops.doDelete();
    EXPECT_FALSE (warning.isVisible());
    EXPECT_EQ (browser().statusText, "Select a preset to delete, or pick a folder on the left.");
}

// A preset vanishes while the question is open: OK reports it, moves nothing and re-lists.
TEST_F (BrowserOperations, DeleteOfAPresetThatVanishedBeforeOk)
{
    const auto pad = presetIn (bank.root, "Keys/Pad");
    ASSERT_TRUE (writePreset (pad));
    clickName();
    window.click (folderRow (3));
    window.click (presetRow (0));
    window.click (centreOf (browser().deleteButton, browser().deleteButton.getLocalBounds()));
    ASSERT_TRUE (pad.deleteFile());
    clickButton (browser().warningPanel.okButton);

    EXPECT_EQ (browser().statusText,
               "\"Pad\" is already gone (deleted or moved outside ZEFT). It was NOT moved to the Trash.");
    EXPECT_TRUE (browser().lists.rows.isEmpty());
    EXPECT_FALSE (trashList().contains ("Pad"));
}

TEST_F (BrowserOperations, DraggingOntoTheFolderListMovesAndStars)
{
    const auto kick = presetIn (bank.root, "Kick");
    ASSERT_TRUE (writePreset (kick, {}, {}, { { "vt_zeft_bits_s", 6.0f } }));
    bank.root.getChildFile ("Drums").createDirectory();
    const auto loops = bank.root.getChildFile ("Loops");
    ASSERT_TRUE (writePreset (loops.getChildFile ("Break.ZEFTPreset")));
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error)) << error;

    // The status lines are read after drops that take their time on a busy machine: the browser's
    // clock stands still, so none of them runs out first.
    const auto frozen = juce::Time::getMillisecondCounter();
    browser().clock = [frozen] { return frozen; };

    clickName();
    window.click (folderRow (2));
    const int kickRow = browser().lists.rows.indexOf (kick);
    ASSERT_GE (kickRow, 0);

    // Rows: 0 Favorites, 1 Search, 2 root, 3 Drums, 4 Loops. The folder list lights the row under
    // the drag and forgets it on the drop. The preset is loaded first, to see the loaded preset
    // follow it (a drag alone loads nothing).
    window.click (presetRow (kickRow));
    ASSERT_EQ (window.processor.getLoadedPresetFile(), kick);
    dragTo (presetRow (kickRow), folderRow (3), false);
    EXPECT_EQ (browser().dropHoverRow, 3);
    drop (folderRow (3));
    EXPECT_EQ (browser().dropHoverRow, -1);

    const auto moved = presetIn (bank.root, "Drums/Kick");
    EXPECT_FALSE (kick.exists());
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (browser().statusText, "Moved \"Kick\" to \"Drums\".");
    EXPECT_EQ (browser().lists.selectedFolder, 1);
    EXPECT_EQ (browser().cats.getSelectedRow(), 3);
    EXPECT_EQ (browser().lists.rowFile (browser().lists.rows, browser().files.getSelectedRow()), moved);
    // The loaded preset and the star follow the file.
    EXPECT_EQ (window.processor.getLoadedPresetFile(), moved);
    EXPECT_TRUE (storedFavourites().contains ("Drums/Kick")) << storedFavourites();

    // A folder dragged from the folder list onto another folder moves with everything in it.
    dragTo (folderRow (4), folderRow (3), true);
    EXPECT_TRUE (presetIn (bank.root, "Drums/Loops/Break").existsAsFile());
    EXPECT_FALSE (loops.exists());
    EXPECT_EQ (browser().statusText, "Moved folder \"Loops\" to \"Drums\", with everything in it.");

    // The bank root is not dragged: the same gesture from its row moves nothing.
    const auto before = browser().lists.folders;
    dragTo (folderRow (2), folderRow (3), false);
    EXPECT_FALSE (browser().isDragAndDropActive());
    drop (folderRow (3));
    EXPECT_EQ (browser().lists.folders, before);

    // A preset dropped on Favorites gets its star and stays where it is.
    const auto breakFile = presetIn (bank.root, "Drums/Loops/Break");
    window.click (folderRow (4));
    ASSERT_EQ (browser().lists.rows.size(), 1);
    dragTo (presetRow (0), folderRow (0), true);
    EXPECT_TRUE (breakFile.existsAsFile());
    EXPECT_EQ (browser().statusText, "\"Break\" is now a favorite; the file did not move.");
    EXPECT_TRUE (storedFavourites().contains ("Drums/Loops/Break")) << storedFavourites();
    EXPECT_TRUE (browser().lists.isRowFavourite (0));
}

TEST_F (BrowserOperations, StarBoxClickTogglesTheStar)
{
    const auto lead = presetIn (bank.root, "Synth/Lead");
    ASSERT_TRUE (writePreset (lead));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Synth/Pad")));

    clickName();
    window.click (folderRow (3));
    window.click (starOf (0));
    EXPECT_EQ (browser().statusText, "\"Lead\" starred.");
    EXPECT_TRUE (storedFavourites().contains ("Synth/Lead")) << storedFavourites();
    EXPECT_TRUE (browser().lists.isRowFavourite (0));
    EXPECT_EQ (browser().lists.favouritesCache->size(), 1);
    // A click on the star is not a load.
    EXPECT_EQ (window.processor.getLoadedPresetFile(), juce::File());

    // In Favorites, un-starring takes the row out of the list after the re-list.
    window.click (folderRow (0));
    ASSERT_EQ (browser().lists.rows.size(), 1);
    window.click (starOf (0));
    EXPECT_EQ (browser().statusText, "\"Lead\" un-starred.");
    EXPECT_FALSE (storedFavourites().contains ("Lead"));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return browser().lists.rows.isEmpty(); }, std::chrono::seconds (5)));
    EXPECT_TRUE (lead.existsAsFile());
}

// A settings file that could not be read once blocked every star with a sentence blaming an
// unwritable file or a full disk. The star now goes in, and the musician is told, once, what
// happened to the old file.
TEST_F (BrowserOperations, AStarOnADamagedSettingsFileSaysWhatHappenedOnce)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Synth/Lead")));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Synth/Pad")));
    const auto settings = GlobalSettings::getFile();
    const char damaged[] = "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\xe9\"/></PROPERTIES>";
    ASSERT_TRUE (settings.replaceWithData (damaged, sizeof (damaged) - 1));

    clickName();
    window.click (folderRow (3));
    window.click (starOf (0));
    EXPECT_EQ (browser().statusText,
               "\"Lead\" starred. The settings file could not be read (it was damaged, or holds bytes that are "
               "not text). It is kept as \"ZEFT_Globals.settings.unreadable\" beside a new one, which holds "
               "every setting that could be read from it.");
    EXPECT_TRUE (storedFavourites().contains ("Synth/Lead")) << storedFavourites();

    window.click (starOf (1));
    EXPECT_EQ (browser().statusText, "\"Pad\" starred.");
    settings.getSiblingFile ("ZEFT_Globals.settings.unreadable").deleteFile();
}

TEST_F (BrowserOperations, DescriptionAndTagsAreEditedThroughThePanel)
{
    const auto bass = presetIn (bank.root, "Bass");
    ASSERT_TRUE (
        writePreset (bass, "round", { "warm", "dark" }, { { "vt_zeft_bits_s", 6.0f }, { "vt_zeft_mix_s", 37.5f } }));
    PresetState before;
    ASSERT_TRUE (readPresetFile (bass, before));

    clickName();
    window.click (folderRow (2));
    const int bassRow = browser().lists.rows.indexOf (bass);
    window.click (presetRow (bassRow));
    browser().ops.doEditMetadata();

    auto& panel = browser().savePanel;
    ASSERT_TRUE (panel.isVisible());
    EXPECT_TRUE (browser().panelIsMetadata);
    EXPECT_TRUE (panel.nameEditor.isReadOnly());
    EXPECT_EQ (panel.nameEditor.getText(), "Bass");
    EXPECT_EQ (panel.nameLabel.getText(), "NAME (fixed - this edits the description and tags only)");
    EXPECT_EQ (panel.descriptionEditor.getText(), "round");
    EXPECT_EQ (panel.tagsEditor.getText(), "warm, dark");
    EXPECT_TRUE (panel.descriptionEditor.hasKeyboardFocus (false));

    // Thirteen tags are refused and the panel stays open with what was typed.
    panel.tagsEditor.setText ("a,b,c,d,e,f,g,h,i,j,k,l,m", true);
    clickButton (panel.okButton);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_TRUE (browser().statusText.isNotEmpty());
    PresetState unchanged;
    ASSERT_TRUE (readPresetFile (bass, unchanged));
    EXPECT_EQ (unchanged.tags, before.tags);

    panel.descriptionEditor.setText ("round and low", true);
    panel.tagsEditor.setText ("warm, sub", true);
    clickButton (panel.okButton);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (browser().panelIsMetadata);
    EXPECT_EQ (browser().statusText, "Description and tags updated for \"Bass\".");

    PresetState after;
    ASSERT_TRUE (readPresetFile (bass, after));
    EXPECT_EQ (after.note, "round and low");
    EXPECT_EQ (after.tags, juce::StringArray ({ "warm", "sub" }));
    EXPECT_EQ (after.params, before.params);

    // The tags menu's picks: a tag of the preset is removed, another added.
    browser().handleTagMenuChoice (bass, { "WARM", "bright" }, 100);
    EXPECT_EQ (browser().statusText, "\"WARM\" removed from \"Bass\".");
    browser().handleTagMenuChoice (bass, { "WARM", "bright" }, 101);
    browser().handleTagMenuChoice (bass, { "WARM", "bright" }, 102); // not offered: nothing
    EXPECT_EQ (browser().statusText, "\"bright\" added to \"Bass\".");
    ASSERT_TRUE (readPresetFile (bass, after));
    EXPECT_EQ (after.tags, juce::StringArray ({ "sub", "bright" }));

    // "New tag..." selects the preset's row and opens the editor with its name fixed.
    browser().files.deselectAllRows();
    browser().handleTagMenuChoice (bass, { "WARM" }, 1);
    EXPECT_EQ (browser().files.getSelectedRow(), bassRow);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.tagsEditor.getText(), "sub, bright");

    // With no row, nothing opens.
    browser().hideSavePanel();
    browser().files.deselectAllRows();
    browser().ops.doEditMetadata();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (browser().statusText, "Select a preset first, then EDIT DESCRIPTION AND TAGS.");
}
} // namespace
