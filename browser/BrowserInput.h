#pragma once

#include "browser/HoldToMenu.h"
#include "gui/InlineMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

// The browser's input classes: lists and a search field that ask the browser about a key before
// they handle it, the folder list as the target of drags from both lists, and text fields whose
// right-click menu is the plug-in's own. The lists' press-and-hold is HoldToMenu.

class BrowserListBox : public juce::ListBox
{
public:
    BrowserListBox (const juce::String& name, juce::ListBoxModel* model);

    std::function<bool (const juce::KeyPress&)> onKey;
    std::function<void (int)> onRowMovedByKeys;
    // The words a drag of these rows shows beside the pointer.
    std::function<juce::String (const juce::SparseSet<int>&)> dragLabel;

    bool keyPressed (const juce::KeyPress&) override;

    // The drag image: a small label in the palette's colours, below and right of the pointer, so
    // that it never covers the row the pointer aims at (nor its drop highlight). The list's own
    // snapshot of the rows would be a bar as wide as the list.
    juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;
    // The label at twice the size, the pointer at its top left corner.
    static juce::Image drawDragLabel (const juce::String& text, int rowHeight);
};

class CatListBox : public BrowserListBox, public juce::DragAndDropTarget
{
public:
    using BrowserListBox::BrowserListBox;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    std::function<void (const juce::String&, int)> onDrop;
    std::function<void (int)> onDragHoverRow;
};

// A text field of the browser. Its right-click menu (Cut, Copy, Paste, Delete, Select All, Undo,
// Redo, with the framework's own rules for each) is drawn by the plug-in's in-window menu, never
// in a pop-up window of the framework's.
class BrowserTextEditor : public juce::TextEditor
{
public:
    using juce::TextEditor::TextEditor;

    void mouseDown (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;

    // A field set so selects all of its text when it is entered: clicked into, reached with Tab,
    // or given the keys by a form opening on it (enter). Keys that only come back to it, after a
    // button, a menu, a load or another window had them, find the caret and the selection as the
    // musician left them, so the next key types on instead of replacing the text.
    void setSelectAllWhenEntered (bool shouldSelectAll);
    // Gives the field the keys as an entry.
    void enter();

    // Told each time the field takes the keys.
    std::function<void()> onFocusGained;

    // The menu's entries as the framework would offer them now.
    std::vector<InlineMenu::Item> editMenuItems();
    // Carries out an entry on the text as it was selected when the menu opened.
    void performEditMenuEntry (int id, juce::Range<int> selection);

private:
    bool selectAllWhenEntered = false;
};

class SearchEditor : public BrowserTextEditor
{
public:
    using BrowserTextEditor::BrowserTextEditor;

    bool keyPressed (const juce::KeyPress&) override;

    std::function<bool (const juce::KeyPress&)> onKey;
};
