/*
 * Answers Unicode character questions for text folding: case mapping, letter-or-digit and
 * whitespace tests, combining classes, and composing or splitting canonical pairs. ASCII is
 * handled inline, Hangul syllables by arithmetic, and everything else by binary search in the
 * sorted tables of texttables. Composition searches the composites table by (first, second).
 * Decomposition searches a copy of that table sorted by composite, built once on first use.
 */
#include "presets/TextCharacters.h"
#include "presets/TextTables.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace
{
using texttables::CaseRun;

// Hangul syllables are composed by arithmetic (Unicode's conjoining jamo rules).
constexpr juce::juce_wchar hangulBase = 0xAC00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11A7;
// 19 * 21 * 28 = 11172 syllables, so they run from U+AC00 to U+D7A3.
constexpr int leadCount = 19, vowelCount = 21, trailCount = 28, syllableCount = leadCount * vowelCount * trailCount;

// Needs runs sorted by first. A code point maps only if it lies in its run and sits a whole number
// of strides from the run's start. For example, a run starting at 0x100 with stride 2 and delta +1
// maps 0x102 to 0x103 but leaves 0x103 as it is.
template <size_t n>
juce::juce_wchar mapCase (const CaseRun (&runs)[n], juce::juce_wchar c) noexcept
{
    const auto u = (std::uint32_t) c;
    const auto* end = runs + n;
    // The last run starting at or before c.
    const auto* it = std::upper_bound (runs, end, u, [] (std::uint32_t x, const CaseRun& r) { return x < r.first; });
    if (it == runs)
        return c;
    --it;
    if (u > it->last || (u - it->first) % it->stride != 0)
        return c;
    // The delta may be negative, so the sum is taken in 64 bits rather than in unsigned
    // arithmetic.
    return (juce::juce_wchar) ((std::int64_t) u + it->delta);
}

struct Decomposition
{
    std::uint32_t composite, first, second;
};

const std::vector<Decomposition>& decompositions()
{
    static const std::vector<Decomposition> table = []
    {
        std::vector<Decomposition> t;
        for (const auto& c : texttables::composites)
            t.push_back ({ c.composite, c.first, c.second });
        std::sort (t.begin(), t.end(),
                   [] (const Decomposition& a, const Decomposition& b) { return a.composite < b.composite; });
        return t;
    }();
    return table;
}
} // namespace

namespace textchars
{
juce::juce_wchar lowerCase (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
    // Above U+FFFF lower case leaves a character unchanged, while upperCase still consults its
    // table there.
    return c <= 0xFFFF ? mapCase (texttables::lowerCase, c) : c;
}

juce::juce_wchar upperCase (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c >= 'a' && c <= 'z' ? c - 32 : c;
    return mapCase (texttables::upperCase, c);
}

bool isLetterOrDigit (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const auto u = (std::uint32_t) c;
    const auto* begin = std::begin (texttables::letterOrDigit);
    const auto* end = std::end (texttables::letterOrDigit);
    const auto* it =
        std::upper_bound (begin, end, u, [] (std::uint32_t x, const texttables::Range& r) { return x < r.first; });
    // Needs the ranges sorted by first and not overlapping, so only the last range starting at or
    // before u can hold it.
    return it != begin && u <= (it - 1)->last;
}

bool isWhitespace (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c == ' ' || (c >= 9 && c <= 13);
    return std::binary_search (std::begin (texttables::whitespace), std::end (texttables::whitespace),
                               (std::uint32_t) c);
}

int combiningClass (juce::juce_wchar c) noexcept
{
    // Every code point below U+0300 is a starter, class 0.
    if (c < 0x300)
        return 0;
    const auto u = (std::uint32_t) c;
    const auto* begin = std::begin (texttables::combiningClasses);
    const auto* end = std::end (texttables::combiningClasses);
    const auto* it =
        std::upper_bound (begin, end, u, [] (std::uint32_t x, const texttables::ClassRange& r) { return x < r.first; });
    return it != begin && u <= (it - 1)->last ? (it - 1)->combiningClass : 0;
}

juce::juce_wchar composePair (juce::juce_wchar first, juce::juce_wchar second) noexcept
{
    // 0 means the pair does not compose.
    if (second < 0x300)
        return 0;

    // Leading consonant plus vowel gives a syllable with no trailing consonant; for example,
    // 0x1100 and 0x1161 give 0xAC00.
    if (first >= leadBase && first < leadBase + leadCount && second >= vowelBase && second < vowelBase + vowelCount)
        return hangulBase + ((first - leadBase) * vowelCount + (second - vowelBase)) * trailCount;
    // Only a syllable without a trailing consonant (an index that is a multiple of 28) takes one.
    // 0x11A7 itself stands for "none", so for example 0xAC00 and 0x11A8 give 0xAC01.
    if (first >= hangulBase && first < hangulBase + syllableCount && (first - hangulBase) % trailCount == 0
        && second > trailBase && second < trailBase + trailCount)
        return first + (second - trailBase);

    const auto* begin = std::begin (texttables::composites);
    const auto* end = std::end (texttables::composites);
    const auto key = std::make_pair ((std::uint32_t) first, (std::uint32_t) second);
    // Needs composites sorted by the pair (first, second).
    const auto* it =
        std::lower_bound (begin, end, key,
                          [] (const texttables::Composite& c, const std::pair<std::uint32_t, std::uint32_t>& k)
                          { return std::make_pair (c.first, c.second) < k; });
    return it != end && it->first == key.first && it->second == key.second ? (juce::juce_wchar) it->composite : 0;
}

bool decomposePair (juce::juce_wchar composite, juce::juce_wchar& first, juce::juce_wchar& second) noexcept
{
    // Only entries of the composites table are split; a Hangul syllable is never split here.
    if (composite < 0xC0)
        return false;
    const auto& table = decompositions();
    const auto it = std::lower_bound (table.begin(), table.end(), (std::uint32_t) composite,
                                      [] (const Decomposition& d, std::uint32_t c) { return d.composite < c; });
    if (it == table.end() || it->composite != (std::uint32_t) composite)
        return false;
    first = (juce::juce_wchar) it->first;
    second = (juce::juce_wchar) it->second;
    return true;
}

bool composesWithPrevious (juce::juce_wchar c) noexcept
{
    if (c < 0x900)
        return false;
    // Vowel and trailing jamo join the syllable before them through composePair's arithmetic.
    // Other characters answer true only if they are in classZeroSeconds.
    if ((c >= vowelBase && c < vowelBase + vowelCount) || (c > trailBase && c < trailBase + trailCount))
        return true;
    return std::binary_search (std::begin (texttables::classZeroSeconds), std::end (texttables::classZeroSeconds),
                               (std::uint32_t) c);
}
} // namespace textchars
