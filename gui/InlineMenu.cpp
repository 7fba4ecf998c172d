/*
 * A popup menu drawn as a child of the parent component, with a backdrop child behind it that
 * catches clicks outside the menu and closes it without a result. show() takes a list of levels,
 * each a list of rows, opens level 0, takes the keyboard focus and remembers who had it; hide()
 * hands the focus back and clears all state. A row whose id is -100 or below is a link that
 * replaces the shown level with level -id-100. Any other enabled row delivers its id to onResult,
 * which runs only after the menu has hidden. onHover receives the hovered row's description, or an
 * empty string when nothing is hovered.
 */
#include "gui/InlineMenu.h"

#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"

namespace
{
// Shared by layout and paint, so the widths measured for the menu's size match the text that is
// drawn.
constexpr float itemFontHeight = 14.4f;
constexpr float headerFontHeight = 12.0f;
} // namespace

InlineMenu::Backdrop::Backdrop()
{
    // The backdrop takes clicks itself but not on any children.
    setInterceptsMouseClicks (true, false);
}

void InlineMenu::Backdrop::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

// Ids from -99 up are commands passed to onResult; ids of -100 and below are links, e.g. -102
// opens level 2.
InlineMenu::Item InlineMenu::makeItem (int id, const juce::String& text, bool enabled, bool ticked,
                                       const juce::String& description)
{
    Item item;
    item.id = id;
    item.text = text;
    item.enabled = enabled;
    item.ticked = ticked;
    item.description = description;
    return item;
}

// Headers and separators are disabled, so selectable() rejects them and neither the mouse nor the
// arrow keys can land on them.
InlineMenu::Item InlineMenu::makeHeader (const juce::String& text)
{
    Item item;
    item.text = text;
    item.enabled = false;
    item.header = true;
    return item;
}

InlineMenu::Item InlineMenu::makeSeparator()
{
    Item item;
    item.enabled = false;
    item.separator = true;
    return item;
}

InlineMenu::InlineMenu()
{
    setWantsKeyboardFocus (true);
    // The lambda captures this, so the destructor clears it.
    backdrop.onClick = [this] { hide(); };
    setVisible (false);
    backdrop.setVisible (false);
}

InlineMenu::~InlineMenu()
{
    // Members are destroyed after this body, so the backdrop's callback, which points back at the
    // menu, is dropped first.
    backdrop.onClick = nullptr;
}

bool InlineMenu::selectable (const Item& item) noexcept
{
    return item.enabled && ! item.separator && ! item.header;
}

void InlineMenu::show (juce::Component& parent, juce::Point<int> newAnchor, juce::Rectangle<int> newArea,
                       std::vector<std::vector<Item>> newLevels, std::function<void (int)> newOnResult,
                       juce::Rectangle<int> catchArea)
{
    // With no levels nothing changes, not even a menu already showing.
    if (newLevels.empty())
        return;

    // A menu shown again in place keeps the owner it took the keys from.
    if (auto* focused = getCurrentlyFocusedComponent(); focused != this && ! isParentOf (focused))
        focusBeforeShow = focused;

    // A previous onResult is dropped here without being called.
    levels = std::move (newLevels);
    onResult = std::move (newOnResult);
    anchor = newAnchor;
    area = newArea;

    // Children are added once; showing again in the same parent only reorders them.
    if (backdrop.getParentComponent() != &parent)
        parent.addChildComponent (backdrop);
    if (getParentComponent() != &parent)
        parent.addChildComponent (this);

    // With an empty catch area the backdrop covers only the placement area.
    backdrop.setBounds (catchArea.isEmpty() ? area : catchArea);
    backdrop.setVisible (true);
    // The backdrop comes to the front first so the menu then lands above it.
    backdrop.toFront (false);
    toFront (false);

    // Each show starts at the top level with nothing hovered; the empty string clears any
    // description shown before.
    level = 0;
    hovered = -1;
    if (onHover)
        onHover ({});
    layout();
    repaint();
    setVisible (true);
    // Focus is needed for keyPressed to receive the arrows, Return and Escape.
    grabKeyboardFocus();
}

void InlineMenu::hide()
{
    // The keys go back to what had them before the menu, or to nothing: left to themselves they
    // would go to whatever field of the window comes first.
    if (hasKeyboardFocus (true))
    {
        if (auto* before = focusBeforeShow.getComponent(); before != nullptr && before->isShowing())
            before->grabKeyboardFocus();
        else
            giveAwayKeyboardFocus();
    }
    focusBeforeShow = nullptr;

    setVisible (false);
    backdrop.setVisible (false);
    // With no levels, paint and keyPressed do nothing until the next show.
    levels.clear();
    onResult = nullptr;
    level = 0;
    hovered = -1;
}

void InlineMenu::activate (int id)
{
    // The callback runs after the menu is gone, so a command may open another menu.
    auto callback = onResult;
    hide();
    if (callback)
        callback (id);
}

void InlineMenu::openLevel (int index)
{
    // An index outside the levels leaves the menu as it is.
    if (index < 0 || index >= (int) levels.size())
        return;
    level = index;
    hovered = -1;
    if (onHover)
        onHover ({});
    layout();
    repaint();
}

void InlineMenu::layout()
{
    // An empty or missing level gives a 150 px wide menu holding only the margins.
    int width = 150;
    int height = 2 * margin;
    if (level < (int) levels.size() && ! levels[(size_t) level].empty())
    {
        const juce::Font itemFont (itemFontHeight), headerFont (headerFontHeight);
        int widest = 0;
        for (auto& item : levels[(size_t) level])
        {
            height += rowHeight (item);
            if (item.separator)
                continue;
            const auto& f = item.header ? headerFont : itemFont;
            // 38 is the 22 px left inset paint draws text at plus 16 px on the right for the
            // chevron: a 200 px label gives 238, kept within 150 to 360.
            widest = juce::jmax (widest, (int) std::ceil (f.getStringWidthFloat (item.text)) + 38);
        }
        width = juce::jlimit (150, 360, widest);
    }

    // The menu sits right of the anchor if it ends 3 px short of the area's right edge, else its
    // right edge goes 4 px inside: right 500, anchor x 400, width 200 gives x = 296.
    int x = anchor.x + width < area.getRight() - 3 ? anchor.x : area.getRight() - 4 - width;
    int y;
    // Below the anchor if it fits, else above it, else pinned to the bottom and moved 4 px to one
    // side of the anchor when there is room.
    if (anchor.y + height < area.getBottom() - 3)
        y = anchor.y;
    else if (area.getY() + 3 < anchor.y - height)
        y = anchor.y - height;
    else
    {
        y = area.getBottom() - 4 - height;
        if (anchor.x + width + 4 < area.getRight() - 3)
            x = anchor.x + 4;
        else if (area.getX() + 3 < anchor.x - 4 - width)
            x = anchor.x - 4 - width;
    }

    // The top-left is kept 4 px inside the area; a menu larger than the area still overflows right
    // or down.
    setBounds (juce::jmax (x, area.getX() + 4), juce::jmax (y, area.getY() + 4), width, height);
}

// Returns -1 for margins, separators, headers, disabled rows and anything below the last row.
int InlineMenu::rowAt (int y) const
{
    if (level >= (int) levels.size())
        return -1;
    auto& rows = levels[(size_t) level];
    int top = margin;
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const int h = rowHeight (rows[(size_t) i]);
        if (y >= top && y < top + h)
            return selectable (rows[(size_t) i]) ? i : -1;
        top += h;
    }
    return -1;
}

// Repeated rows are ignored, so onHover and repaint fire only on a change.
void InlineMenu::setHovered (int row)
{
    if (row == hovered)
        return;
    hovered = row;
    if (onHover)
    {
        // A row of -1 or past the end reports an empty description.
        const bool valid = level < (int) levels.size() && row >= 0 && row < (int) levels[(size_t) level].size();
        onHover (valid ? levels[(size_t) level][(size_t) row].description : juce::String());
    }
    repaint();
}

void InlineMenu::followLink (const Item& item)
{
    // Id -101 targets level 1; a target outside the levels is ignored.
    const int target = -item.id - 100;
    if (target >= 0 && target < (int) levels.size())
        openLevel (target);
}

void InlineMenu::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    setHovered (getLocalBounds().contains (p) ? rowAt (p.y) : -1);
}

void InlineMenu::mouseExit (const juce::MouseEvent&)
{
    if (hovered >= 0)
        setHovered (-1);
}

void InlineMenu::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // A release outside the menu does nothing; the backdrop handles clicks there.
    if (! getLocalBounds().contains (p))
        return;
    const int row = rowAt (p.y);
    if (row < 0)
        return;
    // Copied because activate() calls hide(), which clears the levels.
    const auto item = levels[(size_t) level][(size_t) row];
    if (item.id >= -99)
        activate (item.id);
    else
        followLink (item);
}

bool InlineMenu::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }
    // A menu keeps the keys until it closes: Tab would take them to a field behind it.
    if (code == juce::KeyPress::tabKey && isVisible())
        return true;
    if (levels.empty() || level >= (int) levels.size())
        return false;

    auto& rows = levels[(size_t) level];
    const int n = (int) rows.size();

    // Hovers the first selectable row from `start` on in direction `step`; stays put when none.
    auto hoverFrom = [&] (int start, int step)
    {
        // The search stops at either end; Down with nothing hovered starts from row 0.
        for (int i = start; i >= 0 && i < n; i += step)
            if (selectable (rows[(size_t) i]))
            {
                setHovered (i);
                return;
            }
    };

    if (code == juce::KeyPress::homeKey)
    {
        hoverFrom (0, 1);
        return true;
    }
    if (code == juce::KeyPress::endKey)
    {
        hoverFrom (n - 1, -1);
        return true;
    }
    if (code == juce::KeyPress::upKey)
    {
        // Up with nothing hovered is consumed but moves nothing.
        if (hovered >= 0)
            hoverFrom (hovered - 1, -1);
        return true;
    }
    if (code == juce::KeyPress::downKey)
    {
        hoverFrom (hovered + 1, 1);
        return true;
    }
    if (code == juce::KeyPress::leftKey)
    {
        // Left on the top level is not consumed and passes on to the parent.
        if (level == 0)
            return false;
        openLevel (0);
        return true;
    }
    // Return runs a command or follows a link; Right only follows links and is not consumed on a
    // command.
    if (code == juce::KeyPress::returnKey || code == juce::KeyPress::rightKey)
    {
        if (hovered < 0 || hovered >= n)
            return false;
        const auto item = rows[(size_t) hovered];
        if (item.id >= -99)
        {
            if (code != juce::KeyPress::returnKey)
                return false;
            activate (item.id);
            return true;
        }
        followLink (item);
        return true;
    }
    return false;
}

void InlineMenu::paint (juce::Graphics& g)
{
    // The hook runs even when there is nothing to draw.
    callThemePaintHook();
    if (levels.empty() || level >= (int) levels.size())
        return;

    const auto& palette = getThemePalette();
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth();

    g.setColour (palette[ThemePalette::menuFill]);
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (palette[ThemePalette::border]);
    // Insetting by 0.7 keeps the 1.2 px stroke, which spreads 0.6 px each way, just inside the
    // bounds.
    g.drawRoundedRectangle (bounds.getX() + 0.7f, bounds.getY() + 0.7f, juce::jmax (0.0f, bounds.getWidth() - 1.4f),
                            juce::jmax (0.0f, bounds.getHeight() - 1.4f), 6.0f, 1.2f);

    const juce::Font itemFont (itemFontHeight), headerFont (headerFontHeight);
    float y = (float) margin;
    auto& rows = levels[(size_t) level];
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& item = rows[(size_t) i];
        if (item.separator)
        {
            g.setColour (palette[ThemePalette::menuSeparator]);
            g.fillRect (10.0f, y + 3.0f, w - 20.0f, 1.0f);
            y += (float) separatorHeight;
            continue;
        }
        if (item.header)
        {
            g.setColour (palette[ThemePalette::textSecondary]);
            g.setFont (headerFont);
            g.drawText (item.text, juce::Rectangle<float> (22.0f, y, w - 38.0f, (float) headerHeight),
                        juce::Justification::centredLeft, true);
            y += (float) headerHeight;
            continue;
        }

        if (i == hovered)
        {
            g.setColour (palette[ThemePalette::menuHover]);
            g.fillRect (2.0f, y, w - 4.0f, (float) itemHeight);
        }
        g.setColour (item.enabled ? palette[ThemePalette::textPrimary] : palette[ThemePalette::textDisabled]);
        g.setFont (itemFont);
        g.drawText (item.text, juce::Rectangle<float> (22.0f, y, w - 38.0f, (float) itemHeight),
                    juce::Justification::centredLeft, true);

        if (item.ticked)
        {
            juce::Path tick;
            // The tick sits in the 22 px gutter left of the text.
            tick.startNewSubPath (7.0f, y + 11.0f);
            tick.lineTo (10.5f, y + 14.5f);
            tick.lineTo (16.0f, y + 7.0f);
            g.setColour (palette[ThemePalette::accentDark]);
            g.strokePath (tick, juce::PathStrokeType (1.8f));
        }
        // Only links to a deeper level get a chevron; a link back to a level at or above the
        // current one draws none.
        if (item.id <= -100 && -item.id - 100 > level)
        {
            juce::Path chevron;
            chevron.startNewSubPath (w - 13.5f, y + 7.0f);
            chevron.lineTo (w - 9.0f, y + 11.0f);
            chevron.lineTo (w - 13.5f, y + 15.0f);
            g.setColour (palette[ThemePalette::textSecondary]);
            g.strokePath (chevron, juce::PathStrokeType (1.5f));
        }
        y += (float) itemHeight;
    }
}
