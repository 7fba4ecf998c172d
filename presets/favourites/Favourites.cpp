#include "presets/favourites/Favourites.h"

#include "core/PluginConstants.h"
#include "core/text/TextCharacters.h"
#include "presets/GlobalSettings.h"
#include "presets/InstanceLock.h"
#include "presets/PresetStore.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/FavouritesCache.h"
#include "presets/favourites/StarKeys.h"
#include "presets/favourites/StarLookup.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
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

using namespace stars;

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
        case GlobalSettings::Failure::Kind::notWritten:
            if (const auto reason = writeFailureReason (failure.file, failure.error); reason.isNotEmpty())
                return "The favorites list could not be saved: its settings file \"" + failure.file.getFullPathName()
                       + "\" could not be written - " + reason + ". Nothing was changed; the stars are as they were.";
            break;
        case GlobalSettings::Failure::Kind::none: break;
    }

    return cannotSave;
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

    const auto answer = FavouritesCache::process().stars (stored[favouritesKey]);
    juce::StringArray missing;

    for (int i = 0; i < list.size(); ++i)
        if (! answer->presets()[(size_t) i])
            missing.add (list[i]);

    // Many stars gone at once more likely means the bank is not where it was (an unmounted disk,
    // another data directory) than that the presets were deleted: keep them.
    const bool tooMany = missing.size() > 1 && 2 * missing.size() >= list.size();
    const auto since = FavouritesCache::process().noteMissing (missing, nowMs, ! tooMany);

    if (missing.isEmpty() || tooMany)
        return {};

    juce::StringArray due;

    for (int i = 0; i < missing.size(); ++i)
    {
        const auto& entry = missing.getReference (i);
        const bool underMove = std::any_of (moving.begin(), moving.end(),
                                            [&] (const juce::String& k) { return keyIsAtOrUnder (entry, k); });

        if (! underMove && nowMs - since[(size_t) i] >= favouritePruneGraceMs)
            due.add (entry);
    }

    return due;
}
} // namespace

juce::StringArray loadFavourites()
{
    return parseList (GlobalSettings::read()[favouritesKey]);
}

std::shared_ptr<const FavouritesSnapshot> readFavourites()
{
    return FavouritesCache::process().stars (GlobalSettings::read()[favouritesKey]);
}

juce::StringArray getFavourites()
{
    return readFavourites()->keys();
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

        // Stored keys each once, and the key added only when none of them was it.
        after = joinList (list, true);
        changed.set (favouritesKey, after);
        return true;
    });

    if (saved)
    {
        FavouritesCache::process().afterStar (before, after, index, key);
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

        FavouritesCache::process().forgetMissing (due);

        if (removed == 0)
            return settled;

        changed.set (favouritesKey, joinList (list));
        return true;
    });

    return removed;
}

void prepareFavouriteOrder()
{
    FavouritesCache::process().prepareOrder();
}

juce::Array<juce::File> getFavouriteFiles()
{
    return getFavouriteFiles (*readFavourites());
}

juce::Array<juce::File> getFavouriteFiles (const FavouritesSnapshot& stars)
{
    return FavouritesCache::process().filesInPathOrder (stars);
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
