/*
 * Takes an exclusive flock on a lock file and holds it for the life of an InstanceLock, and maps
 * preset-bank items to the lock file and fallback folder that PresetBankLock uses. The constructor
 * opens the lock file read-write, or read-only if that fails; if neither works it opens the
 * fallback folder instead. It then retries a non-blocking lock every millisecond until patienceMs
 * runs out. On success the descriptor stays open and the destructor's close releases the lock; on
 * every other path it is closed at once, and the state ends as busy or unavailable.
 */
#include "presets/InstanceLock.h"

#include "core/PluginConstants.h"
#include "presets/PresetBank.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{
// O_NONBLOCK: a FIFO at the path must not hold the open.
int openForLocking (const juce::File& path, int& error)
{
    // An empty path (lockFileFor outside the bank) gives -1 with error left at 0, so the
    // constructor locks the fallback folder and reports that folder.
    if (path == juce::File())
        return -1;

    const auto p = path.getFullPathName().toRawUTF8();
    int fd = ::open (p, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);

    if (fd >= 0)
        return fd;

    // A file that is missing and cannot be made: the first refusal says why.
    const int writeError = errno;
    fd = ::open (p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // ENOENT on the read-only open means the file is missing, so the create attempt's error (for
    // example, a folder this user cannot write) says more about why; any other refusal keeps its
    // own error.
    error = fd >= 0 ? 0 : errno == ENOENT ? writeError : errno;
    return fd;
}

bool isInBank (const juce::File& presetOrFolder)
{
    const auto root = getPresetBankRoot();
    return presetOrFolder == root || presetOrFolder.isAChildOf (root);
}

// The bank's lock file; a file outside the bank has none, and its folder is locked.
juce::File lockFileFor (const juce::File& presetOrFolder)
{
    // Outside the bank the empty File sends the constructor straight to fallbackFor's parent
    // folder.
    if (isInBank (presetOrFolder))
        return getPresetBankRoot().getChildFile ("." + PluginConstants::displayName + "_bank.lock");

    return {};
}

juce::File fallbackFor (const juce::File& presetOrFolder)
{
    return isInBank (presetOrFolder) ? getPresetBankRoot() : presetOrFolder.getParentDirectory();
}
} // namespace

InstanceLock::InstanceLock (const juce::File& lockFile, const juce::File& fallbackFolder, int patienceMs)
{
    int openError = 0;
    fd = openForLocking (lockFile, openError);

    if (fd < 0)
    {
        // These are set before the folder is tried: if the folder then locks, 152 clears them; if
        // it cannot be opened, the lock file's error is kept, or the folder's errno when the first
        // open gave none.
        failed = lockFile != juce::File() ? lockFile : fallbackFolder;
        failedError = openError;

        // A folder cannot be written to by its descriptor, only locked.
        fd = ::open (fallbackFolder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
        {
            failedError = failedError != 0 ? failedError : errno;
            return;
        }
    }

    // With the default 30 ms this makes roughly 30 tries, one millisecond apart, before the lock
    // counts as busy.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (patienceMs);

    for (;;)
    {
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
        {
            current = State::held;
            failed = juce::File();
            failedError = 0;
            return;
        }

        // A signal interrupted the call; retrying does not count as a refusal.
        if (errno == EINTR)
            continue;

        if (errno != EWOULDBLOCK)
        {
            // A disk that offers no locks (or none on a read-only descriptor).
            if (failed == juce::File())
                failed = lockFile != juce::File() ? lockFile : fallbackFolder;

            failedError = failedError != 0 ? failedError : errno;
            break;
        }

        // The deadline is checked only after a failed try, so a patience of 0 still makes one
        // attempt.
        if (std::chrono::steady_clock::now() >= giveUpAt)
        {
            current = State::busy;
            failed = juce::File();
            failedError = 0;
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ::close (fd);
    fd = -1;
}

InstanceLock::~InstanceLock()
{
    if (fd >= 0)
        ::close (fd); // releases the lock
}

juce::String lockFailureReason (int error)
{
    switch (error)
    {
        case EACCES:
        case EPERM:
            return "this user may not open it (it, or its folder, may belong to another user - left by running the "
                   "host with sudo)";
        case ENOENT:
        case ENOTDIR: return "its folder is gone or is not a folder";
        case EROFS: return "the disk it is on is mounted read-only and the file is not there";
        case ELOOP: return "it is a link that leads round in a circle";
        case ENOLCK:
        case EOPNOTSUPP:
        case EINVAL:
        case EBADF: return "the disk it is on offers no file locks";
        default: break;
    }

    return "the system refused it (error " + juce::String (error) + ")";
}

PresetBankLock::PresetBankLock (const juce::File& presetOrFolder)
    : InstanceLock (lockFileFor (presetOrFolder), fallbackFor (presetOrFolder))
{
}

juce::String PresetBankLock::anotherWindowIsWriting()
{
    return "Another " + PluginConstants::displayName
           + " window is writing to the preset bank right now, or is stopped while it does (a paused host, a "
             "debugger).";
}

PresetBankLock::Check PresetBankLock::check (const juce::File& item, Item kind, const FileVersion& read) const
{
    if (refuses())
        return Check::busy;

    // A folder where a preset is expected, or a file where a folder is expected, counts as gone.
    if (kind == Item::preset ? ! item.existsAsFile() : ! item.isDirectory())
        return Check::gone;

    return isChangedOnDisk (item, read) ? Check::changed : Check::ready;
}
