#include "browser/BrowserListsModel.h"
#include "presets/FolderVersion.h"
#include "presets/PresetBank.h"
#include "presets/PresetTestSupport.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/Favourites.h"
#include "presets/favourites/FavouritesCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// "This folder is unchanged", as the stars' kept listings and resolved stars, the browser's kept
// folder rows and its kept folder tree all tell it, on a disk whose times are whole seconds: real
// mounts, in a mount namespace of the test's own. A change made within the clock's step of the
// version seen leaves the version as it was (the settle rule); a change whose modification time is
// put back shows only in the status-change time; another disk in the same place, made from the
// same image, shows only in the device.

namespace
{
constexpr int cannotMount = 77;

struct ChildReport
{
    int status = -1;
    std::string text;
};

// Runs `body` in a child with a mount namespace of its own: what it mounts goes with it. Its
// report; the status cannotMount when this system lets it mount nothing (only the superuser may
// attach a disk image).
ChildReport runWithOwnMounts (const std::function<std::string()>& body)
{
    ChildReport report;
    int ends[2];
    if (::pipe (ends) != 0)
        return report;

    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (ends[0]);
        if (::geteuid() != 0 || ::unshare (CLONE_NEWNS) != 0
            || ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit (cannotMount);
        const auto text = body();
        for (size_t done = 0; done < text.size();)
        {
            const auto wrote = ::write (ends[1], text.data() + done, text.size() - done);
            if (wrote <= 0)
                ::_exit (2);
            done += (size_t) wrote;
        }
        ::_exit (0);
    }

    ::close (ends[1]);
    char chunk[4096];
    for (ssize_t got; (got = ::read (ends[0], chunk, sizeof (chunk))) > 0;)
        report.text.append (chunk, (size_t) got);
    ::close (ends[0]);
    report.status = presettest::waitForChild (pid);
    return report;
}

bool shell (const juce::String& command)
{
    const auto line = "PATH=\"$PATH:/usr/sbin:/sbin\"; " + command + " >/dev/null 2>&1";
    return std::system (line.toRawUTF8()) == 0;
}

juce::String quoted (const juce::File& f)
{
    return "'" + f.getFullPathName() + "'";
}

// A small disk whose times are whole seconds, as a file system with coarse time stamps keeps them
// (FAT's step is two seconds): ext2 with inodes too small for finer times, in an image file.
bool makeCoarseDisk (const juce::File& image)
{
    return shell ("mke2fs -q -t ext2 -I 128 -F " + quoted (image) + " 1024");
}

bool mountDisk (const juce::File& image, const juce::File& at)
{
    return at.createDirectory() && shell ("mount -o loop " + quoted (image) + " " + quoted (at));
}

bool setModified (const juce::File& f, juce::int64 ns)
{
    const timespec times[2] = { { 0, UTIME_OMIT }, { (time_t) (ns / 1000000000), (long) (ns % 1000000000) } };
    return ::utimensat (AT_FDCWD, f.getFullPathName().toRawUTF8(), times, 0) == 0;
}

FolderVersion versionOf (const juce::File& folder)
{
    return FolderVersion::at (folder.getFullPathName().toStdString());
}

juce::Array<juce::File> presetsIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*.ZEFTPreset");
    sortPresetPaths (files);
    return files;
}

// What the bank holds of the stars: the stored keys whose files are there, in path order.
juce::Array<juce::File> starredFilesOnDisk (const juce::StringArray& keys)
{
    juce::Array<juce::File> files;
    for (const auto& key : keys)
        if (const auto f = getPresetBankRoot().getChildFile (key); f.existsAsFile())
            files.add (f);
    sortPresetPaths (files);
    return files;
}

// Everything in the child: each case is set up, the lists are read as the browser and the stars
// read them, the case's change is made, and what they read then is compared with the disk.
std::string runCases (const juce::File& scratch)
{
    std::string report;
    const auto note = [&] (const juce::String& line) { report += line.toStdString() + "\n"; };

    const auto bank = getPresetBankRoot();
    const auto settleDisk = bank.getChildFile ("CoarseSettle");
    const auto changedDisk = bank.getChildFile ("CoarseChanged");
    const auto swappedDisk = bank.getChildFile ("CoarseSwapped");
    const auto otherDisk = scratch.getChildFile ("other");
    const auto blank = scratch.getChildFile ("blank.img");

    if (! makeCoarseDisk (blank))
        ::_exit (cannotMount);
    for (const auto* name : { "settle.img", "changed.img", "swapped.img", "other.img" })
        if (! blank.copyFileTo (scratch.getChildFile (name)))
            return "could not copy the disk image\n";
    if (! mountDisk (scratch.getChildFile ("settle.img"), settleDisk)
        || ! mountDisk (scratch.getChildFile ("changed.img"), changedDisk)
        || ! mountDisk (scratch.getChildFile ("swapped.img"), swappedDisk)
        || ! mountDisk (scratch.getChildFile ("other.img"), otherDisk))
        ::_exit (cannotMount);

    // Each case stars the presets of its own folder, so that what the stars rest on is that folder.
    juce::StringArray keys;
    const auto makePresets = [&] (const juce::File& folder, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto file = folder.getChildFile ("p" + juce::String (i) + ".ZEFTPreset");
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("x");
        }
    };
    const auto starAll = [&] (const juce::File& folder, int count)
    {
        keys.clear();
        for (int i = 0; i < count; ++i)
            keys.add (bankKeyFor (folder.getChildFile ("p" + juce::String (i) + ".ZEFTPreset")));
        return saveFavourites (keys);
    };
    const auto settle = settleDisk.getChildFile ("Presets");
    const auto changed = changedDisk.getChildFile ("Presets");
    const auto swapped = swappedDisk.getChildFile ("Presets");
    const auto other = otherDisk.getChildFile ("Presets");
    makePresets (settle, 12);
    makePresets (changed, 12);
    makePresets (swapped, 12);
    // The other disk: the same image with other presets in a folder at the same place, made the
    // same way, so it gets the same inode.
    makePresets (other, 6);
    other.getChildFile ("OnlyHere").createDirectory();

    FavouritesCache::process().forgetAll();
    BrowserListsModel lists;
    const auto readTree = [&]
    {
        BrowserListsModel::FolderVersions versions;
        lists.folders = lists.checkedFolderTree (versions);
        lists.folderVersions.swap (versions);
    };
    const auto check = [&] (const char* what, const juce::File& folder)
    {
        const auto stars = getFavouriteFiles();
        if (stars != starredFilesOnDisk (keys))
            note (juce::String (what) + ": the stars list " + juce::String (stars.size()) + " files, the disk holds "
                  + juce::String (starredFilesOnDisk (keys).size()));
        const auto rows = lists.folderRows (folder);
        if (rows != presetsIn (folder))
            note (juce::String (what) + ": the folder's rows are " + juce::String (rows.size()) + ", the disk holds "
                  + juce::String (presetsIn (folder).size()));
        readTree();
        if (lists.folders != lists.readFolderTree())
            note (juce::String (what) + ": the folder tree is not the disk's");
    };

    // The settle rule: a folder read while its version is that of the clock's present step is
    // changed within that step. A star's preset goes and a folder arrives; the version stays.
    {
        if (! starAll (settle, 13))
            return "could not store the stars\n";
        bool hidden = false;
        const auto comes = settle.getChildFile ("p12.ZEFTPreset");
        for (int attempt = 0; attempt < 20 && ! hidden; ++attempt)
        {
            settle.getChildFile ("Sub").deleteRecursively();
            comes.replaceWithText ("x");
            const auto seen = versionOf (settle);
            (void) getFavouriteFiles();
            (void) lists.folderRows (settle);
            readTree();
            comes.deleteFile();
            settle.getChildFile ("Sub").createDirectory();
            hidden = versionOf (settle) == seen;
        }
        if (! hidden)
            note ("the settle rule: no change stayed within one step of the clock");
        check ("the settle rule", settle);
    }

    // The other cases start from versions that have settled, which the lists keep. The swapped
    // disk's folder and the other one's are dated alike within one step of the clock, so that
    // they differ in the device alone.
    bool alike = false;
    for (int attempt = 0; attempt < 20 && ! alike; ++attempt)
    {
        const juce::int64 old = 1577880000LL * 1000000000;
        alike = setModified (swapped, old) && setModified (other, old);
        const auto a = versionOf (swapped);
        const auto b = versionOf (other);
        alike = alike && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs && a.inode == b.inode
                && a.device != b.device;
    }
    if (! alike)
        note ("the device: the two disks' folders could not be made alike but for the device");
    setModified (changed, 1577880000LL * 1000000000);
    if (! presettest::waitUntilSettled ({ changed, swapped, other }))
        return "the folders never settled\n";

    // The device: the other disk takes the place of the swapped one.
    {
        if (! starAll (swapped, 12))
            return "could not store the stars\n";
        check ("the swapped disk, settled", swapped);
        if (::mount (otherDisk.getFullPathName().toRawUTF8(), swappedDisk.getFullPathName().toRawUTF8(), nullptr,
                     MS_BIND, nullptr)
            != 0)
            return "could not put the other disk in place\n";
        check ("the device", swapped);
    }

    // The status-change time: a star's preset goes and a folder arrives, and the modification time
    // is put back as it was.
    {
        if (! starAll (changed, 12))
            return "could not store the stars\n";
        check ("the changed folder, settled", changed);
        const auto seen = versionOf (changed);
        changed.getChildFile ("p5.ZEFTPreset").deleteFile();
        changed.getChildFile ("Sub").createDirectory();
        setModified (changed, seen.modifiedNs);
        const auto now = versionOf (changed);
        if (now.modifiedNs != seen.modifiedNs || now.changedNs == seen.changedNs)
            note ("the change time: the modification time could not be put back");
        check ("the change time", changed);
    }

    return report;
}

TEST (CoarseFolderTimes, KeptListingsSeeEveryChangeTheVersionCanShow)
{
    presettest::FreshStars fresh;
    presettest::ScratchFolder scratch;
    const auto bank = getPresetBankRoot();

    const auto child = runWithOwnMounts ([&] { return runCases (scratch.folder); });

    for (const auto* disk : { "CoarseSettle", "CoarseChanged", "CoarseSwapped" })
        bank.getChildFile (disk).deleteRecursively();

    if (child.status == cannotMount)
        GTEST_SKIP() << "this system lets the test mount no disk image of its own";
    ASSERT_EQ (child.status, 0);
    EXPECT_EQ (child.text, "");
}
} // namespace
