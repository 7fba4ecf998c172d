#include "browser/BrowserInput.h"

#include "processor/PluginConstants.h"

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

// The folder list takes only what the browser's own lists carry: a preset file or a marked folder.
bool CatListBox::isInterestedInDragSource (const SourceDetails& details)
{
    if (! details.description.isString())
        return false;

    const auto text = details.description.toString();
    return text.endsWith (PluginConstants::presetExtension) || text.startsWith ("ZEFTFOLDER:");
}

void CatListBox::itemDragEnter (const SourceDetails& details) { itemDragMove (details); }

void CatListBox::itemDragMove (const SourceDetails& details)
{
    if (onDragHoverRow)
        onDragHoverRow (getRowContainingPosition (details.localPosition.x, details.localPosition.y));
}

void CatListBox::itemDragExit (const SourceDetails&)
{
    if (onDragHoverRow)
        onDragHoverRow (-1);
}

void CatListBox::itemDropped (const SourceDetails& details)
{
    const int row = getRowContainingPosition (details.localPosition.x, details.localPosition.y);

    if (onDragHoverRow)
        onDragHoverRow (-1);

    if (onDrop)
        onDrop (details.description.toString(), row);
}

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
