#pragma once

#include "bank/BankIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

// The browser's side of the bank index: the newest index a pass handed over, what the browser
// itself changed since (left out of the search until a pass of the current generation comes
// back), the count of its own changes, the fingerprint the lists were read at, and the thread
// that runs the passes. It knows no window: a pass's result goes to the browser by a call posted
// to the message thread, where everything else here runs too.
class BrowserScanSide
{
public:
    // Where a pass's result goes: called on the message thread while the frame is there.
    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        virtual void applyScanResult (juce::int64 fingerprint, std::shared_ptr<BankIndex> index, int generation,
                                      juce::uint32 passChangeCount) = 0;
    };

    // One scan pass per start on its own thread; the result is posted to the message thread.
    class FingerprintThread : public juce::Thread
    {
    public:
        // `frame` is the component whose lifetime the result's delivery follows; it is `receiver`.
        FingerprintThread (juce::Component& frame, Receiver& receiver);
        ~FingerprintThread() override;
        void run() override;

        juce::Component& frame;
        Receiver& receiver;
        std::shared_ptr<BankIndex> handedIndex;
        // Indexes a result replaced, let go by the next pass: freeing a big one takes long
        // enough to be felt on the message thread.
        void retire (std::shared_ptr<BankIndex> index);
        std::mutex retiredLock;
        std::vector<std::shared_ptr<BankIndex>> retired;
        int handedGeneration = 0;
        juce::uint32 handedChangeCount = 0;
        // Tests hold a finished pass here, before its result is posted.
        std::function<void()> beforePostForTest;
    };

    BrowserScanSide (juce::Component& frame, Receiver& receiver)
        : pollThread (frame, receiver)
    {
    }

    // Starts a pass on the newest index unless one is running.
    void startScanPass();
    // Every operation of the browser that changes the bank on disk marks what it changed. A path
    // or a folder that it moved, renamed, saved over or deleted is left out of the search until a
    // pass of the current generation comes back.
    void markPending (const juce::String& filePath);
    void markFolderPending (const juce::File& folder);
    bool isPendingPath (const juce::String& path) const;
    // Records that the browser itself changed the bank (or read its lists afresh): no tree is
    // walked now; a pass that started before it is too old to report a change on disk, and the
    // next pass re-reads the lists if the bank differs, without calling that an outside change.
    void noteOwnChange();

    std::shared_ptr<BankIndex> bankIndex;
    std::unordered_set<juce::String> pendingPaths;
    std::vector<juce::String> pendingFolders;
    int generation = 0;
    juce::int64 lastFingerprint = 0;
    // Counts the browser's own changes to the bank; a pass carries the count it started with.
    juce::uint32 bankChangeCount = 0;
    // An own write since the fingerprint was last taken: the next pass's difference is the browser's.
    bool ownChangeUnseen = false;
    FingerprintThread pollThread;
};
