#pragma once

#include "bank/BankIndex.h"
#include "bank/BankSaveOps.h"
#include "browser/BrowserFolderListModel.h"
#include "browser/BrowserInput.h"
#include "browser/BrowserListsModel.h"
#include "browser/BrowserLooks.h"
#include "browser/BrowserOperations.h"
#include "browser/BrowserOutsideCatcher.h"
#include "browser/BrowserPanels.h"
#include "browser/BrowserScanSide.h"
#include "gui/InlineMenu.h"
#include "presets/PresetHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

struct PresetState;

// The preset bank browser shown over the control panel: the folder list with the Favorites and
// Search views, the preset list, the search row, the six bottom buttons, the info and status
// strip, the two inline panels, the catcher that closes it on an outside click, and the
// background pass that keeps the bank index current. Message thread, except the pass.
//
// The browser is the frame: its components, their layout and wiring, opening and closing, the
// status strip and the timer, and what puts its parts on screen. The parts are its members:
// `lists` (the folders, the rows, the view and the selected folder, read from disk without a
// window), `scan` (the bank index, the marks of the browser's own changes and the thread of the
// passes) and `ops` (the operations on the bank and what their results change). The frame lives in
// VTBankBrowser.cpp; the lists, the search, loading and stepping, the scan, the panel calls, the
// keys, the menus and each operation have a file of their own.
class VTBankBrowser : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::Timer,
                      public juce::ListBoxModel,
                      private BrowserOutsideCatcher::Frame,
                      private BrowserScanSide::Receiver,
                      private BrowserFolderListModel::Frame
{
public:
    using SavePanel = BrowserSavePanel;
    using WarningInlinePanel = BrowserWarningPanel;
    using BrowserLAF = ::BrowserLAF;
    using EdgeButtonLAF = ::EdgeButtonLAF;
    using GlyphFitLAF = ::GlyphFitLAF;
    using FingerprintThread = BrowserScanSide::FingerprintThread;

    explicit VTBankBrowser (PresetHost& host);
    ~VTBankBrowser() override;

    // Component
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void parentSizeChanged() override;
    void focusGained (FocusChangeType) override;

    // DragAndDropContainer
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;

    // ListBoxModel of the preset list
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

    // Timer: 250 ms while open
    void timerCallback() override;

    // Frame
    void setOpen (bool open);
    // The name the window shows as loaded, as the editor tells it (an A/B switch, a rename in the
    // bar): a step, and a rename while no file is loaded, go by it.
    void setLoadedName (const juce::String& name) { loadedName = name; }
    void refresh();
    void showStatus (const juce::String& text);
    void syncOutsideCatcher() override;
    juce::String defaultInfoText() const;

    // Lists
    // Re-reads the folder tree and the current view from disk (opening, a refresh), and marks
    // the lists as read by the browser, so the next pass re-reads what differs from its last
    // fingerprint without reporting it. No fingerprint is taken here: the passes take them.
    void rebuildLists();
    // The same after one of the browser's own changes, with the folder tree as the browser keeps
    // it (its own folder changes applied by lists.applyFolderChange): no tree is walked.
    void listsAfterOwnChange();
    // The current view read again, the folder tree as the browser keeps it; no change is noted.
    void relistView();
    void showFolder (int i);
    void showFavourites();
    void rebuildViewLater();
    bool hitsStar (int row, const juce::MouseEvent&) const;
    bool hitsStar (int row, juce::Point<int> pointInRow) const;
    // Selects the preset row of a file (deselecting the others, scrolled into view); -1 when the
    // file is not a row of the current view.
    int selectRowOfFile (const juce::File& file);
    void selectFolderRow (int catRow);

    // Search
    void runSearch();
    void leaveSearch();

    // Load and step
    // True when the preset was loaded.
    bool loadRow (int row, bool closeAfter);
    void stepPreset (int delta);

    // A pass's result, posted to the message thread by the scan side's thread.
    void applyScanResult (juce::int64 fingerprint, std::shared_ptr<BankIndex> index, int generation,
                          juce::uint32 passChangeCount) override;

    // Panels
    void resetSavePanel();
    void hideSavePanel();
    bool isPanelOpen() const override;
    void confirm (const juce::String& question, std::function<void()> action);
    // True, after saying so and giving the keys back to the form, when the open save panel holds
    // text the musician typed: whatever would take the panel away (another panel, a load, closing
    // the browser) then does nothing. OK and CANCEL (and Escape) are the panel's own ways out.
    bool keepTypedText();

    // Keys, menus and help.
    bool isShortcutKey (const juce::KeyPress& key) const;
    void focusPresetList (bool selectFirst);
    void focusFolderList();
    void showCatMenu (int row, const juce::MouseEvent&);
    void showPresetInfo (int row);
    // The info line from a read already made (null: the file could not be read).
    void showPresetInfo (int row, const PresetState* read);
    void updateHoverHelp();

    // Context menus and the tag menu
    std::vector<InlineMenu::Item> buildCatMenuItems (int row) const;
    std::vector<InlineMenu::Item> buildFileMenuItems (int row) const;
    void buildTagMenuItems (const juce::File& preset, std::vector<InlineMenu::Item>& items,
                            juce::StringArray& tagNames) const;
    void handleTagMenuChoice (const juce::File& preset, const juce::StringArray& tagNames, int id);

    // Info strip and hover help
    static juce::String presetDetailsText (const juce::StringArray& tags, const juce::String& description);

    // Members, in the order the browser is built.
    std::function<void (const juce::String&)> onPresetLoaded;
    std::function<void (const juce::String&)> onPresetRenamed;
    std::function<void (const juce::String&)> onStatusMessage;
    // The in-window menu is drawn over the whole plug-in window, which only the window that holds
    // the browser can do: it opens the items at a point given in the anchor's coordinates.
    std::function<void (juce::Component* anchor, juce::Point<int> point, std::vector<InlineMenu::Item> items,
                        std::function<void (int)> onResult)>
        onInlineMenu;
    BrowserLAF browserLook;
    // All the browser asks of the processor goes through the preset door.
    PresetHost& host;
    CatListBox cats { "cats", nullptr };
    BrowserListBox files { "files", this };
    BrowserFolderListModel catModel;
    HoldToMenu filesHold;
    HoldToMenu catsHold;
    juce::TextButton newFolderButton { "NEW FOLDER" };
    juce::TextButton saveButton { "SAVE" };
    juce::TextButton saveAsButton { "SAVE AS" };
    juce::TextButton renameButton { "RENAME" };
    juce::TextButton deleteButton { "DELETE" };
    juce::TextButton closeButton { "CLOSE" };
    // The folders, the rows, which folder and view are shown, the stars.
    BrowserListsModel lists;
    juce::File stepPrevious, stepNext;
    juce::String stepViewKey;
    juce::String loadedName { "INIT" };
    juce::String infoText;
    juce::String statusText;
    juce::uint32 statusDeadline = 0;
    juce::String hoverText;
    std::map<juce::String, std::pair<FileVersion, juce::String>> hoverCache;
    int tickCount = 0;
    SearchEditor searchBox { {}, 0 };
    juce::TextButton tagsButton { "TAGS" };
    GlyphFitLAF glyphLook;
    juce::TextButton starButton;
    juce::Label countLabel;
    bool starLit = false;
    int matchCount = 0;
    SavePanel savePanel;
    BrowserOutsideCatcher outsideCatcher { *this };
    bool panelIsRename = false, panelIsMetadata = false, panelIsNewFolder = false;
    WarningInlinePanel warningPanel;
    bool folderListActive = false;
    int dropHoverRow = -1;
    // The field or list that had the keys when a panel opened, and what had them in the editor
    // when the browser opened.
    juce::Component::SafePointer<juce::Component> focusBeforePanel, focusBeforeOpen;
    // The list the preset list shows (the view key of the time): another one starts at its top.
    juce::String shownListKey;
    // The millisecond clock behind the status and catcher deadlines; tests replace it.
    std::function<juce::uint32()> clock { [] { return juce::Time::getMillisecondCounter(); } };
    // The index, the marks of the browser's own changes and the thread of the passes.
    BrowserScanSide scan { *this, *this };
    // Saving, renaming, deleting, moving, stars and edits, and what each one's result changes.
    BrowserOperations ops { *this };
    // Where the hover help takes the mouse to be, relative to the browser: the pointer itself
    // when empty. Tests set it, since parallel tests share one display's pointer.
    std::function<juce::Point<int>()> mousePosition;

    juce::uint32 now() const override { return clock ? clock() : juce::Time::getMillisecondCounter(); }

private:
    // What the outside-click catcher asks.
    bool isOpen() const override { return isVisible(); }
    juce::Rectangle<int> frameBounds() const override { return getBounds(); }
    void closeFrame() override { setOpen (false); }

    // What the folder list's model asks.
    const BrowserListsModel& listsShown() const override { return lists; }
    int folderDropHoverRow() const override { return dropHoverRow; }
    int searchMatchCount() const override { return matchCount; }
    const HoldToMenu& folderHold() const override { return catsHold; }
    void folderRowClicked (int row, const juce::MouseEvent&) override;
    void folderBackgroundClicked (const juce::MouseEvent&) override;

    // Frame
    juce::Array<juce::TextButton*> buttonRow();

    // Lists
    // The lists re-read (as rebuildLists does) after a pass found the bank changed on disk: the
    // pass's own folder tree (from `passIndex`; read from disk without one) and fingerprint stand
    // for the bank, so the message thread walks no tree of its own.
    void rebuildListsForPass (juce::int64 passFingerprint, const BankIndex* passIndex = nullptr);
    // The folder tree and the current view, read from disk.
    void reReadLists();
    // Puts a folder tree (the root first) and the current view on screen.
    void showLists (juce::Array<juce::File> tree);
    // Puts the rows of the view just chosen into the preset list. The same list again (same view,
    // folder or search text) keeps its scroll position, its selected file and that file's info
    // line; a different list starts at its top with nothing selected.
    void showRows (juce::Array<juce::File> newRows);
    void selectLoadedPreset();

    // Search, loading and stepping
    void starToggled();
    // A click or an arrow key on a preset: its info line and its load, both from one read of the
    // file, so the two always describe the same version of it. True when it was loaded.
    bool showAndLoadRow (int row);
    void rememberStepNeighbours (int row);
    juce::String currentViewKey() const;
    // Loads a row from a read already made of its file (null: the file could not be read).
    bool loadReadRow (int row, const PresetState* read, bool closeAfter);

    // Keys and focus
    bool handleKey (const juce::KeyPress& key, juce::Component* source);
    // Tab and Shift+Tab: to the next or previous of the browser's own fields and lists (the open
    // panel's fields while a panel is open), never out of the browser.
    void moveFocusWithin (bool forwards);
    // Which of the search field and the two lists has the keyboard focus; none when another has.
    juce::Component* focusedStop() const;
    // Gives the keys back to the field or list that had them before a panel opened, or else to the
    // list used last.
    void returnFocusToList();

    // Menus, the info line and help
    void showPresetMenu (int row, const juce::MouseEvent&);
    void showTagsMenu();
    void updateSavePanelHelp();
    // One tag of the bank: its folded key, how often it occurs and the form met first.
    struct TagCount
    {
        juce::String key;
        int count = 0;
        juce::String display;
    };
    static std::vector<TagCount> bankTagCounts (const BankIndex* index);
    void openInlineMenu (const juce::MouseEvent&, std::vector<InlineMenu::Item> items,
                         std::function<void (int)> onResult);
    void showFileMenu (int row, const juce::MouseEvent&);
    void showTagMenu (const juce::File& preset, const juce::MouseEvent&);
    void handleCatMenuChoice (const juce::File& folder, bool isFolder, int id);
    void handleFileMenuChoice (const juce::File& preset, const juce::File& folderToReveal, bool hasPreset,
                               const juce::MouseEvent& event, int id);
    // Opens a folder in the desktop's file manager; a file opens the folder that holds it.
    static void showInFileManager (const juce::File& fileOrFolder);

    // The constructor's steps, in the order they run.
    void colourLook();
    void wireListMouse();
    void wireListKeys();
    void addListsAndButtons();
    void addSearchRow();
    void wireButtons();

    // The keys of the open panel, the search field and each list, after the keys that act anywhere.
    bool handleWarningPanelKey (const juce::KeyPress& key);
    bool handleSavePanelKey (const juce::KeyPress& key);
    bool handleSearchFieldKey (const juce::KeyPress& key);
    bool handleFolderListKey (const juce::KeyPress& key);
    bool handlePresetListKey (const juce::KeyPress& key);

    // Stepping: the row of the loaded preset in the view (-1 when it is not there), the row a step
    // goes to from it, and the load of the first readable row from there on in the step's direction.
    int rowOfLoadedPreset() const;
    int stepTarget (int current, int delta) const;
    void loadFirstReadableFrom (int target, int delta);

    // The hover line: a preset's name and details (from the index while it has the file's
    // version, else read and kept), or the help for what is under the mouse.
    juce::String hoveredPresetLine (const juce::File& file);
    juce::String helpLineAt (juce::Point<int> mouse);

    // Made in the constructor, on the message thread, so the poll thread never creates the
    // weak-reference master while the message thread does too.
    juce::Component::SafePointer<VTBankBrowser> selfReference { this };
    // One load per double-click gesture: the second delivery of the pair only closes.
    juce::Time lastLoadClickTime;
    int lastLoadClickRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VTBankBrowser)
};
