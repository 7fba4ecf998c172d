// The bank browser on a big bank: 10,000 presets in 100 folders in a fresh temporary data
// directory. Prints the time of a scan pass that reads 2,000 files (CPU time of its own thread), a
// steady pass, a search keystroke on the message thread, opening the browser on an indexed bank,
// and the longest stretch the message thread is busy while passes run. Run a Release build under
// a display (xvfb-run): zeft_bank_bench [presets] [folders]

#include "browser/BankIndex.h"
#include "browser/BankSearch.h"
#include "browser/VTBankBrowser.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/SearchFolding.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

double ms (Clock::duration d) { return std::chrono::duration<double, std::milli> (d).count(); }

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

const char* words[] = { "warm", "dark", "glass", "bass", "lead", "pad", "crunch", "vinyl", "tape", "air" };

void makeBank (const juce::File& root, int presets, int folders)
{
    for (int i = 0; i < presets; ++i)
    {
        PresetState s;
        s.note = juce::String ("A ") + words[i % 10] + " sound number " + juce::String (i);
        s.tags = { words[(i / 3) % 10], words[(i / 7) % 10] };
        s.params["vt_zeft_mix_s"] = (float) (i % 100);
        const auto file = root.getChildFile ("Folder " + juce::String (i % folders) + "/Preset " + juce::String (i) + ".ZEFTPreset");
        if (i < folders)
            file.getParentDirectory().createDirectory();
        // The writer syncs every file to disk; a copy of its bytes is enough for a bench bank.
        static juce::MemoryBlock model;
        if (model.isEmpty())
        {
            writePresetFile (file, s, nullptr);
            file.loadFileAsData (model);
        }
        else
            file.replaceWithData (model.getData(), model.getSize());
    }
}

struct PassFigures
{
    double wallMs = 0, cpuMs = 0;
    std::shared_ptr<BankIndex> index;
};

PassFigures timedPass (const juce::File& root, std::shared_ptr<const BankIndex> previous)
{
    PassFigures f;
    std::thread t ([&]
    {
        const auto start = Clock::now();
        const auto cpu = threadCpuMs();
        auto r = runBankScan (previous, root, 0, 0, [] { return false; });
        f.cpuMs = threadCpuMs() - cpu;
        f.wallMs = ms (Clock::now() - start);
        f.index = r->index;
    });
    t.join();
    return f;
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
} // namespace

int main (int argc, char** argv)
{
    const int presets = argc > 1 ? std::atoi (argv[1]) : 10000;
    const int folderCount = argc > 2 ? std::atoi (argv[2]) : 100;

    char pattern[] = "/tmp/zeft-bench-XXXXXX";
    const std::string home = ::mkdtemp (pattern);
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);

    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = getUserPresetRoot();
    root.createDirectory(); // an existing root is never seeded with factory presets
    makeBank (root, presets, folderCount);
    std::printf ("bank: %d presets in %d folders\n", presets, folderCount);

    // Passes on their own thread: the first three read 2,000 files each, then the index is full.
    std::shared_ptr<const BankIndex> index;
    double worstReadingCpu = 0, worstReadingWall = 0;
    for (int pass = 0; pass * maxPresetReadsPerPass < presets; ++pass)
    {
        const auto f = timedPass (root, index);
        worstReadingCpu = std::max (worstReadingCpu, f.cpuMs);
        worstReadingWall = std::max (worstReadingWall, f.wallMs);
        index = f.index;
    }
    std::printf ("pass reading 2000 files:   %7.1f ms thread CPU, %7.1f ms wall (worst of the filling passes)\n",
                 worstReadingCpu, worstReadingWall);
    const auto steady = timedPass (root, index);
    std::printf ("steady pass (all reused):  %7.1f ms thread CPU, %7.1f ms wall\n", steady.cpuMs, steady.wallMs);

    // The browser itself, on the message thread.
    PluginProcessor processor;
    VTBankBrowser browser (processor);
    browser.setBounds (0, 0, 720, 368);
    browser.bankIndex = steady.index;

    const auto openStart = Clock::now();
    browser.setOpen (true);
    const double openMs = ms (Clock::now() - openStart);
    std::printf ("open on an indexed bank:   %7.1f ms (lists, fingerprint walk, folder of %d presets)\n", openMs,
                 presets / folderCount);

    const auto walkStart = Clock::now();
    bankFingerprint (root);
    std::printf ("  of which the fingerprint walk: %5.1f ms\n", ms (Clock::now() - walkStart));
    const auto rebuildStart = Clock::now();
    browser.rebuildLists();
    std::printf ("  rebuilding the lists:          %5.1f ms (after the browser's own change: with a fingerprint walk)\n",
                 ms (Clock::now() - rebuildStart));
    const auto passRebuildStart = Clock::now();
    browser.rebuildListsForPass (steady.index->fingerprint);
    std::printf ("  rebuilding the lists for a pass: %3.1f ms (the pass's own fingerprint, no walk)\n",
                 ms (Clock::now() - passRebuildStart));

    // Keystrokes: each one searches the whole index and refills the list.
    double worstKey = 0, totalKey = 0;
    int keys = 0;
    const char* typed[] = { "w", "wa", "war", "warm", "warm ", "warm #", "warm #d", "warm #da", "warm #dark", "s", "sound 12" };
    for (auto* text : typed)
    {
        const auto start = Clock::now();
        browser.searchBox.setText (text, false);
        browser.runSearch();
        const double k = ms (Clock::now() - start);
        worstKey = std::max (worstKey, k);
        totalKey += k;
        ++keys;
    }
    std::printf ("search keystroke:          %7.2f ms worst, %7.2f ms mean (%d keystrokes, %d matches for the last)\n",
                 worstKey, totalKey / keys, keys, browser.matchCount);

    // Passes started by the browser's timer; the message thread keeps dispatching meanwhile.
    browser.leaveSearch();
    browser.bankIndex = nullptr;
    double longest = 0;
    for (int round = 0; round < 8; ++round)
    {
        for (int i = 0; i < 6; ++i)
            browser.timerCallback();
        pumpFor (std::chrono::milliseconds (400), &longest);
    }
    std::printf ("message thread while passes run: longest single message %6.1f ms\n", longest);

    // The result of a pass that found a changed bank rebuilds the lists and re-runs a search.
    browser.searchBox.setText ("warm", false);
    browser.runSearch();
    const auto changed = timedPass (root, browser.bankIndex);
    const auto applyStart = Clock::now();
    browser.applyScanResult (changed.index->fingerprint + 1, changed.index, browser.generation, browser.bankChangeCount);
    std::printf ("applying a changed-bank result (rebuild + search): %6.1f ms\n", ms (Clock::now() - applyStart));

    browser.setOpen (false);
    juce::File (home).deleteRecursively();
    return 0;
}
