#include "presets/favourites/StarLookup.h"

#include "core/text/TextCharacters.h"
#include "presets/PresetBank.h"
#include "presets/favourites/FavouritesCache.h"
#include "presets/favourites/StarKeys.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <unistd.h>

namespace stars
{
bool FolderListing::read (const std::string& path, const FolderVersion& version)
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

unsigned char FolderListing::typeOf (std::string_view name) const
{
    const auto i = index.find (hashOf (name), [&] (size_t e) { return nameOf (at[e]) == name; });
    return i == FlatIndex::none ? absent : at[i].type;
}

namespace
{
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
} // namespace

BankLookup::BankLookup (FavouritesCache& kept)
    : keptState (kept),
      root (getPresetBankRoot().getFullPathName().toStdString())
{
}

BankLookup::BankLookup()
    : BankLookup (FavouritesCache::process())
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
        const auto takenAt = juce::Time::currentTimeMillis();
        const auto version = FolderVersion::at (folderPath);

        if (! version.isSettledAt (takenAt))
        {
            witnessed = false;
            return;
        }

        statWitnesses.emplace_back (folderPath, version);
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

    const auto takenAt = juce::Time::currentTimeMillis();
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

    if (auto listing = keptState.listing (path, version))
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

    folder.kept = keptState.keepListing (path, listing, takenAt);
    folder.listing = std::move (listing);
    folder.complete = true;
    return true;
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

std::shared_ptr<const FavouritesSnapshot> resolveStars (FavouritesCache& kept, const juce::String& stored,
                                                        const juce::StringArray& list)
{
    BankLookup bank (kept);
    bank.expect (list);
    juce::StringArray owners;
    std::vector<char> isPreset;
    owners.ensureStorageAllocated (list.size());
    isPreset.reserve ((size_t) list.size());

    for (const auto& entry : list)
    {
        auto [owner, kind] = ownerAndKind (bank, entry);
        isPreset.push_back (kind == BankLookup::Kind::file);
        owners.add (std::move (owner));
    }

    BankLookup::Witnesses folders;
    const bool onFoldersOnly = bank.witnesses (folders);
    return std::make_shared<const FavouritesSnapshot> (stored, bank.rootPath(), std::move (owners),
                                                       std::move (isPreset), std::move (folders), onFoldersOnly);
}
} // namespace stars
