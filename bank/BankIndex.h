#pragma once

#include "presets/FileVersion.h"
#include "presets/FolderVersion.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct PresetState;

// The bank index: one record per preset file with its description and tags already read and a
// folded search text, plus a fingerprint of the whole bank tree. A pass builds a fresh index on
// the browser's poll thread, reusing the records of files that did not change; the message thread
// only ever replaces an installed index, never changes one. No GUI code: any thread.
struct BankIndex
{
    struct Entry
    {
        juce::String path;
        FileVersion version; // the file's version when it was listed (time to the ns, size, inode)
        juce::String searchText;
        juce::String description;
        juce::StringArray tags;
        juce::StringArray foldedTags;
        juce::int16 flags = 0; // bit 0: read was tried; bits 8-15: 1 when it read as a preset
        // A file that did not read is read again when its version changes, and otherwise only once
        // this time (on the scan clock) has come: never from the pass's read budget.
        juce::int64 retryAtMs = 0;
        int failedReads = 0; // reads of this version that failed in a row

        bool wasRead() const noexcept { return (flags & 1) != 0; }
        bool readOk() const noexcept { return (flags >> 8) != 0; }
    };

    std::vector<Entry> entries;
    std::unordered_map<juce::String, int> indexByPath;
    // Every folder below the root whose path is text, in the folder list's order; filled by
    // buildIndex, so the message thread takes a pass's folder tree without walking one.
    juce::Array<juce::File> folders;
    bool foldersListed = false;
    // The version each folder of that tree, the root too, had when the pass read its subfolders,
    // by full path: only for folders whose version had settled by the start of the pass
    // (FolderVersion::isSettledAt), so no later change can share it. The browser keeps them with
    // the tree, and checks them when it opens instead of reading the whole tree again.
    std::unordered_map<juce::String, FolderVersion> folderVersions;
    int unread = 0;
    juce::int64 fingerprint = 0;

    const Entry* find (const juce::String& path) const;
};

// At most this many preset files are read per pass; the rest are listed unread and read by the
// passes that follow.
constexpr int maxPresetReadsPerPass = 2000;

// Files that did not read are tried again apart from that budget: at most this many per pass, the
// first time this long after the failure, and then twice as long after each further failure, up
// to the longest wait.
constexpr int maxFailedReadRetriesPerPass = 200;
constexpr juce::int64 firstReadRetryDelayMs = 5000;
constexpr juce::int64 longestReadRetryDelayMs = 320000;

// The clock that schedules those retries: milliseconds that only ever go forward.
juce::int64 scanClockNowMs();

using ScanStopCheck = std::function<bool()>;

// h = 101 h + c over the text's code points, in wrapping 64-bit arithmetic.
juce::int64 bankPathHash (const juce::String& text);

// The walk, depth first with one folder open at a time. Adds hash(path) + modification time (ms) of every entry of the tree that is
// neither hidden nor a symbolic link, whatever its type. With a new index it also lists the preset
// files (regular files only) and reads up to `budget` of them that the old index cannot supply.
// Returns 0 when stopped. Without a new index it opens no file at all.
juce::int64 scanFolder (const juce::File& root, const juce::File& folder, const ScanStopCheck& shouldStop,
                        BankIndex* newIndex, const BankIndex* oldIndex, int& budget, juce::int64 nowMs = 0);

// The fingerprint alone, as the message thread takes it after a change of its own.
juce::int64 bankFingerprint (const juce::File& root);

// One complete pass into newIndex: walk, sort by path (natural, ignoring case) and map paths, and
// the folder tree sorted as the folder list sorts it.
// False when the root is not a folder or the pass was stopped. `nowMs` is the scan clock's time.
bool buildIndex (const juce::File& root, const ScanStopCheck& shouldStop, BankIndex& newIndex,
                 const BankIndex* oldIndex, int budget = maxPresetReadsPerPass, juce::int64 nowMs = scanClockNowMs());

// What one pass hands back to the message thread. `index` is empty when the root was not a
// folder (the fingerprint is then 0). `generation` and `changeCount` are the browser's counters
// at the start of the pass, so the browser can tell a pass that began before one of its own
// changes.
struct BankScanResult
{
    std::shared_ptr<BankIndex> index;
    juce::int64 fingerprint = 0;
    int generation = 0;
    juce::uint32 changeCount = 0;
};

// The scan pass: the previous index, the bank root, the counters and a stop check in, the new
// index out. Nothing when it was stopped.
std::optional<BankScanResult> runBankScan (std::shared_ptr<const BankIndex> previous, const juce::File& root,
                                           int generation, juce::uint32 changeCount, const ScanStopCheck& shouldStop,
                                           int budget = maxPresetReadsPerPass, juce::int64 nowMs = scanClockNowMs());
