/*
 * Builds, lays out and paints the bank browser, and runs its open and close cycle. The constructor
 * colours the look, wires the lists' mouse, hold and key callbacks, adds the search and button
 * rows and reads the lists. setOpen then shows the browser, selects the loaded preset, gives the
 * preset list the keys and starts a 250 ms timer and a scan pass. Each tick refreshes help text
 * and the timed status line, and every sixth also rereads favourites and starts another pass. An
 * outside-click catcher on the parent follows the browser's visibility.
 */
#include "browser/VTBankBrowser.h"

#include "browser/Deadlines.h"
#include "gui/FittedText.h"
#include "gui/GuiStatics.h"
#include "gui/InlineMenu.h"
#include "gui/ThemePalette.h"
#include "presets/GlobalSettings.h"
#include "presets/favourites/Favourites.h"

namespace
{
// How long a showStatus message stays on the info strip before the timer clears it.
constexpr int statusMilliseconds = 4000;

// Rounds a design measure k by the scale s: scaled (190, 1.5f) gives 285.
int scaled (float k, float s)
{
    return juce::roundToInt (k * s);
}
} // namespace

VTBankBrowser::VTBankBrowser (PresetHost& presetHost)
    : host (presetHost)
{
    // The look's colours are set before any child is given it.
    colourLook();

    starButton.setButtonText (juce::String (juce::CharPointer_UTF8 ("\xe2\x98\x85")));
    // The catcher takes clicks itself but not its children's.
    outsideCatcher.setInterceptsMouseClicks (true, false);
    outsideCatcher.setWantsKeyboardFocus (false);
    outsideCatcher.setMouseClickGrabsKeyboardFocus (false);

    setLookAndFeel (&browserLook);
    catModel.owner = this;
    cats.setModel (&catModel);

    wireListMouse();
    wireListKeys();

    setWantsKeyboardFocus (true);
    // A click leaves the keys where they are, and the browser gets them only when handed them.
    setMouseClickGrabsKeyboardFocus (false);
    // The control panel behind takes typed numbers: the keyboard never walks out of the browser.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    addListsAndButtons();
    addSearchRow();
    wireButtons();

    addChildComponent (savePanel);
    savePanel.onCancel = [this] { hideSavePanel(); };
    addChildComponent (warningPanel);

    // The lists are read here once, and setOpen reads them again on each opening.
    rebuildLists();
}

void VTBankBrowser::colourLook()
{
    const auto& palette = getThemePalette();
    browserLook.setColour (juce::TextButton::buttonColourId, palette[ThemePalette::buttonFace]);
    browserLook.setColour (juce::TextButton::buttonOnColourId, palette[ThemePalette::buttonFaceOver]);
    browserLook.setColour (juce::TextButton::textColourOffId, palette[ThemePalette::buttonText]);
    browserLook.setColour (juce::TextButton::textColourOnId, palette[ThemePalette::buttonText]);
    browserLook.setColour (juce::ComboBox::outlineColourId, palette[ThemePalette::border]);
    browserLook.setColour (juce::TextEditor::backgroundColourId, palette[ThemePalette::fieldFill]);
    browserLook.setColour (juce::TextEditor::textColourId, palette[ThemePalette::textPrimary]);
    browserLook.setColour (juce::TextEditor::outlineColourId, palette[ThemePalette::border]);
    browserLook.setColour (juce::TextEditor::focusedOutlineColourId, palette[ThemePalette::accentDark]);
    browserLook.setColour (juce::TextEditor::highlightColourId, palette[ThemePalette::accentDark].withAlpha (0.4f));
    browserLook.setColour (juce::TextEditor::highlightedTextColourId, palette[ThemePalette::textPrimary]);
    browserLook.setColour (juce::CaretComponent::caretColourId, palette[ThemePalette::accent]);
    browserLook.setColour (juce::ScrollBar::thumbColourId, palette[ThemePalette::border].brighter (0.15f));
    browserLook.setColour (juce::ScrollBar::trackColourId, palette[ThemePalette::fieldFill].darker (0.25f));
    browserLook.setColour (juce::ListBox::backgroundColourId, palette[ThemePalette::fieldFill]);
    browserLook.setColour (juce::ListBox::outlineColourId, palette[ThemePalette::border]);
}

void VTBankBrowser::wireListMouse()
{
    // A press on a preset only selects and loads it once it is let go: a press that becomes a hold
    // is a right click, which loads nothing.
    files.setRowSelectedOnMouseDown (false);
    files.dragLabel = [this] (const juce::SparseSet<int>& selected)
    {
        // A single selected preset gives its name without extension; any other selection gives no
        // label.
        return selected.size() == 1 ? lists.rowFile (lists.rows, selected[0]).getFileNameWithoutExtension()
                                    : juce::String();
    };
    // The first two folder-list rows are not folders, so row r names folder r - 2.
    cats.dragLabel = [this] (const juce::SparseSet<int>& selected)
    { return selected.size() == 1 ? lists.rowFile (lists.folders, selected[0] - 2).getFileName() : juce::String(); };
    // A hold is a right click on the row under it, which is selected as the list selects a clicked
    // row: scrolled only as far as it shows whole. A row not yet whole selected as the browser
    // selects one would be scrolled to the top, and the menu that opens at it with it.
    files.addMouseListener (&filesHold, true);
    filesHold.onHold = [this] (const juce::MouseEvent& e)
    {
        const int row =
            files.getRowContainingPosition (e.getEventRelativeTo (&files).x, e.getEventRelativeTo (&files).y);
        // A hold outside every preset row counts as a click on the background.
        if (row >= 0 && row < lists.rows.size())
        {
            files.selectRowsBasedOnModifierKeys (row, e.mods, true);
            listBoxItemClicked (row, e);
        }
        else
        {
            backgroundClicked (e);
        }
    };
    cats.addMouseListener (&catsHold, true);
    catsHold.onHold = [this] (const juce::MouseEvent& e)
    {
        const auto local = e.getEventRelativeTo (&cats);
        const int row = cats.getRowContainingPosition (local.x, local.y);
        // The folder list holds two rows before the folders, so its last row is folders.size() +
        // 1.
        if (row >= 0 && row < lists.folders.size() + 2)
        {
            cats.selectRowsBasedOnModifierKeys (row, e.mods, true);
            catModel.listBoxItemClicked (row, e);
        }
        else if (e.mods.isRightButtonDown())
        {
            showCatMenu (-1, e);
        }
    };
    cats.onDragHoverRow = [this] (int row)
    {
        // Repaints only when the hovered drop row changes, not on every move over the same row.
        if (row != dropHoverRow)
        {
            dropHoverRow = row;
            cats.repaint();
        }
    };
    cats.onDrop = [this] (const juce::String& description, int row) { ops.handleDrop (description, row); };
}

void VTBankBrowser::wireListKeys()
{
    cats.onKey = [this] (const juce::KeyPress& k) { return handleKey (k, &cats); };
    files.onKey = [this] (const juce::KeyPress& k) { return handleKey (k, &files); };
    searchBox.onKey = [this] (const juce::KeyPress& k) { return handleKey (k, &searchBox); };

    // Row 0 shows favourites, row 1 changes nothing, and a row from 2 on shows folder row - 2 and
    // ends any search.
    cats.onRowMovedByKeys = [this] (int row)
    {
        folderListActive = true;
        if (row == 0)
            showFavourites();
        else if (row >= 2)
        {
            showFolder (row - 2);
            leaveSearch();
        }
    };
    // Moving through presets by keys loads each row it lands on.
    files.onRowMovedByKeys = [this] (int row) { showAndLoadRow (row); };
}

void VTBankBrowser::addListsAndButtons()
{
    const auto& palette = getThemePalette();
    // Both lists get the same fill, outline and one-pixel border.
    for (auto* list : { (juce::ListBox*) &cats, (juce::ListBox*) &files })
    {
        list->setColour (juce::ListBox::backgroundColourId, palette[ThemePalette::fieldFill]);
        list->setColour (juce::ListBox::outlineColourId, palette[ThemePalette::border]);
        list->setOutlineThickness (1);
        addAndMakeVisible (list);
    }

    for (auto* b : buttonRow())
    {
        b->setColour (juce::TextButton::buttonColourId, palette[ThemePalette::buttonFill]);
        b->setColour (juce::TextButton::textColourOffId, palette[ThemePalette::textPrimary]);
        addAndMakeVisible (b);
    }
}

void VTBankBrowser::addSearchRow()
{
    const auto& palette = getThemePalette();
    searchBox.setColour (juce::TextEditor::backgroundColourId, palette[ThemePalette::fieldFill]);
    searchBox.setColour (juce::TextEditor::textColourId, palette[ThemePalette::textPrimary]);
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, palette[ThemePalette::textPrimary]);
    searchBox.setColour (juce::TextEditor::highlightColourId, palette[ThemePalette::selectionFill]);
    searchBox.setColour (juce::TextEditor::outlineColourId, palette[ThemePalette::border]);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, palette[ThemePalette::accentDark]);
    searchBox.setColour (juce::CaretComponent::caretColourId, palette[ThemePalette::accent]);

    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("search names, folders, descriptions and #tags",
                                      palette[ThemePalette::textPlaceholder]);
    // Every edit reruns the search, so clearing the box leaves it.
    searchBox.onTextChange = [this] { runSearch(); };

    for (auto* b : { &tagsButton, &starButton })
    {
        b->setColour (juce::TextButton::buttonColourId, palette[ThemePalette::buttonFill]);
        b->setColour (juce::TextButton::textColourOffId, palette[ThemePalette::textPrimary]);
        b->setColour (juce::TextButton::textColourOnId, palette[ThemePalette::accentDark]);
        addAndMakeVisible (b);
    }
    // Off dim, on bright; the button itself looks the same either way, in the palette's colours.
    starButton.setColour (juce::TextButton::buttonOnColourId, palette[ThemePalette::buttonFill]);
    starButton.setColour (juce::TextButton::textColourOffId, palette[ThemePalette::textSecondary]);
    starButton.setColour (juce::TextButton::textColourOnId, palette[ThemePalette::accent]);
    starButton.setColour (juce::ComboBox::outlineColourId, palette[ThemePalette::border]);
    starButton.setLookAndFeel (&glyphLook);
    // The star toggles itself, and starToggled reads its new state.
    starButton.setClickingTogglesState (true);
    starButton.onClick = [this] { starToggled(); };
    tagsButton.onClick = [this] { showTagsMenu(); };

    countLabel.setJustificationType (juce::Justification::centredRight);
    countLabel.setFont (juce::Font (10.0f));
    countLabel.setColour (juce::Label::textColourId, palette[ThemePalette::textSecondary]);
    countLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (countLabel);
}

void VTBankBrowser::wireButtons()
{
    newFolderButton.onClick = [this] { ops.doNewFolder(); };
    saveButton.onClick = [this] { ops.doSave (false); };
    saveAsButton.onClick = [this] { ops.doSave (true); };
    renameButton.onClick = [this] { ops.doRename(); };
    deleteButton.onClick = [this] { ops.doDelete(); };
    closeButton.onClick = [this] { setOpen (false); };
}

VTBankBrowser::~VTBankBrowser()
{
    // A child that goes while it has the keys hands them to its parent, which is being destroyed:
    // nothing of the browser holds them from here on.
    giveAwayKeyboardFocus();
    // A pass checks for the stop request between entries and file reads, so it ends well within
    // the limit; an overrunning thread would otherwise be cancelled under the host.
    scan.pollThread.stopThread (4000);
    stopTimer();
    // The lists drop their models and the hold listeners are removed, so no callback reaches the
    // browser while it goes.
    cats.setModel (nullptr);
    files.setModel (nullptr);
    files.removeMouseListener (&filesHold);
    cats.removeMouseListener (&catsHold);
    // Looks are unset before browserLook and glyphLook are destroyed, since a component must not
    // outlive its look.
    starButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

juce::Array<juce::TextButton*> VTBankBrowser::buttonRow()
{
    // The six bottom buttons in left-to-right order, shared by addListsAndButtons and resized.
    return { &newFolderButton, &saveButton, &saveAsButton, &renameButton, &deleteButton, &closeButton };
}

//==============================================================================
void VTBankBrowser::resized()
{
    // Every measure scales with the width against a 720-unit design: at 1080 pixels wide s = 1.5,
    // so the margin is 15 and the search row 33.
    const float s = (float) getWidth() / 720.0f;
    auto area = getLocalBounds().reduced (scaled (10, s));

    auto searchRow = area.removeFromTop (scaled (22, s));
    area.removeFromTop (scaled (6, s));
    // The search row is cut from the right: count label, a square star as wide as the row is high,
    // then tags, with 8-unit gaps, and the box takes the rest.
    countLabel.setBounds (searchRow.removeFromRight (scaled (90, s)));
    searchRow.removeFromRight (scaled (8, s));
    starButton.setBounds (searchRow.removeFromRight (searchRow.getHeight()));
    searchRow.removeFromRight (scaled (8, s));
    tagsButton.setBounds (searchRow.removeFromRight (scaled (90, s)));
    searchRow.removeFromRight (scaled (8, s));
    searchBox.setBounds (searchRow);

    // applyFontToAllText restyles text already typed, and setFont sets it for what is typed next.
    searchBox.applyFontToAllText (juce::Font (15.0f * s));
    searchBox.setFont (juce::Font (15.0f * s));
    countLabel.setFont (juce::Font (10.0f * s));

    // From the bottom up come buttons, a gap, the info strip and a gap; the lists share the rest,
    // with the folder list 190 units wide.
    auto buttons = area.removeFromBottom (scaled (24, s));
    area.removeFromBottom (scaled (6, s));
    area.removeFromBottom (scaled (38, s)); // the info strip, drawn by paint
    area.removeFromBottom (scaled (6, s));
    cats.setBounds (area.removeFromLeft (scaled (190, s)));
    area.removeFromLeft (scaled (8, s));
    files.setBounds (area);
    cats.setRowHeight (juce::jmax (1, scaled (24, s)));
    files.setRowHeight (juce::jmax (1, scaled (24, s)));

    const int g = scaled (6, s);
    // Six buttons share the width with five gaps: at s = 1 and 700 wide, g = 6 and w = (700 - 30)
    // / 6 = 111.
    const int w = juce::jmax (0, (buttons.getWidth() - 5 * g) / 6);
    int x = buttons.getX();
    for (auto* b : buttonRow())
    {
        b->setBounds (x, buttons.getY(), w, buttons.getHeight());
        x += w + g;
    }

    // The save panel keeps the info strip free, so that a refusal of its OK can be read whole
    // while what was typed stays in the panel.
    const int panelTop = scaled (10, s);
    // The panel ends 84 units above the bottom, the sum of margin, buttons, gaps and strip, and
    // jmax keeps it from ending above its top.
    const int panelBottom = juce::jmax (panelTop, getHeight() - scaled (10 + 24 + 6 + 38 + 6, s));
    savePanel.setBounds (getWidth() / 6, panelTop, getWidth() - 2 * (getWidth() / 6), panelBottom - panelTop);
    // The warning panel takes the middle 80% of the width and 40% of the height, starting 30%
    // down.
    warningPanel.setBounds (juce::roundToInt (0.1f * (float) getWidth()), juce::roundToInt (0.3f * (float) getHeight()),
                            juce::roundToInt (0.8f * (float) getWidth()),
                            juce::roundToInt (0.4f * (float) getHeight()));
}

void VTBankBrowser::paint (juce::Graphics& g)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    const float s = (float) getWidth() / 720.0f;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (palette[ThemePalette::stripFill]);
    g.fillRoundedRectangle (bounds, 8.0f * s);
    g.setColour (palette[ThemePalette::border]);
    g.drawRoundedRectangle (bounds, 8.0f * s, 1.4f * s);

    // The strip is found as resized leaves it: 38 units tall, just above the bottom 30 units of
    // buttons and gap, inside the margin.
    auto strip = getLocalBounds().reduced (scaled (10, s));
    strip.removeFromBottom (scaled (30, s));
    strip = strip.removeFromBottom (scaled (38, s));
    g.setColour (palette[ThemePalette::wellFill]);
    g.fillRoundedRectangle (strip.toFloat(), 4.0f * s);

    juce::String text;
    // An unexpired status message wins, then hover help, then preset info, then the default text.
    if (statusDeadline != 0 && statusText.isNotEmpty())
        text = statusText;
    else if (hoverText.isNotEmpty())
        text = hoverText;
    else if (infoText.isNotEmpty())
        text = infoText;
    else
        text = defaultInfoText();

    g.setColour (palette[ThemePalette::accentPale]);
    g.setFont (juce::Font (15.0f * s));
    drawFittedParagraph (g, text, strip.reduced (scaled (10, s), scaled (4, s)), juce::Justification::centredLeft, 2);
}

juce::String VTBankBrowser::defaultInfoText() const
{
    // Outside a search this is a fixed hint. In a search the message depends on whether an index
    // exists, how many matched and how many presets are still unread.
    if (lists.view != searchView)
        return "hover a preset to read what it does. Click loads; double-click loads and closes.";

    const auto q = searchBox.getText().trim();
    if (scan.bankIndex == nullptr)
        return "still reading the bank - \"" + q + "\" will be answered as soon as the first pass finishes.";

    const int unread = scan.bankIndex->unread;
    const int total = (int) scan.bankIndex->entries.size();
    // Above 500 matches the message says only the first 500 are shown.
    if (matchCount > 500)
        return "showing the first 500 of " + juce::String (matchCount) + " matches - type another word.";
    if (matchCount >= 1)
        return juce::String (matchCount) + " match" + (matchCount == 1 ? "" : "es") + " for \"" + q
               + "\" - the folder each one lives in is on the right."
               + (unread > 0 ? " Still reading " + juce::String (unread) + " presets." : juce::String());
    if (unread > 0)
        return "no match yet for \"" + q + "\" - still reading " + juce::String (unread) + " of " + juce::String (total)
               + " presets.";
    return "nothing matches \"" + q + "\". Descriptions and tags are searched too; type #tag to search tags only."
           + (starLit ? juce::String (" The star is lit, so only favorites were considered.") : juce::String());
}

//==============================================================================
void VTBankBrowser::setOpen (bool open)
{
    if (open)
    {
        // Remembered only when the keys are outside the browser, so closing never hands them back
        // to something inside it.
        if (auto* focused = getCurrentlyFocusedComponent();
            focused != nullptr && focused != this && ! isParentOf (focused))
            focusBeforeOpen = focused;
        setVisible (true);
        // The lists are reread before the loaded preset is selected in them.
        rebuildLists();
        toFront (true);
        selectLoadedPreset();
        files.grabKeyboardFocus();
        folderListActive = false;
        showPresetInfo (files.getSelectedRow());
        // The ticks drive hover help and status expiry, and every sixth tick, about 1.5 s, checks
        // favourites and starts a pass.
        startTimer (250);
        // A pass starts on opening rather than waiting for the sixth tick.
        scan.startScanPass();
    }
    else
    {
        // When keepTypedText returns true the browser stays open and nothing below runs.
        if (keepTypedText())
            return;

        // The keys go back to what had them before the browser opened, or to nothing: never to
        // whichever field of the panel comes first.
        if (hasKeyboardFocus (true))
        {
            // The earlier owner gets the keys back only while it shows and lies outside the
            // browser; otherwise nothing keeps them.
            if (auto* before = focusBeforeOpen.getComponent();
                before != nullptr && before->isShowing() && ! isParentOf (before))
                before->grabKeyboardFocus();
            else
                giveAwayKeyboardFocus();
        }
        focusBeforeOpen = nullptr;
        setVisible (false);
        stopTimer();
        // Closing ends any search, so the next opening starts in the folder view.
        leaveSearch();
        savePanel.setVisible (false);
        warningPanel.setVisible (false);
        giveAwayKeyboardFocus();
    }
}

void VTBankBrowser::refresh()
{
    rebuildLists();
}

void VTBankBrowser::showStatus (const juce::String& message)
{
    // A settings file that the change just made found damaged and set aside is told of once,
    // with that change's message.
    const auto notice = GlobalSettings::takeRecoveryNotice();
    // The message and notice are joined with a space, and either one alone is used as it is.
    const auto text = notice.isEmpty() ? message : (message.isEmpty() ? notice : message + " " + notice);

    // A hidden browser passes the text to onStatusMessage instead; with no handler it is dropped.
    if (isVisible())
    {
        statusText = text;
        // deadlines::after never gives 0, which here means no message is showing.
        statusDeadline = deadlines::after (now(), statusMilliseconds);
        repaint();
    }
    else if (onStatusMessage)
    {
        onStatusMessage (text);
    }
}

void VTBankBrowser::timerCallback()
{
    // While the save panel shows, its help is refreshed instead of hover help; otherwise any help
    // it kept is cleared.
    if (savePanel.isVisible())
    {
        updateSavePanelHelp();
    }
    else
    {
        updateHoverHelp();
        if (savePanel.help.isNotEmpty())
            savePanel.help.clear();
    }

    // hasPassed compares by signed difference, so expiry works across the counter's wrap.
    if (statusDeadline != 0 && deadlines::hasPassed (now(), statusDeadline))
    {
        statusDeadline = 0;
        statusText.clear();
        repaint();
    }

    // At 250 ms per tick, the rest runs once every 1.5 s.
    if (++tickCount % 6 != 0)
        return;

    if (lists.view == favouritesView)
    {
        // Favourites are not reread under an open save panel.
        if (savePanel.isVisible())
            return;
        const auto stored = readFavourites();
        // Reloads only when both the object and its set of keys differ, so a new object with the
        // same keys leaves the view alone.
        if (stored != lists.favouritesCache && stored->keys() != lists.favouritesCache->keys())
        {
            // The same list: it keeps its place and its selected preset while that is still starred.
            lists.favouritesCache = stored;
            showFavourites();
            cats.repaint();
        }
    }

    // No pass starts while the save panel is open.
    if (! savePanel.isVisible())
        scan.startScanPass();
}

//==============================================================================
void VTBankBrowser::visibilityChanged()
{
    // The catcher follows visibility, parent and parent size through the same sync.
    syncOutsideCatcher();
}
void VTBankBrowser::parentHierarchyChanged()
{
    syncOutsideCatcher();
}
void VTBankBrowser::parentSizeChanged()
{
    syncOutsideCatcher();
}

bool VTBankBrowser::keyPressed (const juce::KeyPress& key)
{
    // Keys no child took go to handleKey with no source component.
    return handleKey (key, nullptr);
}

void VTBankBrowser::focusGained (FocusChangeType)
{
    // The framework hands the keys to the browser itself when the panel that had them closes;
    // they belong to the field or list that had them before it opened. A question keeps them.
    if (isVisible() && ! isPanelOpen())
        returnFocusToList();
}

void VTBankBrowser::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    // The framework shows the image of a drag that may leave the window in a window of its own,
    // which a display without a compositor draws as an opaque block. The browser's drags end in the
    // browser, so the image (just added to the desktop, the newest component there) is shown in it.
    auto& desktop = juce::Desktop::getInstance();
    // The newest desktop component is taken as the drag image. The browser's own window, anything
    // not always on top and anything that takes clicks are left alone.
    auto* image = desktop.getNumComponents() > 0 ? desktop.getComponent (desktop.getNumComponents() - 1) : nullptr;
    if (image == nullptr || image == getTopLevelComponent() || ! image->isAlwaysOnTop())
        return;

    bool clicks = true, childClicks = true;
    image->getInterceptsMouseClicks (clicks, childClicks);
    if (clicks)
        return;

    // The screen position is read before the image leaves the desktop, then turned into browser
    // coordinates.
    const auto screenPosition = image->getScreenPosition();
    image->removeFromDesktop();
    // Not opaque, so the browser shows around the image.
    image->setOpaque (false);
    addChildComponent (image);
    image->setTopLeftPosition (getLocalPoint (nullptr, screenPosition));
    image->toFront (false);
}

void VTBankBrowser::syncOutsideCatcher()
{
    auto* parent = getParentComponent();
    if (parent != nullptr && isVisible())
    {
        // Shown on a parent, the catcher covers the whole parent and is raised there, and any
        // pending rearm wait is cancelled.
        outsideCatcher.stopTimer();
        outsideCatcher.rearmDeadline = 0;
        // Added to the parent only once; later calls just resize and raise it.
        if (outsideCatcher.getParentComponent() != parent)
            parent->addChildComponent (outsideCatcher);
        outsideCatcher.setBounds (parent->getLocalBounds());
        outsideCatcher.setVisible (true);
        outsideCatcher.toFront (false);
        return;
    }

    const auto t = now();
    // While the rearm deadline has not passed, the catcher stays up and a timer is set for 1 ms
    // past it: at t = 1000 and a deadline of 1200, that is 201 ms.
    if (parent != nullptr && outsideCatcher.rearmDeadline != 0 && (juce::int32) (t - outsideCatcher.rearmDeadline) < 1)
    {
        outsideCatcher.startTimer ((int) (outsideCatcher.rearmDeadline - t) + 1);
        return;
    }

    // With no parent or no wait pending, the catcher is hidden at once.
    outsideCatcher.stopTimer();
    outsideCatcher.rearmDeadline = 0;
    outsideCatcher.setVisible (false);
}

//==============================================================================
