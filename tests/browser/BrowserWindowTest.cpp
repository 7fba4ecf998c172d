#include "tests/browser/BrowserTestSupport.h"

#include "gui/ThemePalette.h"

using namespace browsertest;
using banktest::writePreset;

namespace
{
using BrowserOpen = BrowserWindow;

// The musician's road: click the name, pick a folder, click a preset; the processor plays it.
TEST_F (BrowserOpen, MouseOpensChoosesFolderLoadsPresetAndClosesOutside)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Kick"), "punchy", {},
                              { { "vt_zeft_bits_s", 6.0f }, { "vt_zeft_mix_s", 37.5f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Snare"), {}, {},
                              { { "vt_zeft_bits_s", 9.0f }, { "vt_zeft_mix_s", 80.0f } }));

    clickName();
    ASSERT_TRUE (browser().isVisible());
    EXPECT_EQ (browser().lists.folders.size(), 2);

    window.click (folderRow (3));
    EXPECT_EQ (browser().lists.view, 0);
    EXPECT_EQ (browser().lists.selectedFolder, 1);
    ASSERT_EQ (browser().lists.rows.size(), 2);

    window.click (presetRow (1));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_bits_s"), 9.0f);
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 80.0f);
    EXPECT_EQ (bar().getPresetName(), "Snare");
    EXPECT_EQ (window.processor.getLoadedPresetFile(), presetIn (bank.root, "Drums/Snare"));
    EXPECT_TRUE (browser().isVisible());

    // The description shows in the editor's strip, even with the browser open.
    window.click (presetRow (0));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 37.5f);
    EXPECT_EQ (editor().getStatusText(), "punchy");

    // A click inside the browser's frame keeps it open; one outside closes it.
    juce::uint32 clockNow = 5000;
    browser().clock = [&] { return clockNow; };
    window.click (editor().getLocalPoint (&browser(), juce::Point<int> (4, 4)));
    EXPECT_TRUE (browser().isVisible());
    window.click (editor().getLocalPoint (&browser(), juce::Point<int> (-20, 100)));
    EXPECT_FALSE (browser().isVisible());

    // For one double-click time the catcher still swallows clicks, so the second click of a
    // double click outside reaches nothing; after it the name opens the browser again, at the
    // loaded preset.
    clickName();
    EXPECT_FALSE (browser().isVisible());
    clockNow += (juce::uint32) juce::MouseEvent::getDoubleClickTimeout() + 1;
    clickName();
    ASSERT_TRUE (browser().isVisible());
    EXPECT_EQ (browser().lists.selectedFolder, 1);
    EXPECT_EQ (browser().files.getSelectedRow(), 0);
}

// The strip under the panel tells the loaded preset's description, and nothing at all for a
// preset without one: no earlier preset's words stand under it, whether it was clicked in the open
// browser or reached with the bar's arrows while the browser is closed. The editor's clock stands
// still here, so a message never runs out on its own.
TEST_F (BrowserOpen, TheStripTellsTheLoadedPresetsDescriptionOrNothing)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Kick"), "punchy"));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Snare")));
    const auto stripSays = [&] (const juce::String& text)
    {
        pumpMessagesUntil (
            [&]
            {
            return text.isEmpty() ? ! editor().isStatusVisibleNow()
                                  : editor().isStatusVisibleNow() && editor().getStatusText() == text;
            },
            std::chrono::seconds (2));
        return editor().isStatusVisibleNow() ? editor().getStatusText() : juce::String ("(nothing)");
    };

    clickName();
    window.click (folderRow (3));
    ASSERT_EQ (browser().lists.rows.size(), 2);
    window.click (presetRow (0));
    EXPECT_EQ (stripSays ("punchy"), "punchy");
    window.click (presetRow (1));
    EXPECT_EQ (bar().getPresetName(), "Snare");
    EXPECT_EQ (stripSays ({}), "(nothing)");

    browser().setOpen (false);
    ASSERT_FALSE (browser().isVisible());
    const auto arrow = [&] (juce::Rectangle<int> box)
    { window.click (editor().getLocalPoint (&bar(), box.getCentre())); };
    arrow (bar().getLeftArrowBox());
    EXPECT_EQ (bar().getPresetName(), "Kick");
    EXPECT_EQ (stripSays ("punchy"), "punchy");
    arrow (bar().getRightArrowBox());
    EXPECT_EQ (bar().getPresetName(), "Snare");
    EXPECT_EQ (stripSays ({}), "(nothing)");
}

// A double click loads once and closes: the pair's first click loads, the second only closes.
TEST_F (BrowserOpen, DoubleClickLoadsOnceAndCloses)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Keys/Organ"), "warm organ", {}, { { "vt_zeft_mix_s", 12.0f } }));
    int loads = 0;
    auto original = browser().onPresetLoaded;
    browser().onPresetLoaded = [&] (const juce::String& name)
    {
        ++loads;
        original (name);
    };

    clickName();
    window.click (folderRow (3));
    window.click (presetRow (0));
    window.click (presetRow (0));
    EXPECT_EQ (loads, 1);
    EXPECT_FALSE (browser().isVisible());
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 12.0f);

    // A row whose file went away: the browser stays open and says so.
    clickName();
    ASSERT_TRUE (browser().isVisible());
    presetIn (bank.root, "Keys/Organ").deleteFile();
    browser().loadRow (0, true);
    EXPECT_TRUE (browser().isVisible());
    EXPECT_EQ (browser().statusText, "That preset moved or vanished; nothing was loaded.");
}

TEST_F (BrowserOpen, ListsInNaturalOrderWithDefaultFirst)
{
    for (auto* f : { "B", "a", "a/x", "a10", "a2" })
        bank.root.getChildFile (f).createDirectory();
    bank.root.getChildFile (".hiddenFolder").createDirectory();
    for (auto* p : { "a/Bass 10", "a/Bass 2", "a/._Bass 3", "a/bright", "a/default", "a/.dotted" })
        writePreset (presetIn (bank.root, p));

    browser().setOpen (true);
    juce::StringArray names;
    for (auto& f : browser().lists.folders)
        names.add (f == bank.root ? juce::String ("root") : f.getRelativePathFrom (bank.root));
    EXPECT_EQ (names, juce::StringArray ({ "root", "a", "a/x", "a2", "a10", "B" }));
    EXPECT_EQ (browser().lists.folderDepth (2), 2);

    browser().showFolder (1);
    juce::StringArray presets;
    for (auto& f : browser().lists.rows)
        presets.add (f.getFileNameWithoutExtension());
    EXPECT_EQ (presets, juce::StringArray ({ "default", ".dotted", "Bass 2", "Bass 10", "bright" }));

    // The star box: inset 3, side 18 at a row height of 24.
    EXPECT_TRUE (browser().hitsStar (0, juce::Point<int> (3, 3)));
    EXPECT_FALSE (browser().hitsStar (0, juce::Point<int> (21, 10)));
    EXPECT_FALSE (browser().hitsStar (9, juce::Point<int> (5, 5)));
}

// Folders whose names differ only in case are different folders: each one's sub-folders are listed
// and indented directly under it, never under its namesake.
TEST_F (BrowserOpen, FoldersDifferingInCaseKeepTheirOwnSubfolders)
{
    for (auto* f : { "bass/x", "Bass/y", "Bass/y/deep", "bass/x/deep", "BASS", "basso" })
        bank.root.getChildFile (f).createDirectory();

    browser().setOpen (true);
    juce::StringArray rows;
    for (int i = 1; i < browser().lists.folders.size(); ++i)
        rows.add (juce::String (browser().lists.folderDepth (i)) + " "
                  + browser().lists.folders[i].getRelativePathFrom (bank.root));
    EXPECT_EQ (rows.joinIntoString (" | "),
               "1 BASS | 1 Bass | 2 Bass/y | 3 Bass/y/deep | 1 bass | 2 bass/x | 3 bass/x/deep | 1 basso");
}

TEST_F (BrowserOpen, LayoutFollowsTheWidth)
{
    struct Case
    {
        int width;
        int unit;
    };
    for (auto c : { Case { 720, 1 }, Case { 1440, 2 } })
    {
        browser().setBounds (0, 0, c.width, 368 * c.unit);
        EXPECT_EQ (browser().searchBox.getBounds().getPosition(), juce::Point<int> (10, 10) * c.unit);
        EXPECT_EQ (browser().searchBox.getHeight(), 22 * c.unit);
        EXPECT_EQ (browser().cats.getWidth(), 190 * c.unit);
        EXPECT_EQ (browser().cats.getY(), 38 * c.unit);
        EXPECT_EQ (browser().files.getRowHeight(), 24 * c.unit);
        EXPECT_EQ (browser().closeButton.getBottom(), (368 - 10) * c.unit);
        EXPECT_EQ (browser().cats.getBottom(), (368 - 10 - 24 - 6 - 38 - 6) * c.unit);
        EXPECT_EQ (browser().countLabel.getRight(), (720 - 10) * c.unit);
    }
}

// The favourites-only star: dim when off, bright when on, on the same face either way, all in the
// palette's colours.
TEST_F (BrowserOpen, FavouritesOnlyStarChangesOnlyItsColour)
{
    browser().setOpen (true);
    auto& star = browser().starButton;
    const auto& palette = getThemePalette();
    const auto picture = [&] { return star.createComponentSnapshot (star.getLocalBounds(), true, 1.0f); };
    const auto centre = star.getLocalBounds().getCentre();
    const juce::Point<int> face (3, star.getHeight() / 2);
    // The pointer off the button, which is drawn lighter under it.
    const auto away = [&] { window.mouse (editor().getLocalPoint (&browser(), juce::Point<int> (4, 4)), false); };

    away();
    ASSERT_FALSE (star.getToggleState());
    const auto off = picture();
    window.click (centreOf (star, star.getLocalBounds()));
    away();
    ASSERT_TRUE (star.getToggleState());
    EXPECT_TRUE (browser().starLit);
    const auto on = picture();

    EXPECT_EQ (off.getPixelAt (centre.x, centre.y), palette[ThemePalette::textSecondary]);
    EXPECT_EQ (on.getPixelAt (centre.x, centre.y), palette[ThemePalette::accent]);
    EXPECT_EQ (on.getPixelAt (face.x, face.y), off.getPixelAt (face.x, face.y));
    EXPECT_EQ (star.findColour (juce::TextButton::buttonOnColourId),
               star.findColour (juce::TextButton::buttonColourId));
    EXPECT_EQ (star.findColour (juce::ComboBox::outlineColourId), palette[ThemePalette::border]);
}

// The status deadline is a 32-bit counter that wraps; a sum of exactly 0 would mean "none".
TEST_F (BrowserOpen, StatusDeadlineSurvivesTheCounterWrap)
{
    juce::uint32 clockNow = 0xffffffffu - 3999u;
    browser().clock = [&] { return clockNow; };
    browser().setOpen (true);
    browser().showStatus ("Saved \"x\"");
    EXPECT_NE (browser().statusDeadline, 0u);

    clockNow = 0;
    browser().timerCallback();
    EXPECT_EQ (browser().statusText, "Saved \"x\"");
    clockNow = 2;
    browser().timerCallback();
    EXPECT_TRUE (browser().statusText.isEmpty());
    EXPECT_EQ (browser().statusDeadline, 0u);

    // Hidden, a status goes to the editor's strip.
    browser().setOpen (false);
    browser().showStatus ("to the editor");
    EXPECT_EQ (editor().getStatusText(), "to the editor");
}
} // namespace
