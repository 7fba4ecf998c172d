#pragma once

#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"
#include "presets/favourites/Favourites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

// Helpers for the tests of the bank on disk: a folder of their own in the real bank, a Trash of
// their own and a shim for renameat2. Nothing here needs the plug-in itself.
namespace bankops
{
// The test binary's own renameat2 (RenameShim.cpp) takes the place of the C library's for all of
// the plug-in's code: it can fail with a chosen error, as a file system without RENAME_NOREPLACE
// does, and run a step of the test just before the rename. Its plain rename, the last step of
// every write that replaces a file, can run a step just before it too.
struct RenameShim
{
    static std::atomic<int> failWith; // errno to fail with; 0 passes the call on
    static std::atomic<int> calls;
    static std::function<void (const char* from, const char* to)> before;        // runs once, then clears
    static std::function<void (const char* from, const char* to)> beforeReplace; // the same, for rename()

    RenameShim() { reset(); }
    ~RenameShim() { reset(); }

    static void reset()
    {
        failWith = 0;
        calls = 0;
        before = nullptr;
        beforeReplace = nullptr;
    }
};

// While one exists, the test binary's own renameat2, link and rename (RenameShim.cpp) play a mount
// of the kind many FUSE, SMB and NFS shares are: renameat2 refuses its flags with EINVAL and link()
// is refused with EPERM, for every path. A plain rename works as ever.
struct FlaglessMount
{
    static std::atomic<bool> on;
    static std::atomic<int> refusedLinks;

    FlaglessMount()
    {
        refusedLinks = 0;
        on = true;
    }

    ~FlaglessMount() { on = false; }
};

// While one exists, every rename of a path below `folder` fails with `error`, by whichever call
// makes it (renameat2, or a plain rename where the mount has no renameat2 flags), as a full disk,
// a read-only mount or a folder without permission would.
struct RenameFailure
{
    static std::atomic<int> error;
    static std::mutex lock;
    static std::string below; // a folder's path with "/" at its end

    RenameFailure (int e, const juce::File& folder)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            below = folder.getFullPathName().toStdString() + "/";
        }
        error = e;
    }

    ~RenameFailure() { error = 0; }

    // The error the rename of `from` is to fail with; 0 lets it through.
    static int errorFor (const char* from)
    {
        const int e = error;

        if (e == 0)
            return 0;

        const std::lock_guard<std::mutex> guard (lock);
        return std::string (from).rfind (below, 0) == 0 ? e : 0;
    }
};

// Records, while it exists, every fsync (with the synced path) and every renameat2 (with the path
// renamed from) that the plug-in's code makes, in order.
struct SyncLog
{
    static std::atomic<bool> recording;
    static std::mutex lock;
    static std::vector<std::string> events;

    SyncLog()
    {
        events.clear();
        recording = true;
    }

    ~SyncLog() { recording = false; }

    // The position of the first event that starts with `prefix`, or -1.
    static int find (const std::string& prefix)
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].rfind (prefix, 0) == 0)
                return (int) i;
        return -1;
    }
};

inline juce::String text (const juce::File& file)
{
    return file.loadFileAsString();
}

inline int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// A preset file with real content: the wrapper around XML of the plug-in's format.
inline juce::MemoryBlock presetBytes (const juce::String& params = "<PARAM id=\"vt_zeft_bits_s\" value=\"8.0\"/>",
                                      const juce::String& note = "a note", const juce::String& tags = "warm, dark")
{
    return presettest::wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZEFT fmt=\"1\">" + params
                             + "<EXTRA id=\"zeft_presetnote\" value=\"" + note
                             + "\"/><EXTRA id=\"zeft_presettags\" value=\"" + tags + "\"/></ZEFT>");
}

// Each test works in a folder of its own in the real bank, and with a Trash of its own: the
// bank root is fixed for the process, the Trash follows XDG_DATA_HOME at every call.
class BankFolderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = getPresetBankRoot();
        ASSERT_TRUE (root.isDirectory());
        // Never a name an earlier case used: stars left by it would count as this case's.
        static int cases = 0;
        area = root.getNonexistentChildFile ("case" + juce::String (++cases), "", false);
        ASSERT_TRUE (area.createDirectory());

        savedDataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
        dataHome =
            juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("data", "", false);
        ASSERT_TRUE (dataHome.createDirectory());
        ::setenv ("XDG_DATA_HOME", dataHome.getFullPathName().toRawUTF8(), 1);
        trash = dataHome.getChildFile ("Trash");
    }

    void TearDown() override
    {
        ::setenv ("XDG_DATA_HOME", savedDataHome.toRawUTF8(), 1);
        juce::String error;
        removeFavourites (area, error);
        area.deleteRecursively();
        dataHome.deleteRecursively();
    }

    juce::File preset (const juce::String& path, const juce::MemoryBlock& bytes = presetBytes())
    {
        const juce::File file (area.getFullPathName() + "/" + path);
        presettest::writeBytes (file, bytes);
        return file;
    }

    juce::File folder (const juce::String& path)
    {
        const juce::File dir (area.getFullPathName() + "/" + path);
        dir.createDirectory();
        return dir;
    }

    juce::File root, area, dataHome, trash;
    juce::String savedDataHome;
};
} // namespace bankops
