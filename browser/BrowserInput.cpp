#include "browser/BrowserInput.h"

#include "bank/BankMoves.h"
#include "browser/VTBankBrowser.h"
#include "gui/X11Window.h"

#include "core/PluginConstants.h"
#include "gui/ThemePalette.h"
#include "gui/X11Window.h"

BrowserListBox::BrowserListBox (const juce::String& name, juce::ListBoxModel* model)
    : juce::ListBox (name, model)
{
}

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

juce::Image BrowserListBox::drawDragLabel (const juce::String& text, int rowHeight)
{
    const float h = (float) juce::jmax (8, rowHeight);
    const juce::Font font (0.5f * h);
    const float pad = 0.3f * h;
    const float width = juce::jmin (std::ceil (font.getStringWidthFloat (text)) + 2.0f * pad, 8.0f * h);
    const float height = std::round (0.8f * h);
    // Below the row under the pointer wherever in it the pointer is, and a little to its right.
    const juce::Point<int> labelOffset (juce::roundToInt (0.5f * h), juce::roundToInt (h) + 2);

    // Drawn at twice the size, so that a scaled window shows it sharp.
    constexpr float scale = 2.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (((float) labelOffset.x + width) * scale),
                       juce::roundToInt (((float) labelOffset.y + height) * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));

    const auto& palette = getThemePalette();
    const auto label = juce::Rectangle<float> ((float) labelOffset.x, (float) labelOffset.y, width, height);
    g.setColour (palette[ThemePalette::menuFill]);
    g.fillRoundedRectangle (label, 0.2f * h);
    g.setColour (palette[ThemePalette::accentDark]);
    g.drawRoundedRectangle (label.reduced (0.5f), 0.2f * h, 1.0f);
    g.setColour (palette[ThemePalette::textPrimary]);
    g.setFont (font);
    g.drawText (text, label.reduced (pad, 0.0f), juce::Justification::centredLeft, true);
    return image;
}

juce::ScaledImage BrowserListBox::createSnapshotOfRows (const juce::SparseSet<int>& selected, int& x, int& y)
{
    // The image's top left is the pointer itself; the label is drawn below and right of it.
    const auto pointer = getMouseXYRelative();
    x = pointer.x;
    y = pointer.y;
    return juce::ScaledImage (drawDragLabel (dragLabel ? dragLabel (selected) : juce::String(), getRowHeight()), 2.0);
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
void BrowserTextEditor::mouseDown (const juce::MouseEvent& e)
{
    if (! (isPopupMenuEnabled() && e.mods.isPopupMenu()))
    {
        juce::TextEditor::mouseDown (e);
        return;
    }

    // The selection is kept as it is: the entries act on what was selected when the menu opened.
    if (auto* browser = findParentComponentOfClass<VTBankBrowser>(); browser != nullptr && browser->onInlineMenu)
        browser->onInlineMenu (
            this, e.getPosition(), editMenuItems(),
            [safe = SafePointer<BrowserTextEditor> (this), selection = getHighlightedRegion()] (int id)
            {
            if (auto* field = safe.getComponent())
                field->performEditMenuEntry (id, selection);
            });
}

void BrowserTextEditor::setSelectAllWhenEntered (bool shouldSelectAll)
{
    selectAllWhenEntered = shouldSelectAll;
    // The framework's own flag also keeps the click that enters the field from moving the caret.
    setSelectAllWhenFocused (shouldSelectAll);
}

void BrowserTextEditor::enter()
{
    grabKeyboardFocus();

    // Bringing a form to the front may have handed the field the keys already, and a window that
    // has not got the keys gives them later: the entry's selection is made here either way.
    if (selectAllWhenEntered)
        setHighlightedRegion ({ 0, getTotalNumChars() });
}

void BrowserTextEditor::focusGained (FocusChangeType cause)
{
    // A click, or Tab through the framework, enters the field; a gain the program makes
    // (enter() makes its own selection) is the keys coming back, which leaves the text's caret
    // and selection alone.
    setSelectAllWhenFocused (selectAllWhenEntered && cause != focusChangedDirectly);
    juce::TextEditor::focusGained (cause);
    setSelectAllWhenFocused (selectAllWhenEntered);

    if (onFocusGained)
        onFocusGained();
}

std::vector<InlineMenu::Item> BrowserTextEditor::editMenuItems()
{
    // The framework's own entries and rules, read from the menu it would have shown.
    juce::PopupMenu menu;
    addPopupMenuItems (menu, nullptr);

    std::vector<InlineMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            items.push_back (InlineMenu::makeSeparator());
        else if (item.isSectionHeader)
            items.push_back (InlineMenu::makeHeader (item.text));
        else
            items.push_back (InlineMenu::makeItem (item.itemID, item.text, item.isEnabled, item.isTicked));
    }
    while (! items.empty() && items.back().separator)
        items.pop_back();
    return items;
}

void BrowserTextEditor::performEditMenuEntry (int id, juce::Range<int> selection)
{
    // The entry is for the selection the menu was opened on, whatever the text field made of its
    // keys coming back.
    setHighlightedRegion (selection);
    performPopupMenuAction (id);
}

//==============================================================================
bool SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (onKey && onKey (key))
        return true;
    return juce::TextEditor::keyPressed (key);
}
