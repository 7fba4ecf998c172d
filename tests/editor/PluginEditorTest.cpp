/*
 * Tests the plugin editor's window sizing, its top strip (A/B switching, copy light, status
 * messages, dirty dot) and the inline menu's keyboard handling and placement. Each test opens the
 * editor in a real desktop window through EditorWindow, which swaps the editor's clock for nowMs.
 * Timed behaviour is stepped by adding to nowMs and calling tick, which runs one timer pass.
 * Parameter changes go through the processor's value tree state, as a host makes them.
 */
#include "editor/PluginEditor.h"
#include "browser/VTBankBar.h"
#include "processor/PluginProcessor.h"
#include "tests/support/MessagePump.h"
#include "tools/host/X11Tolerance.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A processor and its editor in a real top-level window on the test display, with a clock the
// test steps instead of sleeping.
struct EditorWindow
{
    // A stored width of zero or less leaves the property unset, so the editor opens at its
    // default; a positive width is written before the editor is built so its constructor reads it.
    explicit EditorWindow (float storedWidth = 0.0f)
    {
        if (storedWidth > 0.0f)
            processor.setStateProperty ("vt_zeft_wwidth", storedWidth);
        tolerateMissingX11Atoms();
        editor = std::make_unique<PluginEditor> (processor);
        // The lambda captures this, so the editor must not outlive this EditorWindow.
        editor->clock = [this] { return nowMs; };
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    // Releases the editor while the processor it was built on is still alive.
    ~EditorWindow() { editor = nullptr; }

    void tick() { editor->timerCallback (0); }
    void setParam (const juce::String& id, float normalised)
    {
        // setValueNotifyingHost takes the normalised 0..1 value, not the plain one.
        processor.getValueTreeState().getParameter (id)->setValueNotifyingHost (normalised);
    }

    juce::uint32 nowMs = 1000;
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace

// Worked cases: stored 0 gives the default 1000; 3000 is capped at 1152, which is 0.9 × 1280; 300
// is raised to 500. Height is round(width × 0.54), so 1000 gives 540 and 1152 gives 622. The
// stored property is rewritten to the width actually used.
TEST (EditorFrame, OpensAtStoredOrDefaultWidthWithinDisplayLimits)
{
    const struct
    {
        float stored;
        int expected;
    } cases[] = {
        { 0.0f, 1000 },    // first instance: 1000 wide on a 1280 x 1024 display
        { 3000.0f, 1152 }, // capped at 90 % of the display width
        { 300.0f, 500 },   // raised to the minimum
        { 800.0f, 800 },
    };
    for (auto& c : cases)
    {
        EditorWindow w (c.stored);
        // Stops the case early if the display limit differs, since every expected width depends on
        // it.
        ASSERT_EQ (w.editor->maxWidthForDisplay(), 1152);
        EXPECT_EQ (w.editor->getWidth(), c.expected) << c.stored;
        EXPECT_EQ (w.editor->getHeight(), (int) std::lround (c.expected * 0.54)) << c.stored;
        EXPECT_EQ ((int) w.processor.getStateProperty ("vt_zeft_wwidth"), c.expected);
        EXPECT_EQ (w.editor->getMinWidth(), 500);
    }
}

// At 1100 wide the 1000-wide design is centred at x 50, with black bars at the sides; at 1001 the
// spare pixel is not split, and the content fills the window.
TEST (EditorFrame, WiderWindowKeepsDesignCentredAndOnePixelIsAbsorbed)
{
    EditorWindow w;
    w.editor->setSize (1100, 540);
    EXPECT_EQ (w.editor->contentBounds(), juce::Rectangle<int> (50, 0, 1000, 540));
    auto snap = w.editor->createComponentSnapshot (w.editor->getLocalBounds());
    EXPECT_EQ (snap.getPixelAt (10, 300).getARGB(), 0xff000000u); // side bar
    w.editor->setSize (1001, 540);
    EXPECT_EQ (w.editor->contentBounds(), w.editor->getLocalBounds());
}

// The width outlives the editor through the processor: 700 is stored by setSize, and a new editor
// on the same processor reads it back.
TEST (EditorFrame, ReopenedEditorComesBackAtLastWidth)
{
    EditorWindow w;
    w.editor->setSize (700, 378);
    w.editor = nullptr;
    w.editor = std::make_unique<PluginEditor> (w.processor);
    EXPECT_EQ (w.editor->getWidth(), 700);
}

TEST (EditorTopStrip, ABSwitchAndCopyMessagesAndCopyLight)
{
    EditorWindow w;
    auto& e = *w.editor;
    // The startup Default seeds both slots, so B is restored rather than started.
    e.switchABSlot (1);
    EXPECT_EQ (e.getStatusText(), "A/B - now on B: Default.");
    EXPECT_EQ (w.processor.getABSlots().current, 1);
    e.switchABSlot (0);
    EXPECT_EQ (e.getStatusText(), "A/B - now on A: Default.");

    e.switchABSlot (1);
    // The click completes through the message loop, so messages are pumped for up to one second
    // until the status reports the copy.
    e.getCopyButton().triggerClick();
    pumpMessagesUntil ([&] { return e.getStatusText().contains ("copied"); }, std::chrono::milliseconds (1000));
    EXPECT_EQ (e.getStatusText(), "A/B - copied B over A; both slots now match.");
    EXPECT_TRUE (e.isCopyLit());
    // On the stepped clock, the copy light is still lit 100 ms after the click and is out by 200
    // ms.
    w.nowMs += 100;
    w.tick();
    EXPECT_TRUE (e.isCopyLit());
    w.nowMs += 100;
    w.tick();
    EXPECT_FALSE (e.isCopyLit());
}

TEST (EditorTopStrip, StatusStripTimingReplacesAndSurvivesCounterWrap)
{
    EditorWindow w;
    w.nowMs = 0xffffffffu - 1000; // the millisecond counter wraps during this message
    auto& e = *w.editor;
    // Starts at 4294966295 with a 4000 ms deadline that wraps to 2999. After +500 the clock is
    // 4294966795, and after +2500 more it is 1999. Both are still before the deadline, which holds
    // only if elapsed time is found by wrapping subtraction.
    e.showStatusMessage ("first", 4000);
    w.nowMs += 500; // before the wrap, with the deadline already past it
    w.tick();
    EXPECT_TRUE (e.isStatusShown());
    EXPECT_TRUE (e.isStatusVisibleNow());
    w.nowMs += 2500;
    w.tick();
    EXPECT_TRUE (e.isStatusShown());
    EXPECT_TRUE (e.isStatusVisibleNow());
    // Restarts timing at 1999 with a deadline of 5999: at 5998 it is shown, and at 5999 it hides.
    // The text stays "second" after hiding.
    e.showStatusMessage ("second", 4000); // gets a fresh 4000 ms
    w.nowMs += 3999;
    w.tick();
    EXPECT_TRUE (e.isStatusVisibleNow());
    auto area = e.statusArea();
    auto snap = e.createComponentSnapshot (e.getLocalBounds());
    EXPECT_EQ (snap.getPixelAt (area.getX() + 5, area.getBottom() - 5).getARGB(), 0xff0b0e14u);
    w.nowMs += 1;
    w.tick();
    EXPECT_FALSE (e.isStatusShown());
    EXPECT_EQ (e.getStatusText(), "second");
}

TEST (EditorTopStrip, DirtyDotFollowsParametersButNotBypass)
{
    EditorWindow w;
    w.tick();
    ASSERT_FALSE (w.editor->getBar()->isDirty());
    // Bypass is left out of the dirty state, while a Mix change sets it.
    w.setParam ("vt_zeft_bypass_b", 1.0f);
    w.tick();
    EXPECT_FALSE (w.editor->getBar()->isDirty());
    w.setParam ("vt_zeft_mix_s", 0.3f);
    w.tick();
    EXPECT_TRUE (w.editor->getBar()->isDirty());
}

TEST (EditorTopStrip, RestoreFromAnotherThreadLeavesDirtyDotClear)
{
    EditorWindow w;
    juce::MemoryBlock state;
    w.setParam ("vt_zeft_mix_s", 0.25f);
    w.processor.getStateInformation (state);
    w.setParam ("vt_zeft_mix_s", 0.75f);
    w.tick();
    ASSERT_TRUE (w.editor->getBar()->isDirty());

    // setStateInformation runs off the message thread; the dot clears only after pumped messages
    // let the queued seeding run.
    std::thread host ([&] { w.processor.setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    w.tick(); // the seeding is still queued: the old reference is in the slot
    pumpMessagesFor (std::chrono::milliseconds (50));
    w.tick();
    EXPECT_FALSE (w.editor->getBar()->isDirty());
}

TEST (InlineMenuTest, KeyboardSkipsHeadersAndSeparatorsAndFollowsLinks)
{
    EditorWindow w;
    int result = 0;
    // Row indices in level 0: header 0, One 1, separator 2, disabled Two 3, More 4, Nowhere 5. Per
    // the steps below, More opens level 1, and Nowhere leads to no level.
    std::vector<std::vector<InlineMenu::Item>> levels {
        { InlineMenu::makeHeader ("Head"), InlineMenu::makeItem (1, "One"), InlineMenu::makeSeparator(),
          InlineMenu::makeItem (2, "Two", false), InlineMenu::makeItem (-101, "More"),
          InlineMenu::makeItem (-107, "Nowhere") },
        { InlineMenu::makeItem (-100, "Back"), InlineMenu::makeItem (5, "Five") },
    };
    w.editor->showInlineMenuLevels (nullptr, { 100, 100 }, levels, [&] (int id) { result = id; });
    auto& m = w.editor->getInlineMenu();
    ASSERT_TRUE (m.isVisible());

    auto key = [&] (int code) { return m.keyPressed (juce::KeyPress (code)); };
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (m.getHovered(), 1);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_EQ (m.getHovered(), 4); // separator and disabled row skipped
    EXPECT_TRUE (key (juce::KeyPress::homeKey));
    EXPECT_EQ (m.getHovered(), 1);
    EXPECT_TRUE (key (juce::KeyPress::endKey));
    EXPECT_EQ (m.getHovered(), 5);
    EXPECT_TRUE (key (juce::KeyPress::returnKey)); // link to a missing level: swallowed
    EXPECT_EQ (m.getLevel(), 0);
    EXPECT_TRUE (key (juce::KeyPress::upKey));
    EXPECT_TRUE (key (juce::KeyPress::rightKey));
    EXPECT_EQ (m.getLevel(), 1);
    EXPECT_TRUE (key (juce::KeyPress::leftKey));
    EXPECT_EQ (m.getLevel(), 0);
    // Left at the top level is not consumed.
    EXPECT_FALSE (key (juce::KeyPress::leftKey));
    key (juce::KeyPress::homeKey);
    EXPECT_FALSE (key (juce::KeyPress::rightKey)); // Right does not run a command
    // Return on an enabled item passes its id to the callback and hides the menu.
    EXPECT_TRUE (key (juce::KeyPress::returnKey));
    EXPECT_EQ (result, 1);
    EXPECT_FALSE (m.isVisible());
}

TEST (InlineMenuTest, PlacementOpensUpwardsOrSidewaysInsideTheArea)
{
    juce::Component parent;
    parent.setSize (1000, 540);
    InlineMenu m;
    std::vector<InlineMenu::Item> rows;
    for (int i = 0; i < 5; ++i)
        rows.push_back (InlineMenu::makeItem (i + 1, "Row"));
    // Menu height: 8 plus 22 per row, so 118 for five rows.
    const int h = 8 + 5 * 22;
    const juce::Rectangle<int> area (0, 0, 1000, 540);

    m.show (parent, { 100, 500 }, area, { rows }, nullptr);
    // With room above, the menu opens upwards: its bottom is at the anchor's y, 500, so its top is
    // at 382.
    EXPECT_EQ (m.getBounds(), juce::Rectangle<int> (100, 500 - h, 150, h));

    juce::Rectangle<int> small (0, 0, 1000, 120);
    m.show (parent, { 100, 60 }, small, { rows }, nullptr);
    // In a 120-tall area, 120 − 4 − 118 is −2, which is under the 4-pixel margin, so y becomes 4
    // and the menu shifts 4 pixels sideways to x 104.
    EXPECT_EQ (m.getBounds(), juce::Rectangle<int> (104, 120 - 4 - h < 4 ? 4 : 120 - 4 - h, 150, h));

    m.show (parent, { 990, 10 }, area, { rows }, nullptr);
    // Near the right edge, x is clamped so the 150-wide menu ends 4 pixels inside, at 846.
    EXPECT_EQ (m.getX(), 1000 - 4 - 150);
    m.show (parent, { 5, 5 }, area, {}, nullptr); // empty levels leave the menu as it was
    EXPECT_EQ (m.getX(), 1000 - 4 - 150);
    m.hide();
}
