#include "bank/BankFolderTestSupport.h"

#include "presets/PresetTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

std::atomic<int> bankops::RenameShim::failWith { 0 };
std::atomic<int> bankops::RenameShim::calls { 0 };
std::function<void (const char*, const char*)> bankops::RenameShim::before;
std::function<void (const char*, const char*)> bankops::RenameShim::beforeReplace;
std::atomic<bool> bankops::FlaglessMount::on { false };
std::atomic<int> bankops::FlaglessMount::refusedLinks { 0 };
std::atomic<int> bankops::RenameFailure::error { 0 };
std::mutex bankops::RenameFailure::lock;
std::string bankops::RenameFailure::below;
std::atomic<bool> bankops::SyncLog::recording { false };
std::mutex bankops::SyncLog::lock;
std::vector<std::string> bankops::SyncLog::events;

namespace
{
void logEvent (const std::string& event)
{
    if (! bankops::SyncLog::recording)
        return;

    const std::lock_guard<std::mutex> guard (bankops::SyncLog::lock);
    bankops::SyncLog::events.push_back (event);
}

std::string pathOf (int fd)
{
    char path[4096] = {};
    const auto n = ::readlink (("/proc/self/fd/" + std::to_string (fd)).c_str(), path, sizeof (path) - 1);
    return n > 0 ? std::string (path, (size_t) n) : std::string();
}
} // namespace

// The test program's own fsync, for the same reason: it notes which file or folder was synced,
// in order with the renames, and then syncs it.
extern "C" int fsync (int fd)
{
    logEvent ("fsync " + pathOf (fd));
    return (int) ::syscall (SYS_fsync, fd);
}

// The test program's own mkdir, which can run a step of the test just before the call.
extern "C" int mkdir (const char* path, mode_t mode) noexcept
{
    if (auto step = std::exchange (presettest::MkdirShim::before, nullptr))
        step (path);

    return (int) ::syscall (SYS_mkdirat, AT_FDCWD, path, mode);
}

// The test program's own flock, which can run a step of the test just before a lock is tried.
extern "C" int flock (int fd, int operation) noexcept
{
    if (auto step = std::exchange (presettest::FlockShim::before, nullptr))
        step();

    return (int) ::syscall (SYS_flock, fd, operation);
}

// Defined in the test program, this renameat2 is the one that the plug-in's code linked into it
// calls. Without a test step it goes straight to the kernel.
extern "C" int renameat2 (int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
                          unsigned int flags) noexcept
{
    ++bankops::RenameShim::calls;
    logEvent (std::string ("rename ") + oldPath);

    if (auto step = std::exchange (bankops::RenameShim::before, nullptr))
        step (oldPath, newPath);

    if (flags != 0 && bankops::FlaglessMount::on)
    {
        errno = EINVAL;
        return -1;
    }

    if (const int error = bankops::RenameShim::failWith.load(); error != 0)
    {
        errno = error;
        return -1;
    }

    if (const int error = bankops::RenameFailure::errorFor (oldPath); error != 0)
    {
        errno = error;
        return -1;
    }

    return (int) ::syscall (SYS_renameat2, oldDirectory, oldPath, newDirectory, newPath, flags);
}

// The plain rename, which a mount without renameat2 flags leaves as the last way to move a file.
extern "C" int rename (const char* oldPath, const char* newPath) noexcept
{
    if (auto step = std::exchange (bankops::RenameShim::beforeReplace, nullptr))
        step (oldPath, newPath);

    if (const int error = bankops::RenameFailure::errorFor (oldPath); error != 0)
    {
        errno = error;
        return -1;
    }

    return (int) ::syscall (SYS_renameat, AT_FDCWD, oldPath, AT_FDCWD, newPath);
}

extern "C" int link (const char* oldPath, const char* newPath) noexcept
{
    if (bankops::FlaglessMount::on)
    {
        ++bankops::FlaglessMount::refusedLinks;
        errno = EPERM;
        return -1;
    }

    return (int) ::syscall (SYS_linkat, AT_FDCWD, oldPath, AT_FDCWD, newPath, 0);
}
