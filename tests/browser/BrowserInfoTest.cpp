#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "tests/browser/BrowserInputTestSupport.h"

using namespace browsertest;
using banktest::writePreset;

namespace
{
const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
const juce::String sep = "  " + dot + "  ";

// Help texts on for one test, then back as they were.
struct HelpSwitch
{
    explicit HelpSwitch (int on)
        : before (helpTooltipsOn.load())
    {
        helpTooltipsOn = on;
    }
    ~HelpSwitch() { helpTooltipsOn = before; }
    int before;
};

struct BrowserInfo : BrowserInputWindow
{
    BrowserInfo()
    {
        browser().mousePosition = [this] { return pointer; };
    }

    // Where the hover help is told the mouse is: the same point a pointer over it would give.
    void point (juce::Component& c, juce::Point<int> p) { pointer = browser().getLocalPoint (&c, p); }
    void pointAtRow (int row) { point (browser().files, browser().files.getRowPosition (row, true).getCentre()); }
    juce::Point<int> pointer { -1, -1 };

    // The info strip as paint places it.
    juce::Rectangle<int> strip()
    {
        auto r = browser().getLocalBounds().reduced (10);
        r.removeFromBottom (30);
        return r.removeFromBottom (38);
    }
    juce::Image stripPicture() { return browser().createComponentSnapshot (strip(), true, 1.0f); }
    void hoverOver (juce::Component& c)
    {
        point (c, c.getLocalBounds().getCentre());
        browser().timerCallback();
    }
};

TEST (BrowserInfoText, PresetDetails)
{
    const struct
    {
        juce::StringArray tags;
        juce::String description, expected;
    } cases[] = {
        { { "bass", "dark" }, {}, sep + "bass, dark  (no description)" },
        { { "bass" }, "deep", sep + "bass" + sep + "deep" },
        { {}, "deep", sep + "deep" },
        { {}, {}, "  (no description)" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VTBankBrowser::presetDetailsText (c.tags, c.description), c.expected);
}

TEST_F (BrowserInfo, SelectedPresetsLine)
{
    const auto folder = bank.root.getChildFile ("Set");
    ASSERT_TRUE (writePreset (presetIn (folder, "A Tagged"), {}, { "bass", "dark" }));
    ASSERT_TRUE (writePreset (presetIn (folder, "B Both"), "deep and slow", { "bass" }));
    ASSERT_TRUE (writePreset (presetIn (folder, "C Described"), "only words"));
    ASSERT_TRUE (writePreset (presetIn (folder, "D Bare")));
    ASSERT_TRUE (presetIn (folder, "E Broken").replaceWithText ("<ZEFT><PARAM"));
    openBrowser();
    window.click (folderRow (3));
    ASSERT_EQ (browser().lists.rows.size(), 5);

    const juce::String expected[] = { "bass, dark" + sep, "bass" + sep + "deep and slow", "only words", "",
                                      "(unreadable preset)" };
    for (int row = 0; row < 5; ++row)
    {
        window.click (presetRow (row));
        EXPECT_EQ (browser().infoText, expected[row]) << row;
    }

    // Keys update it too, and so does coming back to the list from the folders.
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_EQ (browser().infoText, "");
    browser().files.deselectAllRows();
    browser().focusPresetList (true);
    EXPECT_EQ (browser().infoText, expected[0]);
}

// A click reads the file once for its line and its load; a later click on the same preset, after
// another program rewrote it within the same second, reads it again, and line and load agree.
TEST_F (BrowserInfo, EachClickReadsThePresetAsItIsThen)
{
    const auto glass = presetIn (bank.root, "Pads/Glass");
    ASSERT_TRUE (writePreset (glass, "before", { "old" }, { { "vt_zeft_mix_s", 11.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Grain"), "other", {}, { { "vt_zeft_mix_s", 22.0f } }));
    openBrowser();
    window.click (folderRow (3));
    ASSERT_EQ (browser().lists.rows.size(), 2);

    window.click (presetRow (0));
    EXPECT_EQ (browser().infoText, "old" + sep + "before");
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 11.0f);
    window.click (presetRow (1));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 22.0f);

    // Same length and the same whole-second time: only a fresh read tells the new content.
    const auto time = glass.getLastModificationTime();
    ASSERT_TRUE (writePreset (glass, "after!", { "new" }, { { "vt_zeft_mix_s", 33.0f } }));
    ASSERT_TRUE (glass.setLastModificationTime (time));
    window.click (presetRow (0));
    EXPECT_EQ (browser().infoText, "new" + sep + "after!");
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 33.0f);

    // Unreadable since: the line says so and nothing is loaded.
    window.click (presetRow (1));
    ASSERT_TRUE (glass.replaceWithText ("<ZEFT><PARAM"));
    window.click (presetRow (0));
    EXPECT_EQ (browser().infoText, "(unreadable preset)");
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 22.0f);
}

// The hover line names the preset under the mouse and tells what it holds: from the index while
// its reading is current, otherwise from the file, read again only when the file changed.
TEST_F (BrowserInfo, HoverLineForThePresetUnderTheMouse)
{
    HelpSwitch help (0);
    const auto file = presetIn (bank.root, "Set/Warm Bass");
    ASSERT_TRUE (writePreset (file, {}, { "bass", "dark" }));
    banktest::setTime (file, 1700000000);
    ASSERT_TRUE (presetIn (bank.root, "Set/Zz Broken").replaceWithText ("not a preset"));
    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 3 && i.unread == 0; }));
    window.click (folderRow (3));
    ASSERT_EQ (browser().lists.rows.size(), 2);

    pointAtRow (0);
    browser().timerCallback();
    EXPECT_EQ (browser().hoverText, "Warm Bass" + sep + "bass, dark  (no description)");
    EXPECT_TRUE (browser().hoverCache.empty()) << "the index answered";

    // Changed on disk: read again within one tick.
    ASSERT_TRUE (writePreset (file, "round and low", { "bass" }));
    banktest::setTime (file, 1700000100);
    browser().timerCallback();
    EXPECT_EQ (browser().hoverText, "Warm Bass" + sep + "bass" + sep + "round and low");

    // Rewritten within the same second: still a new version of the file, read again.
    ASSERT_TRUE (writePreset (file, "something else"));
    banktest::setTime (file, 1700000100);
    browser().timerCallback();
    EXPECT_EQ (browser().hoverText, "Warm Bass" + sep + "something else");

    pointAtRow (1);
    browser().timerCallback();
    EXPECT_EQ (browser().hoverText, "Zz Broken  (unreadable preset)");

    // Help off: the buttons say nothing, and the strip falls back to the selected preset's line.
    hoverOver (browser().saveButton);
    EXPECT_EQ (browser().hoverText, "");
}

TEST_F (BrowserInfo, HoverHelpForTheBrowsersParts)
{
    HelpSwitch help (1);
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Set/One")));
    openBrowser();
    auto& b = browser();

    const struct
    {
        juce::Component* c;
        const char* text;
    } cases[] = {
        { &b.cats,
          "Click a folder to show its presets. Drag a preset onto a folder to move it. Right-click to add, rename, or delete." },
        { &b.newFolderButton, "Creates a folder inside the selected folder." },
        { &b.saveButton,
          "Overwrites the preset you loaded, in its own folder, keeping its name and description. Nothing loaded? Use SAVE AS." },
        { &b.saveAsButton, "Names a new preset." },
        { &b.closeButton, "Closes the browser. Nothing is saved or discarded by closing." },
        { &b.searchBox, "Search names, folders, descriptions, and tags. Start a word with # to search tags only." },
        { &b.tagsButton, "Add or remove tags for this preset. Choose New tag... to create one." },
        { &b.starButton,
          "While lit, search results are restricted to favorites. It stacks with the search box; nothing else does." },
    };
    for (const auto& c : cases)
    {
        hoverOver (*c.c);
        EXPECT_EQ (b.hoverText, c.text) << c.c->getName();
    }

    b.folderListActive = true;
    hoverOver (b.renameButton);
    EXPECT_EQ (
        b.hoverText,
        "Renames the FOLDER highlighted on the left, because that is what you clicked last. The presets inside keep their own names untouched.");
    hoverOver (b.deleteButton);
    EXPECT_EQ (b.hoverText, "Moves the selected folder and everything in it to the Trash.");
    b.folderListActive = false;
    hoverOver (b.renameButton);
    EXPECT_EQ (
        b.hoverText,
        "Renames the selected preset and re-edits its description. Click a folder on the left first if you mean to rename the folder.");
    hoverOver (b.deleteButton);
    EXPECT_EQ (b.hoverText, "Moves the selected preset to the Trash.");

    // The preset list's empty area, by view.
    window.click (folderRow (3));
    hoverOver (b.files);
    EXPECT_EQ (
        b.hoverText,
        "Click to load; double-click to load and close. Click the star to add a favorite. Right-click for more.");
    window.click (folderRow (0));
    hoverOver (b.files);
    EXPECT_EQ (b.hoverText, "Starred presets from across the bank. Click a preset's star to unstar it.");
    search ("one");
    hoverOver (b.files);
    EXPECT_EQ (b.hoverText, "Presets matching every word you typed. Click to load; double-click to load and close.");

    // The strip draws the hover line in place of the summary.
    b.leaveSearch();
    hoverOver (b.closeButton);
    const auto withHelp = stripPicture();
    b.hoverText.clear();
    const auto summary = stripPicture();
    const auto pale = getThemePalette()[ThemePalette::accentPale];
    int differing = 0, paleText = 0;
    for (int y = 0; y < withHelp.getHeight(); ++y)
        for (int x = 0; x < withHelp.getWidth(); ++x)
        {
            const auto p = withHelp.getPixelAt (x, y);
            differing += p != summary.getPixelAt (x, y) ? 1 : 0;
            paleText += std::abs (p.getRed() - pale.getRed()) + std::abs (p.getGreen() - pale.getGreen())
                                    + std::abs (p.getBlue() - pale.getBlue())
                                < 24
                            ? 1
                            : 0;
        }
    EXPECT_GT (differing, 100);
    EXPECT_GT (paleText, 20);
}

TEST_F (BrowserInfo, SavePanelExplainsItsFields)
{
    HelpSwitch help (1);
    openBrowser();
    auto& b = browser();
    auto& panel = b.savePanel;
    b.resetSavePanel();
    panel.setVisible (true);
    panel.toFront (false);
    // Where the fields are is the panel's own business; these places only keep them apart.
    panel.nameEditor.setBounds (10, 10, 200, 24);
    panel.descriptionEditor.setBounds (10, 50, 200, 24);
    panel.tagsEditor.setBounds (10, 90, 200, 24);
    panel.okButton.setBounds (10, 130, 80, 24);

    auto over = [&] (juce::Component& c)
    {
        point (c, c.getLocalBounds().getCentre());
        b.timerCallback();
        return panel.help;
    };

    const juce::String newPreset ("The name of the new preset. It is also its file name.");
    b.panelIsRename = true;
    EXPECT_EQ (over (panel.nameEditor), newPreset);
    b.panelIsRename = false;
    b.panelIsMetadata = true;
    EXPECT_EQ (over (panel.nameEditor), "Edit the description and tags here. Use Rename to change the name.");
    b.panelIsNewFolder = true;
    EXPECT_EQ (over (panel.nameEditor), "The folder is created inside whichever folder is selected on the left.");
    b.panelIsNewFolder = b.panelIsMetadata = false;
    EXPECT_EQ (over (panel.nameEditor), newPreset);

    EXPECT_EQ (
        over (panel.descriptionEditor),
        "Read in the browser BEFORE loading, and the one field the file manager cannot edit. Up to 200 characters - the strip "
        "beneath the lists shows two lines, and the counter beside the label tracks what is left.");
    EXPECT_EQ (
        over (panel.tagsEditor),
        "Comma separated, up to 12 of them and 24 characters each. They travel INSIDE the preset file, so a file manager "
        "rename or a copied bank keeps them, and searching #warm finds every preset tagged warm. Case does not make two "
        "tags; the spelling you type first is the one stored.");

    // Off the fields, and with help switched off, the panel explains nothing.
    EXPECT_EQ (over (panel.okButton), "");
    EXPECT_EQ (over (panel.tagsEditor).isNotEmpty(), true);
    helpTooltipsOn = 0;
    EXPECT_EQ (over (panel.tagsEditor), "");

    // Once the panel is closed the timer empties its help.
    helpTooltipsOn = 1;
    EXPECT_NE (over (panel.tagsEditor), "");
    b.hideSavePanel();
    b.timerCallback();
    EXPECT_EQ (panel.help, "");
}
} // namespace
