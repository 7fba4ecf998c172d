#pragma once

#include "presets/favourites/FavouritesSnapshot.h"

#include <juce_core/juce_core.h>

#include <memory>

// Starred presets, stored as bank keys in the global settings file under "favourites", one per
// line. A star belongs to exactly one file: keys compare exactly ("My Crunch" and "my crunch" are
// two presets on this system). A stored key that names no file exactly but exactly one ignoring
// case (a bank copied from a disk that ignores case) belongs to that one. Every change is made
// under the settings file's lock, on what the file holds at that moment, so instances in other
// processes never undo each other's stars. While another instance holds that lock (it may be
// stopped), a change is refused at once with a sentence that says so, and nothing changes.
// Message thread.

// The stored keys as they are (blank lines and exact repeats left out).
juce::StringArray loadFavourites();

// The stars stored now, resolved against the bank: each stored key as the key of the preset it
// belongs to, in stored order, the one to compare a row's bank key with, exactly. Shared by every
// instance of the process and never changed: the browser's star column, its Favorites row and its
// search ask it, and take a new one at each star and re-list.
std::shared_ptr<const FavouritesSnapshot> readFavourites();

// Its keys.
juce::StringArray getFavourites();

bool saveFavourites (const juce::StringArray& list);
bool isFavourite (const juce::File& file);
bool toggleFavourite (const juce::File& file, juce::String& error);

// After a preset or folder moved or got a new name: its stars (a folder's: every star below it)
// follow. See FavouritesMove for the form that survives a crash between the two steps.
int moveFavourites (const juce::File& from, const juce::File& to, juce::String& error);

// After a preset or folder was deleted: its stars go. Call claimFavourites first, while the files
// are still there.
int removeFavourites (const juce::File& place, juce::String& error);

// Rewrites the stored keys that belong to files at or below `place` only ignoring case to those
// files' exact keys, so that a move or a delete, which then compares exactly, takes them along.
// Writes nothing when no key needs it.
void claimFavourites (const juce::File& place);

// Drops the stars whose files are gone: only a key that was already missing at an earlier prune
// at least favouritePruneGraceMs before (a file renamed by another instance is missing only for a
// moment) and never while many are missing at once (an unmounted disk). Also carries the stars of
// a move that a killed process left unfinished (see FavouritesMove). `nowMs` is the prune clock.
int pruneFavourites (bool enabled, juce::int64 nowMs = -1);
constexpr juce::int64 favouritePruneGraceMs = 1000;

// The files of the stars that are preset files, each once, in path order (comparePresetPaths).
juce::Array<juce::File> getFavouriteFiles();

// The same for the stars of a snapshot (readFavourites). Each list starts from the path order the
// process keeps from the list before: the files still starred keep their places and only the
// others are placed, so a list shown again after a star or an unstar is not sorted again.
juce::Array<juce::File> getFavouriteFiles (const FavouritesSnapshot& stars);

// Puts the stars read last in path order for the process's first Favorites view, which would
// otherwise do it on the message thread: ten thousand stars take longer than a click may. Does
// nothing while an order is kept already or the stars are few. Any thread; it never reads the
// settings file.
void prepareFavouriteOrder();

// Exact: entry is key, or lies below the folder key.
bool keyIsAtOrUnder (const juce::String& entry, const juce::String& key);

// Keeps the first of entries that are exactly equal; order kept.
void removeDuplicateKeys (juce::StringArray& list);

// A rename or move whose stars must follow, in a form a kill at any moment cannot break: before
// the move the stars' keys are made exact and the move is noted in the settings file with this
// process's identity; finish() moves the keys and drops the note. A note whose process is gone is
// settled by the next prune, in whatever process: the stars go to whichever of the two places
// exists. When the item has no stars nothing is written at all.
class FavouritesMove
{
public:
    FavouritesMove (const juce::File& from, const juce::File& to);
    ~FavouritesMove(); // without finish(): the move did not happen, the note goes

    // Not empty when the move must not go ahead: its stars could not be noted because another
    // instance holds the settings file. The sentence says so; the caller adds what was not done.
    const juce::String& refusal() const noexcept { return refusalText; }

    // After the move: as moveFavourites. While another instance holds the settings file the
    // stars follow at the next prune of this process that gets it, and `error` stays empty.
    int finish (juce::String& error);

private:
    juce::File from, to;
    bool noted = false, finished = false;
    juce::String refusalText;

    JUCE_DECLARE_NON_COPYABLE (FavouritesMove)
};
