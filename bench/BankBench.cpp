// The bank browser on big banks, each in a fresh temporary data directory, one bank per process
// (the bank root is fixed once per process). Run a Release build under a display (xvfb-run):
//
//   zeft_bank_bench                     every bank below, each in a child process
//   zeft_bank_bench mixed [n] [folders] 10,000 presets in 100 folders: scan passes (thread CPU),
//                                       search keystrokes, opening, the message thread meanwhile
//   zeft_bank_bench flat                one folder of 10,000 presets: a folder click (listed before
//                                       and for the first time), ◀/▶ with the browser open and
//                                       closed, the order of the folder's names and the sort of
//                                       its rows as whole paths
//   zeft_bank_bench folders [n]         n presets (10,000 unless given) in 5,000 folders: a rebuild
//                                       after one of the browser's own changes, a folder rename,
//                                       opening (first and again), reading the folder tree from disk, a pass's
//                                       result applied, the sort of the folder list
//   zeft_bank_bench big                 presets with 1 MB descriptions: a scan pass, selecting and
//                                       hovering such a preset, closing the editor during a pass
//   zeft_bank_bench fold                folding 1,035,000 characters for search
//   zeft_bank_bench deep                a bank 1,500 folders deep: opening (first and again), a rebuild, a pass, and the most
//                                       file descriptors the walks hold at once
//   zeft_bank_bench stars [n]           n stars (10,000 unless given) among 1.2 n presets: reading them, the
//                                       Favorites view and its periodic check, painting its rows, a star
//                                       and an unstar by click, a rename and a folder move whose stars
//                                       follow, deletes whose stars are forgotten, prunes
//
// Every browser figure is the wall time on the message thread with its CPU time beside it, and
// painting is timed into an offscreen image: the whole browser (both lists and the info strip),
// and the info strip alone.

#include "bank/BankIndex.h"
#include "bank/BankSaveOps.h"
#include "bank/BankSearch.h"
#include "browser/VTBankBrowser.h"
#include "editor/PluginEditor.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/SafeXml.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/Favourites.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

double ms (Clock::duration d)
{
    return std::chrono::duration<double, std::milli> (d).count();
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

// Wall and calling-thread CPU time of one call.
struct Timing
{
    double wallMs = 0, cpuMs = 0;
};

template <typename Fn>
Timing timed (Fn&& fn)
{
    const auto start = Clock::now();
    const auto cpu = threadCpuMs();
    fn();
    return { ms (Clock::now() - start), threadCpuMs() - cpu };
}

// The worst of several runs, and their median wall time.
struct Runs
{
    std::vector<Timing> all;

    void add (Timing t) { all.push_back (t); }
    Timing worst() const
    {
        Timing w;
        for (const auto& t : all)
            if (t.wallMs > w.wallMs)
                w = t;
        return w;
    }
    double medianMs() const
    {
        std::vector<double> v;
        for (const auto& t : all)
            v.push_back (t.wallMs);
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }
};

void row (const char* what, Timing t)
{
    std::printf ("  %-58s %9.1f ms wall %9.1f ms CPU\n", what, t.wallMs, t.cpuMs);
    std::fflush (stdout);
}

void row (const char* what, const Runs& r)
{
    const auto w = r.worst();
    std::printf ("  %-58s %9.1f ms wall %9.1f ms CPU (worst of %d; median %.1f ms)\n", what, w.wallMs, w.cpuMs,
                 (int) r.all.size(), r.medianMs());
    std::fflush (stdout);
}

void note (const char* text)
{
    std::printf ("  %s\n", text);
    std::fflush (stdout);
}

// A preset file's bytes, written once through the real writer; the bank's files are copies (the
// writer syncs every file to disk, which would make building a bank of 50,000 take minutes).
juce::MemoryBlock presetBytes (const juce::File& scratch, const juce::String& note, const juce::StringArray& tags)
{
    PresetState s;
    s.note = note;
    s.tags = tags;
    s.params["vt_zeft_mix_s"] = 50.0f;
    juce::MemoryBlock data;
    if (! writePresetFile (scratch, s, nullptr) || ! scratch.loadFileAsData (data))
    {
        std::fprintf (stderr, "could not write a model preset to %s\n", scratch.getFullPathName().toRawUTF8());
        std::exit (1);
    }
    scratch.deleteFile();
    return data;
}

// presets files spread over `folders` folders ("Folder 0" ... directly in the root).
void makeBank (const juce::File& root, int presets, int folders)
{
    const auto model = presetBytes (root.getChildFile ("model.ZEFTPreset"), "A warm sound", { "warm", "dark" });
    for (int f = 0; f < folders; ++f)
        root.getChildFile ("Folder " + juce::String (f)).createDirectory();
    for (int i = 0; i < presets; ++i)
        root.getChildFile ("Folder " + juce::String (i % folders) + "/Preset " + juce::String (i) + ".ZEFTPreset")
            .replaceWithData (model.getData(), model.getSize());
}

// A text of exactly `length` characters: a sentence of ordinary words over and over.
juce::String repeatedText (const juce::String& sentence, int length)
{
    juce::MemoryOutputStream out;
    for (int n = 0; n < length; n += sentence.length())
        out << sentence;
    return out.toString().substring (0, length);
}

juce::String longDescription (int length)
{
    return repeatedText ("Warm tape pad with a slow Filter sweep and Vinyl crackle under a glassy lead. ", length);
}

// The data directory of this process's bank: made before anything asks for the bank root.
std::string makeHome()
{
    char pattern[] = "/tmp/zeft-bench-XXXXXX";
    const std::string home = ::mkdtemp (pattern);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    return home;
}

juce::File freshRoot()
{
    const auto root = getUserPresetRoot();
    root.createDirectory(); // an existing root is never seeded with factory presets
    return root;
}

struct PassFigures
{
    double wallMs = 0, cpuMs = 0;
    std::shared_ptr<BankIndex> index;
};

PassFigures timedPass (const juce::File& root, std::shared_ptr<const BankIndex> previous,
                       const ScanStopCheck& check = {})
{
    PassFigures f;
    std::thread t (
        [&]
        {
        const auto start = Clock::now();
        const auto cpu = threadCpuMs();
        auto r = runBankScan (previous, root, 0, 0, check ? check : ScanStopCheck ([] { return false; }));
        f.cpuMs = threadCpuMs() - cpu;
        f.wallMs = ms (Clock::now() - start);
        f.index = r->index;
    });
    t.join();
    return f;
}

// Passes until every file is read.
std::shared_ptr<BankIndex> fullIndex (const juce::File& root, double* worstCpu = nullptr, double* worstWall = nullptr)
{
    std::shared_ptr<BankIndex> index;
    for (int pass = 0; pass < 100; ++pass)
    {
        const auto f = timedPass (root, index);
        if (worstCpu != nullptr)
            *worstCpu = std::max (*worstCpu, f.cpuMs);
        if (worstWall != nullptr)
            *worstWall = std::max (*worstWall, f.wallMs);
        index = f.index;
        if (index == nullptr || index->unread == 0)
            break;
    }
    return index;
}

void pumpFor (std::chrono::milliseconds d, double* longestMs = nullptr)
{
    const auto end = Clock::now() + d;
    while (Clock::now() < end)
    {
        const auto start = Clock::now();
        const bool handled = juce::dispatchNextMessageOnSystemQueue (true);
        if (longestMs != nullptr)
            *longestMs = std::max (*longestMs, ms (Clock::now() - start));
        if (! handled)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}

// Lets a pass the browser started finish and its result arrive.
void settle (VTBankBrowser& browser)
{
    while (browser.scan.pollThread.isThreadRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    pumpFor (std::chrono::milliseconds (50));
}

// Painting into an offscreen image, as the window's repaint would: the whole browser with both
// lists and the strip, and the strip alone.
Timing paintBrowser (VTBankBrowser& browser)
{
    juce::Image image (juce::Image::ARGB, browser.getWidth(), browser.getHeight(), true);
    return timed (
        [&]
        {
        juce::Graphics g (image);
        browser.paintEntireComponent (g, false);
    });
}

Timing paintStrip (VTBankBrowser& browser)
{
    juce::Image image (juce::Image::ARGB, browser.getWidth(), browser.getHeight(), true);
    return timed (
        [&]
        {
        juce::Graphics g (image);
        browser.paint (g);
    });
}

// The browser at its design size, as the editor shows it.
struct Session
{
    PluginProcessor processor;
    std::unique_ptr<VTBankBrowser> browser;

    Session()
    {
        browser = std::make_unique<VTBankBrowser> (processor);
        browser->setBounds (0, 0, 720, 368);
    }
};

int folderRowOf (VTBankBrowser& browser, const juce::File& folder)
{
    const int i = browser.lists.folders.indexOf (folder);
    return i >= 0 ? i : 0;
}

//==============================================================================
void benchMixed (int presets, int folderCount)
{
    const auto root = freshRoot();
    makeBank (root, presets, folderCount);
    std::printf ("bank: %d presets in %d folders\n", presets, folderCount);

    // Passes on their own thread: the first ones read 2,000 files each, then the index is full.
    double worstReadingCpu = 0, worstReadingWall = 0;
    const auto index = fullIndex (root, &worstReadingCpu, &worstReadingWall);
    std::printf ("  pass reading 2000 files:   %7.1f ms thread CPU, %7.1f ms wall (worst of the filling passes)\n",
                 worstReadingCpu, worstReadingWall);
    const auto steady = timedPass (root, index);
    std::printf ("  steady pass (all reused):  %7.1f ms thread CPU, %7.1f ms wall\n", steady.cpuMs, steady.wallMs);

    Session s;
    auto& browser = *s.browser;
    browser.scan.bankIndex = steady.index;

    row ("open on an indexed bank", timed ([&] { browser.setOpen (true); }));
    row ("  of which the fingerprint walk", timed ([&] { bankFingerprint (root); }));
    row ("  rebuilding the lists (own change)", timed ([&] { browser.listsAfterOwnChange(); }));
    row ("  re-reading the lists from disk (a refresh)", timed ([&] { browser.rebuildLists(); }));
    row ("  rebuilding the lists for a pass (no walk)",
         timed ([&] { browser.rebuildListsForPass (steady.index->fingerprint, steady.index.get()); }));

    // Keystrokes: each one searches the whole index and refills the list.
    Runs keys;
    const char* typed[] = { "w",       "wa",       "war",        "warm", "warm ",   "warm #",
                            "warm #d", "warm #da", "warm #dark", "s",    "sound 12" };
    for (auto* text : typed)
        keys.add (timed (
            [&]
            {
            browser.searchBox.setText (text, false);
            browser.runSearch();
        }));
    row ("search keystroke", keys);

    // Passes started by the browser's timer; the message thread keeps dispatching meanwhile.
    browser.leaveSearch();
    browser.scan.bankIndex = nullptr;
    double longest = 0;
    for (int round = 0; round < 8; ++round)
    {
        for (int i = 0; i < 6; ++i)
            browser.timerCallback();
        pumpFor (std::chrono::milliseconds (400), &longest);
    }
    std::printf ("  message thread while passes run: longest single message %6.1f ms\n", longest);

    // The result of a pass that found a changed bank rebuilds the lists and re-runs a search.
    settle (browser);
    browser.searchBox.setText ("warm", false);
    browser.runSearch();
    const auto changed = timedPass (root, browser.scan.bankIndex);
    row ("a changed-bank result applied (rebuild + search)", timed (
                                                                 [&]
                                                                 {
        browser.applyScanResult (changed.index->fingerprint + 1, changed.index, browser.scan.generation,
                                 browser.scan.bankChangeCount);
    }));
    row ("painting the browser (search view)", paintBrowser (browser));

    browser.setOpen (false);
    settle (browser);
}

//==============================================================================
void benchFlat()
{
    const int presets = 10000;
    const auto root = freshRoot();
    makeBank (root, presets, 1);
    std::printf ("bank: one folder of %d presets\n", presets);
    const auto folder = root.getChildFile ("Folder 0");
    // A bank that has sat on the disk a while, as a musician's does: its listing may be kept.
    folder.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));
    const auto index = fullIndex (root);

    Session s;
    auto& browser = *s.browser;
    browser.scan.bankIndex = index;
    // A preset of the big folder is loaded, so opening and stepping land in it.
    browser.showFolder (folderRowOf (browser, folder));
    browser.loadRow (5000, false);

    row ("opening the browser on the loaded preset's folder", timed ([&] { browser.setOpen (true); }));
    settle (browser);

    Runs clicks;
    for (int i = 0; i < 5; ++i)
    {
        browser.showFolder (0);
        clicks.add (timed (
            [&]
            {
            browser.showFolder (folderRowOf (browser, folder));
            browser.leaveSearch();
        }));
    }
    row ("a folder click on the folder (showFolder)", clicks);

    Runs firstClicks;
    for (int i = 0; i < 5; ++i)
    {
        browser.showFolder (0);
        browser.lists.folderListings.clear();
        firstClicks.add (timed (
            [&]
            {
            browser.showFolder (folderRowOf (browser, folder));
            browser.leaveSearch();
        }));
    }
    row ("a folder click on the folder, its first listing", firstClicks);

    auto copy = browser.lists.rows;
    std::shuffle (copy.begin(), copy.end(), std::mt19937 (1));
    std::vector<std::string> names;
    for (const auto& f : copy)
        names.push_back (f.getFileName().toStdString());
    const std::vector<std::string_view> nameViews (names.begin(), names.end());
    Runs orders;
    for (int i = 0; i < 5; ++i)
        orders.add (timed ([&] { (void) presetNameOrder (nameViews); }));
    row ("  of which ordering its names", orders);
    row ("sorting its rows as whole paths (sortByPath)", timed ([&] { BrowserListsModel::sortByPath (copy); }));

    Runs open;
    for (int i = 0; i < 5; ++i)
        open.add (timed ([&] { browser.stepPreset (i % 2 == 0 ? 1 : -1); }));
    row ("a step (the arrows), browser open", open);

    Runs paints;
    for (int i = 0; i < 5; ++i)
        paints.add (paintBrowser (browser));
    row ("painting the browser (both lists, strip)", paints);

    browser.setOpen (false);
    settle (browser);
    Runs closed;
    for (int i = 0; i < 5; ++i)
        closed.add (timed ([&] { browser.stepPreset (i % 2 == 0 ? 1 : -1); }));
    row ("a step (the arrows), browser closed", closed);
}

// A bank as a musician's is: made well before the browser opens. A folder changed in the last
// few seconds is listed again at each opening, as a change may share its tick.
void waitUntilSettled (juce::int64 madeAtMs)
{
    while (juce::Time::currentTimeMillis() <= madeAtMs + 3100)
        juce::Thread::sleep (20);
}

//==============================================================================
void benchFolders (int presets)
{
    const int folderCount = 5000;
    const auto root = freshRoot();
    makeBank (root, presets, folderCount);
    const auto madeAt = juce::Time::currentTimeMillis();
    std::printf ("bank: %d presets in %d folders\n", presets, folderCount);
    const auto index = fullIndex (root);
    waitUntilSettled (madeAt);

    Session s;
    auto& browser = *s.browser;
    browser.scan.bankIndex = index;

    // The first opening has no folder tree yet and reads it whole; the others check theirs.
    row ("opening the browser", timed ([&] { browser.setOpen (true); }));
    settle (browser);
    browser.setOpen (false);
    Runs opens;
    for (int i = 0; i < 3; ++i)
    {
        opens.add (timed ([&] { browser.setOpen (true); }));
        settle (browser);
        browser.setOpen (false);
    }
    row ("opening the browser again", opens);
    browser.setOpen (true);
    settle (browser);

    Runs rebuilds;
    for (int i = 0; i < 5; ++i)
        rebuilds.add (timed ([&] { browser.listsAfterOwnChange(); }));
    row ("a rebuild after an own SAVE/RENAME/move (listsAfterOwnChange)", rebuilds);
    row ("the fingerprint walk (now on the scan thread only)", timed ([&] { bankFingerprint (root); }));
    row ("reading the folder tree from disk (a new window's first lists)",
         timed ([&] { (void) browser.lists.readFolderTree(); }));
    Runs renames;
    for (int i = 0; i < 4; ++i)
    {
        const auto from = root.getChildFile (i % 2 == 0 ? "Folder 17" : "Folder 17 renamed");
        const auto to = root.getChildFile (i % 2 == 0 ? "Folder 17 renamed" : "Folder 17");
        renames.add (timed (
            [&]
            { browser.ops.applyResult (BankSaveOps::folderAction (s.processor, from, {}, to.getFileName(), {})); }));
    }
    row ("a folder RENAME, its rebuild included", renames);

    auto folders = browser.lists.folders;
    folders.remove (0);
    std::shuffle (folders.begin(), folders.end(), std::mt19937 (1));
    row ("  of which sorting the folder list", timed ([&] { BrowserListsModel::sortByPath (folders); }));

    Runs applied;
    for (int i = 0; i < 5; ++i)
    {
        const auto result = timedPass (root, browser.scan.bankIndex);
        applied.add (timed (
            [&]
            {
            browser.applyScanResult (result.index->fingerprint + 1 + i, result.index, browser.scan.generation,
                                     browser.scan.bankChangeCount);
        }));
    }
    row ("a pass's result applied (bank changed: rebuild for the pass)", applied);

    browser.searchBox.setText ("warm", false);
    browser.runSearch();
    const auto settled = timedPass (root, browser.scan.bankIndex);
    browser.applyScanResult (settled.index->fingerprint, settled.index, browser.scan.generation,
                             browser.scan.bankChangeCount);
    Runs searching;
    for (int i = 0; i < 5; ++i)
    {
        const auto result = timedPass (root, browser.scan.bankIndex);
        searching.add (timed (
            [&]
            {
            browser.applyScanResult (result.index->fingerprint, result.index, browser.scan.generation,
                                     browser.scan.bankChangeCount);
        }));
    }
    row ("a pass's result applied (unchanged bank, search view)", searching);
    browser.leaveSearch();

    Runs paints;
    for (int i = 0; i < 5; ++i)
        paints.add (paintBrowser (browser));
    row ("painting the browser (both lists, strip)", paints);

    browser.setOpen (false);
    settle (browser);
}

//==============================================================================
constexpr int bigDescriptionLength = 1035000;
constexpr int accentedDescriptionLength = 170000;
constexpr int accentedPresets = 3;

void benchBig()
{
    const int bigPresets = 6;
    const auto root = freshRoot();
    const auto folder = root.getChildFile ("Big");
    folder.createDirectory();
    const auto big = presetBytes (root.getChildFile ("model.ZEFTPreset"), longDescription (bigDescriptionLength),
                                  { "long", "text" });
    const auto small = presetBytes (root.getChildFile ("model.ZEFTPreset"), "A short one", { "short" });
    // The writer stores every character outside printable ASCII as a reference ("&#233;"): a
    // description in accented letters fills the largest file the reader takes with about 170,000
    // of them, each one a separate step for the parser.
    const auto accented = presetBytes (
        root.getChildFile ("model.ZEFTPreset"),
        repeatedText (juce::CharPointer_UTF8 ("\xc3\xa9\xc3\xa8\xc3\xaa\xc3\xa0"), accentedDescriptionLength),
        { "long", "accents" });
    folder.getChildFile ("A small.ZEFTPreset").replaceWithData (small.getData(), small.getSize());
    for (int i = 0; i < bigPresets; ++i)
        folder.getChildFile ("Long " + juce::String (i) + ".ZEFTPreset").replaceWithData (big.getData(), big.getSize());
    for (int i = 0; i < accentedPresets; ++i)
        folder.getChildFile ("Ta long " + juce::String (i) + ".ZEFTPreset")
            .replaceWithData (accented.getData(), accented.getSize());

    // The same, with a word of text inside the document's element: outside the writers' form, so
    // left to the framework's parser (as a hand-edited file, or one made to be slow, would be).
    if (auto xml = parseUntrustedWrappedXml (accented.getData(), accented.getSize()))
    {
        xml->addTextElement ("x");
        juce::MemoryBlock outside;
        juce::AudioProcessor::copyXmlToBinary (*xml, outside);
        folder.getChildFile ("Zz outside the form.ZEFTPreset").replaceWithData (outside.getData(), outside.getSize());
    }
    std::printf ("bank: %d presets with a description of %d characters (%d-byte files), %d with %d accented "
                 "characters (%d-byte files) and a small one\n",
                 bigPresets, bigDescriptionLength, (int) big.getSize(), accentedPresets, accentedDescriptionLength,
                 (int) accented.getSize());

    const auto pass = timedPass (root, nullptr);
    std::printf ("  a pass reading them: %.1f ms thread CPU, %.1f ms wall\n", pass.cpuMs, pass.wallMs);
    std::fflush (stdout);

    {
        // The whole window: the editor with the browser open over it. A load also puts the
        // description into the editor's own status strip.
        PluginProcessor processor;
        PluginEditor editor (processor);
        auto& browser = *editor.getBrowser();
        browser.scan.bankIndex = pass.index;
        browser.setOpen (true);
        settle (browser);
        browser.showFolder (folderRowOf (browser, folder));
        browser.leaveSearch();
        const auto paintWindow = [&editor]
        {
            juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
            return timed (
                [&]
                {
                juce::Graphics g (image);
                editor.paintEntireComponent (g, false);
            });
        };

        // Row 0 is the small preset; the others are long. A click shows the row's info and loads
        // it; the window then paints.
        Runs selects, infos, paints, strips;
        for (int r = 1; r <= 3; ++r)
        {
            selects.add (timed ([&] { browser.showAndLoadRow (r); }));
            infos.add (timed ([&] { browser.showPresetInfo (r); }));
            paints.add (paintWindow());
            strips.add (paintStrip (browser));
        }
        row ("select a long preset (info line + load)", selects);
        row ("  of which the info line", infos);
        Runs reads;
        for (int r = 1; r <= 3; ++r)
        {
            PresetState state;
            reads.add (timed ([&] { (void) readPresetFile (browser.lists.rows.getReference (r), state); }));
        }
        row ("  of which reading the file (readPresetFile)", reads);
        row ("  then painting the window (both strips show it)", paints);
        row ("  then painting the browser's strip alone", strips);

        // Hovering: the timer's hover help over each row, then the paint it asks for.
        Runs hovers, hoverPaints;
        for (int r = 1; r <= 3; ++r)
        {
            const auto rect = browser.files.getRowPosition (r, true);
            const auto point = browser.getLocalPoint (&browser.files, rect.getCentre());
            browser.mousePosition = [point] { return point; };
            hovers.add (timed ([&] { browser.updateHoverHelp(); }));
            hoverPaints.add (paintWindow());
        }
        row ("hover a long preset (hover help)", hovers);
        row ("  then painting the window", hoverPaints);
        browser.mousePosition = nullptr;

        // The accented ones sort last ("Ta long …").
        Runs accentedSelects, accentedInfos;
        for (int r = 1 + bigPresets; r <= bigPresets + accentedPresets; ++r)
        {
            accentedSelects.add (timed ([&] { browser.showAndLoadRow (r); }));
            accentedInfos.add (timed ([&] { browser.showPresetInfo (r); }));
        }
        row ("select a long accented preset (info line + load)", accentedSelects);
        row ("  of which the info line", accentedInfos);
        Runs accentedReads;
        for (int r = 1 + bigPresets; r <= bigPresets + accentedPresets; ++r)
        {
            PresetState state;
            accentedReads.add (timed ([&] { (void) readPresetFile (browser.lists.rows.getReference (r), state); }));
        }
        row ("  of which reading the file (readPresetFile)", accentedReads);
        {
            const int r = bigPresets + accentedPresets + 1;
            PresetState state;
            bool ok = false;
            row ("reading the same outside the writers' form (readPresetFile)",
                 timed ([&] { ok = readPresetFile (browser.lists.rows.getReference (r), state); }));
            note (ok ? "  read" : "  refused: more references than a hand-edited preset holds");
        }

        browser.setOpen (false);
        settle (browser);
    }

    // Closing the editor while a pass reads the long presets: the browser's destructor stops the
    // pass (the framework kills a thread that does not stop within the destructor's wait). Last,
    // since a killed thread leaves the process in no state to go on.
    {
        Session s;
        s.browser->setOpen (true); // starts a pass with no index: every long preset is read
        while (! s.browser->scan.pollThread.isThreadRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        const auto closing = timed ([&] { s.browser.reset(); });
        row ("closing the editor during a pass (the browser's destructor)", closing);
        if (closing.wallMs >= 4000.0)
            note ("the pass did not stop within the destructor's 4,000 ms wait: its thread was killed");
    }
}

//==============================================================================
void benchFold()
{
    // The search text of a preset with a 1 MB description, and the same in accented and in
    // decomposed form (an accent written as a letter followed by a combining mark).
    const auto plain = longDescription (bigDescriptionLength);
    row ("folding 1,035,000 characters (plain text)", timed ([&] { (void) foldForSearch (plain); }));

    const auto accented = repeatedText (juce::CharPointer_UTF8 ("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9"
                                                                "e, \xc3\x86r\xc3\xb8 Se\xc3\xb1or \xc5\x81\xc3\xb3"
                                                                "d\xc5\xba. "),
                                        bigDescriptionLength);
    row ("  the same with accents (composed)", timed ([&] { (void) foldForSearch (accented); }));

    const auto decomposed =
        repeatedText (juce::CharPointer_UTF8 ("Cre\xcc\x80me bru\xcc\x82le\xcc\x81"
                                              "e, \xc3\x86ro\xcc\xb8 Sen\xcc\x83or \xc5\x81o\xcc\x81"
                                              "dz\xcc\x81. "),
                      bigDescriptionLength);
    row ("  the same with accents (decomposed)", timed ([&] { (void) foldForSearch (decomposed); }));

    juce::String words;
    for (int i = 0; i < 1000; ++i)
        words << "Preset " << i << " ";
    row ("  1,000 names, one at a time (10,000 calls)", timed (
                                                            [&]
                                                            {
        for (int r = 0; r < 10; ++r)
            for (int i = 0; i < 1000; ++i)
                (void) foldForSearch ("Preset " + juce::String (i));
    }));
}

//==============================================================================
int openFileDescriptors()
{
    int n = 0;
    if (DIR* dir = ::opendir ("/proc/self/fd"))
    {
        while (auto* de = ::readdir (dir))
            if (de->d_name[0] != '.')
                ++n;
        ::closedir (dir);
        --n; // the listing's own
    }
    return n;
}

void benchDeep()
{
    const int depth = 1500;
    const auto root = freshRoot();
    const auto model = presetBytes (root.getChildFile ("model.ZEFTPreset"), "Deep down", { "deep" });
    auto path = root.getFullPathName().toStdString();
    for (int i = 0; i < depth; ++i)
    {
        path += "/d";
        ::mkdir (path.c_str(), 0755);
        if (i % 100 == 99)
            juce::File (path + "/Preset " + std::to_string (i) + ".ZEFTPreset")
                .replaceWithData (model.getData(), model.getSize());
    }
    rlimit limit {};
    getrlimit (RLIMIT_NOFILE, &limit);
    const auto madeAt = juce::Time::currentTimeMillis();
    std::printf ("bank: %d folders deep (deepest path %d characters), file descriptor limit %ld\n", depth,
                 (int) path.size(), (long) limit.rlim_cur);

    const auto pass = timedPass (root, nullptr);
    std::printf ("  a pass: %.1f ms wall, %.1f ms thread CPU, %d presets indexed\n", pass.wallMs, pass.cpuMs,
                 pass.index != nullptr ? (int) pass.index->entries.size() : 0);

    // The walks check for a stop request at every entry: the deepest check shows how many
    // descriptors the walk holds at its deepest point.
    const int before = openFileDescriptors();
    int most = 0;
    const ScanStopCheck countFds = [&]
    {
        most = std::max (most, openFileDescriptors() - before);
        return false;
    };
    (void) timedPass (root, nullptr, countFds);
    std::printf ("  a pass: at most %d descriptors held\n", most);
    most = 0;
    int budget = 0;
    (void) scanFolder (root, root, countFds, nullptr, nullptr, budget);
    std::printf ("  the fingerprint walk: at most %d descriptors held\n", most);
    std::fflush (stdout);

    Session s;
    auto& browser = *s.browser;
    browser.scan.bankIndex = fullIndex (root);
    waitUntilSettled (madeAt);
    row ("opening the browser", timed ([&] { browser.setOpen (true); }));
    settle (browser);
    browser.setOpen (false);
    row ("opening the browser again", timed ([&] { browser.setOpen (true); }));
    settle (browser);
    Runs rebuilds;
    for (int i = 0; i < 3; ++i)
        rebuilds.add (timed ([&] { browser.listsAfterOwnChange(); }));
    row ("a rebuild after an own change (listsAfterOwnChange)", rebuilds);
    row ("the fingerprint walk (now on the scan thread only)", timed ([&] { bankFingerprint (root); }));
    row ("reading the folder tree from disk (a new window's first lists)",
         timed ([&] { (void) browser.lists.readFolderTree(); }));
    BrowserListsModel::FolderVersions versions;
    row ("  the same with each folder's version (a first opening)",
         timed ([&] { (void) browser.lists.readFolderTree (&versions); }));
    std::printf ("  folder rows: %d\n", browser.lists.folders.size());
    browser.showFolder (browser.lists.folders.size() - 1);
    row ("painting the browser (deepest folder shown)", paintBrowser (browser));
    browser.setOpen (false);
    settle (browser);
}

//==============================================================================
// A musician with many stars: every favourites action at `stars` stars, starred in an order of
// their own (the stored order is not the path order).
void benchStars (int stars)
{
    const int folderCount = 100;
    const int presets = stars + stars / 5;
    const auto root = freshRoot();
    makeBank (root, presets, folderCount);
    const auto madeAt = juce::Time::currentTimeMillis();
    const auto keyOf = [] (int i)
    { return "Folder " + juce::String (i % 100) + "/Preset " + juce::String (i) + ".ZEFTPreset"; };

    std::vector<int> starred;
    for (int i = 0; i < presets; ++i)
        if (i % 6 != 5)
            starred.push_back (i);
    starred.resize ((size_t) std::min ((int) starred.size(), stars));
    std::shuffle (starred.begin(), starred.end(), std::mt19937 (7));
    juce::StringArray keys;
    for (const int i : starred)
        keys.add (keyOf (i));
    if (! saveFavourites (keys))
    {
        std::fprintf (stderr, "could not store the stars\n");
        std::exit (1);
    }
    std::printf ("bank: %d presets in %d folders, %d of them starred (%d bytes of settings)\n", presets, folderCount,
                 keys.size(), (int) GlobalSettings::getFile().getSize());
    waitUntilSettled (madeAt);

    // A new host: the browser's first lists read every star (for the list's star column); opened,
    // its pass thread puts them all in path order for the first Favorites view. The figures after
    // these are of a process past its first reading.
    row ("reading the stars, the process's first time (a new host's first lists)",
         timed ([] { (void) getFavourites(); }));
    {
        Session fresh;
        fresh.browser->setOpen (true);
        settle (*fresh.browser);
        row ("opening the Favorites view, the process's first time (a new host's first)",
             timed ([&] { fresh.browser->showFavourites(); }));
        fresh.browser->setOpen (false);
        settle (*fresh.browser);
    }

    const auto runs = [] (int n, auto&& fn)
    {
        Runs r;
        for (int i = 0; i < n; ++i)
            r.add (timed ([&] { fn (i); }));
        return r;
    };

    row ("reading the stars (getFavourites)", runs (3, [] (int) { (void) getFavourites(); }));
    row ("the starred files in path order (getFavouriteFiles)", runs (3, [] (int) { (void) getFavouriteFiles(); }));
    const auto starredFiles = getFavouriteFiles();
    Runs sorts;
    for (unsigned i = 0; i < 3; ++i)
    {
        auto files = starredFiles;
        std::shuffle (files.begin(), files.end(), std::mt19937 (i));
        sorts.add (timed ([&] { sortPresetPaths (files); }));
    }
    row ("  of which putting them in path order", sorts);
    row ("  of which reading the settings file", runs (3, [] (int) { (void) loadFavourites(); }));
    row ("isFavourite of one preset (a drop on Favorites)",
         runs (3, [&] (int i) { (void) isFavourite (root.getChildFile (keyOf (starred[(size_t) i]))); }));

    // A window's first Favorites view starts from the order the process keeps and places only the
    // stars not in it.
    Runs firsts;
    for (int i = 0; i < 3; ++i)
    {
        Session first;
        firsts.add (timed ([&] { first.browser->showFavourites(); }));
    }
    row ("opening the Favorites view, a window's first time", firsts);

    Session s;
    auto& browser = *s.browser;
    browser.showFavourites();
    row ("opening the Favorites view again (showFavourites)", runs (3,
                                                                    [&] (int)
                                                                    {
        browser.showFolder (0);
        browser.showFavourites();
         }));
    std::printf ("  rows shown: %d\n", browser.lists.rows.size());
    row ("the Favorites view's check for outside changes (timer)", runs (3,
                                                                         [&] (int)
                                                                         {
        const auto stored = readFavourites();
        (void) (stored != browser.lists.favouritesCache && stored->keys() != browser.lists.favouritesCache->keys());
         }));
    row ("painting the browser (Favorites view, a star per row)", runs (3, [&] (int) { paintBrowser (browser); }));
    row ("a rebuild after an own change (Favorites view)", runs (3, [&] (int) { browser.listsAfterOwnChange(); }));

    // Stars by click in a folder view: the rows not starred yet, then the same again to unstar.
    const auto folder = root.getChildFile ("Folder 5");
    browser.showFolder (folderRowOf (browser, folder));
    juce::Array<int> plain;
    for (int r = 0; r < browser.lists.rows.size() && plain.size() < 3; ++r)
        if (! browser.lists.isRowFavourite (r))
            plain.add (r);
    row ("a star by click (folder view)", runs (plain.size(), [&] (int i) { browser.ops.toggleStar (plain[i]); }));
    row ("an unstar by click (folder view)", runs (plain.size(), [&] (int i) { browser.ops.toggleStar (plain[i]); }));

    // An unstar in the Favorites view, until its posted re-list has taken the row away.
    browser.showFavourites();
    row ("an unstar by click (Favorites view, with its re-list)", runs (3,
                                                                        [&] (int)
                                                                        {
        const int before = browser.lists.rows.size();
        browser.ops.toggleStar (before / 2);
        const auto giveUp = Clock::now() + std::chrono::seconds (60);
        while (browser.lists.rows.size() == before && Clock::now() < giveUp)
            juce::dispatchNextMessageOnSystemQueue (true);
         }));

    // The bank operations' part in stars: following a rename or move, forgetting a delete.
    int next = 0;
    row ("a starred preset renamed, its star following", runs (3,
                                                               [&] (int)
                                                               {
        const auto from = root.getChildFile (keyOf (starred[(size_t) next++]));
        const auto to = from.getSiblingFile ("Renamed " + from.getFileName());
        FavouritesMove follow (from, to);
        juce::String error;
        if (! renameNoReplace (from, to) || follow.finish (error) != 1)
            std::fprintf (stderr, "a rename's star did not follow\n");
         }));
    row ("a folder of starred presets moved, its stars following", runs (3,
                                                                         [&] (int i)
                                                                         {
        const auto from = root.getChildFile ("Folder " + juce::String (10 + i));
        const auto to = root.getChildFile ("Folder " + juce::String (10 + i) + " moved");
        FavouritesMove follow (from, to);
        juce::String error;
        if (! renameNoReplace (from, to) || follow.finish (error) <= 0)
            std::fprintf (stderr, "a folder's stars did not follow\n");
         }));
    row ("a starred preset deleted, its star forgotten", runs (3,
                                                               [&] (int)
                                                               {
        const auto file = root.getChildFile (keyOf (starred[(size_t) next++]));
        claimFavourites (file);
        file.deleteFile();
        juce::String error;
        if (removeFavourites (file, error) != 1)
            std::fprintf (stderr, "a delete's star was not forgotten\n");
         }));
    row ("a folder of starred presets deleted, its stars forgotten", runs (3,
                                                                           [&] (int i)
                                                                           {
        const auto folderGone = root.getChildFile ("Folder " + juce::String (20 + i));
        claimFavourites (folderGone);
        folderGone.deleteRecursively();
        juce::String error;
        if (removeFavourites (folderGone, error) <= 0)
            std::fprintf (stderr, "a folder's stars were not forgotten\n");
         }));

    // Prunes: at every rebuild with nothing missing; the one at the rebuild after a starred
    // preset went, which notes it missing; and the one at a later rebuild, which drops its star.
    row ("a prune, no star missing", runs (3, [] (int) { pruneFavourites (true); }));
    juce::int64 clock = 1000000000;
    Runs notes, drops;
    for (int i = 0; i < 3; ++i)
    {
        root.getChildFile (keyOf (starred[(size_t) next++])).deleteFile();
        notes.add (timed ([&] { pruneFavourites (true, clock); }));
        clock += favouritePruneGraceMs;
        int dropped = 0;
        drops.add (timed ([&] { dropped = pruneFavourites (true, clock); }));
        if (dropped != 1)
            std::fprintf (stderr, "a missing star was not pruned\n");
        clock += favouritePruneGraceMs;
    }
    row ("a prune that finds a star missing (and notes it)", notes);
    row ("the next prune, which drops that star", drops);
}

int runSection (const std::string& section, int argc, char** argv)
{
    const auto home = makeHome();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto arg = [&] (int i, int fallback) { return argc > i ? std::atoi (argv[i]) : fallback; };
        if (section == "mixed")
            benchMixed (arg (2, 10000), arg (3, 100));
        else if (section == "flat")
            benchFlat();
        else if (section == "folders")
            benchFolders (arg (2, 10000));
        else if (section == "big")
            benchBig();
        else if (section == "fold")
            benchFold();
        else if (section == "deep")
            benchDeep();
        else if (section == "stars")
            benchStars (arg (2, 10000));
        else
        {
            std::fprintf (stderr, "unknown bank \"%s\"\n", section.c_str());
            result = 2;
        }
    }
    juce::File (home).deleteRecursively();
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1)
        return runSection (argv[1], argc, argv);

    // Every bank in a process of its own.
    const char* sections[] = { "fold", "mixed", "flat", "folders", "folders 50000", "big", "deep", "stars" };
    int failures = 0;
    for (auto* section : sections)
    {
        std::printf ("\n== %s\n", section);
        std::fflush (stdout);
        const auto command = std::string (argv[0]) + " " + section;
        if (std::system (command.c_str()) != 0)
            ++failures;
    }
    return failures == 0 ? 0 : 1;
}
