#include "presets/SafeXml.h"

#include <cfloat>
#include <cmath>

bool isWellFormedUtf8 (const char* chars, size_t length)
{
    const auto* text = reinterpret_cast<const unsigned char*> (chars);

    for (size_t i = 0; i < length;)
    {
        const auto lead = text[i];
        size_t extra = 0;

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xC2 && lead <= 0xDF)
            extra = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            extra = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            extra = 3;
        else
            return false;

        if (extra > length - i - 1)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}

int xmlNestingDepth (const char* text, int length)
{
    if (text == nullptr || length < 2)
        return 0;

    int depth = 0;
    int deepest = 0;

    for (int i = 0; i < length - 1; ++i)
    {
        const char c = text[i];
        const char next = text[i + 1];

        if (c == '<')
        {
            if (next == '/')
            {
                --depth;
            }
            else if (next != '!' && next != '?')
            {
                ++depth;
                deepest = juce::jmax (deepest, depth);
            }
        }
        else if (c == '/' && next == '>')
        {
            --depth;
        }
    }

    return deepest;
}

int xmlElementOpenings (const char* text, size_t length)
{
    int openings = 0;

    for (size_t i = 0; i < length; ++i)
        if (text[i] == '<' && (i + 1 >= length || text[i + 1] != '/'))
            ++openings;

    return openings;
}

bool xmlHasDtdOrEntityDeclaration (const char* text, size_t length)
{
    static constexpr const char* declarations[] = { "<!DOCTYPE", "<!ENTITY" };

    const auto matchesAt = [&] (size_t i, const char* word)
    {
        for (size_t k = 0; word[k] != 0; ++k)
        {
            if (i + k >= length)
                return false;

            auto c = text[i + k];

            if (c >= 'a' && c <= 'z')
                c = (char) (c - 'a' + 'A');

            if (c != word[k])
                return false;
        }

        return true;
    };

    for (size_t i = 0; i < length; ++i)
        if (text[i] == '<')
            for (const char* declaration : declarations)
                if (matchesAt (i, declaration))
                    return true;

    return false;
}

bool xmlHasUnexpectedMarkup (const char* text, size_t length)
{
    size_t first = 0;
    while (first < length && (text[first] == ' ' || text[first] == '\t' || text[first] == '\r' || text[first] == '\n'))
        ++first;

    for (size_t i = 0; i < length; ++i)
    {
        const auto next = i + 1 < length ? text[i + 1] : 0;

        if (text[i] == '<' && (next == '!' || (next == '?' && i != first)))
            return true;

        if (text[i] == '&' && next == '#')
        {
            size_t k = i + 2;
            const bool hex = k < length && (text[k] == 'x' || text[k] == 'X');
            k += hex ? 1 : 0;

            juce::uint32 value = 0;
            int digits = 0;

            for (; k < length && text[k] != ';'; ++k, ++digits)
            {
                const auto c = text[k];
                const int digit = (c >= '0' && c <= '9') ? c - '0'
                                : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                : -1;

                if (digit < 0 || digits >= 8)
                    return true;

                value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            if (k >= length || digits == 0 || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
                return true;
        }
    }

    return false;
}

std::unique_ptr<juce::XmlElement> parseUntrustedWrappedXml (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > maxUntrustedXmlBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (xmlNestingDepth (bytes, (int) size) > maxXmlNestingDepth
        || xmlElementOpenings (bytes, size) > maxXmlElementOpenings
        || xmlHasDtdOrEntityDeclaration (bytes, size))
        return {};

    // The wrapper, read as the framework reads it.
    constexpr juce::uint32 magic = 0x21324356;

    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    const auto textBytes = juce::jmin ((int) size - 8, length);

    if (! isWellFormedUtf8 (bytes + 8, (size_t) textBytes) || xmlHasUnexpectedMarkup (bytes + 8, (size_t) textBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, textBytes));
}

bool isFiniteAsFloat (double value) noexcept
{
    return std::isfinite (value) && std::abs (value) <= (double) FLT_MAX;
}
