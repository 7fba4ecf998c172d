#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// Which version of a file this is: its modification time to the nanosecond, its size and its
// inode, as stat gives them. The framework's file times are whole seconds, so two saves within
// one second looked the same to it; an atomic rewrite always brings a new inode, a same-length
// edit in place a new time. A version taken from an older saved session knows only the whole
// seconds, and is compared by them alone.
struct FileVersion
{
    juce::int64 modifiedNs = 0; // nanoseconds since 1970; 0 with `exact` false: no version
    juce::int64 size = -1;
    juce::uint64 inode = 0;
    bool exact = false; // false: only the whole seconds of modifiedNs are known

    // The version of what is at the path now (links followed); no version when nothing is there.
    static FileVersion of (const juce::File& file);
    static FileVersion fromStat (const struct stat& info);

    // A remembered time as the framework reports it (whole seconds, in ms); 0 gives no version.
    static FileVersion fromMilliseconds (juce::int64 milliseconds);

    bool isKnown() const noexcept { return exact || modifiedNs != 0; }

    // The modification time as the framework reports it (whole seconds, in milliseconds); for a
    // version that knows only that, the time as it was given.
    juce::int64 milliseconds() const noexcept;

    // Whether `now` (an exact version of the file as it is) is still this version.
    bool matches (const FileVersion& now) const noexcept;

    bool operator== (const FileVersion& other) const noexcept;
    bool operator!= (const FileVersion& other) const noexcept { return ! (*this == other); }

    // "<ns> <size> <inode>" for an exact version, empty otherwise; parse gives no version for
    // anything else.
    juce::String toText() const;
    static FileVersion parse (const juce::String& text);
};
