/*
 * Produces the browser's text lines: the info strip for the selected preset, the hover line under
 * the lists and buttons, and the help line in the save panel. A hovered preset's details come from
 * the bank index when its entry was read at the file's current version. Otherwise they come from a
 * per-path cache, which reads the file again when its version changes. Button and panel help
 * follow the browser's own hit test and can be turned off through the help hook, but hovered
 * preset rows always show their line. Each updater repaints only when its text changes.
 */
#include "browser/VTBankBrowser.h"

#include "gui/GuiStatics.h"
#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetState.h"

namespace
{
// A UTF-8 character with two spaces on either side, placed between a preset's name, tags and
// description.
const juce::String separator = "  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  ";

bool helpWanted()
{
    // With no hook installed, help is shown; an installed hook decides each time.
    auto& fn = shouldShowHelp();
    return ! fn || fn();
}

// The component under the point, or one of its children; the browser's own hit test decides, so
// a panel in front hides what lies behind it.
bool isUnder (juce::Component& c, const juce::Component* hit)
{
    // A hidden component never counts, even when the hit test returns it.
    return hit != nullptr && c.isVisible() && (hit == &c || c.isParentOf (hit));
}
} // namespace

juce::String VTBankBrowser::presetDetailsText (const juce::StringArray& tags, const juce::String& description)
{
    juce::String text;
    // Each part begins with the separator, so the result can follow the file name directly. A
    // preset with tags but no description gives the separator, the tags, then "  (no
    // description)".
    if (! tags.isEmpty())
        text << separator << tags.joinIntoString (", ");
    if (description.isNotEmpty())
        text << separator << description;
    else
        text << "  (no description)";
    return text;
}

void VTBankBrowser::showPresetInfo (int row)
{
    // Read each time the selection changes, through the guarded reader: the message thread
    // must never open a FIFO or a device that is named like a preset.
    PresetState state;
    const bool ok =
        juce::isPositiveAndBelow (row, lists.rows.size()) && readPresetFile (lists.rows.getReference (row), state);
    showPresetInfo (row, ok ? &state : nullptr);
}

// A row outside the list clears the strip. Here tags and note are joined with the separator
// between them and none in front.
void VTBankBrowser::showPresetInfo (int row, const PresetState* read)
{
    infoText.clear();
    if (juce::isPositiveAndBelow (row, lists.rows.size()))
    {
        if (read == nullptr)
            infoText = "(unreadable preset)";
        else if (read->tags.isEmpty())
            infoText = read->note;
        else
            infoText = read->tags.joinIntoString (", ") + separator + read->note;
    }
    repaint();
}

void VTBankBrowser::updateHoverHelp()
{
    juce::String line;
    // mousePosition, when set, replaces the real pointer position.
    const auto mouse = mousePosition ? mousePosition() : getMouseXYRelative();

    int row = -1;
    // Rows are looked up only inside the file list's bounds, after the point is converted into the
    // list's own coordinates.
    if (files.getBounds().contains (mouse))
    {
        const auto inList = files.getLocalPoint (this, mouse);
        row = files.getRowContainingPosition (inList.x, inList.y);
    }

    // A preset row wins over button help and is shown even when help is turned off.
    if (juce::isPositiveAndBelow (row, lists.rows.size()))
        line = hoveredPresetLine (lists.rows.getReference (row));
    else if (helpWanted())
        line = helpLineAt (mouse);

    if (line != hoverText)
    {
        hoverText = line;
        repaint();
    }
}

juce::String VTBankBrowser::hoveredPresetLine (const juce::File& file)
{
    const auto path = file.getFullPathName();
    const auto modified = FileVersion::of (file);
    const BankIndex::Entry* entry = scan.bankIndex != nullptr ? scan.bankIndex->find (path) : nullptr;

    juce::String details;
    // The index entry is used only if it was read and its version equals the file's current one; a
    // file edited since the scan falls through to the cache.
    if (entry != nullptr && entry->wasRead() && entry->version == modified)
    {
        details = entry->readOk() ? presetDetailsText (entry->tags, entry->description)
                                  : juce::String ("  (unreadable preset)");
    }
    else
    {
        auto cached = hoverCache.find (path);
        // The cache is keyed by full path and holds the version that was read. A changed version
        // reads the file again and replaces the entry, so each path keeps one line.
        if (cached == hoverCache.end() || cached->second.first != modified)
        {
            PresetState state;
            const bool ok = readPresetFile (file, state);
            cached =
                hoverCache
                    .insert_or_assign (path, std::make_pair (modified, ok ? presetDetailsText (state.tags, state.note)
                                                                          : juce::String ("  (unreadable preset)")))
                    .first;
        }
        details = cached->second.second;
    }
    return file.getFileNameWithoutExtension() + details;
}

juce::String VTBankBrowser::helpLineAt (juce::Point<int> mouse)
{
    juce::String line;
    // getComponentAt sees the front-most component, and the first test in the chain below that
    // holds decides the line.
    const auto* hit = getComponentAt (mouse);
    auto isUnder = [hit] (juce::Component& c) { return ::isUnder (c, hit); };
    if (isUnder (cats))
        line =
            "Click a folder to show its presets. Drag a preset onto a folder to move it. Right-click to add, rename, or delete.";
    else if (isUnder (files))
        line =
            lists.view == favouritesView ? "Starred presets from across the bank. Click a preset's star to unstar it."
            : lists.view == searchView
                ? "Presets matching every word you typed. Click to load; double-click to load and close."
                : "Click to load; double-click to load and close. Click the star to add a favorite. Right-click for more.";
    else if (isUnder (newFolderButton))
        line = "Creates a folder inside the selected folder.";
    else if (isUnder (saveButton))
        line =
            "Overwrites the preset you loaded, in its own folder, keeping its name and description. Nothing loaded? Use SAVE AS.";
    else if (isUnder (saveAsButton))
        line = "Names a new preset.";
    else if (isUnder (renameButton))
        line =
            folderListActive
                ? "Renames the FOLDER highlighted on the left, because that is what you clicked last. The presets inside keep their own names untouched."
                : juce::String ("Renames the selected preset and re-edits its description. ")
                      + "Click a folder on the left first if you mean to rename the folder.";
    else if (isUnder (deleteButton))
        line = folderListActive ? "Moves the selected folder and everything in it to the Trash."
                                : "Moves the selected preset to the Trash.";
    else if (isUnder (closeButton))
        line = "Closes the browser. Nothing is saved or discarded by closing.";
    else if (isUnder (searchBox))
        line = "Search names, folders, descriptions, and tags. Start a word with # to search tags only.";
    else if (isUnder (tagsButton))
        line = "Add or remove tags for this preset. Choose New tag... to create one.";
    else if (isUnder (starButton))
        line =
            "While lit, search results are restricted to favorites. It stacks with the search box; nothing else does.";
    return line;
}

void VTBankBrowser::updateSavePanelHelp()
{
    juce::String text;
    // With help off, text stays empty, and any earlier panel help is cleared below.
    if (helpWanted())
    {
        const auto* hit = getComponentAt (mousePosition ? mousePosition() : getMouseXYRelative());
        auto isUnder = [hit] (juce::Component& c) { return ::isUnder (c, hit); };
        // The name field's line depends on the panel's current use: a new folder first, then
        // metadata editing, otherwise naming a new preset.
        if (isUnder (savePanel.nameEditor))
            text = panelIsNewFolder  ? "The folder is created inside whichever folder is selected on the left."
                   : panelIsMetadata ? "Edit the description and tags here. Use Rename to change the name."
                                     : "The name of the new preset. It is also its file name.";
        else if (isUnder (savePanel.descriptionEditor))
            text =
                "Read in the browser BEFORE loading, and the one field the file manager cannot edit. Up to "
                + juce::String (descriptionStripLength)
                + " characters - the strip beneath the lists shows two lines, and the counter beside the label tracks what is left.";
        else if (isUnder (savePanel.tagsEditor))
            text =
                "Comma separated, up to " + juce::String (maxTagsPerPreset) + " of them and "
                + juce::String (maxTagLength)
                + " characters each. They travel INSIDE the preset file, so a file manager rename or a copied bank keeps them, "
                  "and searching #warm finds every preset tagged warm. Case does not make two tags; the spelling you type "
                  "first is the one stored.";
    }

    if (text != savePanel.help)
    {
        savePanel.help = text;
        savePanel.repaint();
    }
}
