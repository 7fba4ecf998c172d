#include "support/FakeInput.h"
#include "tests/browser/BrowserInputTestSupport.h"

using namespace browsertest;
using banktest::writePreset;

// Where the keyboard goes while the browser is open, when a menu or a panel over it closes, and
// when the browser closes; and the text fields' own right-click menu.

namespace
{
struct BrowserFocus : BrowserInputWindow
{
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    bool focusIn (juce::Component& c) { return c.hasKeyboardFocus (true); }

    void openOnPads()
    {
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass"), {}, {}, { { "vt_zeft_mix_s", 11.0f } }));
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Grain"), {}, {}, { { "vt_zeft_mix_s", 22.0f } }));
        openBrowser();
        window.click (folderRow (3));
        window.click (presetRow (0));
        ASSERT_TRUE (focusIn (browser().files));
    }
};

// Tab and Shift+Tab walk the search field and the two lists, round and round; while a panel is
// open, its fields; while a menu or a question is up, nothing. The control panel behind never
// gets the keys.
TEST_F (BrowserFocus, TabStaysInsideTheBrowser)
{
    openOnPads();
    auto& b = browser();

    const struct
    {
        bool forwards;
        juce::Component* expected[4];
    } walks[] = {
        { true, { &b.searchBox, &b.cats, &b.files, &b.searchBox } },
        { false, { &b.cats, &b.searchBox, &b.files, &b.cats } },
    };
    for (const auto& walk : walks)
    {
        b.files.grabKeyboardFocus();
        for (auto* expected : walk.expected)
        {
            EXPECT_TRUE (key (juce::KeyPress::tabKey, walk.forwards ? 0 : juce::ModifierKeys::shiftModifier));
            EXPECT_TRUE (focusIn (*expected)) << (walk.forwards ? "Tab to " : "Shift+Tab to ") << expected->getName();
        }
    }

    // The save panel's fields, without the hidden ones of the new-folder form.
    b.ops.doSave (true);
    ASSERT_TRUE (b.savePanel.isVisible());
    ASSERT_TRUE (focusIn (b.savePanel.nameEditor));
    for (auto* expected : { &b.savePanel.descriptionEditor, &b.savePanel.tagsEditor, &b.savePanel.nameEditor })
    {
        EXPECT_TRUE (key (juce::KeyPress::tabKey));
        EXPECT_TRUE (focusIn (*expected));
    }
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    b.ops.doNewFolder();
    ASSERT_TRUE (b.savePanel.isVisible());
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_TRUE (focusIn (b.savePanel.nameEditor));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));

    // A question, and a menu, keep the keys until they go.
    b.confirm ("Sure?", {});
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_TRUE (focusIn (b.warningPanel));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    rightClick (presetRow (0));
    ASSERT_TRUE (menu().isVisible());
    EXPECT_TRUE (key (juce::KeyPress::tabKey));
    EXPECT_TRUE (focusIn (menu()));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));

    // Nothing of the control panel had the keys at any point.
    EXPECT_FALSE (focusIn (editor().getControlPanel()));
}

// A menu, the delete question or the save panel, once closed, gives the keys back to the field
// or list that had them: the arrows, Return, Delete and Escape work at once.
TEST_F (BrowserFocus, KeysGoBackToTheListThatHadThem)
{
    openOnPads();
    auto& b = browser();

    const struct
    {
        const char* what;
        juce::Component* had;
        std::function<void()> open;
        std::function<void()> close;
    } cases[] = {
        { "preset menu", &b.files, [&] { rightClick (presetRow (1)); }, [&] { key (juce::KeyPress::escapeKey); } },
        { "preset menu left by a click beside it", &b.files, [&] { rightClick (presetRow (1)); },
          [&] { window.click (editor().getLocalPoint (&b, juce::Point<int> (5, 5))); } },
        { "folder menu", &b.cats, [&] { rightClick (folderRow (3)); }, [&] { key (juce::KeyPress::escapeKey); } },
        { "search field menu", &b.searchBox, [&] { rightClick (centreOf (b.searchBox, b.searchBox.getLocalBounds())); },
          [&] { key (juce::KeyPress::escapeKey); } },
        { "delete question", &b.files, [&] { key (juce::KeyPress::deleteKey); },
          [&] { key (juce::KeyPress::escapeKey); } },
        { "delete question cancelled", &b.cats, [&] { key (juce::KeyPress::deleteKey); },
          [&]
          { window.click (centreOf (b.warningPanel.cancelButton, b.warningPanel.cancelButton.getLocalBounds())); } },
        { "save panel", &b.files, [&] { key ('S', juce::ModifierKeys::ctrlModifier); },
          [&] { key (juce::KeyPress::escapeKey); } },
        { "save panel cancelled", &b.searchBox,
          [&] { key ('S', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier); },
          [&] { window.click (centreOf (b.savePanel.cancelButton, b.savePanel.cancelButton.getLocalBounds())); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.had == &b.cats)
            b.focusFolderList();
        else if (c.had == &b.files)
            b.focusPresetList (false);
        else
            c.had->grabKeyboardFocus();
        c.open();
        ASSERT_TRUE (menu().isVisible() || b.isPanelOpen());
        EXPECT_FALSE (focusIn (*c.had));
        c.close();
        EXPECT_FALSE (menu().isVisible() || b.isPanelOpen());
        EXPECT_TRUE (focusIn (*c.had)) << (focused() != nullptr ? focused()->getName() : juce::String ("nothing"));
    }

    // The preset list's own keys act again: Down loads the next preset, Escape closes.
    b.files.selectRow (0);
    rightClick (presetRow (0));
    key (juce::KeyPress::escapeKey);
    EXPECT_TRUE (key (juce::KeyPress::downKey));
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 22.0f);
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (b.isVisible());
}

// A name typed into SAVE AS, RENAME or NEW FOLDER, then anything that would take the form away
// (refused while the form holds typed text): the keys come back with the caret where the typing
// left it, so the next key goes on with the name instead of replacing it. The X server's own
// pointer and keyboard, as a musician's hands.
TEST_F (BrowserFocus, ATypedNameTakesTheNextKeyAfterAnInterruption)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    openOnPads();
    auto& b = browser();
    auto& name = b.savePanel.nameEditor;

    const auto centreOnScreen = [] (juce::Component& c) { return c.getScreenBounds().getCentre(); };
    const auto click = [&] (juce::Button& button) { input.click (centreOnScreen (button)); };
    // A preset row where the form leaves it in sight: near the list's right end.
    const auto besideTheForm = [&] (int row)
    {
        const auto r = b.files.getRowPosition (row, true);
        const juce::Point<int> p (r.getRight() - 30, r.getCentreY());
        EXPECT_FALSE (b.savePanel.getBounds().contains (b.getLocalPoint (&b.files, p)));
        return b.files.localPointToGlobal (p);
    };
    // The middle of the open menu's row showing `text`.
    const auto menuRow = [&] (const std::vector<InlineMenu::Item>& items, const juce::String& text)
    {
        int top = InlineMenu::margin;
        for (const auto& item : items)
        {
            if (! item.separator && item.text == text)
                return menu().localPointToGlobal (juce::Point<int> (40, top + InlineMenu::rowHeight (item) / 2));
            top += InlineMenu::rowHeight (item);
        }
        ADD_FAILURE() << "no row " << text;
        return juce::Point<int>();
    };

    const struct
    {
        const char* what;
        juce::Button& opener;
    } forms[] = {
        { "SAVE AS", b.saveAsButton },
        { "RENAME", b.renameButton },
        { "NEW FOLDER", b.newFolderButton },
    };
    const struct
    {
        const char* what;
        std::function<void()> interrupt;
    } interruptions[] = {
        { "SAVE", [&] { click (b.saveButton); } },
        { "SAVE AS", [&] { click (b.saveAsButton); } },
        { "RENAME", [&] { click (b.renameButton); } },
        { "NEW FOLDER", [&] { click (b.newFolderButton); } },
        { "DELETE", [&] { click (b.deleteButton); } },
        { "CLOSE", [&] { click (b.closeButton); } },
        { "a load", [&] { input.click (besideTheForm (1)); } },
        { "a menu entry",
          [&]
          {
          input.click (besideTheForm (1), 3);
          ASSERT_TRUE (pumpMessagesUntil ([&] { return menu().isVisible(); }, std::chrono::seconds (5)));
          input.click (menuRow (b.buildFileMenuItems (1), "Load preset"));
          } },
    };

    // When an interruption seems not to arrive: where the server's pointer is, what the window has
    // under it, and which component has the keys.
    const auto whatTheHandMet = [&] (juce::Point<int> pointer)
    {
        auto& top = *b.getTopLevelComponent();
        const auto* under = top.getComponentAt (top.getLocalPoint (nullptr, pointer));
        return "pointer at " + pointer.toString() + " over \""
               + (under != nullptr ? under->getName() + "\" (" + typeid (*under).name() + ")"
                                   : juce::String ("nothing\""))
               + ", keys with " + (focused() != nullptr ? focused()->getName() : juce::String ("nothing")) + ", menu "
               + (menu().isVisible() ? "open" : "closed");
    };

    // The server's events reach the window when the message thread gets to them.
    const auto waitFor = [] (const std::function<bool()>& done)
    { return pumpMessagesUntil (done, std::chrono::seconds (10)); };

    for (const auto& form : forms)
    {
        for (const auto& interruption : interruptions)
        {
            SCOPED_TRACE (juce::String (form.what) + " interrupted by " + interruption.what);
            click (form.opener);
            ASSERT_TRUE (waitFor ([&] { return b.savePanel.isVisible() && name.hasKeyboardFocus (false); }));
            input.keyPress ("End");
            input.type ("ab");
            ASSERT_TRUE (waitFor ([&] { return name.getText().endsWith ("ab"); })) << name.getText();
            const auto typed = name.getText();

            b.statusText.clear();
            interruption.interrupt();
            ASSERT_TRUE (waitFor ([&] { return b.statusText.isNotEmpty() && ! menu().isVisible(); }))
                << whatTheHandMet (input.pointer());
            ASSERT_TRUE (b.savePanel.isVisible()) << "the form was taken away";
            EXPECT_TRUE (b.statusText.startsWith ("The form above still holds what you typed")) << b.statusText;

            input.type ("z");
            waitFor ([&] { return name.getText() != typed; });
            EXPECT_EQ (name.getText(), typed + "z");

            input.keyPress ("Escape");
            ASSERT_TRUE (waitFor ([&] { return ! b.savePanel.isVisible(); }));
        }
    }
}

// Closing the browser hands the keys back to what had them before it opened, or to nothing;
// never to whichever field of the control panel comes first.
TEST_F (BrowserFocus, ClosingGivesTheKeysBack)
{
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Glass")));

    openBrowser();
    ASSERT_TRUE (focusIn (browser()));
    browser().setOpen (false);
    EXPECT_EQ (focused(), nullptr);

    // The panel's value field that the musician clicked to type in has the keys again.
    auto* valueField = [&]() -> juce::Component*
    {
        for (auto* c : editor().getControlPanel().getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (c);
                label != nullptr && label->isEditable() && label->isShowing() && label->isEnabled())
                return label;
        return nullptr;
    }();
    ASSERT_NE (valueField, nullptr);
    valueField->grabKeyboardFocus();
    ASSERT_EQ (focused(), valueField);
    openBrowser();
    EXPECT_TRUE (focusIn (browser().files));
    EXPECT_TRUE (key (juce::KeyPress::escapeKey));
    EXPECT_FALSE (browser().isVisible());
    EXPECT_EQ (focused(), valueField);
}

// A right click in the search field or a panel field opens the in-window menu with the framework's
// own editing entries, no window of its own; the entries act on the text selected at the click.
TEST_F (BrowserFocus, TextFieldsRightClickMenuIsTheInWindowOne)
{
    openOnPads();
    auto& b = browser();
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();

    b.searchBox.grabKeyboardFocus();
    type ("glass");
    b.searchBox.setHighlightedRegion ({ 0, 5 });
    rightClick (centreOf (b.searchBox, b.searchBox.getLocalBounds()));
    ASSERT_TRUE (menu().isVisible());
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);
    expectMenu (b.searchBox.editMenuItems(), { { 0x1003, "Cut" },
                                               { 0x1004, "Copy" },
                                               { 0x1005, "Paste" },
                                               { 0x1002, "Delete" },
                                               separator(),
                                               { 0x1006, "Select All" },
                                               separator(),
                                               { 0x1008, "Undo" },
                                               { 0x1009, "Redo", false } });
    choose (b.searchBox.editMenuItems(), 0x1003); // Cut
    EXPECT_EQ (b.searchBox.getText(), "");
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "glass");
    EXPECT_TRUE (focusIn (b.searchBox));

    // Paste lands at the caret the click left, in the middle of the name.
    b.ops.doSave (true);
    type ("ab");
    b.savePanel.nameEditor.setHighlightedRegion ({ 1, 1 });
    rightClick (centreOf (b.savePanel.nameEditor, b.savePanel.nameEditor.getLocalBounds()));
    ASSERT_TRUE (menu().isVisible());
    EXPECT_EQ (desktop.getNumComponents(), windowsBefore);
    choose (b.savePanel.nameEditor.editMenuItems(), 0x1005); // Paste
    EXPECT_EQ (b.savePanel.nameEditor.getText(), "aglassb");

    // A fixed name can be copied, not cut or pasted into.
    b.hideSavePanel();
    b.files.selectRow (0);
    b.ops.doSave (false);
    ASSERT_TRUE (b.savePanel.nameEditor.isReadOnly());
    for (const auto& item : b.savePanel.nameEditor.editMenuItems())
    {
        if (item.id == 0x1003 || item.id == 0x1005 || item.id == 0x1002)
        {
            EXPECT_FALSE (item.enabled) << item.text;
        }
    }
}
} // namespace
