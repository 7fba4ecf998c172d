#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>
#include <vector>

// What the stars' keys name in the bank on disk, asked for thousands of keys at once.
namespace stars
{
// A folder's version: its modification and status-change times to the nanosecond, its device
// and inode. Every entry made, removed or renamed in a folder changes its times.
struct FolderVersion
{
    juce::int64 modifiedNs = 0, changedNs = 0;
    juce::uint64 device = 0, inode = 0;

    static FolderVersion of (const struct stat& info);

    // A version whose time lies far enough in the past that no later change can share the clock's
    // coarse step with it.
    bool isSettled() const;

    bool operator== (const FolderVersion& o) const noexcept
    {
        return modifiedNs == o.modifiedNs && changedNs == o.changedNs && device == o.device && inode == o.inode;
    }
};

class FolderListing;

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
    using Witnesses = std::vector<std::pair<std::string, FolderVersion>>;

    enum class Kind
    {
        none, // nothing there, or no key
        file, // anything but a folder, as File::existsAsFile takes it
        folder
    };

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

    bool stillHolds() const;
};

// The answer kept, whatever it answers (null when none is).
std::shared_ptr<const StarsAnswer> keptAnswer();

// The owners of the stored stars, and which of them are presets.
std::shared_ptr<const StarsAnswer> answerStars (const juce::String& stored);

// After this process starred or unstarred one preset: the answer for the list it wrote, made from
// the one for the list it changed, while that one is the answer kept. `removed` is the index of
// the star taken away, or -1 when `added` was added at the end.
void answerAfterToggle (const juce::String& before, const juce::String& after, int removed, const juce::String& added);

// Whether `a` is `b`, as a copy of it mostly is: the same texts.
bool sameKeys (const juce::StringArray& a, const juce::StringArray& b);
} // namespace stars
