/*
 * Routes the browser's key presses. handleKey takes a key with the component it came to and tries,
 * in order: Tab for the focus cycle, an open warning or save panel, the search field, Escape,
 * Ctrl+S, the delete keys, and last the folder or preset list it came from. A handler returns true
 * when it has used the key; an open panel also claims the browser's shortcut keys so they do
 * nothing behind it. Each focus move keeps folderListActive in step with the list that holds the
 * keys, and returnFocusToList falls back on that flag.
 */
#include "browser/VTBankBrowser.h"

namespace
{
bool isKey (const juce::KeyPress& key, int code)
{
    return key.getKeyCode() == code;
}

// Ctrl with the letter in either case, and exactly the given modifiers.
bool isCtrlLetter (const juce::KeyPress& key, juce::juce_wchar letter, bool shift)
{
    // The raw flags must equal exactly Ctrl or Ctrl+Shift, so Ctrl+Alt+S matches neither; mouse
    // buttons are stripped first so a held button does not spoil the match.
    const auto wanted = juce::ModifierKeys::ctrlModifier | (shift ? juce::ModifierKeys::shiftModifier : 0);
    const int code = key.getKeyCode();
    // Both cases are compared, so the letter matches whichever case the key code carries.
    const bool letterMatches = code == (int) juce::CharacterFunctions::toUpperCase (letter)
                               || code == (int) juce::CharacterFunctions::toLowerCase (letter);
    return letterMatches && key.getModifiers().withoutMouseButtons().getRawFlags() == wanted;
}

bool isDeleteKey (const juce::KeyPress& key)
{
    return isKey (key, juce::KeyPress::deleteKey) || isKey (key, juce::KeyPress::backspaceKey);
}
} // namespace

bool VTBankBrowser::isShortcutKey (const juce::KeyPress& key) const
{
    for (int code :
         { juce::KeyPress::homeKey, juce::KeyPress::endKey, juce::KeyPress::pageUpKey, juce::KeyPress::pageDownKey,
           juce::KeyPress::leftKey, juce::KeyPress::rightKey, juce::KeyPress::upKey, juce::KeyPress::downKey,
           juce::KeyPress::returnKey, juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
        if (isKey (key, code))
            return true;
    // Both save shortcuts, plain and with Shift, count, the same pair handleKey acts on.
    return isCtrlLetter (key, 's', false) || isCtrlLetter (key, 's', true);
}

bool VTBankBrowser::handleKey (const juce::KeyPress& key, juce::Component* source)
{
    if (! isVisible())
        return false;

    if (isKey (key, juce::KeyPress::tabKey))
    {
        // Shift+Tab walks the stops backwards.
        moveFocusWithin (! key.getModifiers().isShiftDown());
        return true;
    }

    // While a panel asks something, only its own keys act; the browser's shortcuts are swallowed
    // so that no list deletes or moves behind it.
    if (warningPanel.isVisible())
        return handleWarningPanelKey (key);
    if (savePanel.isVisible())
        return handleSavePanelKey (key);

    // Checked before Escape and the delete keys: in the search field Escape has its own meaning,
    // and Delete or Backspace edit the text instead of deleting a preset, since unhandled keys
    // return false to the field.
    if (source == &searchBox)
        return handleSearchFieldKey (key);

    if (isKey (key, juce::KeyPress::escapeKey))
    {
        setOpen (false);
        return true;
    }

    if (isCtrlLetter (key, 's', false) || isCtrlLetter (key, 's', true))
    {
        ops.doSave (key.getModifiers().isShiftDown());
        return true;
    }

    if (isDeleteKey (key))
    {
        // doDelete acts on the folder when folderListActive is set: always from the folder list,
        // and from the preset list only when it shows no rows.
        if (source == &cats)
            folderListActive = true;
        else if (source == &files)
            folderListActive = lists.rows.isEmpty();
        ops.doDelete();
        return true;
    }

    if (source == &cats)
        return handleFolderListKey (key);
    if (source == &files)
        return handlePresetListKey (key);
    return false;
}

bool VTBankBrowser::handleWarningPanelKey (const juce::KeyPress& key)
{
    if (isKey (key, juce::KeyPress::escapeKey))
    {
        if (auto cancel = warningPanel.onCancel)
            cancel();
        else
            warningPanel.setVisible (false);
        return true;
    }
    if (isKey (key, juce::KeyPress::returnKey))
    {
        if (auto ok = warningPanel.onOk)
            ok();
        return true;
    }
    // Any other key returns false, so the save panel's text fields still receive typing.
    return isShortcutKey (key);
}

bool VTBankBrowser::handleSavePanelKey (const juce::KeyPress& key)
{
    if (isKey (key, juce::KeyPress::escapeKey))
    {
        hideSavePanel();
        return true;
    }
    if (isKey (key, juce::KeyPress::returnKey))
    {
        if (auto ok = savePanel.okButton.onClick)
            ok();
        return true;
    }
    return isShortcutKey (key);
}

bool VTBankBrowser::handleSearchFieldKey (const juce::KeyPress& key)
{
    if (isKey (key, juce::KeyPress::escapeKey))
    {
        // Escape clears a search that has text first, and closes the browser only from an empty
        // field.
        if (searchBox.getText().isNotEmpty())
            leaveSearch();
        else
            setOpen (false);
        return true;
    }
    if (isKey (key, juce::KeyPress::returnKey) || isKey (key, juce::KeyPress::downKey))
    {
        focusPresetList (true);
        return true;
    }
    return false;
}

bool VTBankBrowser::handleFolderListKey (const juce::KeyPress& key)
{
    if (isKey (key, juce::KeyPress::returnKey) || isKey (key, juce::KeyPress::rightKey))
    {
        focusPresetList (true);
        loadRow (files.getSelectedRow(), false);
        return true;
    }
    return false;
}

bool VTBankBrowser::handlePresetListKey (const juce::KeyPress& key)
{
    // In the search view, Up from the first row or from an empty result list climbs back to the
    // search field.
    if (isKey (key, juce::KeyPress::upKey) && lists.view == searchView
        && (files.getSelectedRow() == 0 || lists.rows.isEmpty()))
    {
        searchBox.grabKeyboardFocus();
        return true;
    }
    if (isKey (key, juce::KeyPress::returnKey))
    {
        loadRow (files.getSelectedRow(), true);
        return true;
    }
    if (isKey (key, juce::KeyPress::leftKey))
    {
        focusFolderList();
        // Dropping the preset selection makes a later Return or Right from the folder list select
        // the first row again, since focusPresetList (true) selects row 0 only when none is
        // selected.
        files.deselectAllRows();
        return true;
    }
    return false;
}

void VTBankBrowser::focusPresetList (bool selectFirst)
{
    if (selectFirst && files.getSelectedRow() < 0 && ! lists.rows.isEmpty())
        files.selectRow (0);
    files.grabKeyboardFocus();
    folderListActive = false;
    showPresetInfo (files.getSelectedRow());
}

void VTBankBrowser::focusFolderList()
{
    if (cats.getSelectedRow() < 0)
        cats.selectRow (lists.view == favouritesView ? 0 : lists.view == searchView ? 1 : lists.selectedFolder + 2);
    cats.grabKeyboardFocus();
    folderListActive = true;
}

juce::Component* VTBankBrowser::focusedStop() const
{
    for (auto* stop : { (juce::Component*) &searchBox, (juce::Component*) &cats, (juce::Component*) &files })
        if (stop->hasKeyboardFocus (true))
            return stop;
    return nullptr;
}

void VTBankBrowser::moveFocusWithin (bool forwards)
{
    // A question has no field: the keys stay with it until it is answered.
    if (warningPanel.isVisible())
        return;

    juce::Array<juce::Component*> stops;
    if (savePanel.isVisible())
    {
        for (auto* field : { &savePanel.nameEditor, &savePanel.descriptionEditor, &savePanel.tagsEditor })
            if (field->isVisible())
                stops.add (field);
    }
    else
    {
        stops = { &searchBox, &cats, &files };
    }
    if (stops.isEmpty())
        return;

    int current = -1;
    for (int i = 0; i < stops.size(); ++i)
        if (stops[i]->hasKeyboardFocus (true))
            current = i;

    const int n = stops.size();
    // With three stops, going back from stop 0 gives (0 + 2) % 3 = 2, the last; with no stop
    // focused, forwards starts at the first and backwards at the last.
    const int next = current < 0 ? (forwards ? 0 : n - 1) : (current + (forwards ? 1 : n - 1)) % n;
    // The lists go through their focus helpers so folderListActive and the selection follow, and a
    // text field is entered so its select-all rule applies.
    if (stops[next] == &files)
        focusPresetList (false);
    else if (stops[next] == &cats)
        focusFolderList();
    else if (auto* field = dynamic_cast<BrowserTextEditor*> (stops[next]))
        field->enter();
    else
        stops[next]->grabKeyboardFocus();
}

void VTBankBrowser::returnFocusToList()
{
    auto* before = focusBeforePanel.getComponent();
    focusBeforePanel = nullptr;
    // With no earlier holder still showing, the list last marked active gets the keys.
    if (before != nullptr && before->isShowing())
        before->grabKeyboardFocus();
    else
        (folderListActive ? (juce::Component&) cats : (juce::Component&) files).grabKeyboardFocus();
}
