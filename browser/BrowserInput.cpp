#include "browser/BrowserInput.h"

BrowserListBox::BrowserListBox (const juce::String& name, juce::ListBoxModel* model) : juce::ListBox (name, model) {}

bool BrowserListBox::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;

    const int before = getSelectedRow();
    if (! juce::ListBox::keyPressed (key))
        return false;

    const int after = getSelectedRow();
    if (onRowMovedByKeys && after != before)
        onRowMovedByKeys (after);
    return true;
}

// Drops on the folder list come with moving presets and folders.
bool CatListBox::isInterestedInDragSource (const SourceDetails&) { return false; }
void CatListBox::itemDragEnter (const SourceDetails&) {}
void CatListBox::itemDragMove (const SourceDetails&) {}
void CatListBox::itemDragExit (const SourceDetails&) {}
void CatListBox::itemDropped (const SourceDetails&) {}

bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}

// Press-and-hold comes with the browser's context menus.
void HoldToMenu::mouseDown (const juce::MouseEvent&) {}
void HoldToMenu::mouseDrag (const juce::MouseEvent&) {}
void HoldToMenu::mouseUp (const juce::MouseEvent&) {}
void HoldToMenu::timerCallback() { stopTimer(); }
