#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string>
#include <string_view>

// The framework's parser adds each character reference ("&#233;") of an attribute value to the
// value one character at a time, copying the whole value so far: a description of accented
// letters that fills the largest preset file took a third of a second to read, on the message
// thread for a click and on the scan thread between two stop checks.
//
// This reads, in one pass, the documents written in the plain form this product's writers (and
// the framework's) produce: an optional leading declaration, then elements with ASCII names and
// quoted attributes (at most 16 on an element, no name twice), whitespace between elements, the
// five named references and numeric ones, and a closing tag that names its element. It gives
// exactly the tree the framework's parser gives for the same text. Anything else, text inside an
// element included, gives nullptr, and the caller asks the framework's parser instead.
//
// `text` ends at its first zero byte, as the framework's parser reads a string.
std::unique_ptr<juce::XmlElement> parsePlainXml (const char* text);

// The bytes the framework's toString() gives for `xml` with its default format (the declaration,
// lines of "\r\n", attributes wrapped past 60 characters), in one pass: the framework writes a
// value one character at a time through a stream, which for the settings file's long favourites
// value cost a third of every star.
std::string plainXmlDocumentText (const juce::XmlElement& xml);

// How far a reader takes character references.
struct XmlReferenceRules
{
    bool namesInAnyCase; // "&AMP;" as well as "&amp;"
    int maxDigits;       // of a numeric reference
};

// As the framework's parser reads them (and so parsePlainXml): the five names in any case, up to
// eight digits.
inline constexpr XmlReferenceRules parserReferences { true, 8 };
// The settings file's reading of a damaged value's lines, stricter: the names in lower case only,
// up to seven digits; anything else marks the line damaged.
inline constexpr XmlReferenceRules settingsLineReferences { false, 7 };

// The character reference at the start of `text` ("&amp;", "&#10;", "&#xE9;"): the character it
// names and its length in bytes. False for anything else, for a number that names no character
// (0, a surrogate, past U+10FFFF) and for one that `rules` do not take.
bool readXmlReference (std::string_view text, const XmlReferenceRules& rules, juce::juce_wchar& character,
                       size_t& length) noexcept;
