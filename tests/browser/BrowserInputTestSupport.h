/*
 * Test helpers that drive the browser editor through its window peer as a user would. They send
 * mouse events with chosen buttons, send key presses that go to whatever has focus, and pick rows
 * of the in-window menu by keyboard. MenuRow, header, separator and expectMenu describe the rows a
 * menu should have and compare them, field by field, with the items the menu holds. The mouse
 * helpers need the editor to have a peer, so the window must be on screen.
 */
#pragma once

#include "support/WindowKeys.h"
#include "tests/browser/BrowserTestSupport.h"

#include <sys/stat.h>

namespace browsertest
{
// What the browser's inputs need on top of a plain window: right clicks, presses that stay down,
// drags, key presses through the window, and the rows of the in-window menu.
struct BrowserInputWindow : BrowserWindow
{
    // Moves the desktop pointer to the same spot, then gives the peer one raw event. Whether it
    // acts as a press, drag or release depends on these modifiers compared with the event before
    // it.
    void send (juce::Point<int> p, juce::ModifierKeys mods, juce::int64 time = juce::Time::currentTimeMillis())
    {
        auto* peer = editor().getPeer();
        ASSERT_NE (peer, nullptr);
        juce::Desktop::setMousePosition (editor().localPointToGlobal (p));
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }
    void move (juce::Point<int> p) { send (p, {}); }
    void press (juce::Point<int> p) { send (p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)); }
    // With the left button already down from an earlier press, a second press at a new point
    // reaches the peer as movement with the button held.
    void drag (juce::Point<int> p) { press (p); }
    void release (juce::Point<int> p) { send (p, {}); }
    void rightClick (juce::Point<int> p)
    {
        move (p);
        // Button down and then no buttons make one click; the move first lets the component under
        // the point see the pointer before the press.
        send (p, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        send (p, {});
    }

    // A key through the window's peer: it reaches whatever has the keyboard focus.
    bool key (const juce::KeyPress& k) { return deliverKey (*editor().getPeer(), k); }
    bool key (int code, int mods = 0) { return key (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }
    void type (const juce::String& text)
    {
        // Each character goes as both key code and text character, with no modifiers.
        for (auto c : text)
            key (juce::KeyPress ((int) c, {}, c));
    }

    InlineMenu& menu() { return editor().getInlineMenu(); }
    // Chooses a row of the open in-window menu with its keys, as a musician without a mouse would.
    void choose (const std::vector<InlineMenu::Item>& items, int id)
    {
        // Home puts the highlight on the first selectable row, and each selectable row before the
        // target costs one Down. For [header, A id 1, separator, B id 2 disabled, C id 3] and id
        // 3, that is Home, Down, Return.
        ASSERT_TRUE (menu().isVisible());
        menu().keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
        for (const auto& item : items)
        {
            if (item.header || item.separator || ! item.enabled)
                continue;
            if (item.id == id)
            {
                menu().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
                return;
            }
            menu().keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        }
        FAIL() << "no enabled row with id " << id;
    }

    void openBrowser()
    {
        if (! browser().isVisible())
            clickName();
        ASSERT_TRUE (browser().isVisible());
    }
    juce::Point<int> folderRowOf (const juce::File& folder)
    {
        return folderRow (browser().lists.folders.indexOf (folder) + 2);
    }
    juce::Point<int> belowRows (juce::ListBox& list)
    {
        // Middle of the list's width, six pixels above its bottom edge, given in editor
        // coordinates so it can be passed to send.
        return editor().getLocalPoint (&list, juce::Point<int> (list.getWidth() / 2, list.getHeight() - 6));
    }
};

struct MenuRow
{
    int id;
    juce::String text;
    bool enabled = true, ticked = false, separator = false, header = false;
};

inline MenuRow header (const juce::String& text)
{
    // Headers get id 0 and enabled false, but expectMenu checks only their flags, text and empty
    // description.
    return { 0, text, false, false, false, true };
}
inline MenuRow separator()
{
    return { 0, {}, false, false, true, false };
}

inline void expectMenu (const std::vector<InlineMenu::Item>& items, const std::vector<MenuRow>& expected)
{
    ASSERT_EQ (items.size(), expected.size());
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& a = items[i];
        const auto& b = expected[i];
        EXPECT_EQ (a.header, b.header) << i;
        EXPECT_EQ (a.separator, b.separator) << i;
        // Separators are checked only by their two flags.
        if (a.separator)
            continue;
        EXPECT_EQ (a.text, b.text) << i;
        EXPECT_TRUE (a.description.isEmpty()) << i;
        if (a.header)
            continue;
        EXPECT_EQ (a.id, b.id) << i << " " << a.text;
        EXPECT_EQ (a.enabled, b.enabled) << i << " " << a.text;
        EXPECT_EQ (a.ticked, b.ticked) << i << " " << a.text;
    }
}
} // namespace browsertest
