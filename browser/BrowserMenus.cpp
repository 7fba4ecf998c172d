/*
 * Builds and answers the browser's inline menus: one for the folder list, one for the preset list
 * and one for a preset's tags. Each `show...` method builds its items and hands them to the
 * `onInlineMenu` host with a result callback. That callback holds a SafePointer and copies of the
 * files chosen when the menu opened, then calls the matching `handle...` method, which dispatches
 * on the item id. If no host is set, nothing opens. The tag menu reads the preset file and merges
 * in tag counts from the bank index.
 */
#include "browser/VTBankBrowser.h"

#include "gui/ExternalOpen.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/PresetState.h"
#include "presets/SearchFolding.h"

#include <algorithm>
#include <unordered_map>

namespace
{
using Item = InlineMenu::Item;
} // namespace

//==============================================================================
void VTBankBrowser::openInlineMenu (const juce::MouseEvent& e, std::vector<InlineMenu::Item> items,
                                    std::function<void (int)> onResult)
{
    // With no host set, the menu never opens and `onResult` is never called.
    if (onInlineMenu)
        onInlineMenu (e.eventComponent, e.getPosition(), std::move (items), std::move (onResult));
}

void VTBankBrowser::showInFileManager (const juce::File& fileOrFolder)
{
    // A default-constructed File means there is nothing to reveal.
    if (fileOrFolder == juce::File())
        return;
    // The desktop opener hands the path over as one argument, never through a shell, so a folder
    // named like a command stays a folder name. A preset opens the folder that holds it.
    openWithDesktop ((fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory()).getFullPathName());
}

//==============================================================================
std::vector<InlineMenu::Item> VTBankBrowser::buildCatMenuItems (int row) const
{
    std::vector<Item> items;

    // Rows 0 and 1 are Favorites and Search, and folder entries start at row 2. So row 5 is entry
    // 3: it gets the folder menu when `lists.folders` has at least 4 entries, and the bank menu
    // otherwise.
    if (row == 0 || row == 1)
    {
        items.push_back (InlineMenu::makeHeader (row == 0 ? "Favorites" : "Search"));
        items.push_back (InlineMenu::makeItem (4, "Show preset bank in file manager"));
        return items;
    }

    const int entry = row - 2;
    // Entry 0 gets the bank menu too, so it can never be renamed or deleted from here.
    if (entry <= 0 || entry >= lists.folders.size())
    {
        items.push_back (InlineMenu::makeHeader ("Preset bank"));
        items.push_back (InlineMenu::makeItem (1, "New folder..."));
        items.push_back (InlineMenu::makeSeparator());
        items.push_back (InlineMenu::makeItem (4, "Show in file manager"));
        return items;
    }

    const auto& folder = lists.folders.getReference (entry);
    int presets = 0, others = 0;
    // Only the preset count is used, and only in the delete label.
    countFolderContents (folder, presets, others);

    items.push_back (InlineMenu::makeHeader (folder.getFileName()));
    items.push_back (InlineMenu::makeItem (1, "New folder..."));
    items.push_back (InlineMenu::makeItem (2, "Rename folder..."));
    items.push_back (InlineMenu::makeItem (3, presets >= 1 ? "Delete folder (" + juce::String (presets) + " presets)..."
                                                           : juce::String ("Delete folder...")));
    items.push_back (InlineMenu::makeSeparator());
    items.push_back (InlineMenu::makeItem (4, "Show in file manager"));
    return items;
}

void VTBankBrowser::showCatMenu (int row, const juce::MouseEvent& e)
{
    // Repeats the test in `buildCatMenuItems`, so ids 2 and 3 act only on a real folder. The
    // folder is captured by value, so a list rebuild while the menu is open does not change the
    // target.
    const int entry = row - 2;
    const bool isFolder = entry > 0 && entry < lists.folders.size();
    const auto folder = isFolder ? lists.folders.getReference (entry) : juce::File();

    openInlineMenu (e, buildCatMenuItems (row),
                    [safe = juce::Component::SafePointer<VTBankBrowser> (this), folder, isFolder] (int id)
                    {
        // If the browser was deleted before a choice was made, the choice is dropped.
        if (auto* b = safe.getComponent())
            b->handleCatMenuChoice (folder, isFolder, id);
    });
}

void VTBankBrowser::handleCatMenuChoice (const juce::File& folder, bool isFolder, int id)
{
    // Favorites, Search and bank rows offer only ids 1 and 4, and the `isFolder` guards ignore 2
    // and 3 for them. Id 4 on a non-folder reveals the bank root.
    if (id == 1)
        ops.doNewFolder();
    else if (id == 2 && isFolder)
        ops.renameFolder (folder);
    else if (id == 3 && isFolder)
        ops.deleteFolder (folder);
    else if (id == 4)
        showInFileManager (isFolder ? folder : getPresetBankRoot());
}

//==============================================================================
std::vector<InlineMenu::Item> VTBankBrowser::buildFileMenuItems (int row) const
{
    // Row -1, from a background click, has no preset, so the header falls back to the view name or
    // the selected folder's name.
    const bool hasPreset = juce::isPositiveAndBelow (row, lists.rows.size());
    juce::String header;
    if (hasPreset)
        header = lists.rows.getReference (row).getFileNameWithoutExtension();
    else if (lists.view == favouritesView)
        header = "Favorites";
    else if (lists.view == searchView)
        header = "Search";
    else
        header = lists.rowFile (lists.folders, lists.selectedFolder).getFileName();

    // Ids are not in display order; `handleFileMenuChoice` matches on the id. Preset items are
    // disabled without a preset, and "Save here..." is enabled only in a folder view.
    return { InlineMenu::makeHeader (header),
             InlineMenu::makeItem (1, "Load preset", hasPreset),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (2, "Save here...", lists.view == folderView),
             InlineMenu::makeItem (3, "Rename...", hasPreset),
             InlineMenu::makeItem (7, "Edit description and tags...", hasPreset),
             InlineMenu::makeItem (8, "Tags", hasPreset),
             InlineMenu::makeItem (4, "Delete", hasPreset),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (6, "Save these settings as the startup default"),
             InlineMenu::makeSeparator(),
             InlineMenu::makeItem (5, "Show in file manager") };
}

void VTBankBrowser::showPresetMenu (int row, const juce::MouseEvent& e)
{
    showFileMenu (row, e);
}

void VTBankBrowser::showFileMenu (int row, const juce::MouseEvent& e)
{
    const bool hasPreset = juce::isPositiveAndBelow (row, lists.rows.size());
    const auto preset = hasPreset ? lists.rows.getReference (row) : juce::File();
    // Outside a folder view, the first folder entry is revealed, or the bank root when the folder
    // list is empty.
    const auto folderToReveal = lists.view == folderView
                                    ? lists.rowFile (lists.folders, lists.selectedFolder)
                                    : (lists.folders.isEmpty() ? getPresetBankRoot() : lists.folders.getReference (0));
    // Kept relative to the browser, which outlives the row component the click landed on.
    const auto event = e.getEventRelativeTo (this);

    openInlineMenu (
        e, buildFileMenuItems (row),
        [safe = juce::Component::SafePointer<VTBankBrowser> (this), preset, folderToReveal, hasPreset, event] (int id)
        {
        if (auto* b = safe.getComponent())
            b->handleFileMenuChoice (preset, folderToReveal, hasPreset, event, id);
        });
}

void VTBankBrowser::handleFileMenuChoice (const juce::File& preset, const juce::File& folderToReveal, bool hasPreset,
                                          const juce::MouseEvent& event, int id)
{
    switch (id)
    {
        case 1:
            if (hasPreset)
            {
                // The row is looked up again by file, because the list can change while the menu
                // is open. A result of -1 means the preset is no longer listed, and the message
                // depends on whether the file still exists.
                const int row = lists.rows.indexOf (preset);
                if (row >= 0)
                    loadRow (row, true);
                else
                    showStatus (preset.existsAsFile() ? "Could not read that file."
                                                      : "That preset moved or vanished; nothing was loaded.");
            }
            break;
        // Passing true makes this a save-as.
        case 2: ops.doSave (true); break;
        case 3:
            if (hasPreset)
                ops.doRename();
            break;
        case 7:
            // `doEditMetadata` takes no file and edits the selected row's preset, not the captured
            // `preset`.
            if (hasPreset)
                ops.doEditMetadata();
            break;
        case 8:
            // The captured event, relative to the browser, places the tag menu.
            if (hasPreset)
                showTagMenu (preset, event);
            break;
        case 4:
            if (hasPreset)
                ops.doDelete();
            break;
        case 5: showInFileManager (hasPreset ? preset : folderToReveal); break;
        case 6: ops.saveStartupDefault(); break;
        default: break;
    }
}

void VTBankBrowser::backgroundClicked (const juce::MouseEvent& e)
{
    // Only a right click opens the menu, and row -1 disables every preset item.
    if (e.mods.isRightButtonDown())
        showFileMenu (-1, e);
}

//==============================================================================
std::vector<VTBankBrowser::TagCount> VTBankBrowser::bankTagCounts (const BankIndex* index)
{
    // A null index yields an empty list.
    std::vector<TagCount> counts;
    if (index == nullptr)
        return counts;

    // Maps each folded key to its slot in `counts`, so a repeat is counted without a linear
    // search.
    std::unordered_map<juce::String, size_t> slotOfKey;
    for (const auto& entry : index->entries)
        for (int i = 0; i < entry.tags.size(); ++i)
        {
            // The precomputed folded tag is used when the entry has one for that index; otherwise
            // the tag is folded here. Tags whose spellings fold to the same key are merged, and
            // `display` keeps the first spelling seen. Empty keys are skipped.
            const auto key = i < entry.foldedTags.size() ? entry.foldedTags[i] : foldForSearch (entry.tags[i]);
            if (key.isEmpty())
                continue;
            const auto found = slotOfKey.find (key);
            if (found != slotOfKey.end())
            {
                ++counts[found->second].count;
                continue;
            }
            slotOfKey.emplace (key, counts.size());
            counts.push_back ({ key, 1, entry.tags[i] });
        }

    // Sorted by count, highest first, with ties broken by key. For example, lead:5, pad:3, bass:3
    // sorts to lead, bass, pad.
    std::sort (counts.begin(), counts.end(),
               [] (const TagCount& a, const TagCount& b)
               {
        if (a.count != b.count)
            return a.count > b.count;
        return a.key.compare (b.key) < 0;
    });
    return counts;
}

void VTBankBrowser::buildTagMenuItems (const juce::File& preset, std::vector<InlineMenu::Item>& items,
                                       juce::StringArray& tagNames) const
{
    items.clear();
    tagNames.clear();

    // The guarded reader: the menu is built on the message thread, where a FIFO named like a
    // preset would block the host's GUI.
    PresetState state;
    const bool ok = readPresetFile (preset, state);
    items.push_back (InlineMenu::makeHeader (preset.getFileNameWithoutExtension() + " - tags"));
    if (! ok)
    {
        // An unreadable preset gets only the header and one disabled line, and `tagNames` stays
        // empty.
        items.push_back (InlineMenu::makeItem (0, "(could not read that preset)", false));
        return;
    }

    const auto counts = bankTagCounts (scan.bankIndex.get());
    std::unordered_map<juce::String, int> countOfKey;
    for (const auto& c : counts)
        countOfKey.emplace (c.key, c.count);

    juce::StringArray shownKeys;
    // The id is 100 plus the tag's index in `tagNames`, so the third tag gets id 102 and maps back
    // to `tagNames[2]`. The count comes from the bank, or 0 when the index lacks the tag.
    auto addTagItem = [&] (const juce::String& tag, bool ticked)
    {
        tagNames.add (tag);
        const auto key = foldForSearch (tag);
        const auto found = countOfKey.find (key);
        const int count = found != countOfKey.end() ? found->second : 0;
        items.push_back (
            InlineMenu::makeItem (100 + tagNames.size() - 1, tag + "  (" + juce::String (count) + ")", true, ticked));
        shownKeys.add (key);
    };

    // The preset's own tags come first, ticked. Then bank tags not yet shown follow unticked in
    // count order, with both groups sharing the `maxTagsPerPreset` cap.
    for (const auto& tag : state.tags)
        if (tagNames.size() < maxTagsPerPreset)
            addTagItem (tag, true);

    for (const auto& c : counts)
        if (tagNames.size() < maxTagsPerPreset && ! shownKeys.contains (c.key))
            addTagItem (c.display, false);

    items.push_back (InlineMenu::makeSeparator());
    items.push_back (InlineMenu::makeItem (1, "New tag..."));
    // Both "New tag..." and "More tags..." use id 1, which opens the description and tags form.
    // "More" appears only when the bank has more distinct tags than were listed; for example, 30
    // bank tags with 12 shown.
    if ((int) counts.size() > tagNames.size())
        items.push_back (
            InlineMenu::makeItem (1, "More tags... (" + juce::String ((int) counts.size()) + " in the bank)"));
}

void VTBankBrowser::showTagMenu (const juce::File& preset, const juce::MouseEvent& e)
{
    std::vector<Item> items;
    juce::StringArray tagNames;
    buildTagMenuItems (preset, items, tagNames);
    openInlineMenu (e, std::move (items),
                    [safe = juce::Component::SafePointer<VTBankBrowser> (this), preset, tagNames] (int id)
                    {
        if (auto* b = safe.getComponent())
            b->handleTagMenuChoice (preset, tagNames, id);
    });
}

void VTBankBrowser::showTagsMenu()
{
    // Unlike the row menu, this one needs a selected row and is anchored at the TAGS button's
    // bottom-left corner.
    const int row = files.getSelectedRow();
    if (! juce::isPositiveAndBelow (row, lists.rows.size()))
    {
        showStatus ("Select a preset first; TAGS edits the tags of one preset.");
        return;
    }

    // Checked before the preset file is read, so no read happens without a host.
    if (! onInlineMenu)
        return;

    const auto preset = lists.rows.getReference (row);
    std::vector<Item> items;
    juce::StringArray tagNames;
    buildTagMenuItems (preset, items, tagNames);
    onInlineMenu (&tagsButton, { 0, tagsButton.getHeight() }, std::move (items),
                  [safe = juce::Component::SafePointer<VTBankBrowser> (this), preset, tagNames] (int id)
                  {
        if (auto* b = safe.getComponent())
            b->handleTagMenuChoice (preset, tagNames, id);
    });
}

void VTBankBrowser::handleTagMenuChoice (const juce::File& preset, const juce::StringArray& tagNames, int id)
{
    if (id == 1)
    {
        // The preset's row is selected first because `doEditMetadata` edits the selected row. If
        // the preset is no longer listed, the selection stays empty.
        files.deselectAllRows();
        for (int r = 0; r < lists.rows.size(); ++r)
            if (lists.rows.getReference (r) == preset)
                files.selectRow (r, false, true);
        ops.doEditMetadata();
    }
    else if (id >= 100 && id - 100 < tagNames.size())
    {
        ops.toggleTag (preset, tagNames[id - 100]);
    }
}
