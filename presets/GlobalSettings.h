#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The user's global settings file: ZEFT_Globals.settings in Vantrel/ZEFT/Settings under the user
// configuration directory, in the framework's XML properties format. Every call reads the file
// afresh (only what the very same bytes held is not parsed again), so all instances in all
// processes see the last save.
namespace GlobalSettings
{
juce::File getFile();

// Keys (compared exactly) and values as stored. A missing file or one holding nothing readable
// reads as empty. A damaged file (bytes that are not text, an unfinished element, a declaration
// the reader refuses, cut short, larger than the reader takes) reads as every entry of it that
// can still be read on its own, and of the favourites and the moves under way, which are lists of
// lines, every line of a damaged entry that still reads whole.
juce::StringPairArray read();

// Every change goes through here: under a lock shared by all instances in all processes (a
// lock file beside the settings file, taken without waiting more than a frame or two for an
// instance that holds it), the file is read afresh, `change` sees what it holds and
// fills `changed` with the keys to set (an empty value removes the key), and the result replaces
// the file only once it is completely on disk. Every other entry is kept, those this product
// does not read included. `change` returning false leaves the file as it is (and modify returns
// true). A damaged file is kept beside the new one as a backup (see takeRecoveryNotice), and
// only the newest maxBackups backups stay; a path that is not a regular file (a folder, a FIFO)
// is never touched. False when the file was not written; it is then unchanged.
using Change = std::function<bool (const juce::StringPairArray& current, juce::StringPairArray& changed)>;
bool modify (const Change& change);

// Sets one key (modify with that one change).
bool write (const juce::String& key, const juce::String& value);

int getIntValue (const juce::String& key, int defaultValue);

// How many backups of damaged settings files are kept beside the file; older ones are removed.
constexpr int maxBackups = 10;

// After a write found the file damaged and kept it as a backup: the sentence that tells the
// musician, once (the next call gives the empty text).
juce::String takeRecoveryNotice();

// Why the last modify or write of this thread that returned false wrote nothing.
struct Failure
{
    enum class Kind
    {
        none,
        notWritten, // `file` (the settings file, or the end of its links) could not be written; the
                    // system's error number is `error` when the write itself failed, else 0
        busy,       // another instance holds the lock: it may be stopped, or stuck in a hung disk
        noLock      // no lock could be had: `file` could not be locked, for the error number `error`
    };

    Kind kind = Kind::none;
    juce::File file;
    int error = 0;
};

Failure lastFailure();

// Whether a change could take the lock now, without waiting at all: for a change put off while
// another instance held it, to try again only once that one is done.
bool lockIsFree();
} // namespace GlobalSettings
