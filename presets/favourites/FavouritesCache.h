#pragma once

#include "presets/FolderVersion.h"
#include "presets/favourites/FavouritesSnapshot.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace stars
{
class FolderListing;
}

// What the process keeps of the favourites between calls, in one place for every instance of the
// plug-in in the host: the stars are read at every list, star and prune, nearly always unchanged,
// and parsing and resolving ten thousand of them against the bank costs milliseconds each time.
// It keeps
//   - the last long stored text parsed, and its keys;
//   - the listings of the folders the stars lie in;
//   - the resolved stars (a FavouritesSnapshot, which carries the index of its keys);
//   - the stars' files in path order, as the last list made them;
//   - what the prunes found missing, and since when.
//
// One rule says when any of it stands: what is kept answers only for exactly what it was made
// from, checked at every use. A parse answers for the very same text; a listing while its folder
// is still the version it was read at; the resolved stars for the very same stored text, under the
// same bank root, while every folder they rest on is still the version it was read at. Only
// settled folder versions are kept (FolderVersion::isSettledAt), so that no change can hide in the
// clock's coarse step. The path order is only where the next list starts: a list keeps from it the
// files that are still starred presets and places the others; what the prunes found missing is
// what they saw, forgotten for a key the next prune finds there. Nothing kept is ever changed in
// place: a new reading, or a change this process makes, puts a new one in its place under the one
// mutex, and whoever holds the old one keeps reading it.
//
// Any thread; nothing here reads the settings file or the disk while holding the mutex.
class FavouritesCache
{
public:
    // The process's one.
    static FavouritesCache& process();

    FavouritesCache() = default;
    ~FavouritesCache();

    // The keys of `stored` as parseList gives them, when they are the ones kept for that text.
    bool parsed (const juce::String& stored, juce::StringArray& keys);
    void keepParsed (const juce::String& stored, const juce::StringArray& keys);

    // A folder's listing, while the folder is still `now`.
    std::shared_ptr<const stars::FolderListing> listing (const std::string& path, const FolderVersion& now);
    // Keeps it when its version had settled at `takenAtMs` (the clock when the version was taken);
    // false when it is too recent to be kept.
    bool keepListing (const std::string& path, std::shared_ptr<const stars::FolderListing> listing,
                      juce::int64 takenAtMs);

    // The stars of `stored` (the settings file's text): the ones kept while they still stand,
    // otherwise resolved afresh, and kept when they rest on settled folders alone.
    std::shared_ptr<const FavouritesSnapshot> stars (const juce::String& stored);
    // Whatever stars are kept, unchecked (null when none are).
    std::shared_ptr<const FavouritesSnapshot> keptStars();
    // After this process starred or unstarred one preset: the stars for the text it wrote, made
    // from the ones for the text it changed while those are the ones kept. `removed` is the index
    // of the star taken away, or -1 when `added` was added at the end.
    void afterStar (const juce::String& before, const juce::String& after, int removed, const juce::String& added);

    // The preset files of `stars`, each once, in path order, starting from the order kept; the
    // result is kept as the start of the next.
    juce::Array<juce::File> filesInPathOrder (const FavouritesSnapshot& stars);
    // Puts the stars kept in path order when no order is kept yet and they are many (see
    // prepareFavouriteOrder).
    void prepareOrder();
    // The order kept (null when none is).
    std::shared_ptr<const juce::Array<juce::File>> keptOrder();

    // The prunes' memory: each key of `missing` keeps the time it was first found missing (`nowMs`
    // for one not noted before); every other key is forgotten. With `note` false, only forgets.
    // The first times, in the order of `missing`.
    std::vector<juce::int64> noteMissing (const juce::StringArray& missing, juce::int64 nowMs, bool note);
    void forgetMissing (const juce::StringArray& keys);

    // Back to a process that has kept nothing (each test starts so).
    void forgetAll();

private:
    struct Parsed
    {
        juce::String text;
        juce::StringArray keys;
    };

    std::mutex lock;
    std::shared_ptr<const Parsed> lastParsed;
    std::unordered_map<std::string, std::shared_ptr<const stars::FolderListing>> listings;
    size_t namesListed = 0;
    std::shared_ptr<const FavouritesSnapshot> answer;
    std::shared_ptr<const juce::Array<juce::File>> order;
    std::map<juce::String, juce::int64> missingSince;

    JUCE_DECLARE_NON_COPYABLE (FavouritesCache)
};
