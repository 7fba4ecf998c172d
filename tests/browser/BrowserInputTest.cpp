#include "gui/ThemePalette.h"
#include "support/FakeInput.h"
#include "tests/browser/BrowserInputTestSupport.h"

using namespace browsertest;
using banktest::writePreset;

namespace
{
using BrowserKeys = BrowserInputWindow;
using BrowserHold = BrowserInputWindow;
using BrowserDrag = BrowserInputWindow;

constexpr int ctrl = juce::ModifierKeys::ctrlModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

TEST (BrowserShortcutKeys, ReservedKeys)
{
    using K = juce::KeyPress;
    const struct
    {
        K key;
        bool reserved;
    } cases[] = {
        { K (K::homeKey), true },
        { K (K::endKey), true },
        { K (K::pageUpKey), true },
        { K (K::pageDownKey), true },
        { K (K::leftKey), true },
        { K (K::rightKey), true },
        { K (K::upKey), true },
        { K (K::downKey), true },
        { K (K::returnKey), true },
        { K (K::deleteKey), true },
        { K (K::backspaceKey), true },
        { K ('S', juce::ModifierKeys (ctrl), 0), true },
        { K ('s', juce::ModifierKeys (ctrl), 0), true },
        { K ('S', juce::ModifierKeys (ctrl | shift), 0), true },
        { K ('S', juce::ModifierKeys (ctrl | juce::ModifierKeys::altModifier), 0), false },
        { K ('S', {}, 's'), false },
        { K (K::escapeKey), false },
        { K (K::tabKey), false },
        { K ('a', {}, 'a'), false },
    };
    TestEditor window (false);
    auto& b = *window.editor->getBrowser();
    for (const auto& c : cases)
        EXPECT_EQ (b.isShortcutKey (c.key), c.reserved) << c.key.getTextDescription();
}

// Typing searches; Down and Up move between the field and the results; Escape first empties the
// search, then closes.
TEST_F (BrowserKeys, SearchFieldAndResults)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass"), {}, {}, { { "vt_zeft_mix_s", 11.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Grain"), {}, {}, { { "vt_zeft_mix_s", 22.0f } }));
    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 3; }));

    // Whatever the opening still had queued runs first: it may move the focus to the preset list.
    pumpMessagesFor (std::chrono::milliseconds (100));
    browser().searchBox.grabKeyboardFocus();
    ASSERT_TRUE (browser().searchBox.hasKeyboardFocus (true));
    type ("pads");
    ASSERT_EQ (browser().searchBox.getText(), "pads");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().lists.view == 2; }, std::chrono::seconds (30)));
    ASSERT_EQ (browser().lists.rows.size(), 2);
    EXPECT_EQ (browser().files.getSelectedRow(), -1);

    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_TRUE (browser().files.hasKeyboardFocus (true));
    EXPECT_EQ (browser().files.getSelectedRow(), 0);

    // Arrows in the results load as they move, and keep the browser open.
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (browser().files.getSelectedRow(), 1);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), browser().lists.rows[1]);
    EXPECT_TRUE (browser().isVisible());
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_EQ (browser().files.getSelectedRow(), 0);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), browser().lists.rows[0]);

    // Up on the first result returns to the field.
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_TRUE (browser().searchBox.hasKeyboardFocus (true));

    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (browser().searchBox.getText(), "");
    EXPECT_EQ (browser().lists.view, 0);
    EXPECT_TRUE (browser().isVisible());
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser().isVisible());
}

TEST_F (BrowserKeys, FolderAndPresetLists)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass"), {}, {}, { { "vt_zeft_mix_s", 11.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Grain"), {}, {}, { { "vt_zeft_mix_s", 22.0f } }));
    ASSERT_TRUE (bank.root.getChildFile ("Empty").createDirectory());
    openBrowser();
    const int pads = browser().lists.folders.indexOf (bank.root.getChildFile ("Pads")) + 2;
    const int empty = browser().lists.folders.indexOf (bank.root.getChildFile ("Empty")) + 2;

    // Right in the folder list goes over to the presets and plays the first.
    window.click (folderRow (pads));
    ASSERT_TRUE (browser().cats.hasKeyboardFocus (true));
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_TRUE (browser().files.hasKeyboardFocus (true));
    EXPECT_FALSE (browser().folderListActive);
    EXPECT_EQ (browser().files.getSelectedRow(), 0);
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 11.0f);

    // Left goes back to the folder list and leaves no preset selected.
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_TRUE (browser().cats.hasKeyboardFocus (true));
    EXPECT_TRUE (browser().folderListActive);
    EXPECT_EQ (browser().files.getSelectedRow(), -1);
    EXPECT_EQ (browser().cats.getSelectedRow(), pads);

    // Down in the folder list shows the next folder.
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_EQ (browser().cats.getSelectedRow(), pads - 1);
    EXPECT_EQ (browser().lists.selectedFolder, pads - 3);

    // Delete from the preset list acts on the preset, or on the folder when the list is empty.
    window.click (folderRow (pads));
    browser().focusPresetList (true);
    EXPECT_TRUE (key (juce::KeyPress::deleteKey));
    EXPECT_FALSE (browser().folderListActive);
    ASSERT_TRUE (browser().warningPanel.isVisible());
    EXPECT_FALSE (browser().warningPanel.message.contains ("folder"));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    window.click (folderRow (empty));
    browser().focusPresetList (true);
    EXPECT_TRUE (key (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (browser().folderListActive);
    ASSERT_TRUE (browser().warningPanel.isVisible());
    EXPECT_TRUE (browser().warningPanel.message.contains ("folder"));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser().warningPanel.isVisible());

    // Return in the preset list loads and closes.
    window.click (folderRow (pads));
    window.click (presetRow (1));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 22.0f);
    browser().files.selectRow (0, false, true);
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 11.0f);
    EXPECT_FALSE (browser().isVisible());
}

// While a panel asks, its own keys answer it and the browser's shortcuts do nothing.
TEST_F (BrowserKeys, PanelsTakeTheirKeys)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    openBrowser();
    window.click (folderRow (3));
    browser().focusPresetList (true);

    int answered = 0;
    browser().confirm ("Sure?", [&] { ++answered; });
    ASSERT_TRUE (browser().warningPanel.isVisible());
    for (int code :
         { (int) juce::KeyPress::deleteKey, (int) juce::KeyPress::backspaceKey, (int) juce::KeyPress::downKey })
        EXPECT_TRUE (key (code));
    EXPECT_TRUE (key ('S', ctrl));
    EXPECT_FALSE (browser().folderListActive);
    EXPECT_EQ (browser().files.getSelectedRow(), 0);
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (answered, 1);
    EXPECT_FALSE (browser().warningPanel.isVisible());

    browser().confirm ("Sure?", [&] { ++answered; });
    browser().focusPresetList (false);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_EQ (answered, 1);
    EXPECT_FALSE (browser().warningPanel.isVisible());
    EXPECT_TRUE (browser().isVisible());

    int saved = 0;
    browser().resetSavePanel();
    browser().panelIsMetadata = true;
    browser().savePanel.okButton.onClick = [&] { ++saved; };
    browser().savePanel.setVisible (true);
    browser().focusPresetList (false);
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (saved, 1);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser().savePanel.isVisible());
    EXPECT_FALSE (browser().panelIsMetadata);
    EXPECT_TRUE (browser().isVisible());
}

//==============================================================================
// A press held for a second is a right click: the menu opens, and the release that ends the
// press neither loads nor reloads anything.
TEST_F (BrowserHold, LongPressOpensThePresetMenu)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass"), {}, {}, { { "vt_zeft_mix_s", 11.0f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Grain"), {}, {}, { { "vt_zeft_mix_s", 22.0f } }));
    openBrowser();
    window.click (folderRow (3));
    ASSERT_TRUE (browser().loadRow (0, false));
    ASSERT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 11.0f);
    auto* mix = window.processor.getValueTreeState().getParameter ("vt_zeft_mix_s");
    mix->setValueNotifyingHost (mix->convertTo0to1 (50.0f));

    auto& hold = browser().filesHold;
    move (presetRow (0));
    press (presetRow (0));
    ASSERT_TRUE (hold.isTimerRunning());
    EXPECT_EQ (hold.getTimerInterval(), 1000);
    EXPECT_FALSE (menu().isVisible());
    hold.timerCallback();
    EXPECT_TRUE (menu().isVisible());
    EXPECT_TRUE (hold.fired);
    EXPECT_EQ (browser().files.getSelectedRow(), 0);
    release (presetRow (0));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 50.0f);
    menu().hide();

    // On a preset that is not the selected one, the press that becomes a hold loads nothing
    // either: it is a right click from its start. A click there still loads.
    // (The press is dated a hold's time back, so the click below is not its double click.)
    move (presetRow (1));
    send (presetRow (1), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
          juce::Time::currentTimeMillis() - 2000);
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 50.0f);
    hold.timerCallback();
    EXPECT_TRUE (menu().isVisible());
    EXPECT_EQ (browser().files.getSelectedRow(), 1);
    release (presetRow (1));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 50.0f);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), presetIn (bank.root, "Pads/Glass"));
    menu().hide();
    window.click (presetRow (1));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 22.0f);

    // Six pixels of wobble keep the hold; seven end it.
    press (presetRow (0));
    drag (presetRow (0) + juce::Point<int> (0, 6));
    EXPECT_TRUE (hold.isTimerRunning());
    drag (presetRow (0) + juce::Point<int> (0, 7));
    EXPECT_FALSE (hold.isTimerRunning());
    EXPECT_FALSE (hold.pendingPress.has_value());
    release (presetRow (0) + juce::Point<int> (0, 7));

    // A right press is a right click already.
    send (presetRow (0), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (hold.isTimerRunning());
    send (presetRow (0), {});
    menu().hide();
}

TEST_F (BrowserHold, ScrollBarPressNeverOpensAMenu)
{
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Many/P" + juce::String (i))));
    openBrowser();
    window.click (folderRow (3));
    auto& bar = browser().files.getVerticalScrollBar();
    ASSERT_TRUE (bar.isVisible());

    const auto onBar = editor().getLocalPoint (&bar, bar.getLocalBounds().getCentre());
    move (onBar);
    press (onBar);
    EXPECT_FALSE (browser().filesHold.isTimerRunning());
    EXPECT_FALSE (browser().filesHold.pendingPress.has_value());
    release (onBar);
}

TEST_F (BrowserHold, LongPressOnTheFolderListsEmptyAreaOpensTheBankMenu)
{
    StubXdgOpen stub;
    openBrowser();
    const auto empty = belowRows (browser().cats);
    move (empty);
    press (empty);
    ASSERT_TRUE (browser().catsHold.isTimerRunning());
    browser().catsHold.timerCallback();
    ASSERT_TRUE (menu().isVisible());
    release (empty);
    choose (browser().buildCatMenuItems (-1), 4);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (bank.root.getFullPathName()));
}

//==============================================================================
TEST_F (BrowserDrag, WhatEachRowCarries)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    browser().rebuildLists();
    browser().showFolder (1);
    ASSERT_EQ (browser().lists.rows.size(), 1);

    auto one = [] (int row)
    {
        juce::SparseSet<int> s;
        s.addRange ({ row, row + 1 });
        return s;
    };
    juce::SparseSet<int> two;
    two.addRange ({ 0, 2 });

    EXPECT_EQ (browser().getDragSourceDescription (one (0)).toString(),
               presetIn (bank.root, "Pads/Glass").getFullPathName());
    EXPECT_TRUE (browser().getDragSourceDescription (one (1)).toString().isEmpty());
    auto& cats = browser().catModel;
    for (int row : { 0, 1, 2, 4 })
        EXPECT_TRUE (cats.getDragSourceDescription (one (row)).toString().isEmpty()) << row;
    EXPECT_EQ (cats.getDragSourceDescription (one (3)).toString(),
               "ZEFTFOLDER:" + bank.root.getChildFile ("Pads").getFullPathName());
    EXPECT_TRUE (cats.getDragSourceDescription (two).toString().isEmpty());

    const struct
    {
        juce::var description;
        bool accepted;
    } payloads[] = {
        { "/home/u/bank/Lead.ZEFTPreset", true },
        { "ZEFTFOLDER:/home/u/bank/Pads", true },
        { "/home/u/bank/Lead.zeftpreset", false },
        { "/home/u/song.wav", false },
        { "zeftfolder:/home/u/bank/Pads", false },
        { juce::var (42), false },
        { juce::var(), false },
    };
    for (const auto& p : payloads)
    {
        juce::DragAndDropTarget::SourceDetails details (p.description, nullptr, {});
        EXPECT_EQ (browser().cats.isInterestedInDragSource (details), p.accepted) << p.description.toString();
    }
}

// A preset dragged from its list onto a folder row: the folder list lights the row under the drag,
// drops the light when the drag leaves, and hands the path and the row to its drop handler.
TEST_F (BrowserDrag, PresetOntoAFolderRow)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    ASSERT_TRUE (bank.root.getChildFile ("Keys").createDirectory());
    openBrowser();
    const int pads = browser().lists.folders.indexOf (bank.root.getChildFile ("Pads")) + 2;
    const int keys = browser().lists.folders.indexOf (bank.root.getChildFile ("Keys")) + 2;
    window.click (folderRow (pads));

    std::vector<std::pair<juce::String, int>> drops;
    browser().cats.onDrop = [&] (const juce::String& d, int row) { drops.emplace_back (d, row); };

    const auto from = presetRow (0);
    move (from);
    press (from);
    for (int step = 1; step <= 4; ++step)
        drag (from + juce::Point<int> (0, 4 * step));
    drag (folderRow (keys));
    drag (folderRow (keys) + juce::Point<int> (1, 0));
    EXPECT_EQ (browser().dropHoverRow, keys);
    drag (from);
    EXPECT_EQ (browser().dropHoverRow, -1);
    drag (folderRow (keys));
    EXPECT_EQ (browser().dropHoverRow, keys);
    release (folderRow (keys));

    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0].first, presetIn (bank.root, "Pads/Glass").getFullPathName());
    EXPECT_EQ (drops[0].second, keys);
    EXPECT_EQ (browser().dropHoverRow, -1);
    EXPECT_FALSE (browser().filesHold.isTimerRunning());
}

// A press that wobbles a little while it is held becomes a menu and starts no drag, however far
// the pointer goes before it is let go; a press that moves more than the hold allows is a drag.
// On a busy host the hold's timer can come before the moves that ended the hold: the pointer
// itself decides, so a press the hand has dragged away becomes its drag, never a menu.
TEST_F (BrowserDrag, AHoldWhoseMovesAreLateStartsTheDragNotAMenu)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    openBrowser();
    window.click (folderRowOf (bank.root.getChildFile ("Pads")));
    auto& hold = browser().filesHold;

    const auto from = editor().localPointToGlobal (presetRow (0));

    // The hold's own timer must still be pending when the pointer leaves. On a loaded machine it
    // can run out before this test sees the press; then that press became its menu, which is
    // closed, and the press is made again.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && ! caught; ++attempt)
    {
        input.moveTo (from);
        input.press();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return hold.isTimerRunning() || hold.firedThisPress; },
                                        std::chrono::seconds (10)));
        caught = hold.isTimerRunning();
        if (! caught)
        {
            menu().hide();
            input.release();
        }
    }
    ASSERT_TRUE (caught) << "every press became a menu before it could be seen";
    input.moveWithoutHandling (from + juce::Point<int> (0, 3 * HoldToMenu::holdTolerance));
    hold.timerCallback();
    EXPECT_FALSE (menu().isVisible());
    EXPECT_FALSE (hold.firedThisPress);

    EXPECT_TRUE (pumpMessagesUntil ([&] { return browser().isDragAndDropActive(); }, std::chrono::seconds (30)));
    input.release();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! browser().isDragAndDropActive(); }, std::chrono::seconds (30)));
    EXPECT_TRUE (presetIn (bank.root, "Pads/Glass").existsAsFile());
}

TEST_F (BrowserDrag, AHoldThatBecameAMenuStartsNoDrag)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));
    ASSERT_TRUE (bank.root.getChildFile ("Keys").createDirectory());
    openBrowser();
    const int keys = browser().lists.folders.indexOf (bank.root.getChildFile ("Keys")) + 2;
    window.click (folderRowOf (bank.root.getChildFile ("Pads")));

    for (auto* list : { (juce::ListBox*) &browser().files, (juce::ListBox*) &browser().cats })
    {
        SCOPED_TRACE (list->getName());
        const bool presets = list == &browser().files;
        auto& hold = presets ? browser().filesHold : browser().catsHold;
        const auto from = presets ? presetRow (0) : folderRowOf (bank.root.getChildFile ("Pads"));
        move (from);
        press (from);
        for (int wobble = 1; wobble <= HoldToMenu::holdTolerance; ++wobble)
        {
            drag (from + juce::Point<int> (wobble, wobble % 2));
            EXPECT_FALSE (browser().isDragAndDropActive()) << wobble;
        }
        hold.timerCallback();
        ASSERT_TRUE (menu().isVisible());
        drag (folderRow (keys));
        drag (folderRow (keys) + juce::Point<int> (0, 1));
        EXPECT_FALSE (browser().isDragAndDropActive());
        release (folderRow (keys));
        menu().hide();
        EXPECT_TRUE (presetIn (bank.root, "Pads/Glass").existsAsFile());
        EXPECT_TRUE (bank.root.getChildFile ("Pads").isDirectory());

        move (from);
        press (from);
        drag (from + juce::Point<int> (0, HoldToMenu::holdTolerance + 1));
        EXPECT_TRUE (browser().isDragAndDropActive());
        EXPECT_FALSE (hold.isTimerRunning());
        release (from);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! browser().isDragAndDropActive(); }, std::chrono::seconds (30)));
    }
}

// What the screen shows during a drag: a small label in the browser's colours below and right of
// the pointer, inside the plug-in's window, and the folder row aimed at lit from end to end.
TEST_F (BrowserDrag, TheDragImageLeavesTheDropHighlightInSight)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/A preset with quite a long name for a label")));
    ASSERT_TRUE (bank.root.getChildFile ("Keys").createDirectory());
    openBrowser();
    const int keys = browser().lists.folders.indexOf (bank.root.getChildFile ("Keys")) + 2;
    window.click (folderRowOf (bank.root.getChildFile ("Pads")));
    auto childrenBefore = browser().getNumChildComponents();

    const auto from = editor().localPointToGlobal (presetRow (0));
    const auto to = editor().localPointToGlobal (folderRow (keys));
    // On a loaded machine the display can take more than the hold's second to see the moves: the
    // press was then held still, as far as anyone could tell, and became its menu. That press is
    // let go and made again.
    auto& hold = browser().filesHold;
    bool dragging = false;
    for (int attempt = 0; attempt < 5 && ! dragging; ++attempt)
    {
        childrenBefore = browser().getNumChildComponents();
        input.moveTo (from);
        input.press();
        for (int i = 1; i <= 8; ++i)
            input.moveTo (from + (to - from) * i / 8);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().dropHoverRow == keys || hold.firedThisPress; },
                                        std::chrono::seconds (30)));
        dragging = ! hold.firedThisPress;
        if (! dragging)
        {
            menu().hide();
            input.release();
        }
    }
    ASSERT_TRUE (dragging) << "every press became a menu before its moves were seen";
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().dropHoverRow == keys; }, std::chrono::seconds (30)));

    // The lit row's outline shows all along its top and bottom edges.
    const auto row = browser().cats.getRowPosition (keys, true);
    const auto outline = getThemePalette()[ThemePalette::accentDark].getARGB() & 0xffffffu;
    const auto edgesLit = [&]
    {
        for (int x = row.getX() + 4; x < row.getRight() - 4; x += 6)
            for (int y : { row.getY(), row.getBottom() - 1 })
                if (input.pixel (browser().cats.localPointToGlobal (juce::Point<int> (x, y))) != outline)
                    return false;
        return true;
    };
    EXPECT_TRUE (pumpMessagesUntil (edgesLit, std::chrono::seconds (30)));

    // The image is the browser's newest child, no window of its own; its label is small.
    EXPECT_EQ (browser().getNumChildComponents(), childrenBefore + 1);
    if (browser().getNumChildComponents() == childrenBefore + 1)
    {
        auto* image = browser().getChildComponent (browser().getNumChildComponents() - 1);
        const int rowHeight = browser().cats.getRowHeight();
        EXPECT_LE (image->getHeight(), 3 * rowHeight);
        EXPECT_LE (image->getWidth(), 9 * rowHeight);
    }

    // Let go over the preset list, where nothing is dropped.
    input.moveTo (from);
    input.release();
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! browser().isDragAndDropActive(); }, std::chrono::seconds (30)));
    EXPECT_TRUE (presetIn (bank.root, "Pads/A preset with quite a long name for a label").existsAsFile());
}

TEST_F (BrowserDrag, FolderOntoTheBankRoot)
{
    ASSERT_TRUE (bank.root.getChildFile ("Keys/Old").createDirectory());
    openBrowser();
    const int old = browser().lists.folders.indexOf (bank.root.getChildFile ("Keys/Old")) + 2;

    std::vector<std::pair<juce::String, int>> drops;
    browser().cats.onDrop = [&] (const juce::String& d, int row) { drops.emplace_back (d, row); };

    const auto from = folderRow (old);
    window.click (from);
    press (from);
    for (int step = 1; step <= 4; ++step)
        drag (from - juce::Point<int> (0, 4 * step));
    drag (folderRow (2));
    release (folderRow (2));

    ASSERT_EQ (drops.size(), 1u);
    EXPECT_EQ (drops[0].first, "ZEFTFOLDER:" + bank.root.getChildFile ("Keys/Old").getFullPathName());
    EXPECT_EQ (drops[0].second, 2);
}
} // namespace
