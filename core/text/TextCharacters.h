#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

// Character properties for search folding and the order of bank paths, from fixed tables: what
// the C library answers in a UTF-8 locale (glibc's C.UTF-8), and the canonical composition data
// of Unicode, both at the version core/text/TextTables.h was written for. A plug-in shares its
// host's process and must not depend on the host's locale, under which the C library's own
// functions know ASCII only (the "C" locale) or a language's rules (any other). Any thread.
namespace textchars
{
// towlower in C.UTF-8; characters above U+FFFF are returned as they are.
juce::juce_wchar lowerCase (juce::juce_wchar c) noexcept;
// towupper in C.UTF-8.
juce::juce_wchar upperCase (juce::juce_wchar c) noexcept;
// iswalnum in C.UTF-8.
bool isLetterOrDigit (juce::juce_wchar c) noexcept;
// iswspace in C.UTF-8: ASCII's blanks and the Unicode spaces that may break a line.
bool isWhitespace (juce::juce_wchar c) noexcept;

// The canonical combining class; 0 for a starter.
int combiningClass (juce::juce_wchar c) noexcept;
// The primary composite of a pair, Hangul syllables included; 0 when the pair does not compose.
juce::juce_wchar composePair (juce::juce_wchar first, juce::juce_wchar second) noexcept;
// The pair a primary composite is made of; false for any other character.
bool decomposePair (juce::juce_wchar composite, juce::juce_wchar& first, juce::juce_wchar& second) noexcept;
// True for the starters (combining class 0) that can compose with the character before them.
bool composesWithPrevious (juce::juce_wchar c) noexcept;

// Canonical composition (Unicode's NFC) of well-formed UTF-8: the one form of every text that
// differs from another only in how its accents are encoded ("e" and U+0301 beside "é"). True, with
// `composed` set, when the text is not in that form; false, leaving `composed` as it was, when it
// is. Text without a character from U+0300 on is told apart by its bytes alone.
bool composeCanonically (std::string_view utf8, std::string& composed);
// The text in composed form; the same string when it is in that form already.
juce::String composeCanonically (const juce::String& text);
// Whether two texts are canonically equivalent: the same characters, however their accents are encoded.
bool canonicallyEquivalent (const juce::String& a, const juce::String& b);

// A string's UTF-8 bytes, to hash, compare or scan without decoding them a character at a time.
inline std::string_view utf8Of (const juce::String& s) noexcept
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}
} // namespace textchars
