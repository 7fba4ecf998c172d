/*
 * Draws the folder list as two fixed rows, Favorites and Search, then one row per entry of the
 * browser's folder list, the first of which is shown as "All / root". Clicks and right clicks on
 * the background go straight to the owning Frame. A single selected folder row other than that
 * first entry yields a drag payload made of the folder drag prefix and its full path. Every method
 * returns early or empty while no owner is set.
 */
#include "browser/BrowserFolderListModel.h"

#include "bank/BankMoves.h"
#include "browser/BrowserLooks.h"
#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"

namespace
{
// The search glyph is in neither Inter nor DejaVu, so it is drawn: a ring and a handle.
void drawSearchGlyph (juce::Graphics& g, juce::Rectangle<float> box)
{
    // Sized from the row box: at a height of 20 the ring is 12.4 across, and the handle runs
    // diagonally from 0.7 to 1.45 radii out from the ring's centre.
    const float d = box.getHeight() * 0.62f;
    const auto ring = juce::Rectangle<float> (box.getX(), box.getCentreY() - d * 0.6f, d, d);
    g.drawEllipse (ring, juce::jmax (1.0f, d * 0.14f));
    const auto c = ring.getCentre();
    const float r = d * 0.5f;
    g.drawLine (c.x + r * 0.7f, c.y + r * 0.7f, c.x + r * 1.45f, c.y + r * 1.45f, juce::jmax (1.2f, d * 0.16f));
}
} // namespace

int BrowserFolderListModel::getNumRows()
{
    // Favorites and Search come before the folders, so row r shows folder entry r - 2.
    return owner != nullptr ? owner->listsShown().folders.size() + 2 : 0;
}

void BrowserFolderListModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    callThemePaintHook();
    if (owner == nullptr || row < 0)
        return;
    const auto& lists = owner->listsShown();

    const auto& palette = getThemePalette();
    const float hf = (float) h;
    if (selected)
        g.fillAll (palette[ThemePalette::selectionFill]);
    // The drop highlight is painted after the selection fill, so it also shows over a selected
    // row.
    if (row == owner->folderDropHoverRow())
    {
        g.fillAll (palette[43]);
        g.setColour (palette[ThemePalette::accentDark]);
        g.drawRect (0, 0, w, h, juce::jmax (1, juce::roundToInt (0.1f * hf)));
    }

    g.setFont (juce::Font (0.6f * hf, selected ? juce::Font::bold : juce::Font::plain));
    // Every size scales with row height. At 20 pixels the font is 12, text starts at 8 and ends 4
    // short of the right edge, and the glyph is a 12-pixel square.
    int x = juce::roundToInt (0.4f * hf);
    const int right = w - juce::roundToInt (0.2f * hf);
    const auto glyphBox = juce::Rectangle<float> ((float) x, 0.2f * hf, 0.6f * hf, 0.6f * hf);
    const int afterGlyph = x + juce::roundToInt (0.6f * hf);
    juce::String text;

    if (row == 0)
    {
        g.setColour (palette[ThemePalette::accentDark]);
        GlyphFitLAF::drawStar (g, glyphBox, true);
        x = afterGlyph;
        text = "  Favorites (" + juce::String (lists.favouritesCache->size()) + ")";
    }
    else if (row == 1)
    {
        const bool searching = lists.view == searchView;
        g.setColour (searching ? palette[ThemePalette::accentDark] : palette[ThemePalette::textSecondary]);
        drawSearchGlyph (g, glyphBox);
        x = afterGlyph;
        text = searching ? "  Search (" + juce::String (owner->searchMatchCount()) + ")"
                         : juce::String ("  Search (type above)");
    }
    else
    {
        g.setColour (selected ? palette[ThemePalette::textPrimary] : palette[ThemePalette::textSecondary]);
        if (row == 2)
            text = "All / root";
        else if (row - 2 < lists.folders.size())
        {
            text = lists.folders.getReference (row - 2).getFileName();
            // Nested folders step right by 0.55 of the row height per level of depth. The jmax
            // below keeps the text width from going negative.
            x += lists.folderDepth (row - 2) * juce::roundToInt (0.55f * hf);
        }
    }

    g.drawText (text, x, 0, juce::jmax (0, right - x), h, juce::Justification::centredLeft, true);
}

void BrowserFolderListModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (owner != nullptr)
        owner->folderRowClicked (row, e);
}

void BrowserFolderListModel::backgroundClicked (const juce::MouseEvent& e)
{
    if (owner != nullptr && e.mods.isRightButtonDown())
        owner->folderBackgroundClicked (e);
}

juce::var BrowserFolderListModel::getDragSourceDescription (const juce::SparseSet<int>& selected)
{
    if (owner == nullptr || selected.size() != 1 || ! owner->folderHold().mayStartDrag())
        return {};

    // Rows 0 and 1 are Favorites and Search, and entry 0 is the root row, so only entries 1 and up
    // can be dragged.
    const int entry = selected[0] - 2;
    if (entry < 1 || entry >= owner->listsShown().folders.size())
        return {};

    return folderDragPrefix + owner->listsShown().folders.getReference (entry).getFullPathName();
}
