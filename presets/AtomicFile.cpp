#include "presets/AtomicFile.h"

#include "core/WriteAll.h"

#include "presets/PresetBank.h"
#include "presets/PresetNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
thread_local int lastWriteError = 0;

bool writeAllAndSync (int fd, const void* data, size_t size)
{
    return writeAll (fd, data, size) == 0 && ::fsync (fd) == 0;
}

int errorOr (int fallback)
{
    return errno != 0 ? errno : fallback;
}

// The temporary file beside the target, written whole and synced. Its name is joined by text (a
// preset named "~x" must stay in its folder), and O_EXCL never opens a file that exists: a clash
// draws another number. Empty on failure, with lastWriteError set; nothing is left behind then.
juce::String writeTemporaryFile (const juce::File& folder, const juce::String& targetName, const void* data,
                                 size_t size, const struct stat* keepModeOf)
{
    juce::Random random;
    juce::String tempPath;
    int fd = -1;

    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt)
    {
        tempPath = folder.getFullPathName() + "/" + temporaryFileNameFor (targetName, (juce::uint32) random.nextInt());
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
        {
            lastWriteError = errorOr (EIO);
            return {};
        }
    }

    if (fd < 0)
    {
        lastWriteError = EEXIST;
        return {};
    }

    if (keepModeOf != nullptr)
        ::fchmod (fd, keepModeOf->st_mode & 07777);

    errno = 0;
    bool ok = writeAllAndSync (fd, data, size);
    int error = ok ? 0 : errorOr (EIO);

    if (::close (fd) != 0 && ok)
    {
        ok = false;
        error = errorOr (EIO);
    }

    struct stat info
    {
    };

    if (ok && (::stat (tempPath.toRawUTF8(), &info) != 0 || (size_t) info.st_size != size))
    {
        ok = false;
        error = EIO;
    }

    if (! ok)
    {
        ::unlink (tempPath.toRawUTF8());
        lastWriteError = error;
        return {};
    }

    return tempPath;
}

// Gives the temporary file the target's name only when nothing has it: renameat2 without
// replacing, else (a file system or kernel without it) a hard link, which fails on an existing
// name. Only where neither exists is the name checked and then taken by a plain rename.
AtomicCreateResult moveIntoFreeName (const juce::String& tempPath, const juce::String& targetPath)
{
    const auto from = tempPath.toRawUTF8();
    const auto to = targetPath.toRawUTF8();

    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return AtomicCreateResult::created;

    if (errno == EEXIST)
        return AtomicCreateResult::exists;

    if (errno != EINVAL && errno != ENOSYS && errno != EPERM)
    {
        lastWriteError = errorOr (EIO);
        return AtomicCreateResult::failed;
    }

    if (::link (from, to) == 0)
    {
        ::unlink (from);
        return AtomicCreateResult::created;
    }

    if (errno == EEXIST)
        return AtomicCreateResult::exists;

    if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK)
    {
        lastWriteError = errorOr (EIO);
        return AtomicCreateResult::failed;
    }

    struct stat info
    {
    };

    if (::lstat (to, &info) == 0)
        return AtomicCreateResult::exists;

    if (::rename (from, to) == 0)
        return AtomicCreateResult::created;

    lastWriteError = errorOr (EIO);
    return AtomicCreateResult::failed;
}

// The folder part resolved to its real path, so that ".." after a link means what the kernel
// makes of it; the name is kept as it is.
juce::String canonicalPath (const juce::String& folder, const juce::String& name)
{
    char resolved[PATH_MAX];

    if (::realpath (folder.toRawUTF8(), resolved) != nullptr)
        return juce::String::fromUTF8 (resolved).trimCharactersAtEnd ("/") + "/" + name;

    return folder + "/" + name;
}
} // namespace

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

juce::File resolveWriteTarget (const juce::File& file)
{
    auto path = file.getFullPathName();

    // The kernel's own bound on a chain of links.
    for (int hop = 0; hop < 40; ++hop)
    {
        struct stat info
        {
        };

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        char buffer[PATH_MAX];
        const auto n = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);

        if (n <= 0)
            break;

        const auto link = juce::String::fromUTF8 (buffer, (int) n);
        const auto next = link.startsWithChar ('/') ? link : path.upToLastOccurrenceOf ("/", false, false) + "/" + link;
        path = canonicalPath (next.upToLastOccurrenceOf ("/", false, false),
                              next.fromLastOccurrenceOf ("/", false, false));
    }

    return juce::File (path);
}

int lastAtomicWriteError()
{
    return lastWriteError;
}

void setLastAtomicWriteError (int error)
{
    lastWriteError = error;
}

int removeStaleTemporaryFiles (const juce::File& folder)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return 0;

    const auto now = juce::Time::currentTimeMillis();
    int removed = 0;

    while (auto* entry = ::readdir (dir))
    {
        if (entry->d_name[0] != '.' || ! isTextName (entry->d_name, std::strlen (entry->d_name)))
            continue;

        const auto name = juce::String::fromUTF8 (entry->d_name);

        if (! isTemporaryFileName (name))
            continue;

        const auto path = folder.getFullPathName() + "/" + name;
        struct stat info
        {
        };

        // Never a link or a folder, never another user's file, and only once no save could still
        // be writing it.
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid()
            || now - (juce::int64) info.st_mtime * 1000 < staleTemporaryFileAgeMs)
            continue;

        if (::unlink (path.toRawUTF8()) == 0)
            ++removed;
    }

    ::closedir (dir);
    return removed;
}

bool replaceFileAtomically (const juce::File& file, const void* data, size_t size)
{
    lastWriteError = 0;

    if (file == juce::File())
        return false;

    const auto target = resolveWriteTarget (file);
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
    {
        lastWriteError = folder.exists() ? ENOTDIR : ENOENT;
        return false;
    }

    removeStaleTemporaryFiles (folder);

    struct stat existing
    {
    };
    const bool keepMode = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode);
    const auto tempPath = writeTemporaryFile (folder, target.getFileName(), data, size, keepMode ? &existing : nullptr);

    if (tempPath.isEmpty())
        return false;

    // rename(2) replaces the target in one step; the target is never deleted first, so a failure
    // here leaves the old file as it was.
    bool replaced = false;

    for (int attempt = 0; attempt < 5 && ! replaced; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (100);

        replaced = ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        if (! replaced)
            lastWriteError = errorOr (EIO);
    }

    if (! replaced)
    {
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    lastWriteError = 0;
    syncFolder (folder);
    return true;
}

AtomicCreateResult createFileAtomically (const juce::File& file, const void* data, size_t size)
{
    lastWriteError = 0;

    if (file == juce::File())
        return AtomicCreateResult::failed;

    // The name itself must be free: a link there, even a dangling one, is something that has it.
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
    {
        lastWriteError = folder.exists() ? ENOTDIR : ENOENT;
        return AtomicCreateResult::failed;
    }

    removeStaleTemporaryFiles (folder);

    const auto tempPath = writeTemporaryFile (folder, file.getFileName(), data, size, nullptr);

    if (tempPath.isEmpty())
        return AtomicCreateResult::failed;

    const auto result = moveIntoFreeName (tempPath, file.getFullPathName());

    if (result != AtomicCreateResult::created)
    {
        ::unlink (tempPath.toRawUTF8());
        return result;
    }

    syncFolder (folder);
    return result;
}
