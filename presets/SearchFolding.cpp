#include "presets/SearchFolding.h"
#include "core/text/TextCharacters.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace
{
using juce::juce_wchar;

// One ASCII letter for every character from U+00C0 to U+017F: the letter without its accents, in
// lower case. 0 marks the characters handled elsewhere (the ligatures, sharp s) or kept (× and ÷).
constexpr char latinFold[0x180 - 0xC0 + 1] =
    // U+00C0 to U+00FF
    "aaaaaa"
    "\0"
    "ceeeeiiiid"
    "n"
    "ooooo"
    "\0"
    "ouuuuyt"
    "\0"
    "aaaaaa"
    "\0"
    "ceeeeiiiid"
    "n"
    "ooooo"
    "\0"
    "ouuuuyty"
    // U+0100 to U+017F
    "aaaaaa"
    "cccccccc"
    "dddd"
    "eeeeeeeeee"
    "gggggggg"
    "hhhh"
    "iiiiiiiiii"
    "jj"
    "jj"
    "kk"
    "k"
    "llllllllll"
    "nnnnnnnnn"
    "oooooo"
    "\0\0"
    "rrrrrr"
    "ssssssss"
    "tttttt"
    "uuuuuuuuuuuu"
    "ww"
    "yy"
    "y"
    "zzzzzz"
    "s";

// The folding of one character that is not lower-cased first: 0 when none of these rules applies.
int foldByRule (juce_wchar c, juce_wchar* out)
{
    if (c < 0x80)
    {
        out[0] = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        return 1;
    }
    if (c == 0xDF)
    {
        out[0] = out[1] = 's';
        return 2;
    }
    if (c == 0xC6 || c == 0xE6 || c == 0x152 || c == 0x153)
    {
        out[0] = c == 0xC6 || c == 0xE6 ? 'a' : 'o';
        out[1] = 'e';
        return 2;
    }
    if (c >= 0xC0 && c <= 0x17F)
    {
        const auto folded = latinFold[c - 0xC0];
        out[0] = folded != 0 ? (juce_wchar) folded : c;
        return 1;
    }
    if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212)
        out[0] = '-';
    else if (c == 0x2018 || c == 0x2019 || c == 0x201B)
        out[0] = '\'';
    else if (c == 0x201C || c == 0x201D || c == 0x201E)
        out[0] = '"';
    else if (c == 0xA0 || c == 0x2007 || c == 0x202F)
        out[0] = ' ';
    else
        return 0;
    return 1;
}

// One character folded: one or two characters, each of which folds to itself. A capital whose
// lower case one of the rules folds further goes all the way ("ẞ" to "ss", the Ångström sign to
// "a"), so folding a folded text changes nothing.
int foldCharacter (juce_wchar c, juce_wchar* out)
{
    if (const int n = foldByRule (c, out))
        return n;

    if (c <= 0xFFFF)
    {
        const auto lower = textchars::lowerCase (c);
        if (lower != c)
            if (const int n = foldByRule (lower, out))
                return n;
        out[0] = lower;
        return 1;
    }

    out[0] = c;
    return 1;
}

// Folding after canonical composition (Unicode's NFC), so that text in composed and in decomposed
// form folds alike; streamed a code point at a time into UTF-8, in one pass.
//
// Each starter and the combining marks after it (a run) are composed on their own: the starter's
// marks are taken off it, all marks put in canonical order, and each class's first mark composed
// into the starter while it can (a mark of the same class behind one that stayed is blocked).
// Folding then maps the starter; a starter that folding changed ("é" to "e", "W" to "w") can take
// marks that did not compose before, so the run is composed and folded again until nothing changes,
// which makes folding a folded text change nothing. Each round consumes a mark or ends, and only a
// starter with marks of its own is taken apart again, so a run costs about its length.
//
// Characters with a one-character canonical decomposition (the Ångström sign, the Ohm sign) and
// the composites that composition leaves out are kept as they are: neither composed nor decomposed
// text holds them.
class FoldingComposer
{
public:
    explicit FoldingComposer (size_t expectedBytes) { out.reserve (expectedBytes + 8); }

    void add (juce_wchar c)
    {
        if (c < 0x300 && marks.empty())
        {
            flushStarter();
            starter = c;
            hasStarter = true;
            return;
        }

        const int cc = textchars::combiningClass (c);
        if (cc != 0)
        {
            marks.push_back ({ c, cc });
            return;
        }

        if (hasStarter && textchars::composesWithPrevious (c))
        {
            if (! marks.empty())
            {
                composeRun (false);
                marks = remaining();
            }
            if (marks.empty())
                if (const auto composite = textchars::composePair (starter, c))
                {
                    starter = composite;
                    return;
                }
        }

        flush();
        starter = c;
        hasStarter = true;
    }

    juce::String finish()
    {
        flush();
        return juce::String::fromUTF8 (out.data(), (int) out.size());
    }

private:
    struct Mark
    {
        juce_wchar c;
        int cc;
    };

    // A class's marks in the canonical order: [front, end) of `ordered` are still uncomposed.
    struct Group
    {
        size_t front, end;
    };

    void put (juce_wchar c)
    {
        if (c < 0x80)
        {
            out += (char) c;
            return;
        }
        char bytes[4];
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        juce::CharPointer_UTF8 (bytes).write (c);
        out.append (bytes, n);
    }

    void putFolded (juce_wchar c)
    {
        juce_wchar f[2];
        const int n = foldCharacter (c, f);
        for (int i = 0; i < n; ++i)
            put (f[i]);
    }

    void flushStarter()
    {
        if (hasStarter)
            putFolded (starter);
        hasStarter = false;
    }

    // Takes the starter's own trailing marks off it, in front of the run's marks, and puts the
    // marks in canonical order (stable by class). The marks start at ordered[0].
    void decomposeAndOrder()
    {
        std::vector<Mark> taken;
        juce_wchar first, second;
        while (textchars::decomposePair (starter, first, second))
        {
            const int cc = textchars::combiningClass (second);
            if (cc == 0)
                break;
            taken.push_back ({ second, cc });
            starter = first;
        }
        ordered.clear();
        ordered.insert (ordered.end(), taken.rbegin(), taken.rend());
        ordered.insert (ordered.end(), marks.begin(), marks.end());
        std::stable_sort (ordered.begin(), ordered.end(), [] (const Mark& a, const Mark& b) { return a.cc < b.cc; });

        groups.clear();
        for (size_t i = 0; i < ordered.size(); ++i)
            if (i == 0 || ordered[i].cc != ordered[i - 1].cc)
                groups.push_back ({ i, i + 1 });
            else
                groups.back().end = i + 1;
    }

    bool decomposable (juce_wchar c) const
    {
        juce_wchar first, second;
        return textchars::decomposePair (c, first, second) && textchars::combiningClass (second) != 0;
    }

    bool sweep()
    {
        bool composed = false;
        for (auto& g : groups)
            while (g.front < g.end)
            {
                const auto composite = textchars::composePair (starter, ordered[g.front].c);
                if (composite == 0)
                    break;
                starter = composite;
                ++g.front;
                composed = true;
            }
        return composed;
    }

    bool anyRemaining() const
    {
        for (const auto& g : groups)
            if (g.front < g.end)
                return true;
        return false;
    }

    std::vector<Mark> remaining() const
    {
        std::vector<Mark> left;
        for (const auto& g : groups)
            left.insert (left.end(), ordered.begin() + (long) g.front, ordered.begin() + (long) g.end);
        return left;
    }

    // Composes the run of `starter` and `marks`; with folding, folds its starter until the run no
    // longer changes, putting out what folding splits off in front ("ß" gives "s" and a starter "s").
    void composeRun (bool foldRun)
    {
        decomposeAndOrder();
        sweep();

        while (foldRun)
        {
            juce_wchar f[2];
            const int n = foldCharacter (starter, f);
            if (n == 1 && f[0] == starter)
                break;
            for (int i = 0; i + 1 < n; ++i)
                put (f[i]);
            starter = f[n - 1];
            if (! anyRemaining())
                break;
            if (decomposable (starter))
            {
                marks = remaining();
                decomposeAndOrder();
            }
            sweep();
        }
    }

    void flush()
    {
        if (marks.empty())
        {
            flushStarter();
            return;
        }

        if (! hasStarter)
        {
            // Marks at the very beginning: nothing to compose with, only their order to set.
            std::stable_sort (marks.begin(), marks.end(), [] (const Mark& a, const Mark& b) { return a.cc < b.cc; });
            for (const auto& m : marks)
                putFolded (m.c);
            marks.clear();
            return;
        }

        composeRun (true);
        put (starter); // folded by the run
        for (const auto& g : groups)
            for (size_t i = g.front; i < g.end; ++i)
                putFolded (ordered[i].c);
        marks.clear();
        hasStarter = false;
    }

    std::string out;
    juce_wchar starter = 0;
    bool hasStarter = false;
    std::vector<Mark> marks, ordered;
    std::vector<Group> groups;
};

//==============================================================================
// The framework's natural comparison ignoring case (juce::String::compareNatural), with the
// character functions of a UTF-8 locale fixed in tables instead of the process locale's. It reads
// a range of UTF-8 bytes whose end reads as a terminating zero.
inline bool isBlank (juce_wchar c) noexcept
{
    return c < 0x80 ? c == ' ' || (c >= 9 && c <= 13) : textchars::isWhitespace (c);
}

inline juce_wchar upper (juce_wchar c) noexcept
{
    return c < 0x80 ? (c >= 'a' && c <= 'z' ? c - 32 : c) : textchars::upperCase (c);
}

inline bool isLetterOrDigit (juce_wchar c) noexcept
{
    return c < 0x80 ? (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    : textchars::isLetterOrDigit (c);
}

inline bool isDigit (juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

struct Utf8Cursor
{
    const char* p;
    const char* end;

    bool atEnd() const noexcept { return p >= end; }
    juce_wchar peek() const noexcept
    {
        if (atEnd())
            return 0;
        return (signed char) *p >= 0 ? (juce_wchar) *p : *juce::CharPointer_UTF8 (p);
    }
    juce_wchar next() noexcept
    {
        if (atEnd())
            return 0;
        if ((signed char) *p >= 0)
            return (juce_wchar) *p++;
        juce::CharPointer_UTF8 q (p);
        const auto c = q.getAndAdvance();
        p = std::min<const char*> (q.getAddress(), end);
        return c;
    }
};

// Digit runs without leading zeros: the longer run is the larger number.
int compareRight (Utf8Cursor s1, Utf8Cursor s2) noexcept
{
    for (int bias = 0;;)
    {
        const auto c1 = s1.next();
        const auto c2 = s2.next();
        const bool d1 = isDigit (c1), d2 = isDigit (c2);

        if (! (d1 || d2))
            return bias;
        if (! d1)
            return -1;
        if (! d2)
            return 1;
        if (c1 != c2 && bias == 0)
            bias = c1 < c2 ? -1 : 1;
    }
}

// Digit runs with a leading zero compare digit by digit, as fractions do.
int compareLeft (Utf8Cursor s1, Utf8Cursor s2) noexcept
{
    for (;;)
    {
        const auto c1 = s1.next();
        const auto c2 = s2.next();
        const bool d1 = isDigit (c1), d2 = isDigit (c2);

        if (! (d1 || d2))
            return 0;
        if (! d1)
            return -1;
        if (! d2)
            return 1;
        if (c1 != c2)
            return c1 < c2 ? -1 : 1;
    }
}

int naturalCompare (Utf8Cursor s1, Utf8Cursor s2) noexcept
{
    for (bool firstLoop = true;; firstLoop = false)
    {
        auto c1 = s1.peek();
        auto c2 = s2.peek();
        const bool space1 = isBlank (c1);
        const bool space2 = isBlank (c2);

        if (! firstLoop && space1 != space2)
        {
            if (s1.atEnd())
                return -1;
            if (s2.atEnd())
                return 1;
            return space2 ? 1 : -1;
        }

        if (space1)
            while (isBlank (s1.peek()))
                s1.next();
        if (space2)
            while (isBlank (s2.peek()))
                s2.next();

        if (isDigit (s1.peek()) && isDigit (s2.peek()))
        {
            const int result = s1.peek() == '0' || s2.peek() == '0' ? compareLeft (s1, s2) : compareRight (s1, s2);
            if (result != 0)
                return result;
        }

        c1 = s1.next();
        c2 = s2.next();

        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
            continue;
        }

        c1 = upper (c1);
        c2 = upper (c2);

        if (c1 == c2)
            continue;

        const bool alnum1 = isLetterOrDigit (c1);
        const bool alnum2 = isLetterOrDigit (c2);
        if (alnum2 && ! alnum1)
            return -1;
        if (alnum1 && ! alnum2)
            return 1;
        return c1 < c2 ? -1 : 1;
    }
}

// One folder or file name against another, each in composed form, so that a name sorts in one
// place however its accents are encoded: the natural order, and between names that it finds equal
// ("Bass" and "bass", or names that differ only in their runs of spaces) the order of their code
// points, composed and then as they stand, so that different names never compare equal and a
// folder's sub-folders stay under it.
int comparePart (std::string_view a, std::string_view b)
{
    if (a == b)
        return 0;
    std::string composedA, composedB;
    const auto x = textchars::composeCanonically (a, composedA) ? std::string_view (composedA) : a;
    const auto y = textchars::composeCanonically (b, composedB) ? std::string_view (composedB) : b;
    if (const int r =
            naturalCompare (Utf8Cursor { x.data(), x.data() + x.size() }, Utf8Cursor { y.data(), y.data() + y.size() }))
        return r;
    // UTF-8 bytes compare as their code points do.
    if (x != y)
        return x < y ? -1 : 1;
    return a < b ? -1 : 1;
}

// A sort key for the natural order: two texts compare as their keys do element by element, a key
// that is the start of the other first. The comparison above takes both texts a step at a time in
// step with each other (a blank run, a digit run or one character), so each step becomes elements
// that order as the step decides:
//   (end of text)                     nothing: the shorter key comes first
//   a run of blanks                   1 (leading blanks are skipped, as the comparison skips them)
//   a character, upper-cased to u     2 + u, or letterOrDigit + u when it is a letter or digit
//   a digit run with a leading zero   letterOrDigit + '0', then its digits, then 0: digit by digit
//   any other digit run               letterOrDigit + '1', its length, its digits, then 0
// Digits are written as 0x10 + their value, above the run's closing 0. A digit run meets a
// character as its first digit does (runs stand between '0' and '1', below every letter), and a
// zero-led run comes before every other one, as comparing them digit by digit puts it.
constexpr char32_t letterOrDigitBase = 0x200000; // above 2 + any code point

void appendNaturalKey (std::string_view utf8, std::u32string& key)
{
    Utf8Cursor c { utf8.data(), utf8.data() + utf8.size() };
    while (isBlank (c.peek()))
        c.next();

    while (! c.atEnd())
    {
        const auto ch = c.peek();
        if (isBlank (ch))
        {
            while (isBlank (c.peek()))
                c.next();
            key += (char32_t) 1;
        }
        else if (isDigit (ch))
        {
            key += letterOrDigitBase + (ch == '0' ? '0' : '1');
            const auto lengthAt = key.size();
            if (ch != '0')
                key += (char32_t) 0; // the length, once known
            while (isDigit (c.peek()))
                key += (char32_t) (0x10 + (c.next() - '0'));
            if (ch != '0')
                key[lengthAt] = (char32_t) (key.size() - lengthAt - 1);
            key += (char32_t) 0;
        }
        else
        {
            const auto u = upper (c.next());
            key += isLetterOrDigit (u) ? letterOrDigitBase + (char32_t) u : 2 + (char32_t) u;
        }
    }
}

// With every path the same but for its last part (ranked, one rank per different part), the
// order of the paths by those ranks; false when the paths differ elsewhere or two are equal.
bool placeByLastPart (const std::vector<int>& parts, const std::vector<size_t>& starts, size_t rankCount,
                      std::vector<int>& order)
{
    const size_t n = starts.size() - 1;
    const size_t first = starts[0], length = starts[1] - starts[0];
    std::vector<int> byRank (rankCount, -1);
    for (size_t f = 0; f < n; ++f)
    {
        if (starts[f + 1] - starts[f] != length
            || ! std::equal (parts.begin() + (long) first, parts.begin() + (long) (first + length - 1),
                             parts.begin() + (long) starts[f]))
            return false;
        auto& slot = byRank[(size_t) parts[starts[f + 1] - 1]];
        if (slot >= 0)
            return false;
        slot = (int) f;
    }
    size_t k = 0;
    for (const int f : byRank)
        if (f >= 0)
            order[k++] = f;
    return true;
}
} // namespace

juce::String foldForSearch (const juce::String& text)
{
    FoldingComposer composer (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        composer.add (p.getAndAdvance());
    return composer.finish();
}

juce::StringArray splitSearchQuery (const juce::String& query)
{
    juce::StringArray words;
    words.addTokens (foldForSearch (query), " \t\r\n", {});
    words.trim();
    words.removeEmptyStrings();
    return words;
}

bool matchesSearchToken (const juce::String& token, const juce::String& foldedText, const juce::StringArray& foldedTags)
{
    if (! token.startsWithChar ('#'))
        return foldedText.contains (token);

    const auto wanted = token.substring (1);

    for (const auto& tag : foldedTags)
        if (tag.contains (wanted))
            return true;

    return false;
}

int compareNaturalIgnoringCase (const juce::String& a, const juce::String& b)
{
    const auto x = textchars::utf8Of (a), y = textchars::utf8Of (b);
    return naturalCompare (Utf8Cursor { x.data(), x.data() + x.size() }, Utf8Cursor { y.data(), y.data() + y.size() });
}

bool comparePresetPaths (const juce::File& a, const juce::File& b)
{
    const auto x = textchars::utf8Of (a.getFullPathName()), y = textchars::utf8Of (b.getFullPathName());

    for (size_t i = 0, j = 0;;)
    {
        const auto endA = std::min (x.find ('/', i), x.size());
        const auto endB = std::min (y.find ('/', j), y.size());

        if (const int r = comparePart (x.substr (i, endA - i), y.substr (j, endB - j)))
            return r < 0;

        const bool lastA = endA == x.size(), lastB = endB == y.size();
        if (lastA || lastB)
            return lastA && ! lastB;

        i = endA + 1;
        j = endB + 1;
    }
}

namespace
{
// The natural key of each of a list of texts in composed form, built once into one buffer; texts
// ordered by key, then by the code points of their composed form and then by their own order as
// comparing them pairwise does.
class NaturalKeys
{
public:
    explicit NaturalKeys (const std::vector<std::string_view>& texts)
        : starts (texts.size() + 1),
          composed (texts)
    {
        size_t bytes = 0;
        for (const auto& t : texts)
            bytes += t.size();
        keys.reserve (bytes + bytes / 2 + 16);

        // Most names are composed already; the others' composed forms go into one buffer.
        std::vector<std::pair<size_t, size_t>> placed; // (text, offset into composedBytes)
        std::string one;
        for (size_t i = 0; i < texts.size(); ++i)
        {
            if (textchars::composeCanonically (texts[i], one))
            {
                placed.push_back ({ i, composedBytes.size() });
                composedBytes += one;
            }
        }
        for (size_t k = 0; k < placed.size(); ++k)
        {
            const auto from = placed[k].second;
            const auto to = k + 1 < placed.size() ? placed[k + 1].second : composedBytes.size();
            composed[placed[k].first] = std::string_view (composedBytes).substr (from, to - from);
        }

        for (size_t i = 0; i < texts.size(); ++i)
        {
            starts[i] = keys.size();
            appendNaturalKey (composed[i], keys);
        }
        starts[texts.size()] = keys.size();
    }

    std::u32string_view operator[] (int i) const
    {
        return { keys.data() + starts[(size_t) i], starts[(size_t) i + 1] - starts[(size_t) i] };
    }

    // Whether any text was not in composed form: only then do texts whose keys are equal need their
    // composed forms compared before their own code points.
    bool anyComposed() const { return ! composedBytes.empty(); }
    std::string_view composedForm (int i) const { return composed[(size_t) i]; }

private:
    std::u32string keys;
    std::vector<size_t> starts;
    std::string composedBytes;
    std::vector<std::string_view> composed;
};
} // namespace

void sortPresetPaths (juce::Array<juce::File>& files)
{
    const int n = files.size();
    if (n < 2)
        return;

    // Every path cut into its parts once; the same part text always gets the same number. Paths
    // side by side mostly share their leading parts, which are taken over without a lookup.
    std::unordered_map<std::string_view, int> ids;
    ids.reserve ((size_t) n + 64);
    std::vector<std::string_view> unique;
    unique.reserve ((size_t) n + 64);
    std::vector<int> parts;
    parts.reserve ((size_t) n * 8);
    std::vector<size_t> starts ((size_t) n + 1);

    for (int f = 0; f < n; ++f)
    {
        const auto begin = parts.size();
        starts[(size_t) f] = begin;
        const auto previousBegin = f > 0 ? starts[(size_t) f - 1] : 0;
        const auto previousCount = begin - previousBegin;
        const auto path = textchars::utf8Of (files.getReference (f).getFullPathName());
        for (size_t i = 0;;)
        {
            const auto end = std::min (path.find ('/', i), path.size());
            const auto part = path.substr (i, end - i);
            const auto position = parts.size() - begin;
            int id;
            if (position < previousCount && unique[(size_t) parts[previousBegin + position]] == part)
            {
                id = parts[previousBegin + position];
            }
            else
            {
                const auto found = ids.emplace (part, (int) unique.size());
                if (found.second)
                    unique.push_back (part);
                id = found.first->second;
            }
            parts.push_back (id);
            if (end == path.size())
                break;
            i = end + 1;
        }
    }
    starts[(size_t) n] = parts.size();

    // Each different part ordered once, by its natural key and then its code points (composed,
    // where a part was not, and as they stand). Parts in composed form, nearly always all of them,
    // take the comparison without the composed forms, small enough for the sort to take it inline.
    const NaturalKeys keys (unique);
    std::vector<int> byRank (unique.size());
    for (size_t i = 0; i < byRank.size(); ++i)
        byRank[i] = (int) i;
    const auto rankParts = [&] (auto composedFirst)
    {
        std::sort (byRank.begin(), byRank.end(),
                   [&] (int a, int b)
                   {
            if (const int r = keys[a].compare (keys[b]))
                return r < 0;
            if constexpr (decltype (composedFirst)::value)
                if (const int r = keys.composedForm (a).compare (keys.composedForm (b)))
                    return r < 0;
            return unique[(size_t) a] < unique[(size_t) b];
        });
    };
    if (keys.anyComposed())
        rankParts (std::true_type {});
    else
        rankParts (std::false_type {});

    // The parts ranked once; different parts never compare equal, so the ranks order the paths
    // exactly as comparing them part by part does.
    std::vector<int> rank (unique.size());
    for (size_t r = 0; r < byRank.size(); ++r)
        rank[(size_t) byRank[r]] = (int) r;
    for (auto& p : parts)
        p = rank[(size_t) p];

    std::vector<int> order ((size_t) n);

    // The files of one folder, the common case: the paths differ only in their last parts, whose
    // ranks then place them directly. Two equal paths go to the sort below, which keeps them in
    // the order they came.
    if (placeByLastPart (parts, starts, unique.size(), order))
    {
        juce::Array<juce::File> placed;
        placed.ensureStorageAllocated (n);
        for (auto i : order)
            placed.add (files.getReference (i));
        files.swapWith (placed);
        return;
    }

    for (int i = 0; i < n; ++i)
        order[(size_t) i] = i;
    std::stable_sort (order.begin(), order.end(),
                      [&] (int a, int b)
                      {
        return std::lexicographical_compare (
            parts.begin() + (long) starts[(size_t) a], parts.begin() + (long) starts[(size_t) a + 1],
            parts.begin() + (long) starts[(size_t) b], parts.begin() + (long) starts[(size_t) b + 1]);
    });

    juce::Array<juce::File> sorted;
    sorted.ensureStorageAllocated (n);
    for (auto i : order)
        sorted.add (files.getReference (i));
    files.swapWith (sorted);
}

std::vector<int> presetNameOrder (const std::vector<std::string_view>& names)
{
    const size_t n = names.size();
    const NaturalKeys keys (names);

    // By natural key, then code points, as the parts are ranked; a name twice over keeps its place.
    std::vector<int> order (n);
    for (size_t i = 0; i < n; ++i)
        order[i] = (int) i;
    const auto orderNames = [&] (auto composedFirst)
    {
        std::sort (order.begin(), order.end(),
                   [&] (int a, int b)
                   {
            if (const int r = keys[a].compare (keys[b]))
                return r < 0;
            if constexpr (decltype (composedFirst)::value)
                if (const int r = keys.composedForm (a).compare (keys.composedForm (b)))
                    return r < 0;
            if (const int r = names[(size_t) a].compare (names[(size_t) b]))
                return r < 0;
            return a < b;
        });
    };
    if (keys.anyComposed())
        orderNames (std::true_type {});
    else
        orderNames (std::false_type {});
    return order;
}
