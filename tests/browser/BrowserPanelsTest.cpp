/*
 * Tests for the browser's save and warning panels: counters that follow the description and tag
 * texts, layouts that scale with the panel's size, and the lock glyph and help and note text
 * checked against pixel snapshots. Keys and clicks go through a real window. Layout and drawing
 * tests use panels that are not on screen. Key and click tests use Host, which puts both panels on
 * the desktop and waits until the window can be seen. Host records every key the editors pass on,
 * so a test can compare that list with the keys that should reach the browser.
 */
#include "browser/BrowserPanels.h"
#include "gui/ThemePalette.h"
#include "gui/X11Window.h"
#include "support/WindowKeys.h"
#include "tests/support/MessagePump.h"
#include "tools/host/X11Tolerance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace
{
// Text-change callbacks arrive as messages.
void deliverPendingMessages()
{
    // With true, the call returns once nothing is pending, so the loop ends when the queue is
    // empty and every queued text-change callback has run before a counter is read.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Looks up a theme colour by its palette index so tests can compare it against label colours and
// snapshot pixels.
const juce::Colour& colour (int index)
{
    return getThemePalette()[index];
}

// The panels inside a stand-in browser in a real window on the test display. The stand-in takes
// the keys the panels' editors pass on, as the browser does.
struct Host : juce::Component
{
    Host()
    {
        tolerateMissingX11Atoms();
        addAndMakeVisible (panel);
        // The warning panel starts hidden, so tests must make it visible before clicking its
        // buttons.
        addChildComponent (warning);
        setSize (520, 340);
        panel.setBounds (20, 20, 480, 300);
        // The same 576 x 150 size as WarningPanelLayout, so the warning's buttons land where that
        // test expects them.
        warning.setBounds (0, 60, 576, 150);
        addToDesktop (0);
        setVisible (true);
        // Waits at most two seconds and ignores the result, so a slow display shows up as a later
        // failed expectation rather than failing here.
        pumpMessagesUntil ([this] { return isX11WindowViewable (this); }, std::chrono::milliseconds (2000));
    }

    ~Host() override { removeFromDesktop(); }

    // Tab is none of the browser's keys: the window moves the focus on.
    bool keyPressed (const juce::KeyPress& key) override
    {
        passedOn.add (key.getKeyCode());
        // Every key, Tab included, is recorded first. Only Tab returns false, so it alone goes on
        // to focus traversal and all other keys stop here.
        return key != juce::KeyPress::tabKey;
    }

    // A key as the window system delivers it, to whichever component has the focus.
    void press (int keyCode, juce::juce_wchar character = 0)
    {
        // A character of 0 is for keys that type nothing, such as Return, Escape and Tab.
        deliverKey (*getPeer(), juce::KeyPress (keyCode, {}, character));
    }

    // A real click through the window's peer, on the centre of a child.
    void click (juce::Component& c)
    {
        // The child's centre is converted to host coordinates, because the peer takes positions
        // relative to its own component.
        const auto p = getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
        juce::Desktop::setMousePosition (localPointToGlobal (p.roundToInt()));
        // A move with no button, a press, then a release make one click. The first event puts the
        // mouse over the child before the button goes down.
        for (auto mods : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                           juce::ModifierKeys() })
            getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                         juce::MouseInputSource::defaultPressure,
                                         juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    }

    BrowserSavePanel panel;
    BrowserWarningPanel warning;
    juce::Array<int> passedOn;
};

TEST (BrowserPanels, CountersFollowTheTextsAsTheyChange)
{
    BrowserSavePanel panel;
    const auto secondary = colour (ThemePalette::textSecondary);
    const auto over = colour (ThemePalette::accentDark);

    // The description counter shows 200 minus the length, so 205 characters give "-5". It switches
    // to accentDark as soon as the count goes below zero, while exactly 200 still gives "0" in the
    // normal colour.
    const std::tuple<juce::String, const char*, juce::Colour> descriptions[] = {
        { "", "200", secondary },
        { "hello", "195", secondary },
        { juce::String::repeatedString ("x", 200), "0", secondary },
        { juce::String::repeatedString ("x", 201), "-1", over },
        { juce::String::repeatedString ("x", 205), "-5", over },
    };

    for (const auto& [text, shown, textColour] : descriptions)
    {
        // True sends the change notification, which is only queued. Hence the pump on the next
        // line.
        panel.descriptionEditor.setText (text, true);
        deliverPendingMessages();
        EXPECT_EQ (panel.descriptionCounter.getText(), shown);
        EXPECT_EQ (panel.descriptionCounter.findColour (juce::Label::textColourId), textColour);
    }

    // Tags are counted between commas, and blank pieces are skipped: "a, ,b," counts as 2. The
    // colour changes only above 12.
    const std::tuple<juce::String, const char*, juce::Colour> tags[] = {
        { "", "0 / 12", secondary },
        { "a, ,b,", "2 / 12", secondary },
        { "warm, dark, bright", "3 / 12", secondary },
        { "1,2,3,4,5,6,7,8,9,10,11,12", "12 / 12", secondary },
        { "1,2,3,4,5,6,7,8,9,10,11,12,13", "13 / 12", over },
    };

    for (const auto& [text, shown, textColour] : tags)
    {
        panel.tagsEditor.setText (text, true);
        deliverPendingMessages();
        EXPECT_EQ (panel.tagCounter.getText(), shown);
        EXPECT_EQ (panel.tagCounter.findColour (juce::Label::textColourId), textColour);
    }
}

TEST (BrowserPanels, SavePanelLayoutScalesWithItsWidth)
{
    for (int scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        BrowserSavePanel panel;
        panel.setSize (480 * scale, 300 * scale);
        // Every expected rectangle is multiplied by the scale, so at scale 2 the name editor is
        // expected at (24, 48, 860, 44).
        const auto r = [scale] (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, w, h) * scale; };

        EXPECT_EQ (panel.nameLabel.getBounds(), r (12, 10, 456, 14));
        EXPECT_EQ (panel.nameEditor.getBounds(), r (12, 24, 430, 22));
        // lockBox is a plain rectangle, not a component, so it is compared directly.
        EXPECT_EQ (panel.lockBox, r (442, 24, 26, 22));
        EXPECT_EQ (panel.descriptionLabel.getBounds(), r (12, 52, 400, 14));
        EXPECT_EQ (panel.descriptionCounter.getBounds(), r (412, 52, 56, 14));
        EXPECT_EQ (panel.descriptionEditor.getBounds(), r (12, 66, 456, 52));
        EXPECT_EQ (panel.tagsLabel.getBounds(), r (12, 124, 400, 14));
        EXPECT_EQ (panel.tagCounter.getBounds(), r (412, 124, 56, 14));
        EXPECT_EQ (panel.tagsEditor.getBounds(), r (12, 138, 456, 22));
        EXPECT_EQ (panel.cancelButton.getBounds(), r (378, 266, 90, 24));
        // OK sits to the left of Cancel with an 8-pixel gap: 280 + 90 = 370, and Cancel starts at
        // 378.
        EXPECT_EQ (panel.okButton.getBounds(), r (280, 266, 90, 24));
        EXPECT_EQ (panel.helpArea(), r (12, 164, 456, 82));
        EXPECT_FLOAT_EQ (panel.nameLabel.getFont().getHeight(), 10.0f * (float) scale);
        EXPECT_FLOAT_EQ (panel.tagCounter.getFont().getHeight(), 10.0f * (float) scale);
    }

    // Too short for help: no area, whatever the help text.
    BrowserSavePanel shortPanel;
    shortPanel.setSize (480, 200);
    // At 200 pixels high the help area is empty even though nothing clamps the other fields.
    EXPECT_TRUE (shortPanel.helpArea().isEmpty());

    // Smaller than its margins: everything clamps, nothing is negative.
    shortPanel.setSize (10, 8);
    EXPECT_GE (shortPanel.okButton.getWidth(), 0);
    EXPECT_GE (shortPanel.nameEditor.getHeight(), 0);
    shortPanel.help = "help";
    // A paint with help text at 10 x 8 must still complete despite the clamped layout.
    shortPanel.createComponentSnapshot (shortPanel.getLocalBounds());
}

TEST (BrowserPanels, WarningPanelLayout)
{
    BrowserWarningPanel panel;
    panel.setSize (576, 150);
    // Cancel is 16 from the right edge and 12 from the bottom: 576 - 16 - 90 = 470, and 150 - 12 -
    // 24 = 114.
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (470, 114, 90, 24));
    EXPECT_EQ (panel.okButton.getBounds(), juce::Rectangle<int> (372, 114, 90, 24));
    EXPECT_TRUE (panel.cancelButton.isVisible());

    panel.okOnly = true;
    // Changing okOnly does not lay the panel out again by itself, so resized is called here.
    panel.resized();
    EXPECT_FALSE (panel.cancelButton.isVisible());
    EXPECT_EQ (panel.okButton.getBounds(), juce::Rectangle<int> (470, 114, 90, 24));

    panel.okOnly = false;
    panel.setSize (1152, 300);
    // Doubling the size doubles every value: 470 x 2 = 940, and the button becomes 180 x 48.
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (940, 228, 180, 48));
    EXPECT_TRUE (panel.cancelButton.isVisible());
}

// The lock is drawn exactly while the name cannot be edited.
TEST (BrowserPanels, LockGlyphShowsOnlyForAFixedName)
{
    BrowserSavePanel panel;
    panel.setSize (480, 300);
    const auto fill = colour (ThemePalette::panelFill);
    // The expected lock colour is textSecondary at 90% of its alpha, blended over the panel fill.
    const auto lock = fill.overlaidWith (colour (ThemePalette::textSecondary).withMultipliedAlpha (0.9f));

    auto differingPixels = [&]
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        int n = 0;
        for (int y = panel.lockBox.getY(); y < panel.lockBox.getBottom(); ++y)
            for (int x = panel.lockBox.getX(); x < panel.lockBox.getRight(); ++x)
                n += image.getPixelAt (x, y) != fill ? 1 : 0;
        return n;
    };

    EXPECT_EQ (differingPixels(), 0);

    panel.nameEditor.setReadOnly (true);
    // 13 * 9 / 2 is 58 in integer division, so more than 58 pixels inside the box must differ from
    // the fill.
    EXPECT_GT (differingPixels(), 13 * 9 / 2);

    // The body's middle, 2 pixels below the box's centre, is the lock's colour.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
    const auto body = image.getPixelAt (panel.lockBox.getCentreX(), panel.lockBox.getCentreY() + 2);
    // A tolerance of 2 per channel allows for rounding in the blend.
    EXPECT_NEAR (body.getRed(), lock.getRed(), 2);
    EXPECT_NEAR (body.getGreen(), lock.getGreen(), 2);
    EXPECT_NEAR (body.getBlue(), lock.getBlue(), 2);

    // The shackle: the left half of a circle above the body.
    const auto left = image.getPixelAt (panel.lockBox.getCentreX() - 4, panel.lockBox.getCentreY() - 6);
    const auto right = image.getPixelAt (panel.lockBox.getCentreX() + 4, panel.lockBox.getCentreY() - 6);
    // The shackle is half a circle, so a point 4 pixels to the left of the centre is inked while
    // its mirror on the right is not.
    EXPECT_NE (left, fill);
    EXPECT_EQ (right, fill);

    panel.nameEditor.setReadOnly (false);
    EXPECT_EQ (differingPixels(), 0);
}

TEST (BrowserPanels, HelpAndNoteAreDrawnWhereTheyBelong)
{
    BrowserSavePanel panel;
    panel.setSize (480, 300);
    const auto fill = colour (ThemePalette::panelFill);

    // Takes a new snapshot on every call and returns at the first pixel that differs from the
    // fill.
    auto inked = [&] (juce::Rectangle<int> area)
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y) != fill)
                    return true;
        return false;
    };

    // The strip between the help area's bottom (164 + 82 = 246) and the buttons' top at 266.
    const juce::Rectangle<int> noteLine (12, 248, 456, 16);
    EXPECT_FALSE (inked (panel.helpArea()));
    EXPECT_FALSE (inked (noteLine));

    panel.help = "Type a name and press Return.";
    panel.note = "The new folder goes inside the top of the bank.";
    EXPECT_TRUE (inked (panel.helpArea()));
    EXPECT_TRUE (inked (noteLine));
}

TEST (BrowserPanels, ReturnAndEscapeReachTheBrowserExceptReturnInTheDescription)
{
    Host host;
    auto& panel = host.panel;

    panel.nameEditor.setText ("Lead", false);
    // Entering focuses the editor and selects its whole text, so the next typed key replaces
    // "Lead".
    panel.nameEditor.enter();
    ASSERT_TRUE (panel.nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (panel.nameEditor.getHighlightedRegion(), juce::Range<int> (0, 4)); // all selected when entered

    host.press ('x', 'x');
    EXPECT_EQ (panel.nameEditor.getText(), "x");
    host.press (juce::KeyPress::returnKey);
    host.press (juce::KeyPress::escapeKey);
    EXPECT_EQ (host.passedOn, juce::Array<int> ({ juce::KeyPress::returnKey, juce::KeyPress::escapeKey }));

    host.passedOn.clear();
    panel.descriptionEditor.setText ("one", false);
    panel.descriptionEditor.grabKeyboardFocus();
    panel.descriptionEditor.moveCaretToEnd();
    // In the description, Return types a newline and is not passed on. Only Escape reaches the
    // host.
    host.press (juce::KeyPress::returnKey);
    host.press ('t', 't');
    EXPECT_EQ (panel.descriptionEditor.getText(), "one\nt");
    host.press (juce::KeyPress::escapeKey);
    EXPECT_EQ (host.passedOn, juce::Array<int> ({ juce::KeyPress::escapeKey }));

    host.passedOn.clear();
    panel.tagsEditor.grabKeyboardFocus();
    host.press ('a', 'a');
    host.press (',', ',');
    host.press ('b', 'b');
    // The tag counter updates through queued messages, so they are delivered before it is read.
    deliverPendingMessages();
    EXPECT_EQ (panel.tagCounter.getText(), "2 / 12");
    host.press (juce::KeyPress::returnKey);
    host.press (juce::KeyPress::escapeKey);
    EXPECT_EQ (host.passedOn, juce::Array<int> ({ juce::KeyPress::returnKey, juce::KeyPress::escapeKey }));

    // Tab walks the fields in the order they are shown.
    panel.nameEditor.grabKeyboardFocus();
    host.press (juce::KeyPress::tabKey);
    EXPECT_TRUE (panel.descriptionEditor.hasKeyboardFocus (false));
    host.press (juce::KeyPress::tabKey);
    EXPECT_TRUE (panel.tagsEditor.hasKeyboardFocus (false));
    host.press (juce::KeyPress::tabKey);
    // After the tags editor the focus moves to OK, not Cancel.
    EXPECT_TRUE (panel.okButton.hasKeyboardFocus (false));

    // A fixed name takes no typing; every key goes on.
    host.passedOn.clear();
    // A read-only name editor takes no typing, so even a printable key goes to the host.
    panel.nameEditor.setReadOnly (true);
    panel.nameEditor.grabKeyboardFocus();
    host.press ('y', 'y');
    EXPECT_EQ (panel.nameEditor.getText(), "x");
    EXPECT_EQ (host.passedOn, juce::Array<int> ({ 'y' }));
}

TEST (BrowserPanels, ButtonsRunTheirHandlersWhenClicked)
{
    Host host;
    int oks = 0, cancels = 0;

    host.panel.okButton.onClick = [&] { ++oks; };
    host.click (host.panel.okButton);
    EXPECT_EQ (oks, 1);

    // CANCEL without the browser's handler just hides the panel; with it, runs it.
    host.click (host.panel.cancelButton);
    EXPECT_FALSE (host.panel.isVisible());
    host.panel.setVisible (true);
    host.panel.onCancel = [&] { ++cancels; };
    host.click (host.panel.cancelButton);
    EXPECT_EQ (cancels, 1);

    // The question: CANCEL without a handler hides it; OK without one does nothing.
    auto& warning = host.warning;
    warning.setVisible (true);
    host.click (warning.okButton);
    // OK with no handler leaves the warning visible.
    EXPECT_TRUE (warning.isVisible());
    host.click (warning.cancelButton);
    EXPECT_FALSE (warning.isVisible());

    // A handler may replace itself while it runs: the running copy finishes.
    warning.setVisible (true);
    juce::String ran;
    // keep is captured by value, so the running lambda still holds "first" after it replaces onOk
    // with a new handler. The second click runs only the replacement, which gives "firstsecond".
    warning.onOk = [&, keep = juce::String ("first")]
    {
        warning.onOk = [&] { ran << "second"; };
        ran << keep;
    };
    host.click (warning.okButton);
    host.click (warning.okButton);
    EXPECT_EQ (ran, "firstsecond");
}
} // namespace
