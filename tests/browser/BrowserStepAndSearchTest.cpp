#include "support/NotTextNames.h"
#include "tests/browser/BrowserTestSupport.h"

#include "presets/SearchFolding.h"
#include "tests/presets/PresetTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace browsertest;
using banktest::writePreset;

namespace
{
using BrowserStep = BrowserWindow;
using BrowserSearch = BrowserWindow;
using BrowserScan = BrowserWindow;

juce::String loadedName (PluginProcessor& p)
{
    return p.getLoadedPresetFile().getFileNameWithoutExtension();
}

// The arrows keep their place when the loaded preset leaves the list.
TEST_F (BrowserStep, StepsFromWhereTheDeletedPresetStood)
{
    for (auto* p : { "Set/A", "Set/B", "Set/C", "Set/D" })
        writePreset (presetIn (bank.root, p));
    browser().setOpen (true);
    browser().showFolder (1);
    ASSERT_EQ (browser().lists.rows.size(), 4);

    struct Case
    {
        int delta;
        const char* expected;
    };
    for (auto c : { Case { 1, "C" }, Case { -1, "A" } })
    {
        writePreset (presetIn (bank.root, "Set/B"));
        browser().rebuildLists();
        ASSERT_TRUE (browser().loadRow (1, false));
        presetIn (bank.root, "Set/B").deleteFile();
        browser().rebuildLists();
        browser().loadedName = "gone";
        browser().stepPreset (c.delta);
        EXPECT_EQ (loadedName (window.processor), c.expected) << c.delta;
    }

    // Found in the list: the whole delta with one wrap.
    browser().stepPreset (-1);
    EXPECT_EQ (loadedName (window.processor), "D");
    browser().stepPreset (1);
    EXPECT_EQ (loadedName (window.processor), "A");

    // Another view than the one of the last load: first row forwards, last row backwards.
    presetIn (bank.root, "Set/A").deleteFile();
    writePreset (presetIn (bank.root, "Other/X"));
    writePreset (presetIn (bank.root, "Other/Y"));
    browser().rebuildLists();
    browser().showFolder (browser().lists.folders.indexOf (bank.root.getChildFile ("Other")));
    browser().stepPreset (-1);
    EXPECT_EQ (loadedName (window.processor), "Y");
}

// A preset that cannot be read no longer stops the arrows: each press steps past it, in its
// direction, and says which one was passed over.
TEST_F (BrowserStep, StepsPastPresetsThatCannotBeRead)
{
    for (auto* p : { "Set/A", "Set/C", "Set/D" })
        writePreset (presetIn (bank.root, p));
    ASSERT_TRUE (presetIn (bank.root, "Set/B").replaceWithText ("not a preset"));
    browser().setOpen (true);
    browser().showFolder (1);
    ASSERT_EQ (browser().lists.rows.size(), 4);
    ASSERT_TRUE (browser().loadRow (0, false));

    browser().stepPreset (1);
    EXPECT_EQ (loadedName (window.processor), "C");
    EXPECT_EQ (browser().statusText, "Skipped \"B\": could not read that file.");
    browser().stepPreset (-1);
    EXPECT_EQ (loadedName (window.processor), "A");

    // Nothing readable at all: nothing loads, and it says so once.
    for (auto* p : { "Set/A", "Set/C", "Set/D" })
        ASSERT_TRUE (presetIn (bank.root, p).replaceWithText ("not a preset either"));
    browser().stepPreset (1);
    EXPECT_EQ (loadedName (window.processor), "A");
    EXPECT_EQ (browser().statusText, "Could not read any preset here; nothing was loaded.");
}

TEST_F (BrowserStep, ClosedBrowserStepsItsLastViewAndReportsEmptyFolders)
{
    writePreset (presetIn (bank.root, "One/Only"), {}, {}, { { "vt_zeft_mix_s", 44.0f } });
    bank.root.getChildFile ("Two").createDirectory();
    browser().rebuildLists();
    browser().showFolder (browser().lists.folders.indexOf (bank.root.getChildFile ("One")));

    // The bar's right arrow, with the browser closed: one row loads itself either way.
    window.click (editor().getLocalPoint (&bar(), bar().getRightArrowBox().getCentre()));
    EXPECT_EQ (loadedName (window.processor), "Only");
    EXPECT_FLOAT_EQ (parameter ("vt_zeft_mix_s"), 44.0f);
    EXPECT_EQ (bar().getPresetName(), "Only");
    browser().stepPreset (-1);
    EXPECT_EQ (loadedName (window.processor), "Only");

    browser().showFolder (browser().lists.folders.indexOf (bank.root.getChildFile ("Two")));
    window.click (editor().getLocalPoint (&bar(), bar().getLeftArrowBox().getCentre()));
    EXPECT_EQ (editor().getStatusText(),
               "Nothing to step through: this folder is empty. Open the browser and pick a folder.");
}

TEST_F (BrowserSearch, WordsTagsFoldingCountsAndFolders)
{
    writePreset (presetIn (bank.root, "Pads/Glass Pad"), juce::String::fromUTF8 ("Cr\xC3\xA8me on top"),
                 { "warm", "air" });
    writePreset (presetIn (bank.root, "Pads/Dark"), {}, { "lukewarm" });
    writePreset (presetIn (bank.root, "Leads/Warm Saw"));

    browser().setOpen (true);
    EXPECT_EQ (browser().scan.bankIndex, nullptr);
    search ("warm");
    EXPECT_EQ (browser().lists.view, 2);
    EXPECT_EQ (browser().countLabel.getText(), "0 / 0");
    EXPECT_EQ (browser().defaultInfoText(),
               "still reading the bank - \"warm\" will be answered as soon as the first pass finishes.");

    // The arriving index answers the running search.
    ASSERT_TRUE (waitForIndex());
    EXPECT_EQ (browser().countLabel.getText(), "3 / 3");
    EXPECT_EQ (browser().defaultInfoText(), "3 matches for \"warm\" - the folder each one lives in is on the right.");

    struct Case
    {
        const char* query;
        juce::StringArray names;
    };
    const Case cases[] = {
        { "#warm", { "Dark", "Glass Pad" } },
        { "CREME", { "Glass Pad" } },
        { "pads #air", { "Glass Pad" } },
        { "leads", { "Warm Saw" } },
    };
    for (const auto& c : cases)
    {
        search (c.query);
        juce::StringArray names;
        for (auto& f : browser().lists.rows)
            names.add (f.getFileNameWithoutExtension());
        EXPECT_EQ (names, c.names) << c.query;
    }

    search ("nothing-like-it");
    EXPECT_EQ (
        browser().defaultInfoText(),
        "nothing matches \"nothing-like-it\". Descriptions and tags are searched too; type #tag to search tags only.");

    // The star restricts the search to favourites.
    search ("warm");
    browser().starButton.triggerClick();
    pumpMessagesFor (std::chrono::milliseconds (20));
    EXPECT_TRUE (browser().starLit);
    EXPECT_EQ (browser().matchCount, 0);
    EXPECT_TRUE (browser().defaultInfoText().endsWith (" The star is lit, so only favorites were considered."));

    // Blanks only, or closing, end the search and go back to the folder view.
    search ("   ");
    EXPECT_EQ (browser().lists.view, 0);
    search ("warm");
    browser().setOpen (false);
    EXPECT_EQ (browser().lists.view, 0);
    EXPECT_TRUE (browser().searchBox.getText().isEmpty());
}

TEST_F (BrowserSearch, PathsTheBrowserChangedStayHiddenUntilACurrentPass)
{
    writePreset (presetIn (bank.root, "P/Old Name"));
    browser().setOpen (true);
    ASSERT_TRUE (waitForIndex());

    const auto old = presetIn (bank.root, "P/Old Name");
    browser().scan.markPending (old.getFullPathName());
    search ("old");
    EXPECT_EQ (browser().matchCount, 0);

    // A result of an older generation keeps the mark; a current one clears it.
    auto stale = std::make_shared<BankIndex> (*browser().scan.bankIndex);
    browser().applyScanResult (stale->fingerprint, stale, browser().scan.generation - 1,
                               browser().scan.bankChangeCount);
    EXPECT_EQ (browser().scan.pendingPaths.size(), 1u);
    browser().applyScanResult (stale->fingerprint, stale, browser().scan.generation, browser().scan.bankChangeCount);
    EXPECT_TRUE (browser().scan.pendingPaths.empty());
    EXPECT_EQ (browser().matchCount, 1);
}

// A 2,500-preset bank: the first pass reads 2,000 and the summary says what is still being read.
TEST_F (BrowserScan, BigBankFillsUpOverTwoPasses)
{
    const auto model = presetIn (bank.root, "model");
    writePreset (model, "a bass", { "low" });
    juce::MemoryBlock bytes;
    model.loadFileAsData (bytes);
    model.deleteFile();
    // With the Default, 2,500 presets.
    for (int i = 0; i < 2499; ++i)
        presettest::writeBytes (presetIn (bank.root, "F" + juce::String (i / 25) + "/p" + juce::String (i)), bytes);

    browser().setOpen (true);
    // Only tickPass starts the second pass: on a slow machine the browser's own timer could start
    // it between the first result and the wait seeing the thread gone, and the first would never
    // be seen.
    browser().stopTimer();
    ASSERT_TRUE (waitForIndex());
    EXPECT_EQ (browser().scan.bankIndex->unread, 500);
    search ("p1");
    EXPECT_GT (browser().matchCount, 500);
    search ("p12");
    EXPECT_TRUE (browser().defaultInfoText().endsWith (" Still reading 500 presets.")) << browser().defaultInfoText();

    tickPass();
    ASSERT_TRUE (waitForIndex ([] (const BankIndex& i) { return i.unread == 0; }));
    search ("#low");
    EXPECT_EQ (browser().matchCount, 2499);
    EXPECT_EQ (browser().lists.rows.size(), 500);
    EXPECT_EQ (browser().countLabel.getText(), "500 / 2499");
}

// A pass that walked the bank before one of the browser's own changes must not call that change
// an outside one when its result arrives afterwards.
TEST_F (BrowserScan, PassOlderThanOwnChangeReportsNothing)
{
    writePreset (presetIn (bank.root, "A/One"));
    // The sentences stay however slowly the passes come back.
    browser().clock = [] { return (juce::uint32) 5000; };
    browser().setOpen (true);
    // Only tickPass starts passes: one the browser's timer started could slip past the hold below,
    // or start after the held one and wait on it again.
    browser().stopTimer();
    ASSERT_TRUE (waitForIndex());

    juce::WaitableEvent walked, release;
    browser().scan.pollThread.beforePostForTest = [&]
    {
        walked.signal();
        release.wait (60000);
    };
    tickPass();
    ASSERT_TRUE (walked.wait (60000));

    // The browser's own change: a new file, then the rebuild that every operation ends with.
    writePreset (presetIn (bank.root, "A/Two"));
    browser().refresh();
    browser().showStatus ("Saved \"Two\"");
    const auto before = browser().scan.bankIndex;
    release.signal();
    ASSERT_TRUE (waitForIndex ([&] (const BankIndex&) { return browser().scan.bankIndex != before; }));
    browser().scan.pollThread.beforePostForTest = nullptr;
    EXPECT_EQ (browser().statusText, "Saved \"Two\"");

    // Nor does the first pass after it, which takes the bank as the browser left it: the browser
    // walks no tree of its own after a change.
    const auto settled = browser().scan.bankIndex;
    tickPass();
    ASSERT_TRUE (waitForIndex ([&] (const BankIndex&) { return browser().scan.bankIndex != settled; }));
    EXPECT_EQ (browser().statusText, "Saved \"Two\"");

    // A change made outside is still reported by the next pass.
    writePreset (presetIn (bank.root, "A/Three"));
    tickPass();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browser().statusText.startsWith ("The bank changed"); },
                                    std::chrono::seconds (10)));
    EXPECT_EQ (browser().statusText, "The bank changed on disk; the list has been re-read.");
}

// A pass that found a change made outside re-reads the lists and keeps its own fingerprint: the
// message thread walks no tree of its own, and the change, not being the browser's, leaves the
// passes already under way free to report.
TEST_F (BrowserScan, OutsideChangeIsReadWithThePassFingerprint)
{
    writePreset (presetIn (bank.root, "A/One"));
    browser().setOpen (true);
    ASSERT_TRUE (waitForIndex());
    browser().showFolder (browser().lists.folders.indexOf (bank.root.getChildFile ("A")));
    ASSERT_EQ (browser().lists.rows.size(), 1);

    writePreset (presetIn (bank.root, "A/Two"));
    const auto changes = browser().scan.bankChangeCount;
    // Not the bank's own walk: a fingerprint only the pass can have given.
    const auto passFingerprint = bankFingerprint (bank.root) + 1;
    browser().applyScanResult (passFingerprint, browser().scan.bankIndex, browser().scan.generation, changes);

    EXPECT_EQ (browser().statusText, "The bank changed on disk; the list has been re-read.");
    EXPECT_EQ (browser().lists.rows.size(), 2);
    EXPECT_EQ (browser().scan.lastFingerprint, passFingerprint);
    EXPECT_EQ (browser().scan.bankChangeCount, changes);

    // The same bank again is no news.
    browser().showStatus ("quiet");
    browser().applyScanResult (passFingerprint, browser().scan.bankIndex, browser().scan.generation, changes);
    EXPECT_EQ (browser().statusText, "quiet");
}

// A folder or a preset whose name is not text (another system's encoding) stays out of the lists:
// the framework's listing would write such a name past the end of its string.
TEST_F (BrowserScan, NamesThatAreNotTextStayOutOfTheLists)
{
    const auto fine = presetIn (bank.root, "Pack/fine");
    writePreset (fine);
    const auto bytes = fine.loadFileAsString().toStdString();
    const auto& notText = notTextName;
    RemovedWithSystemCalls made;
    const auto root = bank.root.getFullPathName().toStdString();
    made.paths = { root + "/" + notText, root + "/" + notText + "/Inside.ZEFTPreset",
                   root + "/Pack/" + notText + ".ZEFTPreset" };
    ASSERT_EQ (::mkdir ((root + "/" + notText).c_str(), 0755), 0);
    for (const auto& path : { made.paths[1], made.paths[2] })
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::write (fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
        ::close (fd);
    }

    browser().setOpen (true);
    ASSERT_TRUE (waitForIndex());
    EXPECT_EQ (browser().lists.folders.size(), 2); // the root and Pack
    browser().showFolder (browser().lists.folders.indexOf (bank.root.getChildFile ("Pack")));
    ASSERT_EQ (browser().lists.rows.size(), 1);
    EXPECT_EQ (browser().lists.rows[0], fine);
    search ("inside");
    EXPECT_EQ (browser().matchCount, 0);
}

// Destroying the editor during a first pass over a big bank stops the pass at once.
TEST (BrowserThreads, EditorDestroyedMidPassReturnsQuickly)
{
    CleanBank bank;
    const auto model = presetIn (bank.root, "model");
    writePreset (model, "x", { "y" });
    juce::MemoryBlock bytes;
    model.loadFileAsData (bytes);
    model.deleteFile();
    for (int i = 0; i < 2500; ++i)
        presettest::writeBytes (presetIn (bank.root, "F" + juce::String (i / 25) + "/p" + juce::String (i)), bytes);

    for (int round = 0; round < 3; ++round)
    {
        auto window = std::make_unique<TestEditor>();
        auto& browser = *window->editor->getBrowser();
        browser.setOpen (true);
        ASSERT_TRUE (browser.scan.pollThread.isThreadRunning());
        juce::Thread::sleep (round * 20);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        window = nullptr;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
        pumpMessagesFor (std::chrono::milliseconds (50)); // a result posted before the end is dropped
    }
}
} // namespace
