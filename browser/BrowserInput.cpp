#include "browser/BrowserInput.h"
#include "browser/BankMoves.h"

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

//==============================================================================
namespace
{
int rowAt (juce::ListBox& list, juce::Point<int> p)
{
    return list.getRowContainingPosition (p.x, p.y);
}
} // namespace

bool CatListBox::isInterestedInDragSource (const SourceDetails& details)
{
    // Only the two lists' own payloads: a file dragged in from another program is not a preset
    // of this bank, whatever it is called.
    if (! details.description.isString())
        return false;
    const auto text = details.description.toString();
    return text.endsWith (PluginConstants::presetExtension) || text.startsWith (folderDragPrefix);
}

void CatListBox::itemDragEnter (const SourceDetails& details)
{
    if (onDragHoverRow)
        onDragHoverRow (rowAt (*this, details.localPosition));
}

void CatListBox::itemDragMove (const SourceDetails& details)
{
    if (onDragHoverRow)
        onDragHoverRow (rowAt (*this, details.localPosition));
}

void CatListBox::itemDragExit (const SourceDetails&)
{
    if (onDragHoverRow)
        onDragHoverRow (-1);
}

void CatListBox::itemDropped (const SourceDetails& details)
{
    const int row = rowAt (*this, details.localPosition);
    if (onDragHoverRow)
        onDragHoverRow (-1);
    if (onDrop)
        onDrop (details.description.toString(), row);
}

//==============================================================================
bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}

//==============================================================================
void HoldToMenu::mouseDown (const juce::MouseEvent& e)
{
    stopTimer();
    pendingPress.reset();

    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    // Holding a scroll bar's thumb is scrolling, not asking for a menu.
    if (auto* c = e.eventComponent)
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr || c->findParentComponentOfClass<juce::ScrollBar>() != nullptr)
            return;

    pendingPress.emplace (e);
    startTimer (holdMilliseconds);
}

void HoldToMenu::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingPress.has_value() && e.getDistanceFromDragStart() > 6)
    {
        stopTimer();
        pendingPress.reset();
    }
}

void HoldToMenu::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    pendingPress.reset();
}

void HoldToMenu::timerCallback()
{
    stopTimer();
    if (! pendingPress.has_value())
        return;

    const auto& p = *pendingPress;
    const juce::MouseEvent held (p.source, p.position, p.mods.withFlags (juce::ModifierKeys::rightButtonModifier), p.pressure,
                                 p.orientation, p.rotation, p.tiltX, p.tiltY, p.eventComponent, p.originalComponent,
                                 p.eventTime, p.mouseDownPosition, p.mouseDownTime, p.getNumberOfClicks(),
                                 p.mouseWasDraggedSinceMouseDown());
    pendingPress.reset();

    fired = true;
    firedDownTime = held.mouseDownTime;
    if (onHold)
        onHold (held);
}
