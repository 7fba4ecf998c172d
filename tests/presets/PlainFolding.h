#pragma once

#include "core/text/TextCharacters.h"
#include "presets/SearchFolding.h"

#include <juce_core/juce_core.h>

#include <string>

// The plain form of search folding, which the streaming one in the product is held to by a test
// and a fuzzer: slow, and written the way the standard describes it.
namespace plainfolding
{
inline juce::String fromCodePoints (const std::u32string& text)
{
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (text.c_str())));
}

inline std::u32string codePointsOf (const juce::String& text)
{
    std::u32string out;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        out += (char32_t) p.getAndAdvance();
    return out;
}

// The plain form of folding, to hold the streaming one to: the whole text decomposed, its marks
// put in canonical order, composed as Unicode's standard sample does, each character folded, and
// all of it again until nothing changes.
inline std::u32string decomposeCharacter (char32_t c)
{
    if (c >= 0xAC00 && c < 0xAC00 + 11172)
    {
        const auto s = c - 0xAC00;
        std::u32string out { (char32_t) (0x1100 + s / 588), (char32_t) (0x1161 + (s % 588) / 28) };
        if (s % 28 != 0)
            out += (char32_t) (0x11A7 + s % 28);
        return out;
    }
    juce::juce_wchar first, second;
    if (textchars::decomposePair ((juce::juce_wchar) c, first, second))
        return decomposeCharacter ((char32_t) first) + decomposeCharacter ((char32_t) second);
    return std::u32string (1, c);
}

inline std::u32string plainComposition (const std::u32string& text)
{
    std::u32string d;
    for (auto c : text)
        d += decomposeCharacter (c);

    auto cc = [] (char32_t c) { return textchars::combiningClass ((juce::juce_wchar) c); };
    for (bool swapped = true; swapped;)
    {
        swapped = false;
        for (size_t i = 1; i < d.size(); ++i)
            if (cc (d[i]) != 0 && cc (d[i - 1]) > cc (d[i]))
            {
                std::swap (d[i - 1], d[i]);
                swapped = true;
            }
    }

    if (d.empty())
        return d;
    size_t starterPos = 0, compPos = 1;
    auto starter = d[0];
    int lastClass = cc (starter) != 0 ? 256 : 0;
    for (size_t i = 1; i < d.size(); ++i)
    {
        const auto c = d[i];
        const int chClass = cc (c);
        const auto composite = textchars::composePair ((juce::juce_wchar) starter, (juce::juce_wchar) c);
        if (composite != 0 && (lastClass < chClass || lastClass == 0))
        {
            d[starterPos] = starter = (char32_t) composite;
        }
        else
        {
            if (chClass == 0)
            {
                starterPos = compPos;
                starter = c;
            }
            lastClass = chClass;
            d[compPos++] = c;
        }
    }
    d.resize (compPos);
    return d;
}

inline juce::String plainFold (const juce::String& text)
{
    auto current = codePointsOf (text);
    for (;;)
    {
        std::u32string folded;
        for (auto c : plainComposition (current))
            folded += codePointsOf (foldForSearch (juce::String::charToString ((juce::juce_wchar) c)));
        if (folded == current)
            return fromCodePoints (current);
        current = folded;
    }
}

} // namespace plainfolding
