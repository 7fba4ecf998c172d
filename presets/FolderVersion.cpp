/*
 * Takes a folder's version from stat: nanosecond modification and change times, device and inode.
 * A version is settled once the later of its two times lies more than settleMs behind a given
 * clock. isSettled applies that test at the current time.
 */
#include "presets/FolderVersion.h"

#include <algorithm>

FolderVersion FolderVersion::of (const struct stat& info)
{
    FolderVersion v;
    v.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
    v.changedNs = (juce::int64) info.st_ctim.tv_sec * 1000000000 + (juce::int64) info.st_ctim.tv_nsec;
    v.device = (juce::uint64) info.st_dev;
    v.inode = (juce::uint64) info.st_ino;
    v.known = true;
    return v;
}

FolderVersion FolderVersion::at (const std::string& path)
{
    struct stat info
    {
    };

    return ::stat (path.c_str(), &info) == 0 ? of (info) : FolderVersion();
}

bool FolderVersion::isSettledAt (juce::int64 nowMs) const noexcept
{
    // Whole milliseconds of a time before 1970 round down, as its seconds do.
    const auto latestNs = std::max (modifiedNs, changedNs);
    // Floors to whole milliseconds: -1 ns gives -1 ms, and 2999999 ns gives 2 ms.
    const auto latestMs = latestNs >= 0 ? latestNs / 1000000 : -((-latestNs + 999999) / 1000000);
    // With nowMs 10000, a latest time of 7000 ms is not settled (3000 is not over settleMs), but
    // 6999 ms is. An unknown version is never settled.
    return known && nowMs - latestMs > settleMs;
}

bool FolderVersion::isSettled() const
{
    return isSettledAt (juce::Time::currentTimeMillis());
}
