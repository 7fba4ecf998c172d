#include "bank/BankIndex.h"

#include "core/PluginConstants.h"
#include "core/text/TextCharacters.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetState.h"
#include "presets/SearchFolding.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
struct Walk
{
    const ScanStopCheck& shouldStop;
    BankIndex* newIndex;
    const BankIndex* oldIndex;
    int& budget;
    juce::int64 nowMs = 0;
    int retries = maxFailedReadRetriesPerPass;
    bool stopped = false;
    std::string path {}; // the entry being walked, as raw bytes
    // When the walk began, on the wall clock the folder times use: a folder listed later lies at
    // least as far in the past.
    juce::int64 startedAtMs = juce::Time::currentTimeMillis();

    bool stopRequested()
    {
        if (! stopped && shouldStop && shouldStop())
            stopped = true;
        return stopped;
    }
};

BankIndex::Entry makeEntry (const juce::String& path, const FileVersion& version, const juce::String& name,
                            const juce::String& folderText)
{
    BankIndex::Entry e;
    e.path = path;
    e.version = version;
    e.searchText = foldForSearch (name + " " + folderText);
    return e;
}

juce::int64 retryDelayAfter (int failedReads)
{
    auto delay = firstReadRetryDelayMs;
    for (int i = 1; i < failedReads && delay < longestReadRetryDelayMs; ++i)
        delay *= 2;
    return juce::jmin (delay, longestReadRetryDelayMs);
}

// `failedBefore`: how many reads of this same version had failed already.
void readInto (BankIndex::Entry& e, const juce::String& name, const juce::String& folderText, juce::int64 nowMs,
               int failedBefore)
{
    PresetState state;
    const bool ok = readPresetFile (juce::File (e.path), state);
    e.flags = (juce::int16) (((ok ? 1 : 0) << 8) | 1);
    e.failedReads = ok ? 0 : failedBefore + 1;
    e.retryAtMs = ok ? 0 : nowMs + retryDelayAfter (e.failedReads);
    if (ok)
    {
        e.description = state.note;
        e.tags = state.tags;
        for (const auto& t : state.tags)
            e.foldedTags.add (foldForSearch (t));
    }
    e.searchText = foldForSearch (name + " " + folderText + " " + e.description + " " + e.tags.joinIntoString (" "));
}

// One preset file of the walk: reuse, list unread, or read. False when the walk must stop.
bool indexFile (Walk& w, const juce::String& path, const char* rawName, size_t nameLength, const FileVersion& version,
                const juce::String& folderText)
{
    if (! hasPresetExtension (rawName, nameLength) || ! isTextName (rawName, nameLength))
        return true;

    const auto fileName = juce::String::fromUTF8 (rawName, (int) nameLength);
    const auto name = fileName.dropLastCharacters (PluginConstants::presetExtension.length());

    const BankIndex::Entry* old = nullptr;
    if (w.oldIndex != nullptr)
        if (const auto* found = w.oldIndex->find (path);
            found != nullptr && found->version == version && found->wasRead())
            old = found;

    // The same version read before: kept as it was. One that did not read is tried again apart
    // from the budget, and only once its wait is over, so thousands of files that never read
    // neither hold back the others nor get read over and over.
    if (old != nullptr && (old->readOk() || w.nowMs < old->retryAtMs || w.retries < 1))
    {
        w.newIndex->entries.push_back (*old);
        return true;
    }

    auto entry = makeEntry (path, version, name, folderText);

    if (old != nullptr)
    {
        if (w.stopRequested())
            return false;
        --w.retries;
        readInto (entry, name, folderText, w.nowMs, old->failedReads);
    }
    else if (w.budget < 1)
    {
        ++w.newIndex->unread;
    }
    else
    {
        if (w.stopRequested())
            return false;
        --w.budget;
        readInto (entry, name, folderText, w.nowMs, 0);
    }

    w.newIndex->entries.push_back (std::move (entry));
    return true;
}

juce::uint64 continueHash (juce::uint64 h, const char* utf8)
{
    for (juce::CharPointer_UTF8 p (utf8); ! p.isEmpty();)
        h = 101u * h + (juce::uint64) (juce::uint32) p.getAndAdvance();
    return h;
}

// One entry of a folder, as its listing read it: the name's raw bytes and what lstat said.
struct Listed
{
    std::string name;
    struct stat info;
};

// A folder being walked: its entries read whole (its descriptor already closed again), the next
// one to take, and what its entries need.
struct Frame
{
    std::vector<Listed> entries;
    size_t next = 0;
    size_t pathLength = 0;      // of w.path while this folder is walked
    juce::uint64 slashHash = 0; // the hash of its path and the "/" after it
    juce::String folderText;    // relative to the root, for the search text
    bool indexed = true;        // false below a folder whose name is not text
};

// Reads a folder's listing whole and closes it again, so a walk holds one folder open at a time
// however deep the bank goes. Hidden entries (and "." and "..") and symbolic links are left out.
bool listFolder (const std::string& path, bool followLink, std::vector<Listed>& out)
{
    const int fd = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir (fd);
    if (dir == nullptr)
    {
        ::close (fd);
        return false;
    }
    while (auto* de = ::readdir (dir))
    {
        if (de->d_name[0] == '.')
            continue;
        Listed entry;
        if (::fstatat (fd, de->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK (entry.info.st_mode))
            continue;
        entry.name = de->d_name;
        out.push_back (std::move (entry));
    }
    ::closedir (dir);
    return true;
}

// Keeps the version a folder had before its subfolders were read, when it can stand for them.
void stampFolder (Walk& w, const juce::String& path, const struct stat& info)
{
    if (const auto version = FolderVersion::of (info); version.isSettledAt (w.startedAtMs))
        w.newIndex->folderVersions.emplace (path, version);
}

// Walks the tree below w.path (open, with `folderHash` the hash of that path), depth first in
// each listing's order, with a stack of listings in place of recursion. Works on the raw bytes of
// the names; a name is made into a string only where it is text.
juce::int64 walkTree (Walk& w, juce::uint64 folderHash, const juce::String& folderText)
{
    std::vector<Frame> stack;
    stack.emplace_back();
    struct stat top;
    const bool topKnown = w.newIndex != nullptr && ::stat (w.path.c_str(), &top) == 0 && S_ISDIR (top.st_mode);
    if (! listFolder (w.path, true, stack.back().entries))
        return 0;
    if (topKnown)
        stampFolder (w, juce::File (juce::String::fromUTF8 (w.path.data(), (int) w.path.size())).getFullPathName(),
                     top);
    stack.back().pathLength = w.path.size();
    stack.back().slashHash = 101u * folderHash + (juce::uint64) '/';
    stack.back().folderText = folderText;
    stack.back().indexed = w.newIndex != nullptr;

    auto* const index = w.newIndex;
    juce::uint64 result = 0;

    while (! stack.empty())
    {
        auto& frame = stack.back();
        if (frame.next == frame.entries.size())
        {
            stack.pop_back();
            continue;
        }
        if (w.stopRequested())
            break;

        const auto& entry = frame.entries[frame.next++];
        const auto& info = entry.info;
        const char* rawName = entry.name.c_str();
        w.path.resize (frame.pathLength);
        w.path += '/';
        w.path += entry.name;

        // The fingerprint sums whole-second times; an entry keeps the file's exact version.
        const auto pathHash = continueHash (frame.slashHash, rawName);
        result += pathHash + (juce::uint64) ((juce::int64) info.st_mtime * 1000);

        if (S_ISDIR (info.st_mode))
        {
            Frame sub;
            sub.pathLength = w.path.size();
            sub.slashHash = 101u * pathHash + (juce::uint64) '/';
            // Below a folder whose name is not text, only the fingerprint is taken; its name is
            // never made into a string, which for such bytes would overrun the string's buffer.
            sub.indexed = frame.indexed && isTextName (rawName, entry.name.size());
            if (sub.indexed && index != nullptr)
            {
                const auto name = juce::String::fromUTF8 (rawName, (int) entry.name.size());
                sub.folderText = frame.folderText.isEmpty() ? name : frame.folderText + "/" + name;
                // Listed even when it cannot be opened, as the folder list shows it.
                index->folders.add (juce::File (juce::String::fromUTF8 (w.path.data(), (int) w.path.size())));
            }
            // Its version was taken in its parent's listing, before its own is read.
            if (listFolder (w.path, false, sub.entries))
            {
                if (sub.indexed && index != nullptr)
                    stampFolder (w, index->folders.getReference (index->folders.size() - 1).getFullPathName(), info);
                stack.push_back (std::move (sub));
            }
        }
        else if (index != nullptr && frame.indexed && S_ISREG (info.st_mode))
        {
            const auto path = juce::String::fromUTF8 (w.path.data(), (int) w.path.size());
            if (! indexFile (w, path, rawName, entry.name.size(), FileVersion::fromStat (info), frame.folderText))
                break;
        }
    }

    return w.stopped ? 0 : (juce::int64) result;
}

juce::String relativeFolderText (const juce::File& root, const juce::File& folder)
{
    if (folder == root)
        return {};
    return folder.getRelativePathFrom (root);
}
} // namespace

const BankIndex::Entry* BankIndex::find (const juce::String& path) const
{
    const auto it = indexByPath.find (path);
    return it != indexByPath.end() ? &entries[(size_t) it->second] : nullptr;
}

juce::int64 bankPathHash (const juce::String& text)
{
    juce::uint64 h = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = 101u * h + (juce::uint64) (juce::uint32) p.getAndAdvance();
    return (juce::int64) h;
}

juce::int64 scanClockNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

juce::int64 scanFolder (const juce::File& root, const juce::File& folder, const ScanStopCheck& shouldStop,
                        BankIndex* newIndex, const BankIndex* oldIndex, int& budget, juce::int64 nowMs)
{
    Walk w { shouldStop, newIndex, oldIndex, budget, nowMs };
    const auto folderPath = folder.getFullPathName();
    w.path = folderPath.toStdString();
    const auto result = walkTree (w, (juce::uint64) bankPathHash (folderPath), relativeFolderText (root, folder));
    return w.stopped ? 0 : result;
}

juce::int64 bankFingerprint (const juce::File& root)
{
    int noBudget = 0;
    return root.isDirectory() ? scanFolder (root, root, {}, nullptr, nullptr, noBudget) : 0;
}

bool buildIndex (const juce::File& root, const ScanStopCheck& shouldStop, BankIndex& newIndex,
                 const BankIndex* oldIndex, int budget, juce::int64 nowMs)
{
    if (! root.isDirectory())
        return false;

    newIndex = BankIndex();
    newIndex.fingerprint = scanFolder (root, root, shouldStop, &newIndex, oldIndex, budget, nowMs);

    if (shouldStop && shouldStop())
        return false;

    // Every path starts with the root's: comparing from the root's closing "/" on gives the same
    // order as the whole paths, for a third of the work. Composed, a path sorts in one place
    // however the accents of its names are encoded.
    const int skip = root.getFullPathName().length();
    std::vector<juce::String> keys;
    keys.reserve (newIndex.entries.size());
    for (const auto& e : newIndex.entries)
        keys.push_back (textchars::composeCanonically (e.path.substring (skip)));
    std::vector<size_t> order (keys.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort (order.begin(), order.end(),
               [&] (size_t a, size_t b) { return compareNaturalIgnoringCase (keys[a], keys[b]) < 0; });
    std::vector<BankIndex::Entry> sorted;
    sorted.reserve (order.size());
    for (auto i : order)
        sorted.push_back (std::move (newIndex.entries[i]));
    newIndex.entries = std::move (sorted);

    sortPresetPaths (newIndex.folders);
    newIndex.foldersListed = true;

    newIndex.indexByPath.clear();
    newIndex.indexByPath.reserve (newIndex.entries.size());
    for (size_t i = 0; i < newIndex.entries.size(); ++i)
        newIndex.indexByPath[newIndex.entries[i].path] = (int) i;

    return true;
}

std::optional<BankScanResult> runBankScan (std::shared_ptr<const BankIndex> previous, const juce::File& root,
                                           int generation, juce::uint32 changeCount, const ScanStopCheck& shouldStop,
                                           int budget, juce::int64 nowMs)
{
    auto index = std::make_shared<BankIndex>();
    const bool ok = buildIndex (root, shouldStop, *index, previous.get(), budget, nowMs);

    if (shouldStop && shouldStop())
        return std::nullopt;

    BankScanResult result;
    result.generation = generation;
    result.changeCount = changeCount;
    if (ok)
    {
        result.fingerprint = index->fingerprint;
        result.index = std::move (index);
    }
    return result;
}
