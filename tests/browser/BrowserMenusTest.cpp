#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "tests/browser/BrowserInputTestSupport.h"

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace browsertest;
using banktest::writePreset;

namespace
{
using BrowserMenus = BrowserInputWindow;

const juce::String injectingName ("$(touch INJECTED)");

TEST_F (BrowserMenus, FolderMenuByRow)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "One/Only")));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Deep/A")));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Deep/Sub/B")));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Deep/Sub/C")));
    ASSERT_TRUE (bank.root.getChildFile ("Empty").createDirectory());
    ASSERT_TRUE (bank.root.getChildFile ("Other/notes.txt").create());
    browser().rebuildLists();
    auto rowOf = [&] (const char* name) { return browser().lists.folders.indexOf (bank.root.getChildFile (name)) + 2; };

    const std::vector<MenuRow> bankMenu {
        header ("Preset bank"), { 1, "New folder..." }, separator(), { 4, "Show in file manager" }
    };
    auto folderMenu = [] (const char* name, const char* deleteText)
    {
        return std::vector<MenuRow> {
            header (name), { 1, "New folder..." },       { 2, "Rename folder..." }, { 3, deleteText },
            separator(),   { 4, "Show in file manager" }
        };
    };

    const struct
    {
        int row;
        std::vector<MenuRow> rows;
    } cases[] = {
        { 0, { header ("Favorites"), { 4, "Show preset bank in file manager" } } },
        { 1, { header ("Search"), { 4, "Show preset bank in file manager" } } },
        { 2, bankMenu },
        { -1, bankMenu },
        { browser().lists.folders.size() + 2, bankMenu },
        // Counted below the folder too, and without a singular form.
        { rowOf ("Deep"), folderMenu ("Deep", "Delete folder (3 presets)...") },
        { rowOf ("Deep/Sub"), folderMenu ("Sub", "Delete folder (2 presets)...") },
        { rowOf ("One"), folderMenu ("One", "Delete folder (1 presets)...") },
        { rowOf ("Empty"), folderMenu ("Empty", "Delete folder...") },
        { rowOf ("Other"), folderMenu ("Other", "Delete folder...") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row);
        expectMenu (browser().buildCatMenuItems (c.row), c.rows);
    }
}

// The folder's path reaches the file manager as one argument: no shell ever sees a folder name
// that looks like a command, and nothing is left running.
TEST_F (BrowserMenus, ShowInFileManagerHandsOverThePathAsOneArgument)
{
    StubXdgOpen stub;
    const auto folder = bank.root.getChildFile (injectingName);
    ASSERT_TRUE (writePreset (presetIn (folder, "Inside")));
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    cwd.getChildFile ("INJECTED").deleteFile();

    openBrowser();
    const int row = browser().lists.folders.indexOf (folder) + 2;
    ASSERT_GE (row, 3);

    // A right click selects the folder, shows it, and opens its menu in the window.
    rightClick (folderRow (row));
    EXPECT_EQ (browser().cats.getSelectedRow(), row);
    EXPECT_EQ (browser().lists.view, 0);
    EXPECT_EQ (browser().lists.rows.size(), 1);
    EXPECT_TRUE (browser().folderListActive);
    choose (browser().buildCatMenuItems (row), 4);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (folder.getFullPathName()));

    // The preset menu's entry opens the folder that holds the preset.
    rightClick (presetRow (0));
    choose (browser().buildFileMenuItems (0), 5);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (folder.getFullPathName()));

    // The folder list's empty area offers the bank itself.
    rightClick (belowRows (browser().cats));
    choose (browser().buildCatMenuItems (-1), 4);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (bank.root.getFullPathName()));

    for (const auto& place : { cwd, folder, bank.root, stub.folder, juce::File ("/tmp") })
        EXPECT_FALSE (place.getChildFile ("INJECTED").exists()) << place.getFullPathName();
}

TEST_F (BrowserMenus, PresetMenuOpensOnTheRowAndLoads)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Keys/Organ"), "warm", { "keys" }, { { "vt_zeft_mix_s", 21.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Keys/Piano"), {}, {}, { { "vt_zeft_mix_s", 64.0f } }));
    openBrowser();
    window.click (folderRow (3));
    ASSERT_EQ (browser().lists.rows.size(), 2);

    const float before = parameter ("vt_zeft_mix_s");
    rightClick (presetRow (1));
    EXPECT_TRUE (menu().isVisible());
    EXPECT_EQ (browser().files.getSelectedRow(), 1);
    EXPECT_FALSE (browser().folderListActive);
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), before) << "a right click loads nothing";

    const auto items = browser().buildFileMenuItems (1);
    expectMenu (items, { header ("Piano"),
                         { 1, "Load preset" },
                         separator(),
                         { 2, "Save here..." },
                         { 3, "Rename..." },
                         { 7, "Edit description and tags..." },
                         { 8, "Tags" },
                         { 4, "Delete" },
                         separator(),
                         { 6, "Save these settings as the startup default" },
                         separator(),
                         { 5, "Show in file manager" } });
    choose (items, 1);
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 64.0f);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), presetIn (bank.root, "Keys/Piano"));
    EXPECT_FALSE (browser().isVisible());

    // A preset that went away between the menu and the choice: nothing loads, the browser stays.
    openBrowser();
    rightClick (presetRow (0));
    ASSERT_TRUE (presetIn (bank.root, "Keys/Organ").deleteFile());
    browser().rebuildLists();
    choose (items, 1);
    EXPECT_TRUE (browser().isVisible());
    EXPECT_EQ (browser().statusText, "That preset moved or vanished; nothing was loaded.");
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 64.0f);
}

TEST_F (BrowserMenus, PresetMenuOnTheEmptyAreaByView)
{
    StubXdgOpen stub;
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass"), "shiny"));
    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 2; }));

    auto emptyAreaMenu = [] (const juce::String& title, bool saveHere)
    {
        return std::vector<MenuRow> { header (title),
                                      { 1, "Load preset", false },
                                      separator(),
                                      { 2, "Save here...", saveHere },
                                      { 3, "Rename...", false },
                                      { 7, "Edit description and tags...", false },
                                      { 8, "Tags", false },
                                      { 4, "Delete", false },
                                      separator(),
                                      { 6, "Save these settings as the startup default" },
                                      separator(),
                                      { 5, "Show in file manager" } };
    };

    window.click (folderRow (3));
    expectMenu (browser().buildFileMenuItems (-1), emptyAreaMenu ("Pads", true));
    window.click (folderRow (0));
    expectMenu (browser().buildFileMenuItems (-1), emptyAreaMenu ("Favorites", false));

    search ("glass");
    ASSERT_EQ (browser().lists.view, 2);
    ASSERT_EQ (browser().lists.rows.size(), 1);
    expectMenu (browser().buildFileMenuItems (-1), emptyAreaMenu ("Search", false));

    // In the Search view the empty area's entry shows the whole bank.
    rightClick (belowRows (browser().files));
    EXPECT_EQ (browser().files.getSelectedRow(), -1);
    choose (browser().buildFileMenuItems (-1), 5);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (bank.root.getFullPathName()));
}

// The menu is drawn inside the window, at the click, in the menu's own fill.
TEST_F (BrowserMenus, MenuPictureAtTheClick)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    openBrowser();
    window.click (folderRow (3));
    const auto at = presetRow (0);
    rightClick (at);
    ASSERT_TRUE (menu().isVisible());

    const auto area = editor().getLocalArea (&menu(), menu().getLocalBounds());
    EXPECT_TRUE (editor().getLocalBounds().contains (area));
    EXPECT_NEAR (area.getX(), at.x, 3);
    EXPECT_NEAR (area.getY(), at.y, 3);

    const auto picture = editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f);
    const auto fill = getThemePalette()[ThemePalette::menuFill];
    const auto inside = picture.getPixelAt (area.getRight() - 6, area.getBottom() - 3);
    EXPECT_EQ (inside.getRed(), fill.getRed());
    EXPECT_EQ (inside.getGreen(), fill.getGreen());
    EXPECT_EQ (inside.getBlue(), fill.getBlue());
}

// Every menu opens wholly inside the window and above its bottom strip, where a status message
// is drawn over everything: the preset, empty-area, folder, tag, text-field and editor menus, by a
// right click, a long press, a button or the menu's own keys, from points near each edge of the
// places a menu opens from, at two window sizes. A long press opens its menu where a right click
// at the same point does.
TEST_F (BrowserMenus, EveryMenuOpensInsideTheWindowAboveTheBottomStrip)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Few/P" + juce::String (i))));
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Many/M" + juce::String (i).paddedLeft ('0', 2))));
    const auto few = bank.root.getChildFile ("Few"), many = bank.root.getChildFile ("Many");

    // The same lists before each way of opening: the folder shown, nothing selected, at the top.
    // Shown without a click: a click in the same millisecond as a long press before it would
    // count as that press's release.
    const auto showAtTop = [&] (const juce::File& folder)
    {
        browser().showFolder (browser().lists.folders.indexOf (folder));
        for (auto* list : { (juce::ListBox*) &browser().files, (juce::ListBox*) &browser().cats })
        {
            list->deselectAllRows();
            list->getViewport()->setViewPosition (0, 0);
        }
    };

    // Where the open menu lies in the window, checked to be inside it and above the strip.
    const auto shownInside = [&] (const juce::String& what)
    {
        SCOPED_TRACE (what);
        if (! menu().isVisible())
        {
            ADD_FAILURE() << "no menu";
            return juce::Rectangle<int>();
        }
        const auto shown = editor().getLocalArea (&menu(), menu().getLocalBounds());
        EXPECT_TRUE (editor().contentBounds().contains (shown)) << shown.toString();
        EXPECT_LE (shown.getBottom(), editor().statusArea().getY()) << shown.toString();
        return shown;
    };

    // Way 0 is a right click, way 1 a long press.
    const char* wayNames[] = { "right click", "long press" };
    const auto open = [&] (int way, juce::Point<int> p)
    {
        if (way == 0)
        {
            rightClick (p);
            return;
        }
        move (p);
        press (p);
        for (auto* hold : { &browser().filesHold, &browser().catsHold })
            if (hold->isTimerRunning())
                hold->timerCallback();
        release (p);
    };

    // Points a few pixels in from a list's corners, and low in it: on the rows of a full list, on
    // the empty area below the rows of a short one.
    const auto nearEdges = [&] (juce::ListBox& list)
    {
        const int w = list.getWidth() - list.getVerticalScrollBar().getWidth(), h = list.getHeight();
        std::vector<juce::Point<int>> points;
        for (auto local : { juce::Point<int> (6, 6),
                            { w - 6, 6 },
                            { 6, h - 6 },
                            { w - 6, h - 6 },
                            { w / 2, h - 20 },
                            { w / 2, h - 40 } })
            points.push_back (editor().getLocalPoint (&list, local));
        return points;
    };

    for (const int width : { 1000, 777 })
    {
        editor().setSize (width, editor().heightForWidth (width));
        const juce::String size = " at " + juce::String (width) + " px";
        openBrowser();

        const struct
        {
            juce::String place;
            juce::File folder;
            juce::ListBox& list;
        } places[] = {
            { "preset list of a short folder", few, browser().files },
            { "preset list of a long folder", many, browser().files },
            { "folder list", few, browser().cats },
        };
        for (const auto& place : places)
            for (auto p : nearEdges (place.list))
            {
                const auto what = place.place + " at " + p.toString() + size;
                juce::Rectangle<int> shown[2];
                for (int way = 0; way < 2; ++way)
                {
                    showAtTop (place.folder);
                    open (way, p);
                    shown[way] = shownInside (what + ", " + wayNames[way]);
                    menu().hide();
                }
                EXPECT_EQ (shown[0], shown[1]) << what;
            }

        // The tag menu from the preset menu of the lowest row, where the preset menu was.
        juce::Rectangle<int> tagMenu[2];
        for (int way = 0; way < 2; ++way)
        {
            showAtTop (many);
            open (way, nearEdges (browser().files)[3]);
            choose (browser().buildFileMenuItems (browser().files.getSelectedRow()), 8);
            tagMenu[way] = shownInside (juce::String ("tag menu from the Tags entry, ") + wayNames[way] + size);
            menu().hide();
        }
        EXPECT_EQ (tagMenu[0], tagMenu[1]);

        window.click (
            editor().getLocalPoint (&browser().tagsButton, browser().tagsButton.getLocalBounds().getCentre()));
        shownInside ("tag menu from the TAGS button" + size);
        menu().hide();

        rightClick (editor().getLocalPoint (&browser().searchBox, browser().searchBox.getLocalBounds().getCentre()));
        shownInside ("search field's menu" + size);
        menu().hide();
        browser().saveAsButton.triggerClick();
        auto& tags = browser().savePanel.tagsEditor;
        rightClick (editor().getLocalPoint (&tags, tags.getLocalBounds().getCentre()));
        shownInside ("save panel's tags field's menu" + size);
        menu().hide();
        browser().hideSavePanel();

        // The editor's menu, under its button at the window's top right, and its second page
        // opened with the keys.
        browser().setOpen (false);
        window.click (
            editor().getLocalPoint (&editor().getMenuButton(), editor().getMenuButton().getLocalBounds().getCentre()));
        ASSERT_TRUE (menu().isVisible());
        for (int code : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
            key (code);
        EXPECT_EQ (menu().getLevel(), 1);
        shownInside ("editor's menu, its Manuals page" + size);

        // Below the menu's area, a press on the strip still only closes the menu: the strip's
        // help switch stays as it was.
        const int helpBefore = helpTooltipsOn.load();
        window.click (editor().statusArea().getCentre());
        EXPECT_FALSE (menu().isVisible());
        EXPECT_EQ (helpTooltipsOn.load(), helpBefore);
    }
}

//==============================================================================
std::vector<MenuRow> tagRows (const juce::String& title, std::vector<MenuRow> tags, int inBank = 0)
{
    std::vector<MenuRow> rows { header (title + " - tags") };
    rows.insert (rows.end(), tags.begin(), tags.end());
    rows.push_back (separator());
    rows.push_back ({ 1, "New tag..." });
    if (inBank > 0)
        rows.push_back ({ 1, "More tags... (" + juce::String (inBank) + " in the bank)" });
    return rows;
}

MenuRow tag (int id, const juce::String& text, bool ticked)
{
    return { id, text, true, ticked };
}

// Counts over the whole bank by folded key, in the form met first; ties by key. The preset's own
// pad is one of the seven.
TEST_F (BrowserMenus, TagMenuCountsAcrossTheBank)
{
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "A" + juce::String (i)), {}, { "Bass" }));
    for (int i = 1; i <= 2; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "B" + juce::String (i)), {}, { "bass" }));
    for (int i = 1; i <= 6; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "C" + juce::String (i)), {}, { "Pad" }));
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "L" + juce::String (i)), {}, { "Lead" }));
    const auto target = presetIn (bank.root, "Target");
    ASSERT_TRUE (writePreset (target, {}, { "pad" }));

    std::vector<InlineMenu::Item> items;
    juce::StringArray names;

    // Before the first pass the bank's counts are unknown.
    browser().scan.bankIndex = nullptr;
    browser().buildTagMenuItems (target, items, names);
    expectMenu (items, tagRows ("Target", { tag (100, "pad  (0)", true) }));

    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 19 && i.unread == 0; }));
    browser().buildTagMenuItems (target, items, names);
    expectMenu (items, tagRows ("Target", { tag (100, "pad  (7)", true), tag (101, "Bass  (7)", false),
                                            tag (102, "Lead  (5)", false) }));
    EXPECT_EQ (names, juce::StringArray ({ "pad", "Bass", "Lead" }));

    // Ids follow the order on screen, ticked or not.
    browser().buildTagMenuItems (presetIn (bank.root, "Default"), items, names);
    expectMenu (items, tagRows ("Default", { tag (100, "Bass  (7)", false), tag (101, "Pad  (7)", false),
                                             tag (102, "Lead  (5)", false) }));
}

TEST_F (BrowserMenus, TagMenuHoldsTwelveTagsAndSaysWhenTheBankHasMore)
{
    juce::StringArray fourteen;
    for (int i = 1; i <= 14; ++i)
        fourteen.add ("t" + juce::String (i).paddedLeft ('0', 2));
    const auto many = presetIn (bank.root, "Many");
    ASSERT_TRUE (writePreset (many, {}, fourteen));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Other"), {}, { "zz" }));
    const auto broken = presetIn (bank.root, "Broken");
    ASSERT_TRUE (broken.replaceWithText ("<ZEFT"));

    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 4 && i.unread == 0; }));

    std::vector<InlineMenu::Item> items;
    juce::StringArray names;
    browser().buildTagMenuItems (many, items, names);
    std::vector<MenuRow> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back (tag (100 + i, fourteen[i] + "  (1)", true));
    expectMenu (items, tagRows ("Many", twelve, 15));
    EXPECT_EQ (names.size(), 12);

    browser().buildTagMenuItems (broken, items, names);
    expectMenu (items, { header ("Broken - tags"), { 0, "(could not read that preset)", false } });
    EXPECT_TRUE (names.isEmpty());
}

TEST_F (BrowserMenus, TagsButtonOpensUnderItselfForTheSelectedPreset)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Lead"), "bright", { "lead" }));
    openBrowser();
    browser().files.deselectAllRows();

    window.click (centreOf (browser().tagsButton, browser().tagsButton.getLocalBounds()));
    EXPECT_FALSE (menu().isVisible());
    EXPECT_EQ (browser().statusText, "Select a preset first; TAGS edits the tags of one preset.");

    window.click (presetRow (browser().lists.rows.indexOf (presetIn (bank.root, "Lead"))));
    window.click (centreOf (browser().tagsButton, browser().tagsButton.getLocalBounds()));
    ASSERT_TRUE (menu().isVisible());
    const auto under =
        editor().getLocalPoint (&browser().tagsButton, juce::Point<int> (0, browser().tagsButton.getHeight()));
    const auto area = editor().getLocalArea (&menu(), menu().getLocalBounds());
    EXPECT_NEAR (area.getX(), under.x, 3);
    EXPECT_NEAR (area.getY(), under.y, 3);
}

// "New tag..." and "More tags..." first select the preset's row, wherever the menu came from.
TEST_F (BrowserMenus, NewTagSelectsThePresetsRow)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Alpha"), "x", { "one" }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Beta"), "x", { "one" }));
    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 3; }));
    search ("one");
    ASSERT_EQ (browser().lists.rows.size(), 2);
    browser().files.selectRow (0);

    browser().handleTagMenuChoice (presetIn (bank.root, "Beta"), { "one" }, 1);
    EXPECT_EQ (browser().files.getSelectedRow(), browser().lists.rows.indexOf (presetIn (bank.root, "Beta")));
    EXPECT_EQ (browser().files.getNumSelectedRows(), 1);
}

//==============================================================================
// A FIFO named like a preset would block any reader until a writer comes; the menus and the
// strip run on the host's GUI thread, so they must not even open it. A watching thread opens the
// write side whenever a reader is waiting (an open for writing succeeds only then), which both
// records the read and lets it finish, so a faulty reader fails the test instead of hanging it.
struct FifoWatch
{
    explicit FifoWatch (const juce::File& fifo)
        : path (fifo.getFullPathName().toStdString())
    {
        thread = std::thread (
            [this]
            {
            while (! done)
            {
                const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    ++readers;
                    ::close (fd);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }
    ~FifoWatch()
    {
        done = true;
        thread.join();
    }

    std::string path;
    std::atomic<bool> done { false };
    std::atomic<int> readers { 0 };
    std::thread thread;
};

TEST_F (BrowserMenus, FifoNamedLikeAPresetNeverBlocksTheWindow)
{
    const auto folder = bank.root.getChildFile ("Odd");
    ASSERT_TRUE (writePreset (presetIn (folder, "Fine"), "fine"));
    const auto fifo = presetIn (folder, "Pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);

    openBrowser();
    window.click (folderRow (3));
    const int row = browser().lists.rows.indexOf (fifo);
    ASSERT_GE (row, 0);

    FifoWatch watch (fifo);

    browser().showPresetInfo (row);
    EXPECT_EQ (browser().infoText, "(unreadable preset)");
    EXPECT_EQ (watch.readers.load(), 0) << "the info line opened it";

    browser().mousePosition = [&]
    { return browser().getLocalPoint (&browser().files, browser().files.getRowPosition (row, true).getCentre()); };
    browser().updateHoverHelp();
    EXPECT_EQ (browser().hoverText, "Pipe  (unreadable preset)");
    EXPECT_EQ (watch.readers.load(), 0) << "the hover line opened it";

    std::vector<InlineMenu::Item> items;
    juce::StringArray names;
    browser().buildTagMenuItems (fifo, items, names);
    expectMenu (items, { header ("Pipe - tags"), { 0, "(could not read that preset)", false } });
    EXPECT_EQ (watch.readers.load(), 0) << "the tag menu opened it";
}
} // namespace
