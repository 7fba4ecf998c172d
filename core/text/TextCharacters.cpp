#include "core/text/TextCharacters.h"
#include "core/text/TextTables.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using texttables::CaseRun;

// Hangul syllables are composed by arithmetic (Unicode's conjoining jamo rules).
constexpr juce::juce_wchar hangulBase = 0xAC00, leadBase = 0x1100, vowelBase = 0x1161, trailBase = 0x11A7;
constexpr int leadCount = 19, vowelCount = 21, trailCount = 28, syllableCount = leadCount * vowelCount * trailCount;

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

// The canonical decomposition of a character that composition never gives back: one character
// (second 0) or two; false for every other character.
bool decomposeOther (std::uint32_t c, std::uint32_t& first, std::uint32_t& second) noexcept
{
    if (c < 0x300)
        return false;
    const auto* begin = std::begin (texttables::otherDecompositions);
    const auto* end = std::end (texttables::otherDecompositions);
    const auto* it = std::lower_bound (begin, end, c,
                                       [] (const texttables::Mapping& m, std::uint32_t x) { return m.character < x; });
    if (it == end || it->character != c)
        return false;
    first = it->first;
    second = it->second;
    return true;
}

// The full canonical decomposition of one character, appended. Hangul syllables stay whole: they
// are composed already, and a trailing jamo composes into one as it would into its parts.
void appendDecomposed (std::uint32_t c, std::u32string& out)
{
    juce::juce_wchar first, second;
    if (textchars::decomposePair ((juce::juce_wchar) c, first, second))
    {
        appendDecomposed ((std::uint32_t) first, out);
        appendDecomposed ((std::uint32_t) second, out);
        return;
    }
    std::uint32_t a, b;
    if (decomposeOther (c, a, b))
    {
        appendDecomposed (a, out);
        if (b != 0)
            appendDecomposed (b, out);
        return;
    }
    out += (char32_t) c;
}

// The next character of UTF-8 text. Well-formed UTF-8 is all the bank's names and the framework's
// strings hold; anything else is read a byte at a time rather than past the end.
char32_t nextCharacter (std::string_view utf8, size_t& i) noexcept
{
    const auto lead = (unsigned char) utf8[i];
    const size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (n == 1 || i + n > utf8.size())
    {
        ++i;
        return lead;
    }
    std::uint32_t c = lead & (0x7Fu >> n);
    for (size_t k = 1; k < n; ++k)
        c = (c << 6) | ((unsigned char) utf8[i + k] & 0x3Fu);
    i += n;
    return (char32_t) c;
}

void appendUtf8 (char32_t c, std::string& out)
{
    if (c < 0x80)
    {
        out += (char) c;
        return;
    }
    char bytes[4];
    const auto n = juce::CharPointer_UTF8::getBytesRequiredFor ((juce::juce_wchar) c);
    juce::CharPointer_UTF8 (bytes).write ((juce::juce_wchar) c);
    out.append (bytes, n);
}

// Whether a character may keep a text from being in composed form: a mark (whose order, or whose
// composition with the letter before it, has to be looked at), a character that composes with
// the one before it, or one that composition replaces.
bool mayChangeByTables (std::uint32_t c) noexcept
{
    std::uint32_t first, second;
    return textchars::combiningClass ((juce::juce_wchar) c) != 0
           || textchars::composesWithPrevious ((juce::juce_wchar) c) || decomposeOther (c, first, second);
}

// The same: none lies below U+0300, and for the rest of the Basic Multilingual Plane the answer
// is one bit of a table made once.
bool mayChange (char32_t c)
{
    if (c < 0x300)
        return false;
    if (c > 0xFFFF)
        return mayChangeByTables ((std::uint32_t) c);

    static const std::vector<bool> bits = []
    {
        std::vector<bool> b (0x10000);
        for (std::uint32_t x = 0x300; x < 0x10000; ++x)
            b[x] = mayChangeByTables (x);
        return b;
    }();
    return bits[c];
}

// Unicode's canonical composition as the standard describes it: the whole text decomposed, each
// run of marks put in canonical order, and each mark composed into the last starter before it
// unless a mark of the same or a higher class, or a starter, stands between them.
std::u32string composeText (std::string_view utf8)
{
    std::u32string d;
    d.reserve (utf8.size() + 8);
    for (size_t i = 0; i < utf8.size();)
        appendDecomposed ((std::uint32_t) nextCharacter (utf8, i), d);

    const auto classOf = [] (char32_t c) { return textchars::combiningClass ((juce::juce_wchar) c); };
    for (size_t i = 0; i < d.size();)
    {
        if (classOf (d[i]) == 0)
        {
            ++i;
            continue;
        }
        // A run of marks is short: sorted in place by insertion, which keeps equal classes in order.
        auto end = i;
        while (end < d.size() && classOf (d[end]) != 0)
            ++end;
        for (auto k = i + 1; k < end; ++k)
            for (auto m = k; m > i && classOf (d[m - 1]) > classOf (d[m]); --m)
                std::swap (d[m - 1], d[m]);
        i = end;
    }

    size_t starterAt = 0, kept = 0;
    bool haveStarter = false;
    int lastClass = 0;
    for (const auto c : d)
    {
        const int cc = classOf (c);
        if (haveStarter && (lastClass < cc || lastClass == 0))
            if (const auto composite = textchars::composePair ((juce::juce_wchar) d[starterAt], (juce::juce_wchar) c))
            {
                d[starterAt] = (char32_t) composite;
                continue;
            }
        if (cc == 0)
        {
            starterAt = kept;
            haveStarter = true;
        }
        lastClass = cc;
        d[kept++] = c;
    }
    d.resize (kept);
    return d;
}

bool holdsCharacterFromU0300 (std::string_view utf8) noexcept
{
    // A character from U+0300 on is the only kind whose UTF-8 holds a byte from 0xCC on. ASCII,
    // most names, is passed over eight bytes at a time.
    size_t i = 0;
    for (std::uint64_t word; i + 8 <= utf8.size(); i += 8)
    {
        std::memcpy (&word, utf8.data() + i, 8);
        if ((word & 0x8080808080808080ull) != 0)
            break;
    }
    return std::any_of (utf8.begin() + (long) i, utf8.end(), [] (char b) { return (unsigned char) b >= 0xCC; });
}
} // namespace

namespace textchars
{
juce::juce_wchar lowerCase (juce::juce_wchar c) noexcept
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c + 32 : c;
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
    if (second < 0x300)
        return 0;

    if (first >= leadBase && first < leadBase + leadCount && second >= vowelBase && second < vowelBase + vowelCount)
        return hangulBase + ((first - leadBase) * vowelCount + (second - vowelBase)) * trailCount;
    if (first >= hangulBase && first < hangulBase + syllableCount && (first - hangulBase) % trailCount == 0
        && second > trailBase && second < trailBase + trailCount)
        return first + (second - trailBase);

    const auto* begin = std::begin (texttables::composites);
    const auto* end = std::end (texttables::composites);
    const auto key = std::make_pair ((std::uint32_t) first, (std::uint32_t) second);
    const auto* it =
        std::lower_bound (begin, end, key,
                          [] (const texttables::Composite& c, const std::pair<std::uint32_t, std::uint32_t>& k)
                          { return std::make_pair (c.first, c.second) < k; });
    return it != end && it->first == key.first && it->second == key.second ? (juce::juce_wchar) it->composite : 0;
}

bool decomposePair (juce::juce_wchar composite, juce::juce_wchar& first, juce::juce_wchar& second) noexcept
{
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
    if ((c >= vowelBase && c < vowelBase + vowelCount) || (c > trailBase && c < trailBase + trailCount))
        return true;
    return std::binary_search (std::begin (texttables::classZeroSeconds), std::end (texttables::classZeroSeconds),
                               (std::uint32_t) c);
}

bool composeCanonically (std::string_view utf8, std::string& composed)
{
    if (! holdsCharacterFromU0300 (utf8))
        return false;

    bool maybe = false;
    for (size_t i = 0; i < utf8.size() && ! maybe;)
        maybe = mayChange (nextCharacter (utf8, i));
    if (! maybe)
        return false;

    std::string bytes;
    bytes.reserve (utf8.size());
    for (const auto c : composeText (utf8))
        appendUtf8 (c, bytes);
    if (bytes == utf8)
        return false;

    composed = std::move (bytes);
    return true;
}

juce::String composeCanonically (const juce::String& text)
{
    std::string composed;
    return composeCanonically (utf8Of (text), composed)
               ? juce::String::fromUTF8 (composed.data(), (int) composed.size())
               : text;
}

bool canonicallyEquivalent (const juce::String& a, const juce::String& b)
{
    if (a == b)
        return true;
    const auto x = utf8Of (a), y = utf8Of (b);
    if (! holdsCharacterFromU0300 (x) && ! holdsCharacterFromU0300 (y))
        return false;
    std::string composedA, composedB;
    const auto ca = composeCanonically (x, composedA) ? std::string_view (composedA) : x;
    const auto cb = composeCanonically (y, composedB) ? std::string_view (composedB) : y;
    return ca == cb;
}
} // namespace textchars
