#include "presets/favourites/FavouritesCache.h"

#include "core/text/TextCharacters.h"
#include "presets/PresetBank.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/StarKeys.h"
#include "presets/favourites/StarLookup.h"

#include <algorithm>
#include <sys/stat.h>
#include <utility>

using namespace stars;

namespace
{
// Bounded: a bank of folders beyond this is listed afresh, as before anything was kept.
constexpr size_t mostNamesKept = 200000;

// Beyond this many, files are sorted together rather than placed one by one.
constexpr int mostPlacedOneByOne = 32;

// The distinct preset files among `keys` (the owners of a snapshot, with `isPreset`) in path
// order. The files of `inPathOrder` that are among them keep their order; only the others are
// placed, one by one while they are few.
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

FavouritesCache& FavouritesCache::process()
{
    static FavouritesCache kept;
    return kept;
}

FavouritesCache::~FavouritesCache() = default;

//==============================================================================
bool FavouritesCache::parsed (const juce::String& stored, juce::StringArray& keys)
{
    std::shared_ptr<const Parsed> last;
    {
        const std::lock_guard<std::mutex> guard (lock);
        last = lastParsed;
    }

    if (last == nullptr || ! sameText (stored, last->text))
        return false;

    keys = last->keys;
    return true;
}

void FavouritesCache::keepParsed (const juce::String& stored, const juce::StringArray& keys)
{
    auto kept = std::make_shared<const Parsed> (Parsed { stored, keys });
    const std::lock_guard<std::mutex> guard (lock);
    lastParsed = std::move (kept);
}

//==============================================================================
std::shared_ptr<const FolderListing> FavouritesCache::listing (const std::string& path, const FolderVersion& now)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = listings.find (path);

    if (found == listings.end() || found->second->version() != now)
        return nullptr;

    return found->second;
}

bool FavouritesCache::keepListing (const std::string& path, std::shared_ptr<const FolderListing> listing,
                                   juce::int64 takenAtMs)
{
    const bool settled = listing->version().isSettledAt (takenAtMs);
    // Freed once the lock is let go.
    std::shared_ptr<const FolderListing> replaced;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> dropped;
    const std::lock_guard<std::mutex> guard (lock);

    if (const auto old = listings.find (path); old != listings.end())
    {
        namesListed -= old->second->size();
        replaced = std::move (old->second);
        listings.erase (old);
    }

    if (! settled)
        return false;

    if (namesListed + listing->size() > mostNamesKept)
    {
        dropped.swap (listings);
        namesListed = 0;
    }

    namesListed += listing->size();
    listings.emplace (path, std::move (listing));
    return true;
}

//==============================================================================
std::shared_ptr<const FavouritesSnapshot> FavouritesCache::keptStars()
{
    const std::lock_guard<std::mutex> guard (lock);
    return answer;
}

std::shared_ptr<const FavouritesSnapshot> FavouritesCache::stars (const juce::String& stored)
{
    const auto root = getPresetBankRoot().getFullPathName().toStdString();

    if (auto kept = keptStars();
        kept != nullptr && kept->rootPath() == root && sameText (kept->storedText(), stored) && kept->stillHolds())
        return kept;

    auto fresh = resolveStars (*this, stored, parseList (stored));

    if (fresh->restsOnFoldersOnly())
    {
        const std::lock_guard<std::mutex> guard (lock);
        answer = fresh;
    }

    return fresh;
}

void FavouritesCache::afterStar (const juce::String& before, const juce::String& after, int removed,
                                 const juce::String& added)
{
    const auto kept = keptStars();

    if (kept == nullptr || ! sameText (kept->storedText(), before) || removed >= kept->size())
        return;

    FavouritesSnapshot::Folders alsoRestsOn;

    if (removed < 0)
    {
        // A star added is a preset file with exactly that key; its folder's version is taken
        // before the file is looked at.
        const auto key = textchars::utf8Of (added);

        if (! isPlainKey (key))
            return;

        const auto path = (kept->rootPath() + "/").append (key);
        const auto folder = path.substr (0, path.rfind ('/'));
        const auto& folders = kept->folders();

        if (std::none_of (folders.begin(), folders.end(), [&] (const auto& f) { return f.first == folder; }))
        {
            const auto takenAt = juce::Time::currentTimeMillis();
            const auto version = FolderVersion::at (folder);

            if (! version.isSettledAt (takenAt))
                return;

            alsoRestsOn.emplace_back (folder, version);
        }

        struct stat info
        {
        };

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode))
            return;
    }

    auto next = FavouritesSnapshot::afterStar (*kept, after, removed, added, alsoRestsOn);
    const std::lock_guard<std::mutex> guard (lock);

    if (answer == kept)
        answer = std::move (next);
}

//==============================================================================
std::shared_ptr<const juce::Array<juce::File>> FavouritesCache::keptOrder()
{
    const std::lock_guard<std::mutex> guard (lock);
    return order;
}

juce::Array<juce::File> FavouritesCache::filesInPathOrder (const FavouritesSnapshot& stars)
{
    const auto start = keptOrder();
    auto files = ::filesInPathOrder (stars.rootPath(), stars.keys(), stars.presets(),
                                     start != nullptr ? *start : juce::Array<juce::File>());

    auto made = std::make_shared<const juce::Array<juce::File>> (files);
    const std::lock_guard<std::mutex> guard (lock);
    order = std::move (made);
    return files;
}

void FavouritesCache::prepareOrder()
{
    if (keptOrder() != nullptr)
        return;

    // Only stars known from a reading: this never reads the settings file. Stale or not, the
    // order is only a start: a view keeps from it what is still starred and places the rest.
    const auto kept = keptStars();

    if (kept == nullptr || kept->size() <= mostPlacedOneByOne)
        return;

    auto made = std::make_shared<const juce::Array<juce::File>> (
        ::filesInPathOrder (kept->rootPath(), kept->keys(), kept->presets(), {}));

    // A view made meanwhile holds newer stars: its order stays.
    const std::lock_guard<std::mutex> guard (lock);
    if (order == nullptr)
        order = std::move (made);
}

//==============================================================================
std::vector<juce::int64> FavouritesCache::noteMissing (const juce::StringArray& missing, juce::int64 nowMs, bool note)
{
    KeySet missingKeys;
    missingKeys.reserve ((size_t) missing.size());
    for (const auto& key : missing)
        missingKeys.insert (textchars::utf8Of (key));

    std::vector<juce::int64> since;
    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = missingSince.begin(); it != missingSince.end();)
        it = missingKeys.contains (textchars::utf8Of (it->first)) ? std::next (it) : missingSince.erase (it);

    if (note)
        for (const auto& key : missing)
            since.push_back (missingSince.emplace (key, nowMs).first->second);

    return since;
}

void FavouritesCache::forgetMissing (const juce::StringArray& keys)
{
    const std::lock_guard<std::mutex> guard (lock);
    for (const auto& key : keys)
        missingSince.erase (key);
}

//==============================================================================
void FavouritesCache::forgetAll()
{
    // Freed once the lock is let go, or by whoever still holds them.
    std::shared_ptr<const Parsed> parse;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> lists;
    std::shared_ptr<const FavouritesSnapshot> stars;
    std::shared_ptr<const juce::Array<juce::File>> files;
    std::map<juce::String, juce::int64> missing;

    const std::lock_guard<std::mutex> guard (lock);
    parse.swap (lastParsed);
    lists.swap (listings);
    namesListed = 0;
    stars.swap (answer);
    files.swap (order);
    missing.swap (missingSince);
}
