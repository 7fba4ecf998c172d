#include "presets/Favourites.h"

#include "core/PluginConstants.h"
#include "presets/GlobalSettings.h"
#include "presets/InstanceLock.h"
#include "presets/PresetStore.h"
#include "presets/SearchFolding.h"
#include "presets/TextCharacters.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{
const juce::String favouritesKey { "favourites" };

// Moves under way: "<process>\t<old key>\t<new key>" lines. Keys hold no character below U+0020.
const juce::String movingKey { "favourites_moving" };

const juce::String cannotStar { "That preset cannot be starred: its name or its folder's name holds a character the "
                                "favorites list cannot store (a line break or a backslash), or it is not inside the "
                                "preset bank. Rename it to star it." };

const juce::String cannotSave { "The favorites list could not be saved (the settings file is not writable, or the disk "
                                "is full). Nothing was changed; the stars are as they were." };

// Open addressing over the indices of items the caller keeps: sets of thousands of keys, made
// and dropped within one call, without an allocation per key.
class FlatIndex
{
public:
    static constexpr size_t none = ~(size_t) 0;

    void reserve (size_t items)
    {
        if (2 * items > slots.size())
            rehash (items);
    }

    // Adds `item` unless an equal one is there; true when added.
    template <typename Equal>
    bool insert (size_t item, size_t hash, Equal&& equal)
    {
        if (2 * (used + 1) > slots.size())
            rehash (used + 1);

        for (auto at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
        {
            if (slots[at].item == vacant)
            {
                slots[at] = { (juce::uint32) item, (juce::uint32) hash };
                ++used;
                return true;
            }

            if (slots[at].hash == (juce::uint32) hash && equal ((size_t) slots[at].item))
                return false;
        }
    }

    template <typename Equal>
    size_t find (size_t hash, Equal&& equal) const
    {
        if (slots.empty())
            return none;

        for (auto at = hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
        {
            if (slots[at].item == vacant)
                return none;

            if (slots[at].hash == (juce::uint32) hash && equal ((size_t) slots[at].item))
                return (size_t) slots[at].item;
        }
    }

private:
    static constexpr juce::uint32 vacant = ~(juce::uint32) 0;

    // Eight bytes: the table of 10,000 keys is a quarter of a megabyte, made afresh at each call.
    struct Slot
    {
        juce::uint32 item = vacant, hash = 0;
    };

    void rehash (size_t items)
    {
        size_t size = 16;
        while (size < 2 * items)
            size *= 2;

        std::vector<Slot> old (size);
        old.swap (slots);

        for (const auto& slot : old)
            if (slot.item != vacant)
                for (auto at = slot.hash & (slots.size() - 1);; at = (at + 1) & (slots.size() - 1))
                    if (slots[at].item == vacant)
                    {
                        slots[at] = slot;
                        break;
                    }
    }

    std::vector<Slot> slots;
    size_t used = 0;
};

// Keys by their UTF-8 bytes, exactly, as views into strings the caller keeps.
class KeySet
{
public:
    void reserve (size_t count)
    {
        views.reserve (count);
        index.reserve (count);
    }

    bool insert (std::string_view key)
    {
        if (! index.insert (views.size(), hash (key), [&] (size_t i) { return views[i] == key; }))
            return false;

        views.push_back (key);
        return true;
    }

    bool contains (std::string_view key) const
    {
        return index.find (hash (key), [&] (size_t i) { return views[i] == key; }) != FlatIndex::none;
    }

private:
    static size_t hash (std::string_view key) { return std::hash<std::string_view>() (key); }

    std::vector<std::string_view> views;
    FlatIndex index;
};

juce::String anotherWindowIsChanging()
{
    return "Another " + PluginConstants::displayName
           + " window is changing the favorites list right now, or is stopped while it does (a paused host, a "
             "debugger).";
}

// Why the change just tried was not saved, for the musician: what holds the file, or what is
// wrong with which file.
juce::String notSaved()
{
    const auto failure = GlobalSettings::lastFailure();

    switch (failure.kind)
    {
        case GlobalSettings::Failure::Kind::busy:
            return anotherWindowIsChanging()
                   + " Nothing was changed; the stars are as they were. Try again in a moment.";
        case GlobalSettings::Failure::Kind::noLock:
            return "The favorites list could not be saved: its lock file \"" + failure.file.getFullPathName()
                   + "\" could not be locked - " + lockFailureReason (failure.error)
                   + ". Nothing was changed; the stars are as they were.";
        case GlobalSettings::Failure::Kind::none:
        case GlobalSettings::Failure::Kind::notWritten: break;
    }

    return cannotSave;
}

// The last long list parsed, for every instance of the process: the stars are read at every list,
// star and prune, mostly unchanged.
std::mutex lastListLock;
juce::String lastListText;
juce::StringArray lastList;

bool sameText (const juce::String& a, const juce::String& b)
{
    const auto x = textchars::utf8Of (a);
    return x.data() == b.toRawUTF8() || x == textchars::utf8Of (b);
}

constexpr size_t longList = 4096;

juce::StringArray parseList (const juce::String& stored)
{
    const bool isLong = textchars::utf8Of (stored).size() >= longList;

    if (isLong)
    {
        const std::lock_guard<std::mutex> guard (lastListLock);

        if (sameText (stored, lastListText))
            return lastList;
    }

    juce::StringArray lines, list;
    lines.addLines (stored);
    list.ensureStorageAllocated (lines.size());

    for (const auto& line : lines)
        if (line.containsNonWhitespaceChars())
            list.add (line);

    removeDuplicateKeys (list);

    if (isLong)
    {
        const std::lock_guard<std::mutex> guard (lastListLock);
        lastListText = stored;
        lastList = list;
    }

    return list;
}

// Whether parseList gives back `list` from `joined`, its lines: each one a line that is not blank,
// and each once.
bool readsBackAsItIs (const juce::StringArray& list, std::string_view joined)
{
    if (joined.find ('\r') != std::string_view::npos
        || std::count (joined.begin(), joined.end(), '\n') != list.size() - 1)
        return false;

    KeySet seen;
    seen.reserve ((size_t) list.size());

    for (const auto& entry : list)
        if (! entry.containsNonWhitespaceChars() || ! seen.insert (textchars::utf8Of (entry)))
            return false;

    return true;
}

// A long list joined is what the next read gives back after the change is written: its parse is
// known already.
juce::String joinList (const juce::StringArray& list)
{
    auto text = list.joinIntoString ("\n");
    const auto joined = textchars::utf8Of (text);

    if (joined.size() >= longList && readsBackAsItIs (list, joined))
    {
        const std::lock_guard<std::mutex> guard (lastListLock);
        lastListText = text;
        lastList = list;
    }

    return text;
}

// A key as fileForBankKey takes it (not empty; no leading "/" or ".."; no part that is empty, "."
// or ".."; no character below U+0020 or backslash): the path of what it names is then exactly the
// bank root, "/" and the key.
bool isPlainKey (std::string_view key)
{
    if (key.empty() || key[0] == '/' || key.substr (0, 2) == "..")
        return false;

    for (const char c : key)
        if ((unsigned char) c < 0x20 || c == '\\')
            return false;

    for (size_t start = 0;;)
    {
        const auto slash = key.find ('/', start);
        const auto part = key.substr (start, slash == std::string_view::npos ? std::string_view::npos : slash - start);

        if (part.empty() || part == "." || part == "..")
            return false;

        if (slash == std::string_view::npos)
            return true;

        start = slash + 1;
    }
}

// A folder's listing as the stars' lookups keep it: each name once, with its type as the
// listing reported it, and the version of the folder it was read at.
class FolderListing
{
public:
    static constexpr unsigned char absent = 0xFF;

    struct Stamp
    {
        // The folder's modification and status-change times to the nanosecond, its device and inode.
        juce::int64 modifiedNs = 0, changedNs = 0;
        juce::uint64 device = 0, inode = 0;

        static Stamp of (const struct stat& info)
        {
            return { (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
                     (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec,
                     (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
        }

        bool operator== (const Stamp& o) const noexcept
        {
            return modifiedNs == o.modifiedNs && changedNs == o.changedNs && device == o.device && inode == o.inode;
        }
    };

    // Reads the folder at `path`; false when it cannot be listed.
    bool read (const std::string& path, const Stamp& version)
    {
        stamp = version;
        DIR* dir = ::opendir (path.c_str());

        if (dir == nullptr)
            return false;

        while (const auto* entry = ::readdir (dir))
        {
            const std::string_view name (entry->d_name);

            if (name == "." || name == "..")
                continue;

            const Name n { (juce::uint32) names.size(), (juce::uint32) name.size(), entry->d_type };
            names.append (name);

            if (index.insert (at.size(), hashOf (name), [&] (size_t i) { return nameOf (at[i]) == name; }))
                at.push_back (n);
        }

        ::closedir (dir);
        return true;
    }

    // The type the listing gave `name` (DT_REG, DT_DIR, ...), or `absent`.
    unsigned char typeOf (std::string_view name) const
    {
        const auto i = index.find (hashOf (name), [&] (size_t e) { return nameOf (at[e]) == name; });
        return i == FlatIndex::none ? absent : at[i].type;
    }

    const Stamp& version() const noexcept { return stamp; }
    size_t size() const noexcept { return at.size(); }

private:
    struct Name
    {
        juce::uint32 offset, length;
        unsigned char type;
    };

    static size_t hashOf (std::string_view name) { return std::hash<std::string_view>() (name); }
    std::string_view nameOf (const Name& n) const { return std::string_view (names).substr (n.offset, n.length); }

    Stamp stamp;
    std::string names;
    std::vector<Name> at;
    FlatIndex index;
};

// The listings of the folders the stars lie in, kept between calls for every instance of the
// process: the favourites are read at every list, star and prune, and listing a hundred folders
// each time cost most of that. A listing answers only while its folder is still the version it
// was read at (every entry made, removed or renamed in a folder changes its times), and is kept
// only when that version's time already lay folderListingSettleMs in the past, so no later
// change can share the clock's coarse step with it.
class FolderListings
{
public:
    static constexpr juce::int64 folderListingSettleMs = 3000;

    std::shared_ptr<const FolderListing> find (const std::string& path, const FolderListing::Stamp& version)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = listings.find (path);

        if (found == listings.end() || ! (found->second->version() == version))
            return nullptr;

        return found->second;
    }

    // A version whose time lies far enough in the past that no later change can share its tick.
    static bool isSettled (const FolderListing::Stamp& v)
    {
        return juce::Time::currentTimeMillis() - std::max (v.modifiedNs, v.changedNs) / 1000000 > folderListingSettleMs;
    }

    // False when the listing is too recent to be kept.
    bool keep (const std::string& path, std::shared_ptr<const FolderListing> listing)
    {
        const bool settled = isSettled (listing->version());
        const std::lock_guard<std::mutex> guard (lock);

        if (! settled)
        {
            listings.erase (path);
            return false;
        }

        // Bounded: a bank of folders beyond this is listed afresh, as before anything was kept.
        if (names + listing->size() > mostNamesKept)
        {
            listings.clear();
            names = 0;
        }

        if (const auto old = listings.find (path); old != listings.end())
            names -= old->second->size();

        names += listing->size();
        listings[path] = std::move (listing);
        return true;
    }

private:
    static constexpr size_t mostNamesKept = 200000;

    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;
    size_t names = 0;
};

FolderListings& folderListings()
{
    static FolderListings listings;
    return listings;
}

// The bank as the stars ask about it during one call: what a key names, and which names in a
// folder equal one ignoring case. The folders that hold many of the keys expected are listed (or
// their kept listing taken while they are unchanged) and the listing answers for those keys
// (thousands of stars cost a listing per folder, not a stat per star); any other key is asked
// about on its own.
//
// It also notes the settled version of each folder its answers rest on: while every one of those
// folders is still that version, the same questions get the same answers (see StarsAnswer). An
// answer that rests on more (a name found ignoring case, a link, a folder changed too recently)
// leaves it with no such witness.
class BankLookup
{
public:
    using Witnesses = std::vector<std::pair<std::string, FolderListing::Stamp>>;

    enum class Kind
    {
        none, // nothing there, or no key
        file, // anything but a folder, as File::existsAsFile takes it
        folder
    };

    BankLookup()
        : root (getPresetBankRoot().getFullPathName().toStdString())
    {
    }

    const std::string& rootPath() const noexcept { return root; }

    // The keys that will be asked about (kept for the call; the lookups below refer to them).
    void expect (const juce::StringArray& keys)
    {
        expected = keys;
        KeySet distinct;
        distinct.reserve ((size_t) expected.size());

        for (const auto& key : expected)
        {
            const auto k = textchars::utf8Of (key);

            if (! isPlainKey (k) || ! distinct.insert (k))
                continue;

            const auto folder = split (k).first;
            auto f = folderIndex.find (folder);

            if (f == folderIndex.end())
            {
                f = folderIndex.emplace (folder, folders.size()).first;
                folders.emplace_back().path = std::string (folder);
            }

            ++folders[f->second].keys;
        }
    }

    // What fileForBankKey (key) names on disk now.
    Kind kindOf (const juce::String& key)
    {
        const auto k = textchars::utf8Of (key);

        if (! isPlainKey (k))
            return Kind::none;

        const auto [folder, name] = split (k);

        if (const auto f = folderIndex.find (folder); f != folderIndex.end() && listed (f->second))
        {
            const auto& listed = folders[f->second];
            const auto type = listed.listing == nullptr ? FolderListing::absent : listed.listing->typeOf (name);

            if (type == FolderListing::absent || ! listed.kept)
                witnessed = false;

            if (type == FolderListing::absent)
                return Kind::none;

            if (type == DT_DIR)
                return Kind::folder;

            // A link, or a type the file system does not report, is asked about on its own.
            if (type != DT_LNK && type != DT_UNKNOWN)
                return Kind::file;
        }

        const auto path = (root + "/").append (k);

        if (witnessed)
            witnessByFolder (folder, path);

        struct stat info
        {
        };

        if (::stat (path.c_str(), &info) != 0)
        {
            witnessed = false;
            return Kind::none;
        }

        return S_ISDIR (info.st_mode) ? Kind::folder : Kind::file;
    }

    // The folders and versions every answer so far rests on; false when some answer rests on more.
    bool witnesses (Witnesses& out) const
    {
        if (! witnessed)
            return false;

        out.clear();

        for (const auto& f : folders)
            if (f.decided && f.complete && f.listing != nullptr)
                out.emplace_back (f.path.empty() ? root : (root + "/").append (f.path), f.listing->version());

        for (const auto& [path, stamp] : statWitnesses)
            out.emplace_back (path, stamp);

        return true;
    }

    // The names in the folder at `folderPath` (a full path) that equal `name` ignoring case.
    const std::vector<juce::String>& namesLike (const juce::String& folderPath, const juce::String& name)
    {
        static const std::vector<juce::String> none;
        witnessed = false;
        const auto [found, added] = byUpperCase.try_emplace (folderPath.toStdString());
        auto& names = found->second;

        if (added)
        {
            if (DIR* dir = ::opendir (found->first.c_str()))
            {
                while (const auto* entry = ::readdir (dir))
                {
                    const std::string_view n (entry->d_name);

                    if (n != "." && n != ".." && isTextName (n.data(), n.size()))
                    {
                        auto text = juce::String::fromUTF8 (n.data(), (int) n.size());
                        names[text.toUpperCase()].push_back (std::move (text));
                    }
                }

                ::closedir (dir);
            }
        }

        // Upper-cased texts are equal exactly when equalsIgnoreCase holds, character by character.
        const auto match = names.find (name.toUpperCase());
        return match == names.end() ? none : match->second;
    }

private:
    static constexpr size_t minKeysToList = 8;

    struct Folder
    {
        std::string path; // relative to the root
        size_t keys = 0;  // expected in it
        bool decided = false, complete = false;
        // Null with `complete`: the folder is not there, so it holds none of them.
        std::shared_ptr<const FolderListing> listing;
        // The listing was one settled enough to keep.
        bool kept = false;
    };

    // A key asked about on its own: its folder's version is taken before it, so a change made in
    // between shows as another version later. A link may change without its folder.
    void witnessByFolder (std::string_view folder, const std::string& path)
    {
        const auto folderPath = folder.empty() ? root : (root + "/").append (folder);
        struct stat info
        {
        };

        if (statWitnessed.insert (folderPath).second)
        {
            if (::stat (folderPath.c_str(), &info) != 0 || ! FolderListings::isSettled (FolderListing::Stamp::of (info)))
            {
                witnessed = false;
                return;
            }

            statWitnesses.emplace_back (folderPath, FolderListing::Stamp::of (info));
        }

        if (::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode))
            witnessed = false;
    }

    static std::pair<std::string_view, std::string_view> split (std::string_view key)
    {
        const auto slash = key.rfind ('/');
        return { slash == std::string_view::npos ? std::string_view() : key.substr (0, slash), key.substr (slash + 1) };
    }

    // Whether the keys expected in folder `f` are answered from its listing; gets it the first
    // time when that is worth it: when many expected keys lie there and the folder is not much
    // larger than that (an entry listed costs a small part of a stat; a directory's size in bytes
    // is at least about 16 for each entry it holds).
    bool listed (size_t f)
    {
        auto& folder = folders[f];

        if (folder.decided)
            return folder.complete;

        folder.decided = true;

        if (folder.keys < minKeysToList)
            return false;

        const auto path = folder.path.empty() ? root : (root + "/").append (folder.path);
        struct stat info
        {
        };

        const bool there = ::stat (path.c_str(), &info) == 0;

        if (! there && errno != ENOENT && errno != ENOTDIR)
            return false;

        // A folder that is not there, or a file in its place, holds none of them.
        if (! there || ! S_ISDIR (info.st_mode))
        {
            folder.complete = true;
            return true;
        }

        if ((size_t) info.st_size / 16 > folder.keys * 16)
            return false;

        const auto version = FolderListing::Stamp::of (info);
        auto& kept = folderListings();

        if (auto listing = kept.find (path, version))
        {
            folder.listing = std::move (listing);
            folder.complete = true;
            folder.kept = true;
            return true;
        }

        // A folder that can be listed but not searched holds names nothing can be found at.
        if (::access (path.c_str(), X_OK) != 0)
            return false;

        auto listing = std::make_shared<FolderListing>();

        if (! listing->read (path, version))
            return false;

        folder.kept = kept.keep (path, listing);
        folder.listing = std::move (listing);
        folder.complete = true;
        return true;
    }

    std::string root;
    juce::StringArray expected;
    // Views into `expected`.
    std::unordered_map<std::string_view, size_t> folderIndex;
    std::vector<Folder> folders;
    std::unordered_map<std::string, std::unordered_map<juce::String, std::vector<juce::String>>> byUpperCase;
    bool witnessed = true;
    std::set<std::string> statWitnessed;
    Witnesses statWitnesses;
};

// The paths below `folderPath` that spell parts[from..] ignoring case; stops once two are found.
void findIgnoringCase (BankLookup& bank, const juce::String& folderPath, const juce::StringArray& parts, int from,
                       juce::StringArray& found)
{
    for (const auto& name : bank.namesLike (folderPath, parts[from]))
    {
        if (found.size() > 1)
            return;

        const auto path = folderPath + "/" + name;

        if (from == parts.size() - 1)
        {
            if (juce::File (path).exists())
                found.add (path);
        }
        else
        {
            findIgnoringCase (bank, path, parts, from + 1, found);
        }
    }
}

bool existsAt (BankLookup& bank, const juce::String& key)
{
    return bank.kindOf (key) != BankLookup::Kind::none;
}

bool existsAt (const juce::String& key)
{
    BankLookup bank;
    return existsAt (bank, key);
}

// The key of the file or folder a stored key belongs to: itself when something has exactly that
// key; otherwise the one thing whose key equals it ignoring case; otherwise (none, or several) the
// stored key as it is.
juce::String ownerKey (BankLookup& bank, const juce::String& stored)
{
    if (! isPlainKey (textchars::utf8Of (stored)) || existsAt (bank, stored))
        return stored;

    juce::StringArray parts;
    parts.addTokens (stored, "/", {});
    juce::StringArray found;
    findIgnoringCase (bank, juce::String (bank.rootPath()), parts, 0, found);

    return found.size() == 1 ? bankKeyFor (juce::File (found[0])) : stored;
}

bool isPresetKey (BankLookup& bank, const juce::String& key)
{
    return bank.kindOf (key) == BankLookup::Kind::file;
}

// What the bank answered for one stored list of stars, for every instance of the process: the
// stars are resolved at every list, star and prune, nearly always unchanged, and resolving ten
// thousand of them costs milliseconds each time. An answer is taken again only for the very same
// stored text, and only while every folder it rests on is still the version it was then.
struct StarsAnswer
{
    juce::String stored;
    std::string root;
    juce::StringArray owners;   // ownerKey of each stored key, in stored order
    std::vector<char> isPreset; // whether each owner names a preset file
    BankLookup::Witnesses folders;

    bool stillHolds() const
    {
        for (const auto& [path, version] : folders)
        {
            struct stat info
            {
            };

            if (::stat (path.c_str(), &info) != 0 || ! (FolderListing::Stamp::of (info) == version))
                return false;
        }

        return true;
    }
};

std::mutex answerLock;
std::shared_ptr<const StarsAnswer> lastAnswer;

std::shared_ptr<const StarsAnswer> keptAnswer()
{
    const std::lock_guard<std::mutex> guard (answerLock);
    return lastAnswer;
}

void keepAnswer (std::shared_ptr<const StarsAnswer> answer)
{
    const std::lock_guard<std::mutex> guard (answerLock);
    lastAnswer = std::move (answer);
}

// The owners of the stored stars, and which of them are presets.
std::shared_ptr<const StarsAnswer> answerStars (const juce::String& stored)
{
    BankLookup bank;

    if (auto kept = keptAnswer(); kept != nullptr && kept->root == bank.rootPath() && sameText (kept->stored, stored)
                                  && kept->stillHolds())
        return kept;

    auto answer = std::make_shared<StarsAnswer>();
    answer->stored = stored;
    answer->root = bank.rootPath();
    const auto list = parseList (stored);
    bank.expect (list);
    answer->owners.ensureStorageAllocated (list.size());
    answer->isPreset.reserve ((size_t) list.size());

    for (const auto& entry : list)
    {
        auto owner = ownerKey (bank, entry);
        answer->isPreset.push_back (isPresetKey (bank, owner));
        answer->owners.add (std::move (owner));
    }

    if (bank.witnesses (answer->folders))
        keepAnswer (answer);

    return answer;
}

// After this process starred or unstarred one preset: the answer for the list it wrote, made from
// the one for the list it changed, while that one is the answer kept. `removed` is the index of
// the star taken away, or -1 when `added` was added at the end.
void answerAfterToggle (const juce::String& before, const juce::String& after, int removed, const juce::String& added)
{
    const auto kept = keptAnswer();

    if (kept == nullptr || ! sameText (kept->stored, before))
        return;

    auto answer = std::make_shared<StarsAnswer> (*kept);
    answer->stored = after;

    if (removed >= 0)
    {
        if (removed >= answer->owners.size())
            return;

        answer->owners.remove (removed);
        answer->isPreset.erase (answer->isPreset.begin() + removed);
    }
    else
    {
        // A star added is a preset file with exactly that key; its folder's version is taken
        // before the file is looked at.
        const auto key = textchars::utf8Of (added);

        if (! isPlainKey (key) || added.containsAnyOf ("\r\n"))
            return;

        const auto path = (answer->root + "/").append (key);
        const auto folder = path.substr (0, path.rfind ('/'));
        struct stat info
        {
        };

        const auto known = std::find_if (answer->folders.begin(), answer->folders.end(),
                                         [&] (const auto& witness) { return witness.first == folder; });

        if (known == answer->folders.end())
        {
            if (::stat (folder.c_str(), &info) != 0 || ! FolderListings::isSettled (FolderListing::Stamp::of (info)))
                return;

            answer->folders.emplace_back (folder, FolderListing::Stamp::of (info));
        }

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
            return;

        answer->owners.add (added);
        answer->isPreset.push_back (true);
    }

    const std::lock_guard<std::mutex> guard (answerLock);

    if (lastAnswer == kept)
        lastAnswer = std::move (answer);
}

// Whether `a` is `b`, as a copy of it mostly is: the same texts.
bool sameKeys (const juce::StringArray& a, const juce::StringArray& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
        if (! sameText (a.getReference (i), b.getReference (i)))
            return false;

    return true;
}

// Makes every stored key that belongs to something at or below `key` that thing's exact key.
// True when one changed.
bool claimIn (juce::StringArray& list, const juce::String& key)
{
    BankLookup bank;
    bool changed = false;

    for (auto& entry : list)
    {
        if (keyIsAtOrUnder (entry, key) || ! entry.startsWithIgnoreCase (key))
            continue;

        if (const auto owner = ownerKey (bank, entry); owner != entry && keyIsAtOrUnder (owner, key))
        {
            entry = owner;
            changed = true;
        }
    }

    removeDuplicateKeys (list);
    return changed;
}

bool hasKeyAtOrUnder (const juce::StringArray& list, const juce::String& key)
{
    return std::any_of (list.begin(), list.end(), [&] (const juce::String& e) { return keyIsAtOrUnder (e, key); });
}

// Whether a stored key could belong at or below `key`: it begins with it, ignoring case. Most
// changes of the bank concern no star at all, and then leave the settings file alone.
bool mayBelongAtOrUnder (const juce::StringArray& list, const juce::String& key)
{
    return std::any_of (list.begin(), list.end(), [&] (const juce::String& e) { return e.startsWithIgnoreCase (key); });
}

// Rewrites the keys at or below `oldKey` to lie at or below `newKey`; the count.
int moveKeys (juce::StringArray& list, const juce::String& oldKey, const juce::String& newKey)
{
    int moved = 0;

    for (auto& entry : list)
    {
        if (keyIsAtOrUnder (entry, oldKey))
        {
            entry = newKey + entry.substring (oldKey.length());
            ++moved;
        }
    }

    removeDuplicateKeys (list);
    return moved;
}

//==============================================================================
// A process as the notes name it: its id and its start time, so that a later process that gets
// the same id is not taken for it. Empty when no such process runs.
juce::String processIdentity (pid_t pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto afterName = stat.lastIndexOfChar (')');

    if (afterName < 0)
        return {};

    // After the name: state (field 3) ... start time (field 22).
    juce::StringArray fields;
    fields.addTokens (stat.substring (afterName + 1), " ", {});
    fields.removeEmptyStrings();

    return fields.size() > 19 ? juce::String (pid) + ":" + fields[19] : juce::String();
}

// Not cached: a process forked from this one is another process.
juce::String thisProcess()
{
    return processIdentity (::getpid());
}

bool isRunning (const juce::String& identity)
{
    const auto pid = identity.upToFirstOccurrenceOf (":", false, false).getIntValue();
    return pid > 0 && processIdentity ((pid_t) pid) == identity;
}

struct MoveNote
{
    juce::String process, oldKey, newKey;

    juce::String line() const { return process + "\t" + oldKey + "\t" + newKey; }

    static bool parse (const juce::String& line, MoveNote& note)
    {
        juce::StringArray parts;
        parts.addTokens (line, "\t", {});

        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
            return false;

        note = { parts[0], parts[1], parts[2] };
        return true;
    }
};

// The notes of this process whose moves are still under way (a FavouritesMove not yet finished or
// gone). A note of this process that is not among them was left by a move whose star could not
// follow at once (another instance held the settings file): the next prune settles it, as it
// settles a killed process's.
std::mutex liveNotesLock;
std::multiset<juce::String> liveNotes;

void setLive (const juce::String& line, bool live)
{
    const std::lock_guard<std::mutex> guard (liveNotesLock);

    if (live)
        liveNotes.insert (line);
    else if (const auto found = liveNotes.find (line); found != liveNotes.end())
        liveNotes.erase (found);
}

// Whether the move a note stands for may still finish by itself.
bool isUnderWay (const juce::String& line, const MoveNote& note)
{
    if (note.process != thisProcess())
        return isRunning (note.process);

    const std::lock_guard<std::mutex> guard (liveNotesLock);
    return liveNotes.count (line) > 0;
}

juce::StringArray withoutNote (const juce::String& stored, const MoveNote& note)
{
    auto lines = parseList (stored);
    lines.removeString (note.line());
    return lines;
}

//==============================================================================
// What an earlier prune found missing, per stored key: when it was first found so. Shared by the
// instances of this process, which all prune the same file.
std::mutex missingLock;
std::map<juce::String, juce::int64> missingSince;

juce::int64 pruneClockNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Settles the notes of moves whose process is gone: the stars go to whichever place exists.
bool settleAbandonedMoves (const juce::StringPairArray& current, juce::StringPairArray& changed)
{
    auto list = parseList (current[favouritesKey]);
    const auto notes = parseList (current[movingKey]);
    juce::StringArray kept;
    bool listChanged = false;

    for (const auto& line : notes)
    {
        MoveNote note;

        if (MoveNote::parse (line, note) && isUnderWay (line, note))
        {
            kept.add (line);
            continue;
        }

        // Only when the old place is gone and the new one is there did the move happen.
        if (MoveNote::parse (line, note) && ! existsAt (note.oldKey) && existsAt (note.newKey))
            listChanged = moveKeys (list, note.oldKey, note.newKey) > 0 || listChanged;
    }

    if (kept.size() == notes.size())
        return false;

    changed.set (movingKey, joinList (kept));

    if (listChanged)
        changed.set (favouritesKey, joinList (list));

    return true;
}
bool hasAbandonedMoves (const juce::StringPairArray& stored)
{
    for (const auto& line : parseList (stored[movingKey]))
        if (MoveNote note; ! MoveNote::parse (line, note) || ! isUnderWay (line, note))
            return true;

    return false;
}

// The stored keys that are missing now and were missing at an earlier pass at least the grace
// time ago; remembers when each missing key was first seen missing.
juce::StringArray keysDueForPruning (const juce::StringPairArray& stored, juce::int64 nowMs)
{
    const auto list = parseList (stored[favouritesKey]);

    // The old places of moves still under way are missing only until those moves finish.
    juce::StringArray moving;
    for (const auto& line : parseList (stored[movingKey]))
        if (MoveNote note; MoveNote::parse (line, note))
            moving.add (note.oldKey);

    const auto answer = answerStars (stored[favouritesKey]);
    juce::StringArray missing;
    KeySet missingKeys;

    for (int i = 0; i < list.size(); ++i)
    {
        if (! answer->isPreset[(size_t) i])
        {
            missing.add (list[i]);
            missingKeys.insert (textchars::utf8Of (list.getReference (i)));
        }
    }

    const std::lock_guard<std::mutex> guard (missingLock);

    for (auto it = missingSince.begin(); it != missingSince.end();)
        it = missingKeys.contains (textchars::utf8Of (it->first)) ? std::next (it) : missingSince.erase (it);

    // Many stars gone at once more likely means the bank is not where it was (an unmounted disk,
    // another data directory) than that the presets were deleted: keep them.
    if (missing.isEmpty() || (missing.size() > 1 && 2 * missing.size() >= list.size()))
        return {};

    juce::StringArray due;

    for (const auto& entry : missing)
    {
        const bool underMove = std::any_of (moving.begin(), moving.end(),
                                            [&] (const juce::String& k) { return keyIsAtOrUnder (entry, k); });
        const auto since = missingSince.emplace (entry, nowMs).first->second;

        if (! underMove && nowMs - since >= favouritePruneGraceMs)
            due.add (entry);
    }

    return due;
}
} // namespace

void removeDuplicateKeys (juce::StringArray& list)
{
    juce::StringArray kept;
    kept.ensureStorageAllocated (list.size());

    {
        KeySet seen;
        seen.reserve ((size_t) list.size());

        for (const auto& entry : list)
            if (seen.insert (textchars::utf8Of (entry)))
                kept.add (entry);
    }

    list = std::move (kept);
}

juce::StringArray loadFavourites()
{
    return parseList (GlobalSettings::read()[favouritesKey]);
}

juce::StringArray getFavourites()
{
    return answerStars (GlobalSettings::read()[favouritesKey])->owners;
}

bool saveFavourites (const juce::StringArray& list)
{
    return GlobalSettings::write (favouritesKey, joinList (list));
}

bool keyIsAtOrUnder (const juce::String& entry, const juce::String& key)
{
    const auto e = textchars::utf8Of (entry);
    const auto k = textchars::utf8Of (key);

    return ! k.empty() && e.substr (0, k.size()) == k && (e.size() == k.size() || e[k.size()] == '/');
}

bool isFavourite (const juce::File& file)
{
    const auto key = bankKeyFor (file);

    if (key.isEmpty())
        return false;

    // Only a stored key equal to it ignoring case can belong to it.
    BankLookup bank;
    const auto list = loadFavourites();
    return std::any_of (list.begin(), list.end(),
                        [&] (const juce::String& stored)
                        { return stored.equalsIgnoreCase (key) && ownerKey (bank, stored) == key; });
}

bool toggleFavourite (const juce::File& file, juce::String& error)
{
    error.clear();
    const auto key = bankKeyFor (file);

    if (key.isEmpty())
    {
        error = cannotStar;
        return false;
    }

    bool wasStarred = false;
    int index = -1;
    juce::String before, after;

    const bool saved = GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        before = current[favouritesKey];
        auto list = parseList (before);
        BankLookup bank;
        index = list.indexOf (key);

        for (int i = 0; i < list.size() && index < 0; ++i)
            if (list[i].equalsIgnoreCase (key) && ownerKey (bank, list[i]) == key)
                index = i;

        wasStarred = index >= 0;

        if (wasStarred)
            list.remove (index);
        else
            list.add (key);

        after = joinList (list);
        changed.set (favouritesKey, after);
        return true;
    });

    if (saved)
    {
        answerAfterToggle (before, after, index, key);
        return ! wasStarred;
    }

    error = notSaved();
    return wasStarred;
}

int moveFavourites (const juce::File& from, const juce::File& to, juce::String& error)
{
    error.clear();
    const auto oldKey = bankKeyFor (from);

    if (oldKey.isEmpty())
        return 0;

    const auto newKey = bankKeyFor (to);

    if (newKey.isEmpty())
    {
        // The new place cannot be stored: the caller reports these stars as lost.
        const auto list = loadFavourites();
        return -(int) std::count_if (list.begin(), list.end(),
                                     [&] (const juce::String& e) { return keyIsAtOrUnder (e, oldKey); });
    }

    if (newKey == oldKey || ! hasKeyAtOrUnder (loadFavourites(), oldKey))
        return 0;

    int moved = 0;

    const bool saved = GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        auto list = parseList (current[favouritesKey]);
        moved = moveKeys (list, oldKey, newKey);

        if (moved == 0)
            return false;

        changed.set (favouritesKey, joinList (list));
        return true;
    });

    if (! saved)
        error = notSaved();

    return moved;
}

int removeFavourites (const juce::File& place, juce::String& error)
{
    error.clear();
    const auto key = bankKeyFor (place);

    if (key.isEmpty() || ! hasKeyAtOrUnder (loadFavourites(), key))
        return 0;

    int removed = 0;

    const bool saved = GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        const auto stored = parseList (current[favouritesKey]);
        juce::StringArray list;
        list.ensureStorageAllocated (stored.size());

        for (const auto& entry : stored)
            if (! keyIsAtOrUnder (entry, key))
                list.add (entry);

        removed = stored.size() - list.size();

        if (removed == 0)
            return false;

        changed.set (favouritesKey, joinList (list));
        return true;
    });

    if (! saved)
        error = notSaved();

    return removed;
}

void claimFavourites (const juce::File& place)
{
    const auto key = bankKeyFor (place);

    if (key.isEmpty() || ! mayBelongAtOrUnder (loadFavourites(), key))
        return;

    GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        auto list = parseList (current[favouritesKey]);

        if (! claimIn (list, key))
            return false;

        changed.set (favouritesKey, joinList (list));
        return true;
    });
}

int pruneFavourites (bool enabled, juce::int64 nowMs)
{
    if (! enabled)
        return 0;

    if (nowMs < 0)
        nowMs = pruneClockNowMs();

    // This pass's look, without the lock: which keys are missing, and since when. Only when some
    // key has been missing long enough, or a move is left to settle, is the file changed.
    const auto stored = GlobalSettings::read();
    const auto due = keysDueForPruning (stored, nowMs);

    if (due.isEmpty() && ! hasAbandonedMoves (stored))
        return 0;

    int removed = 0;

    GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        const bool settled = settleAbandonedMoves (current, changed);
        const auto stored =
            parseList (changed.containsKey (favouritesKey) ? changed[favouritesKey] : current[favouritesKey]);
        BankLookup bank;

        // Looked at again inside the lock: another instance may have moved or removed them since.
        KeySet gone;
        for (const auto& key : due)
            if (! isPresetKey (bank, ownerKey (bank, key)))
                gone.insert (textchars::utf8Of (key));

        juce::StringArray list;
        list.ensureStorageAllocated (stored.size());

        for (const auto& entry : stored)
            if (! gone.contains (textchars::utf8Of (entry)))
                list.add (entry);

        removed = stored.size() - list.size();

        {
            const std::lock_guard<std::mutex> guard (missingLock);
            for (const auto& key : due)
                missingSince.erase (key);
        }

        if (removed == 0)
            return settled;

        changed.set (favouritesKey, joinList (list));
        return true;
    });

    return removed;
}

namespace
{
// The distinct preset files among `keys` (as getFavourites gives them) in path order. The files of
// `inPathOrder` that are among them keep their order; only the others are placed, one by one
// while they are few.
juce::Array<juce::File> filesInPathOrder (const std::string& root, const juce::StringArray& keys,
                                          const std::vector<char>& isPreset, const juce::Array<juce::File>& inPathOrder)
{
    // The key is plain, so the root, "/" and the key make the path fileForBankKey gives, already
    // in the framework's form.
    const juce::String rootSlash (root + "/");
    const auto rootBytes = textchars::utf8Of (rootSlash);

    juce::StringArray present;
    present.ensureStorageAllocated (keys.size());
    KeySet presentKeys;
    presentKeys.reserve ((size_t) keys.size());

    for (int i = 0; i < keys.size(); ++i)
        if (isPreset[(size_t) i] && presentKeys.insert (textchars::utf8Of (keys.getReference (i))))
            present.add (keys.getReference (i));

    juce::Array<juce::File> files;
    files.ensureStorageAllocated (present.size());
    KeySet placed;
    placed.reserve ((size_t) present.size());

    for (const auto& file : inPathOrder)
    {
        const auto path = textchars::utf8Of (file.getFullPathName());

        if (path.substr (0, rootBytes.size()) != rootBytes)
            continue;

        const auto key = path.substr (rootBytes.size());

        if (presentKeys.contains (key) && placed.insert (key))
            files.add (file);
    }

    juce::Array<juce::File> others;

    for (const auto& key : present)
        if (! placed.contains (textchars::utf8Of (key)))
            others.add (juce::File::createFileWithoutCheckingPath (rootSlash + key));

    // The order of comparePresetPaths; no two files are the same, so stable or not is one order.
    constexpr int mostPlacedOneByOne = 32;

    if (others.size() > mostPlacedOneByOne)
    {
        files.addArray (others);
        sortPresetPaths (files);
        return files;
    }

    for (const auto& file : others)
        files.insert ((int) (std::upper_bound (files.begin(), files.end(), file, comparePresetPaths) - files.begin()),
                      file);

    return files;
}
} // namespace

namespace
{
// The files the last call put in path order, for every instance of the process: a call with no
// order of its own starts from them, so a new window's first Favorites view places only the stars
// that changed since.
std::mutex lastOrderLock;
juce::Array<juce::File> lastOrder;

juce::Array<juce::File> filesInPathOrderKept (const std::string& root, const juce::StringArray& keys,
                                              const std::vector<char>& isPreset,
                                              const juce::Array<juce::File>& inPathOrder)
{
    juce::Array<juce::File> files;

    if (inPathOrder.isEmpty())
    {
        juce::Array<juce::File> kept;
        {
            const std::lock_guard<std::mutex> guard (lastOrderLock);
            kept = lastOrder;
        }
        files = filesInPathOrder (root, keys, isPreset, kept);
    }
    else
    {
        files = filesInPathOrder (root, keys, isPreset, inPathOrder);
    }

    const std::lock_guard<std::mutex> guard (lastOrderLock);
    lastOrder = files;
    return files;
}
} // namespace

juce::Array<juce::File> getFavouriteFiles()
{
    const auto answer = answerStars (GlobalSettings::read()[favouritesKey]);
    return filesInPathOrderKept (answer->root, answer->owners, answer->isPreset, {});
}

juce::Array<juce::File> getFavouriteFiles (const juce::StringArray& favourites,
                                           const juce::Array<juce::File>& inPathOrder)
{
    // Stars as getFavourites gave them a moment ago are answered already.
    if (const auto kept = keptAnswer(); kept != nullptr && sameKeys (kept->owners, favourites) && kept->stillHolds())
        return filesInPathOrderKept (kept->root, kept->owners, kept->isPreset, inPathOrder);

    BankLookup bank;
    bank.expect (favourites);
    std::vector<char> isPreset;
    isPreset.reserve ((size_t) favourites.size());

    for (const auto& key : favourites)
        isPreset.push_back (isPresetKey (bank, key));

    return filesInPathOrderKept (bank.rootPath(), favourites, isPreset, inPathOrder);
}

//==============================================================================
FavouritesMove::FavouritesMove (const juce::File& f, const juce::File& t)
    : from (f),
      to (t)
{
    const auto oldKey = bankKeyFor (from);
    const auto newKey = bankKeyFor (to);

    if (oldKey.isEmpty() || newKey.isEmpty() || oldKey == newKey || thisProcess().isEmpty()
        || ! mayBelongAtOrUnder (loadFavourites(), oldKey))
        return;

    const auto line = MoveNote { thisProcess(), oldKey, newKey }.line();

    // Live before it is written: a prune in this process must never take it for a left one.
    setLive (line, true);

    const bool saved = GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        auto list = parseList (current[favouritesKey]);
        const bool claimed = claimIn (list, oldKey);

        if (std::none_of (list.begin(), list.end(), [&] (const juce::String& e) { return keyIsAtOrUnder (e, oldKey); }))
        {
            if (claimed)
                changed.set (favouritesKey, joinList (list));
            return claimed;
        }

        auto notes = parseList (current[movingKey]);
        notes.add (line);
        changed.set (favouritesKey, joinList (list));
        changed.set (movingKey, joinList (notes));
        noted = true;
        return true;
    });

    if (! noted)
        setLive (line, false);

    // Moved without its note, the stars would stay behind for good if this process were killed.
    if (! saved && GlobalSettings::lastFailure().kind == GlobalSettings::Failure::Kind::busy)
        refusalText = anotherWindowIsChanging();
}

FavouritesMove::~FavouritesMove()
{
    if (! noted || finished)
        return;

    const MoveNote note { thisProcess(), bankKeyFor (from), bankKeyFor (to) };
    setLive (note.line(), false);

    GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        changed.set (movingKey, joinList (withoutNote (current[movingKey], note)));
        return true;
    });
}

int FavouritesMove::finish (juce::String& error)
{
    finished = true;
    error.clear();
    const auto oldKey = bankKeyFor (from);
    const auto newKey = bankKeyFor (to);

    if (! noted)
        return moveFavourites (from, to, error);

    const MoveNote note { thisProcess(), oldKey, newKey };
    setLive (note.line(), false);
    int moved = 0;

    const bool saved = GlobalSettings::modify (
        [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
        {
        auto list = parseList (current[favouritesKey]);
        moved = moveKeys (list, oldKey, newKey);
        changed.set (favouritesKey, joinList (list));
        changed.set (movingKey, joinList (withoutNote (current[movingKey], note)));
        return true;
    });

    // Another instance holds the file: the note stays, and the next prune here that gets the
    // lock carries the stars, without holding this window now.
    if (! saved && GlobalSettings::lastFailure().kind != GlobalSettings::Failure::Kind::busy)
        error = notSaved();

    return moved;
}
