#include "presets/AtomicFile.h"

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
bool writeAllAndSync (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, bytes + done, size - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return ::fsync (fd) == 0;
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
        struct stat info {};

        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISLNK (info.st_mode))
            break;

        char buffer[PATH_MAX];
        const auto n = ::readlink (path.toRawUTF8(), buffer, sizeof (buffer) - 1);

        if (n <= 0)
            break;

        const auto link = juce::String::fromUTF8 (buffer, (int) n);
        const auto next = link.startsWithChar ('/') ? link : path.upToLastOccurrenceOf ("/", false, false) + "/" + link;
        path = canonicalPath (next.upToLastOccurrenceOf ("/", false, false), next.fromLastOccurrenceOf ("/", false, false));
    }

    return juce::File (path);
}

int removeStaleTemporaryFiles (const juce::File& folder, const juce::String& extension)
{
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return 0;

    const auto now = juce::Time::currentTimeMillis();
    int removed = 0;

    while (auto* entry = ::readdir (dir))
    {
        if (! isTextName (entry->d_name, std::strlen (entry->d_name)))
            continue;

        const auto name = juce::String::fromUTF8 (entry->d_name);

        if (! name.endsWith (extension) || ! isTemporaryFileName (name.dropLastCharacters (extension.length())))
            continue;

        const auto path = folder.getFullPathName() + "/" + name;
        struct stat info {};

        // Never a link or a folder, and only once no save could still be writing it.
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode)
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
    if (file == juce::File())
        return false;

    const auto target = resolveWriteTarget (file);
    const auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return false;

    removeStaleTemporaryFiles (folder, target.getFileExtension());

    // The temporary file sits next to the target so that the final rename stays on one file
    // system. Its name is joined by text (a preset named "~x" must stay in its folder), and O_EXCL
    // never opens a file that exists: a clash draws another number.
    juce::Random random;
    juce::String tempPath;
    int fd = -1;

    for (int attempt = 0; attempt < 64 && fd < 0; ++attempt)
    {
        tempPath = folder.getFullPathName() + "/" + target.getFileNameWithoutExtension() + "_temp"
                   + juce::String::toHexString (random.nextInt()) + target.getFileExtension();
        fd = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0 && errno != EEXIST)
            return false;
    }

    if (fd < 0)
        return false;

    struct stat existing {};

    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode))
        ::fchmod (fd, existing.st_mode & 07777);

    bool ok = writeAllAndSync (fd, data, size);

    if (::close (fd) != 0)
        ok = false;

    struct stat info {};
    ok = ok && ::stat (tempPath.toRawUTF8(), &info) == 0 && (size_t) info.st_size == size;

    // rename(2) replaces the target in one step; the target is never deleted first, so a failure
    // here leaves the old file as it was.
    bool replaced = false;

    for (int attempt = 0; ok && attempt < 5 && ! replaced; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (100);

        replaced = ::rename (tempPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
    }

    if (! replaced)
    {
        ::unlink (tempPath.toRawUTF8());
        return false;
    }

    syncFolder (folder);
    return true;
}
