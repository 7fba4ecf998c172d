#include "presets/SearchFolding.h"
#include "presets/favourites/FavouritesCache.h"
#include "support/FakeInput.h"
#include "tests/browser/BrowserInputTestSupport.h"
#include "tests/presets/PresetTestSupport.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace browsertest;
using banktest::writePreset;

// What the passes over the bank do to the open window: the browser's own writes are never taken
// for changes made outside, and a list that is shown again keeps the musician's place in it.

namespace
{
struct BrowserPasses : BrowserInputWindow
{
    // One pass started by the timer and its result installed.
    bool runPass()
    {
        const auto before = browser().scan.bankIndex;
        tickPass();
        return waitForIndex ([&] (const BankIndex&) { return browser().scan.bankIndex != before; });
    }

    void clickOn (juce::Component& c) { window.click (centreOf (c, c.getLocalBounds())); }

    juce::Point<int> viewPosition() { return browser().files.getViewport()->getViewPosition(); }

    // A change made on disk while the browser is closed, and what it is called in a failure.
    struct OutsideChange
    {
        const char* what;
        std::function<void()> change;
    };

    // Each change is made with the browser closed; the folder list on opening again must be the one
    // a read of the disk gives.
    template <size_t n>
    void expectEachOpeningShowsTheDisk (const OutsideChange (&changes)[n])
    {
        for (const auto& c : changes)
        {
            SCOPED_TRACE (c.what);
            browser().setOpen (false);
            c.change();
            browser().setOpen (true);
            EXPECT_EQ (browser().lists.folders, browser().lists.readFolderTree());
        }
    }
};

// Files written this second would leave a fingerprint of whole seconds as it was: the bank's
// folders are dated back first.
void dateBack (std::initializer_list<juce::File> files)
{
    for (const auto& f : files)
        f.setLastModificationTime (juce::Time (2020, 0, 1, 12, 0));
}

// A write that fails for want of room, as on a full disk: the temporary file is made, and removed
// again when its content does not fit.
struct NoRoomToWrite
{
    NoRoomToWrite()
    {
        ::getrlimit (RLIMIT_FSIZE, &before);
        auto limit = before;
        limit.rlim_cur = 16;
        handler = std::signal (SIGXFSZ, SIG_IGN);
        ::setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~NoRoomToWrite()
    {
        ::setrlimit (RLIMIT_FSIZE, &before);
        std::signal (SIGXFSZ, handler);
    }

    rlimit before {};
    void (*handler) (int) = nullptr;
};

// A tag switched in the tag menu, a description edited in the panel, a SAVE that could not write:
// each tells what it did, and the sentence stays its four seconds however many passes come by.
TEST_F (BrowserPasses, OwnWritesAreNeverReportedAsOutsideChanges)
{
    const auto kick = presetIn (bank.root, "Drums/Kick");
    ASSERT_TRUE (writePreset (kick, "punchy", { "drum", "warm" }, { { "vt_zeft_mix_s", 37.5f } }));
    juce::uint32 clockNow = 5000;
    browser().clock = [&] { return clockNow; };
    openBrowser();
    window.click (folderRow (3));
    window.click (presetRow (0));
    ASSERT_TRUE (waitForIndex());

    const struct
    {
        const char* what;
        std::function<void()> act;
        juce::String sentence;
    } cases[] = {
        { "a tag switched off in the tag menu",
          [&]
          {
              std::vector<InlineMenu::Item> items;
              juce::StringArray names;
              browser().buildTagMenuItems (kick, items, names);
              clickOn (browser().tagsButton);
              choose (items, 100);
          },
          "\"drum\" removed from \"Kick\"." },
        { "a description edited in the panel",
          [&]
          {
              rightClick (presetRow (0));
              choose (browser().buildFileMenuItems (0), 7);
              ASSERT_TRUE (browser().savePanel.isVisible());
              browser().savePanel.descriptionEditor.moveCaretToEnd();
              type (" and loud");
              clickOn (browser().savePanel.okButton);
          },
          "Description and tags updated for \"Kick\"." },
        { "a SAVE that found no room to write",
          [&]
          {
              clickOn (browser().saveButton);
              ASSERT_TRUE (browser().savePanel.isVisible());
              {
                  NoRoomToWrite full;
                  clickOn (browser().savePanel.okButton);
              }
              // Passes wait while the panel is open; the musician closes it.
              clickOn (browser().savePanel.cancelButton);
          },
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dateBack ({ kick.getParentDirectory(), bank.root });
        browser().refresh();
        ASSERT_TRUE (runPass());

        c.act();
        const auto sentence = browser().statusText;
        if (c.sentence.isNotEmpty())
            EXPECT_EQ (sentence, c.sentence);
        else
            EXPECT_TRUE (sentence.startsWith ("Could not write")) << sentence;

        for (int pass = 0; pass < 2; ++pass)
        {
            ASSERT_TRUE (runPass());
            EXPECT_EQ (browser().statusText, sentence);
        }
    }

    // A change made outside is still reported.
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Drums/Snare")));
    ASSERT_TRUE (runPass());
    EXPECT_EQ (browser().statusText, "The bank changed on disk; the list has been re-read.");
}

// The browser keeps its folder tree through its own folder changes instead of walking the bank
// after each: every change leaves the lists the disk gives, and the next pass finds nothing to
// report.
TEST_F (BrowserPasses, OwnFolderChangesLeaveTheListsTheDiskGives)
{
    for (const char* preset : { "Pads/Warm", "Pads/Soft/Air", "Pads/Soft/Deep/Low", "Keys/Piano", "Keys 10/E" })
        ASSERT_TRUE (writePreset (presetIn (bank.root, preset)));
    juce::uint32 clockNow = 5000;
    browser().clock = [&] { return clockNow; };
    openBrowser();
    ASSERT_TRUE (waitForIndex());
    const auto folder = [&] (const char* relative) { return bank.root.getChildFile (relative); };

    const struct
    {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        { "a new folder", [&] { browser().ops.applyResult (BankSaveOps::folderAction (window.processor, {}, folder ("Keys"), "Organ 2", {})); } },
        { "a folder renamed, with folders inside", [&] { browser().ops.applyResult (BankSaveOps::folderAction (window.processor, folder ("Pads"), {}, "Keys 9", {})); } },
        { "a folder moved into another", [&] { browser().ops.moveFolder (folder ("Keys 9/Soft").getFullPathName(), browser().lists.folderIndexOf (folder ("Keys"))); } },
        { "a preset moved", [&] { browser().ops.movePreset (presetIn (bank.root, "Keys/Piano").getFullPathName(), browser().lists.folderIndexOf (folder ("Keys/Soft/Deep"))); } },
        { "a folder deleted", [&]
          {
              browser().ops.deleteFolder (folder ("Keys/Soft"));
              ASSERT_TRUE (browser().warningPanel.isVisible());
              browser().warningPanel.onOk();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        browser().showFolder (browser().lists.folderIndexOf (folder ("Keys")));
        ASSERT_TRUE (runPass());
        browser().showStatus ("before");

        c.act();
        const auto sentence = browser().statusText;
        EXPECT_NE (sentence, "before");
        EXPECT_EQ (browser().lists.folders, browser().lists.readFolderTree());
        const auto shown = browser().lists.rows;
        browser().lists.folderListings.clear();
        browser().relistView();
        EXPECT_EQ (browser().lists.rows, shown);

        ASSERT_TRUE (runPass());
        EXPECT_EQ (browser().statusText, sentence);
        EXPECT_EQ (browser().lists.folders, browser().lists.readFolderTree());
    }
}

// A folder listed before is listed again from what it keeps only while it has not changed: a
// preset made, renamed or removed outside shows at once.
TEST_F (BrowserPasses, FolderListedBeforeFollowsChangesMadeOutside)
{
    const auto pads = bank.root.getChildFile ("Pads");
    for (const char* preset : { "Pads/A", "Pads/B" })
        ASSERT_TRUE (writePreset (presetIn (bank.root, preset)));
    openBrowser();
    const int entry = browser().lists.folderIndexOf (pads);
    ASSERT_GT (entry, 0);
    const auto names = [&]
    {
        browser().showFolder (0);
        browser().showFolder (entry);
        juce::StringArray shown;
        for (const auto& f : browser().lists.rows)
            shown.add (f.getFileNameWithoutExtension());
        return shown.joinIntoString (" ");
    };

    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* listed;
    } cases[] = {
        { "a preset made", [&] { writePreset (presetIn (bank.root, "Pads/C")); }, "A B C" },
        { "a preset renamed", [&] { presetIn (bank.root, "Pads/A").moveFileTo (presetIn (bank.root, "Pads/D")); },
          "B C D" },
        { "a preset removed", [&] { presetIn (bank.root, "Pads/B").deleteFile(); }, "C D" },
        { "a preset made as a link",
          [&] { presetIn (bank.root, "Pads/C").createSymbolicLink (presetIn (bank.root, "Pads/E"), false); }, "C D E" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Dated well back, so the listing may be kept; then listed twice, the second time kept.
        dateBack ({ pads });
        const auto before = names();
        EXPECT_EQ (names(), before);
        c.change();
        EXPECT_EQ (names(), c.listed);
    }
}

// The preset list keeps the scroll position, the selected preset and its info line while the
// same list is shown again (a pass re-running the search, the favourites re-read); a list of
// another folder or another search starts at its top.
TEST_F (BrowserPasses, TheListStaysWhereTheHandLeftIt)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Pads/Pad " + juce::String (i).paddedLeft ('0', 3)),
                                  "a pad, number " + juce::String (i), { "pad" }));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE (writePreset (presetIn (bank.root, "Strings/Str " + juce::String (i).paddedLeft ('0', 2))));
    openBrowser();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.entries.size() >= 180 && i.unread == 0; }));

    // A notch at a time, each one seen to move the list before the next.
    const auto turnTheWheel = [&] (int notches)
    {
        for (int i = 0; i < notches; ++i)
        {
            const auto before = viewPosition();
            input.wheel (browser().files.localPointToGlobal (browser().files.getLocalBounds().getCentre()), 1);
            ASSERT_TRUE (pumpMessagesUntil ([&] { return viewPosition() != before; }, std::chrono::seconds (5)));
        }
    };

    // A search, a preset clicked near its top, then the wheel turned until it is out of sight.
    clickOn (browser().searchBox);
    type ("pad");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().lists.view == 2 && browser().lists.rows.size() == 120; },
                                    std::chrono::seconds (5)));
    window.click (presetRow (2));
    const auto info = browser().infoText;
    ASSERT_TRUE (info.contains ("number 2")) << info;
    turnTheWheel (12);
    const auto scrolled = viewPosition();
    ASSERT_GT (scrolled.y, browser().files.getRowHeight() * 5);

    for (int pass = 0; pass < 2; ++pass)
    {
        ASSERT_TRUE (runPass());
        EXPECT_EQ (viewPosition(), scrolled);
        EXPECT_EQ (browser().files.getSelectedRow(), 2);
        EXPECT_EQ (browser().infoText, info);
    }

    // Another search starts at its top.
    clickOn (browser().searchBox);
    type (" 1");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().lists.rows.size() < 120; }, std::chrono::seconds (5)));
    EXPECT_EQ (viewPosition().y, 0);
    EXPECT_EQ (browser().files.getSelectedRow(), -1);

    // So does another folder, and the first one again.
    for (const auto* folder : { "Pads", "Strings", "Pads" })
    {
        turnTheWheel (4);
        ASSERT_GT (viewPosition().y, 0);
        window.click (folderRowOf (bank.root.getChildFile (folder)));
        EXPECT_EQ (viewPosition().y, 0) << folder;
    }
}
// Folders made, renamed, removed or replaced outside while the browser was closed are in its
// folder list as soon as it opens, exactly as a fresh read of the bank has them: also when the
// folder that changed sits deep below folders that did not, when a change leaves a folder's time
// in the same second, and when a folder listed while its time was recent looks untouched.
TEST_F (BrowserPasses, FoldersChangedWhileClosedShowOnOpening)
{
    const auto folder = [&] (const char* relative) { return bank.root.getChildFile (relative); };
    const auto setTime = [] (const juce::File& f, time_t seconds, long ns)
    {
        const timespec times[2] = { { seconds, ns }, { seconds, ns } };
        ASSERT_EQ (::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0), 0);
    };
    const time_t oldSecond = 1577880000; // 2020, so each folder's listing may be kept
    for (const char* f : { "Keys/Soft/Deep", "Keys/Hard/Felt", "Pads/Cold/Ice", "Pads/Warm", "Bass" })
        ASSERT_TRUE (folder (f).createDirectory());
    for (const auto& f : browser().lists.readFolderTree())
        setTime (f, oldSecond, 0);
    // A folder's listing is kept only once its times lie well in the past, so no later change
    // can share their tick.
    const auto datedAt = juce::Time::currentTimeMillis();
    while (juce::Time::currentTimeMillis() <= datedAt + 3100)
        juce::Thread::sleep (20);
    ASSERT_TRUE (folder ("Young").createDirectory());

    openBrowser();
    ASSERT_EQ (browser().lists.folders, browser().lists.readFolderTree());
    struct stat young;
    ASSERT_EQ (::stat (folder ("Young").getFullPathName().toRawUTF8(), &young), 0);

    const OutsideChange cases[] = {
        { "a new folder deep below unchanged ones, its parent's time in the same second", [&]
          {
              ASSERT_TRUE (folder ("Keys/Soft/Deep/New").createDirectory());
              setTime (folder ("Keys/Soft/Deep"), oldSecond, 1);
          } },
        { "a folder renamed, with a folder inside", [&] { ASSERT_TRUE (folder ("Keys/Hard").moveFileTo (folder ("Keys/Firm"))); } },
        { "a folder removed", [&] { ASSERT_TRUE (folder ("Bass").deleteRecursively()); } },
        { "a folder replaced by another of its name within the same second", [&]
          {
              ASSERT_TRUE (folder ("Pads/Cold").deleteRecursively());
              ASSERT_TRUE (folder ("Pads/Cold/Snow").createDirectory());
              setTime (folder ("Pads"), oldSecond, 2);
              setTime (folder ("Pads/Cold"), oldSecond, 0);
          } },
        { "a folder made in one listed while its time was recent, that time put back", [&]
          {
              ASSERT_TRUE (folder ("Young/Child").createDirectory());
              const timespec times[2] = { young.st_atim, young.st_mtim };
              ASSERT_EQ (::utimensat (AT_FDCWD, folder ("Young").getFullPathName().toRawUTF8(), times, 0), 0);
          } },
        { "a folder made below one that arrived on the last opening", [&]
          {
              ASSERT_TRUE (folder ("Keys/Soft/Deep/New/Newer").createDirectory());
              setTime (folder ("Keys/Soft/Deep/New"), oldSecond, 3);
          } },
    };
    expectEachOpeningShowsTheDisk (cases);
}

// A pass that found the bank changed hands its folder tree over with the versions it listed the
// folders at: they are the ones a read of the disk would keep, and opening checks them instead of
// reading the tree, so changes made outside while the browser was closed still show.
TEST_F (BrowserPasses, APassesFolderVersionsStandForTheTreeOnTheNextOpening)
{
    const auto folder = [&] (const char* relative) { return bank.root.getChildFile (relative); };
    for (const char* f : { "Keys/Soft/Deep", "Keys/Hard/Felt", "Pads/Cold", "Bass" })
        ASSERT_TRUE (folder (f).createDirectory());
    const auto madeAt = juce::Time::currentTimeMillis();
    while (juce::Time::currentTimeMillis() <= madeAt + FolderVersion::settleMs + 100)
        juce::Thread::sleep (20);

    openBrowser();
    // The opening's own pass may still be walking: it lands first, so the pass judged below is one
    // that walked after the change.
    ASSERT_TRUE (waitForIndex());
    ASSERT_TRUE (writePreset (presetIn (bank.root, "Made outside")));
    ASSERT_TRUE (runPass());
    ASSERT_EQ (browser().lists.folders, browser().lists.readFolderTree());
    BrowserListsModel::FolderVersions fresh;
    (void) browser().lists.readFolderTree (&fresh);
    // The root, changed just before the pass, may have settled by the time of the fresh read on a
    // slow machine; every other folder was settled for both.
    const auto& kept = browser().lists.folderVersions;
    EXPECT_GE (kept.size() + 1, fresh.size());
    for (const auto& [path, version] : kept)
    {
        SCOPED_TRACE (path);
        ASSERT_EQ (fresh.count (path), 1u);
        EXPECT_TRUE (fresh.at (path) == version);
    }
    EXPECT_GE (kept.size(), 7u);

    const OutsideChange cases[] = {
        { "a new folder deep below unchanged ones", [&] { ASSERT_TRUE (folder ("Keys/Soft/Deep/New").createDirectory()); } },
        { "folders new in two places", [&]
          {
              ASSERT_TRUE (folder ("Keys/Hard/A 10").createDirectory());
              ASSERT_TRUE (folder ("Keys/Hard/a 9/x").createDirectory());
              ASSERT_TRUE (folder ("Bass/B").createDirectory());
          } },
        { "a folder renamed, with a folder inside", [&] { ASSERT_TRUE (folder ("Keys/Hard").moveFileTo (folder ("Keys/Firm"))); } },
        { "a folder removed", [&] { ASSERT_TRUE (folder ("Pads/Cold").deleteRecursively()); } },
    };
    expectEachOpeningShowsTheDisk (cases);
}

// Whichever folder is shown stays shown when the lists are read again, among folders whose paths
// begin alike: one the start of another, case pairs, a blank against a letter.
TEST_F (BrowserPasses, TheFolderShownStaysShownWhenTheListsAreReadAgain)
{
    for (const char* name : { "A 1", "Ab", "A", "Keys", "keys", "Keys 2", "Keys/Soft", "Keys/Soft 2", "Keys 2/Soft" })
        ASSERT_TRUE (bank.root.getChildFile (name).createDirectory());
    browser().rebuildLists();
    const auto folders = browser().lists.folders;
    ASSERT_EQ (folders.size(), 10);
    for (int i = 0; i < folders.size(); ++i)
    {
        SCOPED_TRACE (folders[i].getFullPathName());
        browser().showFolder (i);
        browser().rebuildLists();
        EXPECT_EQ (browser().lists.selectedFolder, i);
    }
}

// The tree read from disk comes out in the folder list's order without a sort of the whole tree;
// the pass's tree and a sort of the paths agree with it, whatever the names.
TEST_F (BrowserPasses, TheTreeReadFromDiskIsInTheListsOrder)
{
    const auto folder = [&] (const juce::String& relative) { return bank.root.getChildFile (relative); };
    const juce::String names[] = { "a 2",
                                   "a 10",
                                   "A 3",
                                   "B",
                                   "b",
                                   "Bass",
                                   "bass",
                                   "x 007",
                                   "x 7",
                                   "x 0070",
                                   "x 123456789012345678901234567890",
                                   "x 123456789012345678901234567889",
                                   " lead",
                                   juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9"),
                                   juce::CharPointer_UTF8 ("e\xcc\x81t\xc3\xa9"),
                                   juce::CharPointer_UTF8 ("\xc3\x89T\xc3\x89"),
                                   "Zoe",
                                   "_x",
                                   "a-1",
                                   "a.1" };
    for (const auto& outer : names)
    {
        ASSERT_TRUE (folder (outer).createDirectory());
        for (const char* inner : { "10", "9", "Sub", "sub" })
            ASSERT_TRUE (folder (outer + "/" + inner).createDirectory());
    }

    const auto read = browser().lists.readFolderTree();
    auto sorted = read;
    sorted.remove (0);
    std::reverse (sorted.begin(), sorted.end());
    sortPresetPaths (sorted);
    sorted.insert (0, bank.root);
    EXPECT_EQ (read, sorted);
    EXPECT_EQ (read.size(), 1 + 5 * (int) std::size (names));

    BankIndex index;
    ASSERT_TRUE (buildIndex (bank.root, {}, index, nullptr));
    index.folders.insert (0, bank.root);
    EXPECT_EQ (read, index.folders);
}

// Many stars, starred out of path order: the opened browser has them in path order before a hand
// reaches the Favorites row, and the click lists exactly them in that order.
TEST_F (BrowserPasses, ManyStarsAreInOrderBeforeTheFavoritesRowIsClicked)
{
    juce::Array<juce::File> inPathOrder;
    juce::StringArray stars;
    for (int i = 0; i < 40; ++i)
    {
        inPathOrder.add (presetIn (bank.root, "Many/p" + juce::String (i)));
        ASSERT_TRUE (writePreset (inPathOrder.getLast()));
        stars.add (bankKeyFor (inPathOrder.getLast()));
    }
    std::shuffle (stars.begin(), stars.end(), std::mt19937 (5));
    ASSERT_TRUE (saveFavourites (stars));
    ASSERT_TRUE (presettest::waitUntilSettled ({ bank.root.getChildFile ("Many") }));
    FavouritesCache::process().forgetAll();

    openBrowser();
    ASSERT_TRUE (waitForIndex());
    const auto order = FavouritesCache::process().keptOrder();
    ASSERT_NE (order, nullptr);
    EXPECT_EQ (*order, inPathOrder);

    window.click (folderRow (0));
    EXPECT_EQ (browser().lists.rows, inPathOrder);
}

} // namespace
