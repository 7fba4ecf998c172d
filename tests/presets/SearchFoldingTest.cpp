#include "presets/SearchFolding.h"
#include "core/text/TextCharacters.h"
#include "tests/core/text/TextTableCases.h"
#include "tests/presets/PlainFolding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <string>
#include <vector>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

using plainfolding::fromCodePoints;
using plainfolding::plainFold;

// Runs a test body once in each locale a host may leave the process in (the "C" locale most do,
// a UTF-8 one where the host sets the user's), and restores the "C" locale after.
template <typename Body>
void inEveryLocale (Body&& body)
{
    for (const char* locale : { "C", "C.UTF-8" })
    {
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE (locale);
        body();
    }
    std::setlocale (LC_ALL, "C");
}

TEST (SearchFolding, FoldsCaseAccentsLigaturesAndTypographicMarks)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "\xC3\x86r\xC3\xB8 Se\xC3\xB1or \xC5\x81\xC3\x93"
          "D\xC5\xB9",
          "aero senor lodz" },
        { "Stra\xC3\x9F"
          "e",
          "strasse" },
        { "x \xC3\x97 y \xC3\xB7 z", "x \xC3\x97 y \xC3\xB7 z" },
        { "\xC5\x92uvre \xC5\x93il", "oeuvre oeil" },
        { "\xC3\x90\xC3\xB0\xC4\x90\xC3\x9E\xC4\xA6\xC4\xB0\xC4\xB1\xC4\xB2\xC4\xB8\xC5\x8A\xC5\xBF\xC3\x98",
          "dddthiijknso" },
        { "\xC3\xBF\xC5\xB8\xC5\xB6", "yyy" },
        { "a\xE2\x80\x90"
          "b\xE2\x80\x94"
          "c\xE2\x88\x92"
          "d",
          "a-b-c-d" },
        { "\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cw\xE2\x80\x9D \xE2\x80\x9E", "'q' \"w\" \"" },
        { "a\xC2\xA0"
          "b\xE2\x80\x87"
          "c\xE2\x80\xAF"
          "d",
          "a b c d" },
        { "\xCE\x92\xCE\x91\xCE\xA3\xCE\xA3 \xD0\x91\xD0\x90\xD0\xA1",
          "\xCE\xB2\xCE\xB1\xCF\x83\xCF\x83 \xD0\xB1\xD0\xB0\xD1\x81" },
        { "LEAD 10!", "lead 10!" },
        { "\xF0\x9F\x8E\xB9 Keys", "\xF0\x9F\x8E\xB9 keys" },
        // Lower case as a UTF-8 locale gives it, in any locale: Latin Extended-B, Cyrillic pairs
        // with marks, Georgian, the Ohm sign.
        { "\xC7\xBE\xC7\x8D\xC8\x80", "\xC7\xBF\xC7\x8E\xC8\x81" },
        { "\xD3\x81\xD3\x80", "\xD3\x82\xD3\x8F" },
        { "\xE1\x82\xA0 \xE2\x84\xA6", "\xE2\xB4\x80 \xCF\x89" },
        // A capital whose lower case folds further folds all the way: capital sharp s, the
        // Angstrom and Kelvin signs.
        { "STRA\xE1\xBA\x9E"
          "E \xE2\x84\xAB \xE2\x84\xAA",
          "strasse a k" },
        // Accents written as combining marks fold as the composed letters do.
        { "Cre\xCC\x80me bru\xCC\x82le\xCC\x81"
          "e",
          "creme brulee" },
        { "\xD0\x98\xCC\x86 \xE3\x81\x8B\xE3\x82\x99", "\xD0\xB9 \xE3\x81\x8C" },
    };

    inEveryLocale (
        [&]
        {
        for (const auto& c : cases)
            EXPECT_EQ (foldForSearch (utf8 (c.in)), utf8 (c.out)) << c.in;
    });
}

// Every composed character beside its decomposed form, and texts whose accents come out of order
// or on top of composed letters, with their composed form as Python's unicodedata gives it.
TEST (SearchFolding, DecomposedTextFoldsAsComposedText)
{
    for (const auto& c : texttablecases::equivalents)
    {
        const auto composed = utf8 (c.composed), other = utf8 (c.other);
        const auto folded = foldForSearch (composed);
        EXPECT_EQ (foldForSearch (other), folded) << c.other;
        EXPECT_EQ (foldForSearch (folded), folded) << c.composed;
    }
}

TEST (SearchFolding, EveryCharacterFoldedTwiceFoldsAsOnce)
{
    for (juce::juce_wchar c = 1; c < 0x10000; ++c)
    {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const auto once = foldForSearch (juce::String::charToString (c));
        ASSERT_EQ (foldForSearch (once), once) << std::hex << c;
    }
}

//==============================================================================
TEST (SearchFolding, StreamingFoldEqualsThePlainForm)
{
    // Letters that fold, marks that compose with them or are blocked, letters that take marks only
    // once folded, Hangul jamo and syllables, kana, and Brahmic vowels that compose without a mark.
    const char32_t alphabet[] = {
        U'a',   U'A',   U'e',   U'E',   U'o',   U'O',  U'u',  U'w',  U'W',  U'y',  U's',  U'S',   U'd',   U'i',
        U'j',   U' ',   U'-',   0xE9,   0xC9,   0xD8,  0xF8,  0xF0,  0xDF,  0xC6,  0xC5,  0x1E9E, 0x212B, 0x1FE,
        0x1E0A, 0x1EB9, 0x300,  0x301,  0x302,  0x303, 0x304, 0x306, 0x307, 0x308, 0x30A, 0x30C,  0x313,  0x323,
        0x327,  0x328,  0x338,  0x345,  0x391,  0x3B1, 0x3A9, 0x3C9, 0x399, 0x418, 0x438, 0x415,  0x1100, 0x1161,
        0x11A8, 0xAC00, 0x304B, 0x3099, 0x309A, 0xB47, 0xB3C, 0xB3E, 0xDD9, 0xDCF, 0xDCA,
    };
    std::mt19937 random (7);
    std::uniform_int_distribution<size_t> pick (0, std::size (alphabet) - 1);
    std::uniform_int_distribution<int> length (0, 10);

    for (int i = 0; i < 100000; ++i)
    {
        std::u32string text;
        for (int n = length (random); --n >= 0;)
            text += alphabet[pick (random)];
        const auto input = fromCodePoints (text);
        ASSERT_EQ (foldForSearch (input), plainFold (input)) << input;
    }
}

//==============================================================================
TEST (SearchFolding, QueriesSplitIntoFoldedWords)
{
    EXPECT_EQ (splitSearchQuery (" Warm  #Pad\tmix "), juce::StringArray ({ "warm", "#pad", "mix" }));
    EXPECT_EQ (splitSearchQuery ("\"Big Pad\"\r\nLo-Fi"), juce::StringArray ({ "\"big", "pad\"", "lo-fi" }));
    EXPECT_TRUE (splitSearchQuery (" \t ").isEmpty());
}

TEST (SearchFolding, WordsMatchTextAndHashWordsMatchTags)
{
    const auto text = foldForSearch ("Big Pad Drums/ a pad with air");
    const juce::StringArray tags { "warm", "lofi" };

    struct Case
    {
        const char* token;
        bool matches;
    };
    const Case cases[] = {
        { "pad", true },   { "air", true }, { "warm", false }, { "#war", true },
        { "#pad", false }, { "#", true },   { "#lofi", true }, { "zzz", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (matchesSearchToken (c.token, text, tags), c.matches) << c.token;

    EXPECT_FALSE (matchesSearchToken ("#", text, {}));
}

TEST (SearchFolding, PathsSortNaturallyFolderByFolder)
{
    const juce::File root ("/bank");
    auto before = [&] (const char* a, const char* b)
    { return comparePresetPaths (root.getChildFile (a), root.getChildFile (b)); };

    EXPECT_TRUE (before ("Preset 9.ZEFTPreset", "preset 10.ZEFTPreset"));
    EXPECT_FALSE (before ("preset 10.ZEFTPreset", "Preset 9.ZEFTPreset"));
    EXPECT_TRUE (before ("a/b.ZEFTPreset", "a.ZEFTPreset"));
    EXPECT_TRUE (before ("x", "x/y"));
    EXPECT_FALSE (before ("x/y", "x"));
    EXPECT_TRUE (before ("Arp.ZEFTPreset", "Bass"));
    EXPECT_FALSE (before ("same", "same"));
    // Names that differ only in case are still different names: code point order between them.
    EXPECT_TRUE (before ("Lead", "lead"));
    EXPECT_FALSE (before ("lead", "Lead"));
}

// Two folders whose names differ only in case each keep their own sub-folders directly under them.
TEST (SearchFolding, FoldersDifferingInCaseKeepTheirSubfolders)
{
    const juce::File root ("/bank");
    juce::Array<juce::File> folders;
    for (auto* f : { "bass/x", "Bass", "bass", "Bass/y", "BASS/z", "bass/x/deep", "Bass/y/deep", "BASS", "basso" })
        folders.add (root.getChildFile (f));

    auto sorted = folders;
    sortPresetPaths (sorted);
    juce::StringArray names;
    for (const auto& f : sorted)
        names.add (f.getRelativePathFrom (root));
    EXPECT_EQ (names.joinIntoString (" | "),
               "BASS | BASS/z | Bass | Bass/y | Bass/y/deep | bass | bass/x | bass/x/deep | basso");
}

TEST (SearchFolding, NaturalOrderIsTheSameInEveryLocale)
{
    const juce::File root ("/bank");
    inEveryLocale (
        [&]
        {
        juce::Array<juce::File> files;
        for (auto* name : { "zeta", "\xC3\x86r\xC3\xB8", "a", "Zo\xC3\xAB",
                            "\xC3\x89"
                            "clair",
                            "_x", "10", "9" })
            files.add (root.getChildFile (utf8 (name)));
        sortPresetPaths (files);
        juce::StringArray names;
        for (const auto& f : files)
            names.add (f.getFileName());
        EXPECT_EQ (names.joinIntoString ("|"), utf8 ("_x|9|10|a|zeta|Zo\xC3\xAB|\xC3\x86r\xC3\xB8|\xC3\x89"
                                                     "clair"));

        EXPECT_LT (compareNaturalIgnoringCase (utf8 ("Zo\xC3\xAB"), utf8 ("\xC3\x86r\xC3\xB8")), 0);
        EXPECT_LT (compareNaturalIgnoringCase (utf8 ("a\xE2\x80\x83"
                                                     "b"),
                                               "a!b"),
                   0); // an em space is a blank
        EXPECT_EQ (compareNaturalIgnoringCase (utf8 ("\xC3\xA9t\xC3\xA9"), utf8 ("\xC3\x89T\xC3\x89")), 0);
    });
}

// A name sorts in one place however its accents are encoded: where its composed form sorts (a
// capital "É" after "Z", as the order puts it), the composed and the decomposed name side by side.
// The same for the files of a folder, for folders, and for the names alone.
TEST (SearchFolding, ANameSortsWhereItsComposedFormSorts)
{
    const auto decomposedEclair = utf8 ("E\xCC\x81"
                                        "clair"),
               composedEclair = utf8 ("\xC3\x89"
                                      "clair"),
               decomposedEcu = utf8 ("E\xCC\x81"
                                     "cu");
    const juce::StringArray names { decomposedEcu, "Zebra", composedEclair, "Eclair", decomposedEclair, "Ebony" };
    const juce::StringArray expected { "Ebony", "Eclair", "Zebra", decomposedEclair, composedEclair, decomposedEcu };

    const juce::File root ("/bank");
    for (const bool asFolders : { false, true })
    {
        SCOPED_TRACE (asFolders ? "folders" : "files");
        juce::Array<juce::File> files;
        for (const auto& name : names)
            files.add (asFolders ? root.getChildFile (name).getChildFile ("x.ZEFTPreset")
                                 : root.getChildFile ("Folder").getChildFile (name));

        const auto namesOf = [&] (const juce::Array<juce::File>& sorted)
        {
            juce::StringArray out;
            for (const auto& f : sorted)
                out.add (asFolders ? f.getParentDirectory().getFileName() : f.getFileName());
            return out;
        };

        auto pairwise = files;
        std::stable_sort (pairwise.begin(), pairwise.end(), comparePresetPaths);
        EXPECT_EQ (namesOf (pairwise), expected);
        auto fast = files;
        sortPresetPaths (fast);
        EXPECT_EQ (namesOf (fast), expected);
    }

    std::vector<std::string> bytes;
    for (const auto& name : names)
        bytes.push_back (name.toStdString());
    juce::StringArray byName;
    for (const int i : presetNameOrder (std::vector<std::string_view> (bytes.begin(), bytes.end())))
        byName.add (names[i]);
    EXPECT_EQ (byName, expected);
}

// The sort that ranks every part once gives the order of comparing the paths pairwise, which is a
// strict total order on different paths.
TEST (SearchFolding, FastSortEqualsPairwiseOrder)
{
    const char* parts[] = {
        "bass",
        "Bass",
        "BASS",
        "a",
        "A",
        "a2",
        "a10",
        "a02",
        "a 2",
        "a  2",
        " a",
        "a-b",
        "a_b",
        "x y",
        "10",
        "9",
        "010",
        "\xC3\x86r\xC3\xB8",
        "Zo\xC3\xAB",
        "zoe",
        "\xC3\xA9"
        "clair",
        "\xC3\x89"
        "clair",
        "e\xCC\x81"
        "clair",
        "\xC3\x9F",
        "ss",
        "Preset 9.ZEFTPreset",
        "preset 10.ZEFTPreset",
        "Default.ZEFTPreset",
        "x 123456789012345678901234567890",
        "x 123456789012345678901234567889",
        "x 0123456789012345678901234567890",
    };
    // And names made of characters the order treats each in its own way: blanks (an em space is
    // one, a no-break space is not), digits with and without leading zeros, case pairs, letters
    // outside ASCII, and characters that are neither letters nor digits.
    const char32_t characters[] = { U'a', U'A', U'b', U'0', U'0', U'1', U'2', U'9',  U' ',   U' ', U'\t', U'!',
                                    U'_', U'-', U'.', 0xE9, 0xC9, 0xC6, 0xDF, 0x131, 0x2003, 0xA0, 0x3A3, 0x3C2 };
    std::mt19937 random (11);
    std::uniform_int_distribution<size_t> pick (0, std::size (parts) - 1);
    std::uniform_int_distribution<size_t> pickCharacter (0, std::size (characters) - 1);
    std::uniform_int_distribution<int> depth (1, 4), length (0, 6), coin (0, 1);
    const juce::File root ("/bank");

    for (int round = 0; round < 400; ++round)
    {
        juce::Array<juce::File> files;
        for (int i = 0; i < 30; ++i)
        {
            juce::String path;
            for (int d = depth (random); --d >= 0;)
            {
                juce::String part;
                if (coin (random) == 0)
                {
                    part = utf8 (parts[pick (random)]);
                }
                else
                {
                    std::u32string text;
                    for (int n = length (random); --n >= 0;)
                        text += characters[pickCharacter (random)];
                    part = fromCodePoints (text).trim();
                }
                if (part.isNotEmpty())
                    path << (path.isEmpty() ? "" : "/") << part;
            }
            files.add (root.getChildFile (path));
        }

        for (const auto& a : files)
            for (const auto& b : files)
            {
                ASSERT_EQ (comparePresetPaths (a, b) || comparePresetPaths (b, a), a != b)
                    << a.getFullPathName() << " | " << b.getFullPathName();
                for (const auto& c : files)
                {
                    if (comparePresetPaths (a, b) && comparePresetPaths (b, c))
                    {
                        ASSERT_TRUE (comparePresetPaths (a, c));
                    }
                }
            }

        auto pairwise = files;
        std::stable_sort (pairwise.begin(), pairwise.end(), comparePresetPaths);
        auto fast = files;
        sortPresetPaths (fast);
        ASSERT_EQ (fast, pairwise);
    }
}

// A folder's files, which differ only in their names, are placed by their names' ranks, or ordered
// by their names before any path is made: the same order again, with names drawn from the same
// hostile set; a name twice over stays in its place.
TEST (SearchFolding, OneFoldersFilesSortAsThePairwiseOrder)
{
    const char32_t characters[] = { U'a', U'A', U'b', U'B', U'0', U'1', U'2',  U'9',  U' ',   U' ', U'\t', U'!', U'_',
                                    U'-', U'.', 0xE9, 0xC9, 0xC6, 0xDF, 0x131, 0x301, 0x2003, 0xA0, 0x3A3, 0x3C2 };
    std::mt19937 random (5);
    std::uniform_int_distribution<size_t> pickCharacter (0, std::size (characters) - 1);
    std::uniform_int_distribution<int> length (1, 24), coin (0, 3);
    const juce::File folder ("/bank/Some folder");

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE (round);
        juce::Array<juce::File> files;
        for (int i = 0; i < 60; ++i)
        {
            std::u32string text;
            for (int n = length (random); --n >= 0;)
                text += characters[pickCharacter (random)];
            // Some rounds hold a name twice, as a list with a file listed twice would.
            const auto name = i > 0 && round % 4 == 0 && coin (random) == 0 ? files.getLast().getFileName()
                                                                            : fromCodePoints (text) + ".ZEFTPreset";
            files.add (folder.getChildFile (name));
        }

        auto pairwise = files;
        std::stable_sort (pairwise.begin(), pairwise.end(), comparePresetPaths);
        auto fast = files;
        sortPresetPaths (fast);
        ASSERT_EQ (fast, pairwise);

        // Ordered by their names alone, before any path is made.
        std::vector<std::string> names;
        for (const auto& f : files)
            names.push_back (f.getFileName().toStdString());
        const auto order = presetNameOrder (std::vector<std::string_view> (names.begin(), names.end()));
        juce::Array<juce::File> byName;
        for (const int i : order)
            byName.add (files[i]);
        ASSERT_EQ (byName, pairwise);
    }
}
} // namespace
