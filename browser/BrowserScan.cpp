#include "browser/VTBankBrowser.h"

#include "presets/PresetBank.h"
#include "presets/favourites/Favourites.h"

#include <utility>

BrowserScanSide::FingerprintThread::FingerprintThread (juce::Component& f, Receiver& r)
    : juce::Thread ("ZEFT preset bank poll"),
      frame (f),
      receiver (r)
{
}

BrowserScanSide::FingerprintThread::~FingerprintThread()
{
    stopThread (4000);
    handedIndex.reset();
}

void BrowserScanSide::FingerprintThread::run()
{
    {
        std::vector<std::shared_ptr<BankIndex>> letGo;
        {
            const std::lock_guard<std::mutex> guard (retiredLock);
            letGo.swap (retired);
        }
    }
    // Before the pass, so the order is made by the time a hand reaches the Favorites row.
    prepareFavouriteOrder();

    const std::shared_ptr<const BankIndex> previous = std::move (handedIndex);
    const int gen = handedGeneration;
    const auto changes = handedChangeCount;

    auto result = runBankScan (previous, getPresetBankRoot(), gen, changes, [this] { return threadShouldExit(); });
    if (! result.has_value() || threadShouldExit())
        return;

    if (beforePostForTest)
        beforePostForTest();

    // The browser's weak-reference master already exists (made in its constructor), so taking a
    // reference here only reads it.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<juce::Component> (&frame), to = &receiver, r = std::move (*result)]
        {
        if (safe.getComponent() != nullptr)
            to->applyScanResult (r.fingerprint, r.index, r.generation, r.changeCount);
    });
}

void BrowserScanSide::FingerprintThread::retire (std::shared_ptr<BankIndex> index)
{
    if (index == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (retiredLock);
    retired.push_back (std::move (index));
}

void BrowserScanSide::startScanPass()
{
    if (pollThread.isThreadRunning())
        return;
    pollThread.handedIndex = bankIndex;
    pollThread.handedGeneration = generation;
    pollThread.handedChangeCount = bankChangeCount;
    pollThread.startThread();
}

void VTBankBrowser::applyScanResult (juce::int64 fingerprint, std::shared_ptr<BankIndex> index, int gen,
                                     juce::uint32 passChangeCount)
{
    const BankIndex* passIndex = index.get();
    if (index != nullptr)
    {
        scan.pollThread.retire (std::exchange (scan.bankIndex, std::move (index)));
        if (gen == scan.generation)
        {
            scan.pendingPaths.clear();
            scan.pendingFolders.clear();
        }
        if (! isVisible())
            return;
        // The same search again: its list keeps its place, its selection and its info line.
        if (lists.view == searchView && ! savePanel.isVisible())
            runSearch();
        repaint();
    }

    // A pass that began before the browser's own last change walked the bank as it was then: its
    // fingerprint would report that change as one made outside.
    if (passChangeCount != scan.bankChangeCount)
        return;

    if (isVisible() && ! savePanel.isVisible())
    {
        const bool own = scan.ownChangeUnseen;
        scan.ownChangeUnseen = false;
        if (fingerprint != scan.lastFingerprint)
        {
            rebuildListsForPass (fingerprint, passIndex);
            if (! own)
                showStatus ("The bank changed on disk; the list has been re-read.");
        }
    }
}

void BrowserScanSide::markPending (const juce::String& filePath)
{
    pendingPaths.insert (filePath);
    ++generation;
}

void BrowserScanSide::markFolderPending (const juce::File& folder)
{
    pendingFolders.push_back (folder.getFullPathName() + "/");
    ++generation;
}

void BrowserScanSide::noteOwnChange()
{
    ++bankChangeCount;
    ownChangeUnseen = true;
}
