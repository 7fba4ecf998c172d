#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>

// Which version of a folder this is, as the kept listings of the bank tell "this folder is
// unchanged": its modification and status-change times to the nanosecond, its device and its
// inode. Every entry made, removed or renamed in a folder changes its times; restoring the
// modification time afterwards (an archive unpacked over the bank) cannot bring back the change
// time, and another disk mounted in its place is another device, even with the same inode and
// times. The stars' folder listings and resolved stars, the browser's kept folder rows and its
// kept folder tree all go by this one version and by the one rule below.
struct FolderVersion
{
    juce::int64 modifiedNs = 0, changedNs = 0;
    juce::uint64 device = 0, inode = 0;
    bool known = false; // false: no version (nothing there, or it could not be asked)

    static FolderVersion of (const struct stat& info);
    // The version of what is at the path now (links followed); unknown when nothing is there.
    static FolderVersion at (const std::string& path);

    // A folder's times move in the clock's coarse steps (whole seconds on some disks, two on
    // others): a change made within the step of the version seen leaves it as it was. So a listing
    // read after this version was taken stands for the folder, while it is still this version,
    // only when the version's latest time already lay this long behind `nowMs` (the clock when the
    // version was taken): no change after it can share its step. The settled-listing rule.
    static constexpr juce::int64 settleMs = 3000;
    bool isSettledAt (juce::int64 nowMs) const noexcept;
    bool isSettled() const; // at the clock now

    bool operator== (const FolderVersion& o) const noexcept
    {
        return known == o.known && modifiedNs == o.modifiedNs && changedNs == o.changedNs && device == o.device
               && inode == o.inode;
    }
    bool operator!= (const FolderVersion& o) const noexcept { return ! (*this == o); }
};
