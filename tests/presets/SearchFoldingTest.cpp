#include "presets/SearchFolding.h"

#include <gtest/gtest.h>

#include <clocale>

namespace
{
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

TEST (SearchFolding, FoldsCaseAccentsLigaturesAndTypographicMarks)
{
    // Hosts run in the "C" locale; folding must not care.
    std::setlocale (LC_ALL, "C");

    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        { "\xC3\x86r\xC3\xB8 Se\xC3\xB1or \xC5\x81\xC3\x93" "D\xC5\xB9", "aero senor lodz" },
        { "Stra\xC3\x9F" "e", "strasse" },
        { "x \xC3\x97 y \xC3\xB7 z", "x \xC3\x97 y \xC3\xB7 z" },
        { "\xC5\x92uvre \xC5\x93il", "oeuvre oeil" },
        { "\xC3\x90\xC3\xB0\xC4\x90\xC3\x9E\xC4\xA6\xC4\xB0\xC4\xB1\xC4\xB2\xC4\xB8\xC5\x8A\xC5\xBF\xC3\x98", "dddthiijknso" },
        { "\xC3\xBF\xC5\xB8\xC5\xB6", "yyy" },
        { "a\xE2\x80\x90" "b\xE2\x80\x94" "c\xE2\x88\x92" "d", "a-b-c-d" },
        { "\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9Cw\xE2\x80\x9D \xE2\x80\x9E", "'q' \"w\" \"" },
        { "a\xC2\xA0" "b\xE2\x80\x87" "c\xE2\x80\xAF" "d", "a b c d" },
        { "\xCE\x92\xCE\x91\xCE\xA3\xCE\xA3 \xD0\x91\xD0\x90\xD0\xA1", "\xCE\xB2\xCE\xB1\xCF\x83\xCF\x83 \xD0\xB1\xD0\xB0\xD1\x81" },
        { "LEAD 10!", "lead 10!" },
        { "\xF0\x9F\x8E\xB9 Keys", "\xF0\x9F\x8E\xB9 keys" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (foldForSearch (utf8 (c.in)), utf8 (c.out)) << c.in;
}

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

    struct Case { const char* token; bool matches; };
    const Case cases[] = {
        { "pad", true }, { "air", true }, { "warm", false }, { "#war", true },
        { "#pad", false }, { "#", true }, { "#lofi", true }, { "zzz", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (matchesSearchToken (c.token, text, tags), c.matches) << c.token;

    EXPECT_FALSE (matchesSearchToken ("#", text, {}));
}

TEST (SearchFolding, PathsSortNaturallyFolderByFolder)
{
    const juce::File root ("/bank");
    auto before = [&] (const char* a, const char* b) { return comparePresetPaths (root.getChildFile (a), root.getChildFile (b)); };

    EXPECT_TRUE (before ("Preset 9.ZEFTPreset", "preset 10.ZEFTPreset"));
    EXPECT_FALSE (before ("preset 10.ZEFTPreset", "Preset 9.ZEFTPreset"));
    EXPECT_TRUE (before ("a/b.ZEFTPreset", "a.ZEFTPreset"));
    EXPECT_TRUE (before ("x", "x/y"));
    EXPECT_FALSE (before ("x/y", "x"));
    EXPECT_TRUE (before ("Arp.ZEFTPreset", "Bass"));
    EXPECT_FALSE (before ("same", "same"));
    EXPECT_FALSE (before ("Lead", "lead"));
    EXPECT_FALSE (before ("lead", "Lead"));
}
} // namespace
