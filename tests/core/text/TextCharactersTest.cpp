#include "core/text/TextCharacters.h"
#include "tests/core/text/TextTableCases.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

namespace
{
// The tables answer what the C library answers in a UTF-8 locale, for every character; the test
// process may switch its own locale, which the plug-in never does.
TEST (TextCharacters, TablesAnswerAsTheCLibraryInAUtf8Locale)
{
    if (std::setlocale (LC_ALL, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";

    int wrong = 0;
    for (juce::juce_wchar c = 0; c < 0x110000 && wrong < 10; ++c)
    {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const auto w = (wint_t) c;
        const auto lower = c <= 0xFFFF ? (juce::juce_wchar) std::towlower (w) : c;
        const bool ok = textchars::lowerCase (c) == lower
                        && textchars::upperCase (c) == (juce::juce_wchar) std::towupper (w)
                        && textchars::isLetterOrDigit (c) == (std::iswalnum (w) != 0)
                        && textchars::isWhitespace (c) == (std::iswspace (w) != 0);
        if (! ok)
        {
            ++wrong;
            ADD_FAILURE() << "U+" << std::hex << c;
        }
    }
    std::setlocale (LC_ALL, "C");
}

TEST (TextCharacters, CompositionPairsAndClasses)
{
    struct Case
    {
        juce::juce_wchar first, second, composite;
    };
    const Case cases[] = {
        { 'e', 0x301, 0xE9 },
        { 0xE9, 0x301, 0 },
        { 'A', 0x30A, 0xC5 },
        { 0xC5, 0x301, 0x1FA },
        { 0x1EB9, 0x302, 0x1EC7 },
        { 0x438, 0x306, 0x439 },
        { 0x304B, 0x3099, 0x304C },
        { 0x1100, 0x1161, 0xAC00 },
        { 0xAC00, 0x11A8, 0xAC01 },
        { 0xAC01, 0x11A8, 0 },
        { 0xB47, 0xB3E, 0xB4B },
        { 'q', 0x301, 0 },
        { 0x915, 0x93C, 0 } /* left out of composition */,
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (textchars::composePair (c.first, c.second), c.composite) << std::hex << c.first << " " << c.second;
        juce::juce_wchar first = 0, second = 0;
        if (c.composite != 0 && c.composite < 0xAC00)
        {
            EXPECT_TRUE (textchars::decomposePair (c.composite, first, second));
            EXPECT_EQ (first, c.first);
            EXPECT_EQ (second, c.second);
        }
    }

    EXPECT_EQ (textchars::combiningClass ('a'), 0);
    EXPECT_EQ (textchars::combiningClass (0x301), 230);
    EXPECT_EQ (textchars::combiningClass (0x323), 220);
    EXPECT_EQ (textchars::combiningClass (0x3099), 8);
    EXPECT_TRUE (textchars::composesWithPrevious (0x1161));
    EXPECT_TRUE (textchars::composesWithPrevious (0xB3E));
    EXPECT_FALSE (textchars::composesWithPrevious ('a'));
}

// Composition gives what Python's unicodedata gives: for every composed character beside its
// decomposed form, for every character that composition replaces on its own (the Angstrom and
// Ohm signs, the CJK compatibility ideographs, the composites it leaves out, the decompositions
// that start with a mark), and for texts that mix them with marks in every order; and a text in
// composed form is told to be one.
TEST (TextCharacters, CompositionIsUnicodesCanonicalComposition)
{
    const auto expectComposes = [] (const char* text, const char* composed)
    {
        const std::string_view in (text), expected (composed);
        std::string out = "untouched";
        const bool changed = textchars::composeCanonically (in, out);
        EXPECT_EQ (changed ? out : std::string (in), expected) << text;
        EXPECT_EQ (changed, in != expected) << text;
        if (! changed)
        {
            EXPECT_EQ (out, "untouched");
        }
        EXPECT_FALSE (textchars::composeCanonically (expected, out)) << composed;
        EXPECT_TRUE (
            textchars::canonicallyEquivalent (juce::String::fromUTF8 (text), juce::String::fromUTF8 (composed)));
    };

    for (const auto& c : texttablecases::equivalents)
        expectComposes (c.other, c.composed);
    for (const auto& c : texttablecases::compositions)
        expectComposes (c.text, c.composed);

    const auto composed = juce::String::fromUTF8 ("Caf\xc3\xa9"), decomposed = juce::String::fromUTF8 ("Cafe\xcc\x81");
    EXPECT_EQ (textchars::composeCanonically (decomposed), composed);
    EXPECT_TRUE (textchars::canonicallyEquivalent (decomposed, composed));
    EXPECT_FALSE (textchars::canonicallyEquivalent (composed, "Cafe"));
    EXPECT_FALSE (textchars::canonicallyEquivalent (composed, juce::String::fromUTF8 ("caf\xc3\xa9")));
}
} // namespace
