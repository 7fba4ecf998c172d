#include "presets/SearchFolding.h"

namespace
{
// One ASCII letter for every character from U+00C0 to U+017F: the letter without its accents, in
// lower case. 0 marks the characters handled elsewhere (the ligatures, sharp s) or kept (× and ÷).
constexpr char latinFold[0x180 - 0xC0 + 1] =
    // U+00C0 to U+00FF
    "aaaaaa" "\0" "ceeeeiiiid" "n" "ooooo" "\0" "ouuuuyt" "\0"
    "aaaaaa" "\0" "ceeeeiiiid" "n" "ooooo" "\0" "ouuuuyty"
    // U+0100 to U+017F
    "aaaaaa" "cccccccc" "dddd" "eeeeeeeeee" "gggggggg" "hhhh" "iiiiiiiiii" "jj" "jj" "kk" "k"
    "llllllllll" "nnnnnnnnn" "oooooo" "\0\0" "rrrrrr" "ssssssss" "tttttt" "uuuuuuuuuuuu" "ww" "yy" "y"
    "zzzzzz" "s";

// Lower case for the scripts a preset name plausibly holds beyond Latin-1. Hosts usually run in
// the "C" locale, where the C library's towlower only knows ASCII, so this must not rely on it.
juce::juce_wchar lowerCase (juce::juce_wchar c)
{
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 0x20; // Greek capitals
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20; // Cyrillic basic capitals
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50; // Cyrillic capitals with marks
    if (c >= 0x460 && c <= 0x4FF && (c % 2) == 0 && c != 0x482 && ! (c >= 0x483 && c <= 0x489) && c != 0x4C0)
        return c + 1; // Cyrillic extended pairs
    if (c >= 0x531 && c <= 0x556)
        return c + 0x30; // Armenian
    if (c >= 0x1E00 && c <= 0x1EFF && (c % 2) == 0 && ! (c >= 0x1E96 && c <= 0x1E9F))
        return c + 1; // Latin Extended Additional pairs
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 0x20; // fullwidth Latin
    if (c >= 0x180 && c <= 0x24F)
        return (juce::juce_wchar) juce::CharacterFunctions::toLowerCase (c);

    return c;
}
} // namespace

juce::String foldForSearch (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 8);

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 0x80)
        {
            result += (c >= 'A' && c <= 'Z') ? (juce::juce_wchar) (c + 32) : c;
        }
        else if (c == 0xDF)
        {
            result += "ss";
        }
        else if (c == 0xC6 || c == 0xE6)
        {
            result += "ae";
        }
        else if (c == 0x152 || c == 0x153)
        {
            result += "oe";
        }
        else if (c >= 0xC0 && c <= 0x17F)
        {
            const auto folded = latinFold[c - 0xC0];
            result += folded != 0 ? (juce::juce_wchar) folded : c;
        }
        else if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212)
        {
            result += '-';
        }
        else if (c == 0x2018 || c == 0x2019 || c == 0x201B)
        {
            result += '\'';
        }
        else if (c == 0x201C || c == 0x201D || c == 0x201E)
        {
            result += '"';
        }
        else if (c == 0xA0 || c == 0x2007 || c == 0x202F)
        {
            result += ' ';
        }
        else if (c <= 0xFFFF)
        {
            result += lowerCase (c);
        }
        else
        {
            result += c;
        }
    }

    return result;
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

bool comparePresetPaths (const juce::File& a, const juce::File& b)
{
    juce::StringArray partsA, partsB;
    partsA.addTokens (a.getFullPathName(), "/", {});
    partsB.addTokens (b.getFullPathName(), "/", {});

    const auto common = juce::jmin (partsA.size(), partsB.size());

    for (int i = 0; i < common; ++i)
    {
        const auto order = partsA[i].compareNatural (partsB[i], false);

        if (order != 0)
            return order < 0;
    }

    return partsA.size() < partsB.size();
}
