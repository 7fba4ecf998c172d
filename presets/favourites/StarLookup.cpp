#include "presets/favourites/StarLookup.h"

#include "presets/PresetBank.h"
#include "presets/TextCharacters.h"
#include "presets/favourites/StarKeys.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <mutex>
#include <unistd.h>

namespace stars
{
namespace
{
// A folder's version is trusted to stand for its content only once its time lies this far behind
// the clock.
constexpr juce::int64 folderListingSettleMs = 3000;
} // namespace

FolderVersion FolderVersion::of (const struct stat& info)
{
    return { (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec,
             (juce::int64) info.st_ctim.tv_sec * 1000000000 + info.st_ctim.tv_nsec, (juce::uint64) info.st_dev,
             (juce::uint64) info.st_ino };
}

bool FolderVersion::isSettled() const
{
    return juce::Time::currentTimeMillis() - std::max (modifiedNs, changedNs) / 1000000 > folderListingSettleMs;
}

// A folder's listing as the stars' lookups keep it: each name once, with its type as the
// listing reported it, and the version of the folder it was read at.
class FolderListing
{
public:
    static constexpr unsigned char absent = 0xFF;

    // Reads the folder at `path`; false when it cannot be listed.
    bool read (const std::string& path, const FolderVersion& version)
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

    const FolderVersion& version() const noexcept { return stamp; }
    size_t size() const noexcept { return at.size(); }

private:
    struct Name
    {
        juce::uint32 offset, length;
        unsigned char type;
    };

    static size_t hashOf (std::string_view name) { return std::hash<std::string_view>() (name); }
    std::string_view nameOf (const Name& n) const { return std::string_view (names).substr (n.offset, n.length); }

    FolderVersion stamp;
    std::string names;
    std::vector<Name> at;
    FlatIndex index;
};

namespace
{
// The listings of the folders the stars lie in, kept between calls for every instance of the
// process: the favourites are read at every list, star and prune, and listing a hundred folders
// each time cost most of that. A listing answers only while its folder is still the version it
// was read at (every entry made, removed or renamed in a folder changes its times), and is kept
// only when that version's time already lay folderListingSettleMs in the past, so no later
// change can share the clock's coarse step with it.
class FolderListings
{
public:
    std::shared_ptr<const FolderListing> find (const std::string& path, const FolderVersion& version)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = listings.find (path);

        if (found == listings.end() || ! (found->second->version() == version))
            return nullptr;

        return found->second;
    }

    // False when the listing is too recent to be kept.
    bool keep (const std::string& path, std::shared_ptr<const FolderListing> listing)
    {
        const bool settled = listing->version().isSettled();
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

std::pair<std::string_view, std::string_view> split (std::string_view key)
{
    const auto slash = key.rfind ('/');
    return { slash == std::string_view::npos ? std::string_view() : key.substr (0, slash), key.substr (slash + 1) };
}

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

// The answer for every instance of the process.
std::mutex answerLock;
std::shared_ptr<const StarsAnswer> lastAnswer;

void keepAnswer (std::shared_ptr<const StarsAnswer> answer)
{
    const std::lock_guard<std::mutex> guard (answerLock);
    lastAnswer = std::move (answer);
}
} // namespace

BankLookup::BankLookup()
    : root (getPresetBankRoot().getFullPathName().toStdString())
{
}

BankLookup::~BankLookup() = default;

void BankLookup::expect (const juce::StringArray& keys)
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

BankLookup::Kind BankLookup::kindOf (const juce::String& key)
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

bool BankLookup::witnesses (Witnesses& out) const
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

const std::vector<juce::String>& BankLookup::namesLike (const juce::String& folderPath, const juce::String& name)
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

// A key asked about on its own: its folder's version is taken before it, so a change made in
// between shows as another version later. A link may change without its folder.
void BankLookup::witnessByFolder (std::string_view folder, const std::string& path)
{
    const auto folderPath = folder.empty() ? root : (root + "/").append (folder);
    struct stat info
    {
    };

    if (statWitnessed.insert (folderPath).second)
    {
        if (::stat (folderPath.c_str(), &info) != 0 || ! FolderVersion::of (info).isSettled())
        {
            witnessed = false;
            return;
        }

        statWitnesses.emplace_back (folderPath, FolderVersion::of (info));
    }

    if (::lstat (path.c_str(), &info) == 0 && S_ISLNK (info.st_mode))
        witnessed = false;
}

// Whether the keys expected in folder `f` are answered from its listing; gets it the first
// time when that is worth it: when many expected keys lie there and the folder is not much
// larger than that (an entry listed costs a small part of a stat; a directory's size in bytes
// is at least about 16 for each entry it holds).
bool BankLookup::listed (size_t f)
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

    const auto version = FolderVersion::of (info);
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

bool StarsAnswer::stillHolds() const
{
    for (const auto& [path, version] : folders)
    {
        struct stat info
        {
        };

        if (::stat (path.c_str(), &info) != 0 || ! (FolderVersion::of (info) == version))
            return false;
    }

    return true;
}

std::shared_ptr<const StarsAnswer> keptAnswer()
{
    const std::lock_guard<std::mutex> guard (answerLock);
    return lastAnswer;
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

namespace
{
// ownerKey, with what the owner is: the stored key's own answer is not asked for again.
std::pair<juce::String, BankLookup::Kind> ownerAndKind (BankLookup& bank, const juce::String& stored)
{
    using Kind = BankLookup::Kind;

    if (! isPlainKey (textchars::utf8Of (stored)))
        return { stored, Kind::none };

    if (const auto kind = bank.kindOf (stored); kind != Kind::none)
        return { stored, kind };

    juce::StringArray parts;
    parts.addTokens (stored, "/", {});
    juce::StringArray found;
    findIgnoringCase (bank, juce::String (bank.rootPath()), parts, 0, found);

    if (found.size() != 1)
        return { stored, Kind::none };

    auto owner = bankKeyFor (juce::File (found[0]));
    const auto kind = bank.kindOf (owner);
    return { std::move (owner), kind };
}
} // namespace

juce::String ownerKey (BankLookup& bank, const juce::String& stored)
{
    return ownerAndKind (bank, stored).first;
}

bool isPresetKey (BankLookup& bank, const juce::String& key)
{
    return bank.kindOf (key) == BankLookup::Kind::file;
}

std::shared_ptr<const StarsAnswer> answerStars (const juce::String& stored)
{
    BankLookup bank;

    if (auto kept = keptAnswer();
        kept != nullptr && kept->root == bank.rootPath() && sameText (kept->stored, stored) && kept->stillHolds())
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
        auto [owner, kind] = ownerAndKind (bank, entry);
        answer->isPreset.push_back (kind == BankLookup::Kind::file);
        answer->owners.add (std::move (owner));
    }

    if (bank.witnesses (answer->folders))
        keepAnswer (answer);

    return answer;
}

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

        if (! isPlainKey (key))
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
            if (::stat (folder.c_str(), &info) != 0 || ! FolderVersion::of (info).isSettled())
                return;

            answer->folders.emplace_back (folder, FolderVersion::of (info));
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

bool sameKeys (const juce::StringArray& a, const juce::StringArray& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
        if (! sameText (a.getReference (i), b.getReference (i)))
            return false;

    return true;
}
} // namespace stars
