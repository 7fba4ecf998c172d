#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Helpers for tests that work on real files.
namespace presettest
{
// The framework's binary XML wrapper around a text, as preset files and the plug-in state hold it.
inline juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

inline void writeBytes (const juce::File& file, const juce::MemoryBlock& block)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (block.getData(), block.getSize());
}

// Names of the files left in a folder (hidden ones too), sorted.
inline juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// A scratch folder that an unprivileged user may enter (the test HOME is private to root).
struct ScratchFolder
{
    ScratchFolder()
    {
        char pattern[] = "/tmp/zeft-scratch-XXXXXX";
        folder = juce::File (juce::String (mkdtemp (pattern)));
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

constexpr uid_t nobody = 65534;

struct ChildLimits
{
    bool unprivileged = false;      // run as uid/gid 65534 with no groups
    rlim_t fileSizeLimit = RLIM_INFINITY; // a "full disk": writes past this many bytes fail
};

// Runs `body` in a forked child and returns its exit status (-1 when it did not exit normally).
// The child ignores SIGXFSZ, so a write past the size limit fails with EFBIG as on a full disk.
inline int runInChild (const std::function<int()>& body, ChildLimits limits)
{
    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::signal (SIGXFSZ, SIG_IGN);

        if (limits.fileSizeLimit != RLIM_INFINITY)
        {
            const rlimit r { limits.fileSizeLimit, limits.fileSizeLimit };
            if (::setrlimit (RLIMIT_FSIZE, &r) != 0)
                ::_exit (90);
        }

        if (limits.unprivileged && (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0))
            ::_exit (91);

        ::_exit (body());
    }

    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}
} // namespace presettest
