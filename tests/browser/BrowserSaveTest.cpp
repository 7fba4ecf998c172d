#include "support/WindowKeys.h"
#include "tests/browser/BrowserInputTestSupport.h"

#include "gui/ThemePalette.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetStore.h"

using namespace browsertest;
using banktest::writePreset;

namespace
{
// The browser's forms in a real window: opened by its buttons, typed into through the window's
// peer, confirmed and cancelled with the mouse.
struct BrowserForms : BrowserInputWindow
{
    void clickOn (juce::Component& c) { window.click (editor().getLocalPoint (&c, c.getLocalBounds().getCentre())); }

    // Keys as the window system delivers them, to whichever component has the focus.
    void press (int keyCode, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        deliverKey (*editor().getPeer(), juce::KeyPress (keyCode, mods, character));
    }
    void type (const juce::String& text)
    {
        for (auto c : text)
            press ((int) c, {}, c);
    }
    void selectAllAndType (const juce::String& text)
    {
        press ('a', juce::ModifierKeys::ctrlModifier, 'a');
        type (text);
    }

    // Text-change callbacks arrive as messages.
    void deliverMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    BrowserSavePanel& panel() { return browser().savePanel; }

    void setParameter (const char* id, float value)
    {
        auto* p = window.processor.getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        window.tick();
    }

    // Opens the browser on a folder and loads one of its presets with the mouse.
    void loadByClicks (int folderRowIndex, int presetRowIndex)
    {
        if (! browser().isVisible())
            clickName();
        window.click (folderRow (folderRowIndex));
        window.click (presetRow (presetRowIndex));
        window.tick();
    }

    static float storedValue (const juce::File& file, const char* id)
    {
        PresetState state;
        EXPECT_TRUE (readPresetFile (file, state)) << file.getFullPathName();
        const auto it = state.params.find (id);
        return it == state.params.end() ? -1.0f : it->second;
    }
};

// SAVE over the loaded preset: the fixed name, the description typed, OK clicked; the file holds
// the settings of now, and the bar, the browser and the dirty dot agree.
TEST_F (BrowserForms, SaveOverTheLoadedPresetByClicksAndTyping)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy", { "drum" }, { { "vt_zeft_mix_s", 37.5f }, { "vt_zeft_bits_s", 6.0f } }));

    loadByClicks (3, 0);
    ASSERT_EQ (window.processor.getLoadedPresetFile(), kick);
    setParameter ("vt_zeft_mix_s", 64.0f);
    EXPECT_TRUE (bar().isDirty());

    clickOn (browser().saveButton);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().nameEditor.getText(), "Kick");
    EXPECT_TRUE (panel().nameEditor.isReadOnly());
    EXPECT_EQ (panel().nameLabel.getText(), "NAME (fixed - a different name is SAVE AS or RENAME)");
    EXPECT_EQ (panel().nameEditor.findColour (juce::TextEditor::textColourId), getThemePalette()[31]);
    EXPECT_EQ (panel().descriptionEditor.getText(), "punchy");
    EXPECT_EQ (panel().tagsEditor.getText(), "drum");
    EXPECT_EQ (panel().descriptionCounter.getText(), "194");
    EXPECT_EQ (panel().tagCounter.getText(), "1 / 12");
    ASSERT_TRUE (panel().descriptionEditor.hasKeyboardFocus (false));

    // Typing into the fixed name changes nothing; the description takes the text.
    panel().descriptionEditor.moveCaretToEnd();
    type (" and loud");
    deliverMessages();
    EXPECT_EQ (panel().descriptionCounter.getText(), "185");

    clickOn (panel().okButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FLOAT_EQ (storedValue (kick, "vt_zeft_mix_s"), 64.0f);
    PresetState stored;
    ASSERT_TRUE (readPresetFile (kick, stored));
    EXPECT_EQ (stored.note, "punchy and loud");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "drum" }));

    EXPECT_EQ (bar().getPresetName(), "Kick");
    EXPECT_EQ (browser().loadedName, "Kick");
    EXPECT_EQ (browser().statusText, "Saved Kick");
    EXPECT_EQ (browser().files.getSelectedRow(), browser().lists.rows.indexOf (kick));
    window.tick();
    EXPECT_FALSE (bar().isDirty());

    // A SAVE with nothing loaded opens no form, and closes one that was open.
    browser().ops.doSave (true);
    ASSERT_TRUE (panel().isVisible());
    window.processor.setLoadedPreset ({}, "INIT");
    clickOn (browser().saveButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (browser().statusText, "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");
}

// SAVE AS into the folder shown: the name, description and tags typed with Tab between them.
TEST_F (BrowserForms, SaveAsIntoTheShownFolder)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy", {}, { { "vt_zeft_mix_s", 37.5f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Snare")));
    const auto kickBytes = kick.loadFileAsString();

    loadByClicks (3, 0);
    setParameter ("vt_zeft_bits_s", 9.0f);
    ASSERT_TRUE (bar().isDirty());

    // The name as it was last shown dimmed comes back in the editor's own colour.
    clickOn (browser().saveButton);
    clickOn (browser().saveAsButton);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_FALSE (panel().nameEditor.isReadOnly());
    EXPECT_EQ (panel().nameLabel.getText(), "NAME");
    EXPECT_TRUE (panel().nameEditor.getText().isEmpty());
    EXPECT_TRUE (panel().descriptionEditor.getText().isEmpty());
    EXPECT_EQ (panel().descriptionCounter.getText(), "200");
    ASSERT_TRUE (panel().nameEditor.hasKeyboardFocus (false));

    // A name that is taken is refused; the form stays open with what was typed.
    type ("Snare");
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (panel().descriptionEditor.hasKeyboardFocus (false));
    type ("louder");
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (panel().tagsEditor.hasKeyboardFocus (false));
    type ("drum, loud");
    deliverMessages();
    EXPECT_EQ (panel().tagCounter.getText(), "2 / 12");
    clickOn (panel().okButton);
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (browser().statusText, "\"Snare\" is taken here. Pick another name, or rename the other one first.");
    EXPECT_EQ (kick.loadFileAsString(), kickBytes);

    clickOn (panel().nameEditor); // selects all
    type ("Big Kick");
    clickOn (panel().okButton);
    EXPECT_FALSE (panel().isVisible());

    const auto big = presetIn (bank.root, "Drums/Big Kick");
    EXPECT_FLOAT_EQ (storedValue (big, "vt_zeft_bits_s"), 9.0f);
    PresetState stored;
    ASSERT_TRUE (readPresetFile (big, stored));
    EXPECT_EQ (stored.note, "louder");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "drum", "loud" }));
    EXPECT_EQ (kick.loadFileAsString(), kickBytes);

    EXPECT_EQ (window.processor.getLoadedPresetFile(), big);
    EXPECT_EQ (bar().getPresetName(), "Big Kick");
    EXPECT_EQ (browser().loadedName, "Big Kick");
    EXPECT_EQ (browser().statusText, "Saved Big Kick");
    ASSERT_TRUE (juce::isPositiveAndBelow (browser().files.getSelectedRow(), browser().lists.rows.size()));
    EXPECT_EQ (browser().lists.rows[browser().files.getSelectedRow()], big);
    window.tick();
    EXPECT_FALSE (bar().isDirty());

    // Favorites and Search are views, not folders: nothing opens.
    window.click (folderRow (0));
    clickOn (browser().saveAsButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (browser().statusText,
               "Pick a folder on the left to save into; Favorites is a view, not a folder. SAVE (overwrite "
               "the loaded preset) still works from here.");

    // CANCEL closes the form and writes nothing.
    clickOn (browser().saveButton);
    ASSERT_TRUE (panel().isVisible());
    const auto bigBytes = big.loadFileAsString();
    clickOn (panel().cancelButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (big.loadFileAsString(), bigBytes);
}

// Renaming the loaded, starred preset from the search view: the processor, the bar and the star
// follow, the old path leaves the results at once and the new one arrives with the next pass.
TEST_F (BrowserForms, RenameOfTheLoadedPresetCarriesPathStarAndSearchAlong)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy", { "drum" }, { { "vt_zeft_mix_s", 37.5f } }));
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Kicker")));
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error));

    loadByClicks (3, 0);
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.unread == 0; }));
    search ("kick");
    ASSERT_EQ (browser().lists.rows.size(), 2);
    // Another row first: a second click on the row clicked last would be a double click.
    window.click (presetRow (browser().lists.rows.indexOf (presetIn (bank.root, "Drums/Kicker"))));
    window.click (presetRow (browser().lists.rows.indexOf (kick)));
    ASSERT_EQ (window.processor.getLoadedPresetFile(), kick);

    clickOn (browser().renameButton);
    ASSERT_TRUE (panel().isVisible()) << browser().statusText << " row " << browser().files.getSelectedRow();
    EXPECT_TRUE (browser().panelIsRename);
    EXPECT_EQ (panel().nameEditor.getText(), "Kick");
    EXPECT_FALSE (panel().nameEditor.isReadOnly());
    EXPECT_EQ (panel().descriptionEditor.getText(), "punchy");
    EXPECT_EQ (panel().tagsEditor.getText(), "drum");
    ASSERT_TRUE (panel().nameEditor.hasKeyboardFocus (false));

    type ("Thump"); // the name was selected on focus
    clickOn (panel().okButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (browser().panelIsRename);

    const auto thump = presetIn (bank.root, "Drums/Thump");
    EXPECT_FALSE (kick.exists());
    EXPECT_FLOAT_EQ (storedValue (thump, "vt_zeft_mix_s"), 37.5f);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), thump);
    EXPECT_EQ (bar().getPresetName(), "Thump");
    EXPECT_EQ (browser().loadedName, "Thump");
    EXPECT_TRUE (isFavourite (thump));
    EXPECT_EQ (browser().statusText, "Renamed to Thump");

    // Still searching: the old path is gone before any pass, the other match stays.
    EXPECT_EQ (browser().lists.view, 2);
    EXPECT_EQ (browser().lists.rows, juce::Array<juce::File> ({ presetIn (bank.root, "Drums/Kicker") }));

    tickPass();
    ASSERT_TRUE (waitForIndex (
        [&] (const BankIndex& i)
        {
        return std::any_of (i.entries.begin(), i.entries.end(),
                            [&] (const auto& e) { return e.path == thump.getFullPathName(); });
    }));
    search ("thump");
    EXPECT_EQ (browser().lists.rows, juce::Array<juce::File> ({ thump }));
}

// Renaming the folder that holds the loaded preset: the loaded path and the star move with it,
// the name and the editor stay, and the renamed folder is the one shown.
TEST_F (BrowserForms, RenameOfTheFolderHoldingTheLoadedPreset)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, {}, {}, { { "vt_zeft_mix_s", 37.5f } }));
    bank.root.getChildFile ("Keys").createDirectory();
    juce::String error;
    ASSERT_TRUE (toggleFavourite (kick, error));

    loadByClicks (3, 0);
    int renamed = 0;
    browser().onPresetRenamed = [&] (const juce::String&) { ++renamed; };

    window.click (folderRow (2));
    window.click (folderRow (3));
    ASSERT_EQ (browser().files.getSelectedRow(), -1);
    clickOn (browser().renameButton);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().nameLabel.getText(), "RENAME FOLDER");
    EXPECT_EQ (panel().note, "Rename the folder. The presets inside keep their own names untouched.");
    EXPECT_EQ (panel().nameEditor.getText(), "Drums");
    EXPECT_FALSE (panel().descriptionEditor.isVisible());
    EXPECT_FALSE (panel().tagsEditor.isVisible());
    EXPECT_EQ (browser().ops.folderBeingRenamed, bank.root.getChildFile ("Drums"));

    // Onto an existing folder: refused, nothing moves, the form stays.
    selectAllAndType ("Keys");
    clickOn (panel().okButton);
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (browser().statusText, "\"Keys\" already exists.");
    EXPECT_TRUE (kick.existsAsFile());

    selectAllAndType ("Beats");
    clickOn (panel().okButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (browser().ops.folderBeingRenamed, juce::File());

    const auto moved = presetIn (bank.root, "Beats/Kick");
    EXPECT_TRUE (moved.existsAsFile());
    EXPECT_EQ (window.processor.getLoadedPresetFile(), moved);
    EXPECT_EQ (bar().getPresetName(), "Kick");
    EXPECT_EQ (renamed, 0);
    EXPECT_TRUE (isFavourite (moved));
    EXPECT_EQ (browser().statusText, "Folder renamed to \"Beats\".");
    EXPECT_EQ (browser().lists.folders[browser().lists.selectedFolder], bank.root.getChildFile ("Beats"));
    EXPECT_EQ (browser().cats.getSelectedRow(), browser().lists.selectedFolder + 2);
    EXPECT_TRUE (browser().scan.isPendingPath (kick.getFullPathName()));

    // A later SAVE goes to the preset at its new place.
    setParameter ("vt_zeft_mix_s", 50.0f);
    clickOn (browser().saveButton);
    clickOn (panel().okButton);
    EXPECT_FLOAT_EQ (storedValue (moved, "vt_zeft_mix_s"), 50.0f);
}

// Renaming onto a name that is taken: refused in the form, no file changes, nothing follows.
TEST_F (BrowserForms, RenameOntoAnExistingNameChangesNothing)
{
    const auto a = presetIn (bank.root, "P/Alpha");
    const auto b = presetIn (bank.root, "P/Beta");
    ASSERT_TRUE (writePreset (a, "first"));
    ASSERT_TRUE (writePreset (b, "second"));
    const auto aBytes = a.loadFileAsString(), bBytes = b.loadFileAsString();

    loadByClicks (3, 0);
    ASSERT_EQ (window.processor.getLoadedPresetFile(), a);
    clickOn (browser().renameButton);
    type ("Beta");
    clickOn (panel().okButton);

    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().nameEditor.getText(), "Beta");
    EXPECT_EQ (browser().statusText, "\"Beta\" already exists there. Nothing was renamed.");
    EXPECT_EQ (a.loadFileAsString(), aBytes);
    EXPECT_EQ (b.loadFileAsString(), bBytes);
    EXPECT_EQ (window.processor.getLoadedPresetFile(), a);
    EXPECT_EQ (bar().getPresetName(), "Alpha");
    EXPECT_TRUE (browser().scan.pendingPaths.empty());

    // The startup preset opens no form.
    clickOn (panel().cancelButton);
    const auto defaultFile = getDefaultPresetFile();
    ASSERT_TRUE (defaultFile.existsAsFile());
    window.click (folderRow (2));
    window.click (presetRow (browser().lists.rows.indexOf (defaultFile)));
    clickOn (browser().renameButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (browser().panelIsRename);
    EXPECT_EQ (
        browser().statusText,
        "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by that name.");
}

// What RENAME means without a preset row: the folder list decides.
TEST_F (BrowserForms, RenameWithoutAPresetRowFollowsTheFolderList)
{
    bank.root.getChildFile ("A/B").createDirectory();
    clickName();

    struct Case
    {
        int folderRow;
        bool folderListActive;
        const char* status;
        bool opens;
    };
    for (auto c :
         { Case { 2, false, "Select a preset to rename, or pick a folder on the left.", false },
           Case { 2, true, "That is the preset bank itself, not a folder. Select a folder to rename it.", false },
           Case { 0, true,
                  "Favorites is a view, not a folder. Click a preset to rename it, or pick a folder on the left.",
                  false },
           Case { 4, true, "", true } })
    {
        window.click (folderRow (c.folderRow));
        browser().folderListActive = c.folderListActive;
        browser().statusText.clear();
        clickOn (browser().renameButton);
        EXPECT_EQ (browser().statusText, c.status) << c.folderRow;
        EXPECT_EQ (panel().isVisible(), c.opens) << c.folderRow;
    }
    EXPECT_EQ (panel().nameEditor.getText(), "B");
    clickOn (panel().cancelButton);
}

// A new folder inside a nested folder, named by typing; then the folder is shown and selected.
TEST_F (BrowserForms, NewFolderInsideTheShownFolder)
{
    bank.root.getChildFile ("A/B").createDirectory();
    clickName();
    window.click (folderRow (4));

    clickOn (browser().newFolderButton);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_TRUE (browser().panelIsNewFolder);
    EXPECT_EQ (panel().nameLabel.getText(), "FOLDER NAME");
    EXPECT_EQ (panel().note,
               juce::String (juce::CharPointer_UTF8 ("The new folder goes inside \"A \xc2\xb7 B\". Right-click a "
                                                     "folder to create one inside that folder instead.")));
    EXPECT_FALSE (panel().descriptionLabel.isVisible());
    EXPECT_FALSE (panel().tagCounter.isVisible());
    EXPECT_FALSE (panel().nameEditor.isReadOnly());
    ASSERT_TRUE (panel().nameEditor.hasKeyboardFocus (false));

    // "~x" is a name like any other: the folder is made where it is shown.
    type ("~x");
    clickOn (panel().okButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (browser().panelIsNewFolder);
    const auto made = juce::File (bank.root.getFullPathName() + "/A/B/~x");
    EXPECT_TRUE (made.isDirectory());
    EXPECT_EQ (browser().statusText, "Folder \"~x\" ready; Save will put presets in it.");
    EXPECT_EQ (browser().lists.folders[browser().lists.selectedFolder], made);
    EXPECT_EQ (browser().cats.getSelectedRow(), browser().lists.selectedFolder + 2);

    // The next form opens with every row back.
    clickOn (browser().saveAsButton);
    EXPECT_TRUE (panel().descriptionEditor.isVisible());
    EXPECT_TRUE (panel().tagCounter.isVisible());
    EXPECT_EQ (panel().nameLabel.getText(), "NAME");

    // Inside the bank root the note says so; in Search nothing opens.
    window.click (folderRow (2));
    clickOn (browser().newFolderButton);
    EXPECT_TRUE (panel().note.startsWith ("The new folder goes inside the top of the bank."));
    clickOn (panel().cancelButton);
    search ("x");
    clickOn (browser().newFolderButton);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (browser().statusText,
               "Pick a folder on the left first; Search is a view, not a place a folder can go inside.");
}

// The startup default from the search view leaves the search and shows the Default in the root.
TEST_F (BrowserForms, StartupDefaultFromSearchShowsTheDefaultInTheRoot)
{
    bank.root.getChildFile ("Drums").createDirectory();
    clickName();
    window.click (folderRow (3));
    ASSERT_TRUE (waitForIndex());
    search ("default");
    ASSERT_EQ (browser().lists.view, 2);

    setParameter ("vt_zeft_mix_s", 42.0f);
    browser().ops.saveStartupDefault();

    const auto defaultFile = getDefaultPresetFile();
    EXPECT_FLOAT_EQ (storedValue (defaultFile, "vt_zeft_mix_s"), 42.0f);
    EXPECT_EQ (browser().lists.view, 0);
    EXPECT_TRUE (browser().searchBox.getText().isEmpty());
    EXPECT_TRUE (browser().countLabel.getText().isEmpty());
    EXPECT_EQ (browser().lists.selectedFolder, 0);
    EXPECT_EQ (browser().cats.getSelectedRow(), 2);
    ASSERT_TRUE (juce::isPositiveAndBelow (browser().files.getSelectedRow(), browser().lists.rows.size()));
    EXPECT_EQ (browser().lists.rows[browser().files.getSelectedRow()], defaultFile);
    EXPECT_EQ (browser().statusText,
               "Saved as the startup default (in the bank root); every new insert of ZEFT starts here. "
               "Save over it again to change it.");
}

// Return confirms the form and Escape closes it, from the browser's own key handling; Return in
// the description is a line break, and Tab walks the fields.
TEST_F (BrowserForms, ReturnConfirmsEscapeCancelsTabWalks)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy"));
    const auto kickBytes = kick.loadFileAsString();
    loadByClicks (3, 0);

    clickOn (browser().saveAsButton);
    type ("Crisp");
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (panel().descriptionEditor.hasKeyboardFocus (false));
    type ("one");
    press (juce::KeyPress::returnKey);
    type ("two");
    EXPECT_TRUE (panel().isVisible());
    press (juce::KeyPress::tabKey);
    ASSERT_TRUE (panel().tagsEditor.hasKeyboardFocus (false));
    type ("x");
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (panel().isVisible());
    PresetState stored;
    ASSERT_TRUE (readPresetFile (presetIn (bank.root, "Drums/Crisp"), stored));
    EXPECT_EQ (stored.note, "one\ntwo");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "x" }));
    EXPECT_EQ (bar().getPresetName(), "Crisp");

    // Escape from the name field of a RENAME: nothing renamed, the form's mode gone.
    window.click (presetRow (browser().lists.rows.indexOf (kick)));
    clickOn (browser().renameButton);
    ASSERT_TRUE (panel().nameEditor.hasKeyboardFocus (false));
    type ("Gone");
    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (browser().panelIsRename);
    EXPECT_EQ (kick.loadFileAsString(), kickBytes);
    EXPECT_FALSE (presetIn (bank.root, "Drums/Gone").exists());
}

// A refusal of the form's OK is read whole in the browser's strip, which the form leaves free,
// and what was typed stays in the form.
TEST_F (BrowserForms, RefusalIsReadWholeWithWhatWasTypedKept)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy"));
    loadByClicks (3, 0);

    // The strip under the lists, as the browser paints it.
    const float s = (float) browser().getWidth() / 720.0f;
    auto strip = browser().getLocalBounds().reduced (juce::roundToInt (10 * s));
    strip.removeFromBottom (juce::roundToInt (30 * s));
    strip = strip.removeFromBottom (juce::roundToInt (38 * s));

    const struct
    {
        const char* what;
        juce::Button* opener;
        std::function<void()> beforeOk;
        juce::String refusalStart;
    } cases[] = {
        { "SAVE over a preset changed on disk", &browser().saveButton,
          [&] { kick.setLastModificationTime (kick.getLastModificationTime() + juce::RelativeTime::seconds (10)); },
          "Changed on disk since you loaded it" },
        { "SAVE AS under a name that cannot be a file", &browser().saveAsButton, [&]
          {
              panel().nameEditor.grabKeyboardFocus();
              type ("a/b");
          },
          "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clickOn (*c.opener);
        ASSERT_TRUE (panel().isVisible());
        panel().descriptionEditor.grabKeyboardFocus();
        panel().descriptionEditor.moveCaretToEnd();
        type (" with more words");
        c.beforeOk();
        clickOn (panel().okButton);

        ASSERT_TRUE (panel().isVisible());
        EXPECT_TRUE (panel().descriptionEditor.getText().endsWith (" with more words"));
        EXPECT_TRUE (browser().statusText.startsWith (c.refusalStart)) << browser().statusText;
        EXPECT_NE (browser().statusText, "");
        for (auto* child : browser().getChildren())
            EXPECT_FALSE (child->isVisible() && child->getBounds().intersects (strip)) << child->getName();
        browser().hideSavePanel();
    }
}

// Text typed into a form goes only by the form's own OK or CANCEL: whatever else would close the
// form or put another in its place (a button, a load, a menu entry, closing the browser) says so
// and does nothing, and the keys go back to the field. With nothing typed they go on as before.
TEST_F (BrowserForms, TypedTextStaysUntilOkOrCancel)
{
    const auto kick = presetIn (bank.root, "Drums/Kick"), snare = presetIn (bank.root, "Drums/Snare");
    ASSERT_TRUE (writePreset (kick, "punchy", { "drum" }, { { "vt_zeft_mix_s", 37.5f } }));
    ASSERT_TRUE (writePreset (snare, "crack", {}, { { "vt_zeft_mix_s", 64.0f } }));
    juce::MemoryBlock kickBytes, snareBytes;
    ASSERT_TRUE (kick.loadFileAsData (kickBytes) && snare.loadFileAsData (snareBytes));
    const juce::String kept (
        "The form above still holds what you typed: OK keeps it, CANCEL drops it. Nothing else was done.");

    // Right of the form, which covers the middle of the preset list; the folder list's left part.
    const auto snareRow = [&]
    {
        const auto r = browser().files.getRowPosition (browser().lists.rows.indexOf (snare), true);
        return editor().getLocalPoint (&browser().files, juce::Point<int> (r.getRight() - 30, r.getCentreY()));
    };
    const auto fromMenu = [&] (juce::Point<int> at, const std::vector<InlineMenu::Item>& items, int id)
    {
        rightClick (at);
        choose (items, id);
    };

    const struct
    {
        const char* what;
        std::function<void()> act;
    } ways[] = {
        { "SAVE", [&] { clickOn (browser().saveButton); } },
        { "SAVE AS", [&] { clickOn (browser().saveAsButton); } },
        { "RENAME", [&] { clickOn (browser().renameButton); } },
        { "NEW FOLDER", [&] { clickOn (browser().newFolderButton); } },
        { "DELETE", [&] { clickOn (browser().deleteButton); } },
        { "CLOSE", [&] { clickOn (browser().closeButton); } },
        { "a click on another preset", [&] { window.click (snareRow()); } },
        { "the preset menu's Load preset",
          [&] { fromMenu (snareRow(), browser().buildFileMenuItems (browser().lists.rows.indexOf (snare)), 1); } },
        { "the preset menu's description entry",
          [&] { fromMenu (snareRow(), browser().buildFileMenuItems (browser().lists.rows.indexOf (snare)), 7); } },
        { "the folder menu's Rename folder", [&] { fromMenu (folderRow (3), browser().buildCatMenuItems (3), 2); } },
        { "the folder menu's Delete folder", [&] { fromMenu (folderRow (3), browser().buildCatMenuItems (3), 3); } },
    };

    // The forms a musician types into: the description of a preset, and a new preset's name.
    const struct
    {
        const char* what;
        std::function<void()> open;
        BrowserTextEditor& field;
    } forms[] = {
        { "description and tags", [&] { browser().ops.doEditMetadata(); }, panel().descriptionEditor },
        { "SAVE AS", [&] { clickOn (browser().saveAsButton); }, panel().nameEditor },
    };

    loadByClicks (3, 0);
    ASSERT_EQ (window.processor.getLoadedPresetFile(), kick);
    for (const auto& form : forms)
        for (const auto& way : ways)
        {
            SCOPED_TRACE (juce::String (form.what) + " form, " + way.what);
            // As the last case left it, had it gone wrong.
            openBrowser();
            browser().warningPanel.setVisible (false);
            if (window.processor.getLoadedPresetFile() != kick)
                browser().loadRow (browser().lists.rows.indexOf (kick), false);
            browser().selectRowOfFile (kick);
            form.open();
            ASSERT_TRUE (panel().isVisible());
            const bool metadata = browser().panelIsMetadata;
            form.field.moveCaretToEnd();
            type (" typed");
            const auto typed = form.field.getText();

            way.act();
            EXPECT_TRUE (browser().isVisible());
            EXPECT_TRUE (panel().isVisible());
            EXPECT_EQ (form.field.getText(), typed);
            EXPECT_EQ (browser().panelIsMetadata, metadata);
            EXPECT_EQ (browser().statusText, kept);
            EXPECT_TRUE (form.field.hasKeyboardFocus (false));
            EXPECT_FALSE (menu().isVisible());
            EXPECT_FALSE (browser().warningPanel.isVisible());
            EXPECT_EQ (window.processor.getLoadedPresetFile(), kick);
            EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 37.5f);

            menu().hide();
            if (panel().isVisible())
                clickOn (panel().cancelButton);
            EXPECT_FALSE (panel().isVisible());
        }
    juce::MemoryBlock kickAfter, snareAfter;
    ASSERT_TRUE (kick.loadFileAsData (kickAfter) && snare.loadFileAsData (snareAfter));
    EXPECT_EQ (kickAfter, kickBytes);
    EXPECT_EQ (snareAfter, snareBytes);
    EXPECT_EQ (browser().lists.folders.size(), 2) << "a folder was made";

    // Nothing typed: SAVE puts its own form in place of the description's, and a click on another
    // preset loads it and closes the form.
    browser().selectRowOfFile (kick);
    browser().ops.doEditMetadata();
    clickOn (browser().saveButton);
    ASSERT_TRUE (panel().isVisible());
    EXPECT_FALSE (browser().panelIsMetadata);
    EXPECT_EQ (panel().nameLabel.getText(), "NAME (fixed - a different name is SAVE AS or RENAME)");
    window.click (snareRow());
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (window.processor.getLoadedPresetFile(), snare);
}

// Set Default Size rewrites the Default: the open browser takes that as its own change, but not
// while a form is open over it.
TEST_F (BrowserForms, SetDefaultSizeRefreshesTheOpenBrowser)
{
    clickName();
    const auto before = browser().scan.bankChangeCount;
    editor().handleMenuCommand (11);
    EXPECT_EQ (browser().scan.bankChangeCount, before + 1);

    browser().ops.doSave (true);
    editor().handleMenuCommand (11);
    EXPECT_EQ (browser().scan.bankChangeCount, before + 1);
    EXPECT_TRUE (panel().isVisible());
}
} // namespace
