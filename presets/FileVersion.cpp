/*
 * Builds, compares and stores FileVersion values. An exact version comes from stat through of or
 * fromStat. An inexact one comes from a millisecond time through fromMilliseconds. matches
 * compares an inexact version only by its whole-second milliseconds and an exact one field by
 * field. toText and parse round-trip exact versions only.
 */
#include "presets/FileVersion.h"

FileVersion FileVersion::fromStat (const struct stat& info)
{
    FileVersion v;
    // Seconds scaled to nanoseconds plus the nanosecond part, e.g. tv_sec 2 and tv_nsec 500 give
    // 2000000500.
    v.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + (juce::int64) info.st_mtim.tv_nsec;
    v.size = (juce::int64) info.st_size;
    v.inode = (juce::uint64) info.st_ino;
    v.exact = true;
    return v;
}

FileVersion FileVersion::of (const juce::File& file)
{
    struct stat info
    {
    };

    // An empty path or a failed stat returns the default (exact false, modifiedNs 0), which
    // isKnown reports as no version.
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return fromStat (info);
}

FileVersion FileVersion::fromMilliseconds (juce::int64 milliseconds)
{
    FileVersion v;
    // exact stays false, so milliseconds() divides this back: 1500 ms becomes 1500000000 ns and
    // returns 1500.
    v.modifiedNs = milliseconds * 1000000;
    return v;
}

juce::int64 FileVersion::milliseconds() const noexcept
{
    if (! exact)
        return modifiedNs / 1000000;

    // Floor division, so times before 1970 round the way the system's seconds do.
    const juce::int64 second = 1000000000;
    // For -1500000000 ns: -((1500000000 + 999999999) / 1000000000) = -2, giving -2000 ms. For
    // +1500000000 ns the result is 1, giving 1000 ms.
    const auto seconds = modifiedNs >= 0 ? modifiedNs / second : -((-modifiedNs + second - 1) / second);
    return seconds * 1000;
}

bool FileVersion::matches (const FileVersion& now) const noexcept
{
    // A remembered 5000 ms matches an exact version at 5.7 s, since both read 5000.
    if (! exact)
        return milliseconds() == now.milliseconds();

    // All four fields must agree, so an exact version never matches an inexact one.
    return *this == now;
}

bool FileVersion::operator== (const FileVersion& other) const noexcept
{
    return modifiedNs == other.modifiedNs && size == other.size && inode == other.inode && exact == other.exact;
}

juce::String FileVersion::toText() const
{
    if (! exact)
        return {};

    return juce::String (modifiedNs) + " " + juce::String (size) + " " + juce::String ((juce::int64) inode);
}

FileVersion FileVersion::parse (const juce::String& text)
{
    juce::StringArray parts;
    parts.addTokens (text, " ", {});

    if (parts.size() != 3)
        return {};

    for (const auto& p : parts)
    {
        const auto digits = p.startsWithChar ('-') ? p.substring (1) : p;

        // Each token may have one leading '-' followed by 1 to 19 digits. "12 -5 7" passes this
        // check but is refused below for its negative size.
        if (digits.isEmpty() || digits.length() > 19 || ! digits.containsOnly ("0123456789"))
            return {};
    }

    FileVersion v;
    v.modifiedNs = parts[0].getLargeIntValue();
    v.size = parts[1].getLargeIntValue();
    v.inode = (juce::uint64) parts[2].getLargeIntValue();
    v.exact = v.size >= 0;
    // A negative size leaves exact false, and the default is returned instead of a half-filled
    // version.
    return v.exact ? v : FileVersion();
}
