#pragma once

#include "core/WriteAll.h"
#include "presets/FolderVersion.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetBank.h"
#include "presets/favourites/FavouritesCache.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>

#include <algorithm>
#include <functional>
#include <grp.h>
#include <limits>
#include <map>
#include <random>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Helpers for tests that work on real files.
namespace presettest
{
// The test's home is private to root (mkdtemp): lets another user look into `inside` and every
// folder above it up to that home. Only the test's own folders: the machine's (/tmp above all) are
// not the test's to change.
inline void letOtherUsersReach (const juce::File& inside)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    for (auto dir = inside; dir == home || dir.isAChildOf (home); dir = dir.getParentDirectory())
        ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
}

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
    bool unprivileged = false;            // run as uid/gid 65534 with no groups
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
// The test binary's own mkdir (tests/bank/RenameShim.cpp) takes the place of the C library's
// for all of the plug-in's code: `before` runs once, just before the call, with its path, so a
// test can make the folder appear at that moment as another instance would.
struct MkdirShim
{
    static inline std::function<void (const char* path)> before;

    MkdirShim() { before = nullptr; }
    ~MkdirShim() { before = nullptr; }
};

// The test binary's own flock, in the same way: `before` runs once, just before the next lock is
// tried, so that another instance can change a file between an operation's read and its lock.
struct FlockShim
{
    static inline std::function<void()> before;

    FlockShim() { before = nullptr; }
    ~FlockShim() { before = nullptr; }
};

// Another instance of the plug-in, in a process of its own: a forked child that runs `body` and
// exits with its result. Not waited for here, so several can run at once, or be killed.
inline pid_t startChild (const std::function<int()>& body)
{
    const pid_t pid = ::fork();

    if (pid == 0)
        ::_exit (body());

    return pid;
}

// The child's exit status; -1 when it did not exit normally (killed).
inline int waitForChild (pid_t pid)
{
    int status = 0;
    ::waitpid (pid, &status, 0);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// A child process with its own output pipe, for what the test process cannot do itself: mount in
// a namespace of its own, or run as another user.
struct ChildOutput
{
    int status = -1;
    std::string lines;
};

// The exit status of a child that may make no mounts of its own on this system.
constexpr int cannotMount = 77;

inline bool writeTo (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    if (fd >= 0)
        ::close (fd);
    return ok;
}

// A mount namespace of the child's own, in which it may mount as it likes and which goes with
// it. Root needs only the namespace; another user needs a user namespace as well, which the
// system may refuse.
inline bool enterOwnMountNamespace()
{
    const auto uid = ::geteuid();
    const auto gid = ::getegid();

    if (uid == 0)
    {
        if (::unshare (CLONE_NEWNS) != 0)
            return false;
    }
    else if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0 || ! writeTo ("/proc/self/setgroups", "deny")
             || ! writeTo ("/proc/self/uid_map", std::to_string (uid) + " " + std::to_string (uid) + " 1")
             || ! writeTo ("/proc/self/gid_map", std::to_string (gid) + " " + std::to_string (gid) + " 1"))
    {
        return false;
    }

    // Nothing mounted here may reach the system's own namespace.
    return ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// In a namespace of the test's own: mounts a folder over itself, a mount of its own on the same
// disk; read-only when asked.
inline bool bindMount (const juce::File& folder, bool readOnly)
{
    const auto path = folder.getFullPathName().toStdString();
    return ::mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0
           && (! readOnly || ::mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0);
}

// The "label\tmessage" lines a child's report holds, by label.
inline std::map<juce::String, juce::String> messagesIn (const std::string& lines)
{
    std::map<juce::String, juce::String> messages;

    for (const auto& line : juce::StringArray::fromLines (juce::String::fromUTF8 (lines.c_str())))
        if (line.contains ("\t"))
            messages[line.upToFirstOccurrenceOf ("\t", false, false)] = line.fromFirstOccurrenceOf ("\t", false, false);

    return messages;
}

// Runs `body` in a forked child (in a mount namespace of its own, as uid/gid 65534, when asked)
// and gives its exit status with what it returned; a child that may not mount exits with
// cannotMount.
inline ChildOutput runInChildWithOutput (const std::function<std::string()>& body, bool ownMounts, bool unprivileged)
{
    ChildOutput result;
    int ends[2];

    if (::pipe (ends) != 0)
        return result;

    const pid_t pid = ::fork();

    if (pid == 0)
    {
        ::close (ends[0]);

        if (ownMounts && ! enterOwnMountNamespace())
            ::_exit (cannotMount);

        if (unprivileged && (::setgroups (0, nullptr) != 0 || ::setgid (nobody) != 0 || ::setuid (nobody) != 0))
            ::_exit (91);

        const auto lines = body();
        ::_exit (writeAll (ends[1], lines.data(), lines.size()) == 0 ? 0 : 92);
    }

    ::close (ends[1]);
    char chunk[4096];

    for (ssize_t got; (got = ::read (ends[0], chunk, sizeof (chunk))) > 0;)
        result.lines.append (chunk, (size_t) got);

    ::close (ends[0]);
    result.status = waitForChild (pid);
    return result;
}

// Holds forked children back until all of them exist, then lets them go at the same moment:
// each child waits for the end of a pipe whose writing side the parent closes.
class StartLine
{
public:
    StartLine()
    {
        if (::pipe (fds) != 0)
            fds[0] = fds[1] = -1;
    }
    ~StartLine() { closeAll(); }

    // In a child: returns once the parent has called open().
    void waitInChild()
    {
        ::close (fds[1]);
        char c;
        while (::read (fds[0], &c, 1) < 0 && errno == EINTR)
        {
        }
    }

    // In the parent, once every child has started.
    void open()
    {
        ::close (fds[1]);
        fds[1] = -1;
    }

private:
    void closeAll()
    {
        for (int& fd : fds)
            if (fd >= 0)
                ::close (fd), fd = -1;
    }

    int fds[2] { -1, -1 };
};

// Calls `call` until one call returns within `limitMs`, three times at most, and gives the first
// call's answer and the quickest call's time: a loaded machine may keep any one call off the
// processor for a while, but not a call that itself waits for another process.
// How soon an instance must answer while another holds a lock it needs. A lock is tried for a frame
// or two (30 ms) and then left; a call that waited for the holder instead would take as long as the
// holder is stopped (for ever in these tests, 5 s in older builds). The bound sits far from both,
// so that a sanitizer build with every core busy still passes: measured under load it is the
// machine's speed, not the design, that a tighter bound would test. Quiet, a plain build answers
// in well under 100 ms.
constexpr juce::int64 answerAtOnceMs = 1000;

inline juce::String answerWithQuickestTime (const std::function<juce::String()>& call, juce::int64 limitMs,
                                            juce::int64& quickestMs)
{
    juce::String first;
    quickestMs = std::numeric_limits<juce::int64>::max();

    for (int attempt = 0; attempt < 3 && quickestMs >= limitMs; ++attempt)
    {
        const auto start = std::chrono::steady_clock::now();
        auto answer = call();
        const auto took = std::chrono::steady_clock::now() - start;
        quickestMs =
            std::min (quickestMs, (juce::int64) std::chrono::duration_cast<std::chrono::milliseconds> (took).count());

        if (attempt == 0)
            first = answer;
    }

    return first;
}

// Crashes at random moments: each round starts a child that repeats `step` (with a count of the
// steps it made) and reports every step done through a pipe; after a random number of steps, and
// a random stretch of up to 10 ms more, it is killed. `afterKill` then checks what it left. Bounded
// in rounds, not in time; the seed makes a failing run repeatable.
//
// The stretch is measured in time, not in yields: on a loaded machine one yield can give away a
// whole time slice, and 2,000 of them lasted seconds. A child that has made `maxStepsPerKill`
// steps waits for its kill, so a parent kept off the processor meanwhile cannot let a round's work
// (and the checks after it) grow without bound; on an idle machine a round makes a handful.
constexpr int maxStepsPerKill = 16;

inline void killLoop (int rounds, unsigned seed, const std::function<void (int round, int step)>& step,
                      const std::function<void (int round)>& afterKill)
{
    std::mt19937 random (seed);

    for (int round = 0; round < rounds; ++round)
    {
        int progress[2];
        if (::pipe (progress) != 0)
            return;

        const pid_t pid = ::fork();

        if (pid == 0)
        {
            ::close (progress[0]);
            for (int n = 0;; ++n)
            {
                while (n >= maxStepsPerKill)
                    ::pause();
                step (round, n);
                const char done = 1;
                if (::write (progress[1], &done, 1) != 1)
                    ::_exit (0);
            }
        }

        ::close (progress[1]);
        const int stepsFirst = (int) (random() % 4);
        char c;
        for (int i = 0; i < stepsFirst && ::read (progress[0], &c, 1) == 1; ++i)
        {
        }
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::microseconds (random() % 10000);
        while (std::chrono::steady_clock::now() < killAt)
            ::sched_yield();

        ::kill (pid, SIGKILL);
        waitForChild (pid);
        ::close (progress[0]);
        afterKill (round);
    }
}
// Until the folders' versions have settled (FolderVersion::isSettled): what is known of them is
// then kept between calls. False when a folder cannot be looked at.
inline bool waitUntilSettled (const juce::Array<juce::File>& folders)
{
    for (const auto& folder : folders)
        for (;;)
        {
            const auto version = FolderVersion::at (folder.getFullPathName().toStdString());
            if (! version.known)
                return false;
            if (version.isSettled())
                break;
            ::usleep (100 * 1000);
        }
    return true;
}

// A test of the stars, in a test process that runs many: it starts as a test in a process of its
// own does, with no settings file and nothing of the favourites kept, and leaves no settings and
// nothing it made in the bank root behind, whatever it made there or broke.
class FreshStars
{
public:
    FreshStars()
        : root (getUserPresetRoot())
    {
        root.createDirectory();
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            before.add (f.getFileName());
        forgetSettings();
    }

    ~FreshStars()
    {
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (! before.contains (f.getFileName()))
                f.isDirectory() && ! f.isSymbolicLink() ? (void) f.deleteRecursively() : (void) f.deleteFile();
        forgetSettings();
    }

private:
    static void forgetSettings()
    {
        const auto folder = GlobalSettings::getFile().getParentDirectory();
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        folder.deleteRecursively();
        FavouritesCache::process().forgetAll();
    }

    juce::File root;
    juce::StringArray before;
};

} // namespace presettest
