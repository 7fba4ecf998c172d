#pragma once

#include "gui/InlineMenu.h"

#include <gtest/gtest.h>

#include <vector>

// The in-window menus that the end-to-end tests click in, described row by row as the plug-in
// builds them. The rows' heights and the margin are the menu's own, so a test names the row it
// wants by its text and never counts pixels: a row added above it, or a new height, moves the
// click with it.
namespace browsere2e
{
struct MenuLayout
{
    std::vector<InlineMenu::Item> rows;

    // How far below the menu's top the middle of the row showing `text` lies, in the menu's own
    // pixels (the plug-in's design units); a failure when no row shows it.
    float rowCentre (const juce::String& text) const
    {
        int top = InlineMenu::margin;
        for (const auto& row : rows)
        {
            if (! row.separator && row.text == text)
                return (float) top + (float) InlineMenu::rowHeight (row) / 2.0f;
            top += InlineMenu::rowHeight (row);
        }
        ADD_FAILURE() << "no row \"" << text << "\" in the menu";
        return -1000.0f;
    }
};

namespace menurows
{
inline InlineMenu::Item item (const juce::String& text)
{
    InlineMenu::Item row;
    row.text = text;
    return row;
}

inline InlineMenu::Item header (const juce::String& text)
{
    auto row = item (text);
    row.header = true;
    return row;
}

inline InlineMenu::Item separator()
{
    InlineMenu::Item row;
    row.separator = true;
    return row;
}
} // namespace menurows

// A preset row's menu (a right click, or a long press): the preset's name, then its entries.
inline MenuLayout presetMenu (const juce::String& presetName)
{
    using namespace menurows;
    return { { header (presetName), item ("Load preset"), separator(), item ("Save here..."), item ("Rename..."),
               item ("Edit description and tags..."), item ("Tags"), item ("Delete"), separator(),
               item ("Save these settings as the startup default"), separator(), item ("Show in file manager") } };
}

// A preset's tag menu, down to its own tags, which come first and ticked. Each of those rows is
// named here by its tag alone; the menu adds the bank's count of it, and goes on with the bank's
// other tags.
inline MenuLayout tagMenu (const juce::String& presetName, const juce::StringArray& ownTags)
{
    MenuLayout layout { { menurows::header (presetName + " - tags") } };
    for (const auto& tag : ownTags)
        layout.rows.push_back (menurows::item (tag));
    return layout;
}

// A text field's menu: the framework's own editing entries.
inline MenuLayout textFieldMenu()
{
    using namespace menurows;
    return { { item ("Cut"), item ("Copy"), item ("Paste"), item ("Delete"), separator(), item ("Select All") } };
}
} // namespace browsere2e
