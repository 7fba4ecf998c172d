#pragma once

#include "presets/FolderVersion.h"
#include "presets/favourites/FavouritesSnapshot.h"
#include "presets/favourites/StarKeys.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

class FavouritesCache;

// What the stars' keys name in the bank on disk, asked for thousands of keys at once.
namespace stars
{
// A folder's listing as the stars' lookups keep it: each name once, with its type as the listing
// reported it, and the version of the folder it was read at.
class FolderListing
{
public:
    static constexpr unsigned char absent = 0xFF;

    // Reads the folder at `path`, taken to be `version`; false when it cannot be listed.
    bool read (const std::string& path, const FolderVersion& version);

    // The type the listing gave `name` (DT_REG, DT_DIR, ...), or `absent`.
    unsigned char typeOf (std::string_view name) const;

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

// The bank as the stars ask about it during one call: what a key names, and which names in a
// folder equal one ignoring case. The folders that hold many of the keys expected are listed (or
// their kept listing taken while they are unchanged) and the listing answers for those keys
// (thousands of stars cost a listing per folder, not a stat per star); any other key is asked
// about on its own.
//
// It also notes the settled version of each folder its answers rest on: while every one of those
// folders is still that version, the same questions get the same answers (FavouritesSnapshot). An
// answer that rests on more (a name found ignoring case, a link, a folder changed too recently)
// leaves it with no such witness.
class BankLookup
{
public:
    using Witnesses = FavouritesSnapshot::Folders;

    enum class Kind
    {
        none, // nothing there, or no key
        file, // anything but a folder, as File::existsAsFile takes it
        folder
    };

    // Folder listings are taken from, and kept in, `kept`: the process's own without one.
    explicit BankLookup (FavouritesCache& kept);
    BankLookup();
    ~BankLookup();

    const std::string& rootPath() const noexcept { return root; }

    // The keys that will be asked about (kept for the call; the lookups below refer to them).
    void expect (const juce::StringArray& keys);

    // What fileForBankKey (key) names on disk now.
    Kind kindOf (const juce::String& key);

    // The folders and versions every answer so far rests on; false when some answer rests on more.
    bool witnesses (Witnesses& out) const;

    // The names in the folder at `folderPath` (a full path) that equal `name` ignoring case.
    const std::vector<juce::String>& namesLike (const juce::String& folderPath, const juce::String& name);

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

    void witnessByFolder (std::string_view folder, const std::string& path);
    bool listed (size_t f);

    FavouritesCache& keptState;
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

bool existsAt (BankLookup& bank, const juce::String& key);
bool existsAt (const juce::String& key);

// The key of the file or folder a stored key belongs to: itself when something has exactly that
// key; otherwise the one thing whose key equals it ignoring case; otherwise (none, or several) the
// stored key as it is.
juce::String ownerKey (BankLookup& bank, const juce::String& stored);

bool isPresetKey (BankLookup& bank, const juce::String& key);

// The owners of the stored stars and which of them are presets, as the bank answers now, with
// what that answer rests on. `list` is the stored text's keys (parseList).
std::shared_ptr<const FavouritesSnapshot> resolveStars (FavouritesCache& kept, const juce::String& stored,
                                                        const juce::StringArray& list);
} // namespace stars
