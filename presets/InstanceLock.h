#pragma once

#include "presets/FileVersion.h"

#include <juce_core/juce_core.h>

// An advisory lock (flock) that every instance in every process of the user takes on the same
// lock file, so that what it guards (a check followed by a write) is done by one of them at a
// time. A process killed while it holds the lock releases it with its last descriptor.
//
// It never waits long: another instance may hold it while it is stopped (a host suspended with
// Ctrl-Z, a debugger, a desktop that froze it) or stuck in a hung disk, and this window must not
// freeze with it. A busy lock is tried again for a frame or two and then left to the caller,
// which changes nothing and says that another window is busy.
class InstanceLock
{
public:
    enum class State
    {
        held,
        busy,       // another instance holds it
        unavailable // no lock can be had: see failedFile() and error()
    };

    // Locks `lockFile`, which is made when missing. One this user may only read (a mode without
    // write permission, a file left by a run with sudo) or a folder in its place is locked
    // through a read-only descriptor, which flock takes as well. Where the lock file cannot be
    // opened at all (or when `lockFile` is no file), `fallbackFolder` is locked instead: every
    // instance of this user is refused the same way, so they all meet there.
    InstanceLock (const juce::File& lockFile, const juce::File& fallbackFolder, int patienceMs = defaultPatienceMs);
    ~InstanceLock();

    State state() const noexcept { return current; }
    bool isHeld() const noexcept { return current == State::held; }

    // When unavailable: the lock file, and the system's error number that kept the lock away.
    const juce::File& failedFile() const noexcept { return failed; }
    int error() const noexcept { return failedError; }

    // How long a busy lock is tried again: a frame or two of the message thread.
    static constexpr int defaultPatienceMs = 30;

private:
    int fd = -1;
    State current = State::unavailable;
    juce::File failed;
    int failedError = 0;

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};

// Why a lock file could not be locked, as the end of a sentence ("this user may not open it
// ..."), from the error number InstanceLock::error gives.
juce::String lockFailureReason (int error);

// The lock around every check of a preset or folder and the write or move that replaces it
// (SAVE over the loaded preset, a description or tag edit, RENAME, the Default, a move by drag and
// drop, a folder's rename or move, DELETE into the Trash): the hidden lock file ".ZEFT_bank.lock"
// in the bank root, which no list shows and no count includes; a file outside the bank locks its
// own folder. While every change of the bank holds it from its check to its last rename, no other
// instance can move or replace the item in between: a write never puts back a file that another
// window has just moved or deleted. Where the disk offers no locks at all the caller goes on
// without one, as builds before it did: refusing would stop every save on such a disk.
class PresetBankLock : public InstanceLock
{
public:
    explicit PresetBankLock (const juce::File& presetOrFolder);

    // Another instance holds it: nothing may be written.
    bool refuses() const noexcept { return state() == State::busy; }

    // The sentence for a refusal, before the caller's "Nothing was ..." part.
    static juce::String anotherWindowIsWriting();

    // The check a change makes once it has tried to take the lock: whether the item it is to
    // replace or move is still there, as what it is, and still the version it read (when it read
    // one). Asked while this lock is held, the answer holds until the lock goes.
    enum class Item
    {
        preset,
        folder
    };

    enum class Check
    {
        ready,  // go ahead
        busy,   // another instance holds the lock: change nothing
        gone,   // no preset file (no folder) is at the path any more
        changed // it is there, but not the version that was read
    };

    Check check (const juce::File& item, Item kind, const FileVersion& read = {}) const;
};
