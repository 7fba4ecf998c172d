/*
 * Reads files that come from outside under a size cap, and checks untrusted XML and numbers before
 * the framework's own readers see them. Both file readers go through openRegularFile, which
 * refuses anything but a regular file and hands back an open descriptor that the reader closes
 * itself. parseUntrustedWrappedXml runs the byte-level guards in a fixed order (size, nesting,
 * element count, declarations, wrapper, UTF-8, unexpected markup). Only then does it try
 * parsePlainXml, and it falls back to the framework's parser under a reference limit. storableText
 * and makeStorable serve writers, while readNumberSafely and isFiniteAsFloat serve readers of
 * stored values.
 */
#include "presets/SafeXml.h"

#include "presets/PlainXml.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Opens a regular file for reading (a link is followed only to one) without ever waiting on a
// FIFO or a device; `size` gets its size. ok, or why not.
CappedReadResult openRegularFile (const juce::String& path, int& fd, size_t& size)
{
    // Set first, so that every failure return leaves no descriptor for the caller to close.
    fd = -1;

    if (path.isEmpty())
        return CappedReadResult::missing;

    struct stat info
    {
    };

    // stat follows links, so a link is judged by what it points to. ENOTDIR means some part of the
    // path is not a folder, which counts as nothing being there.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return (errno == ENOENT || errno == ENOTDIR) ? CappedReadResult::missing : CappedReadResult::unreadable;

    if (! S_ISREG (info.st_mode))
        return CappedReadResult::notRegularFile;

    // O_NONBLOCK: should a FIFO be swapped in after the test above, opening it does not wait for a
    // writer, and the test below refuses it.
    fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return errno == ENOENT ? CappedReadResult::missing : CappedReadResult::unreadable;

    auto result = CappedReadResult::ok;

    // The type is checked again on the open descriptor, because the path may name something else
    // between stat and open. The size also comes from this second look.
    if (::fstat (fd, &info) != 0)
        result = CappedReadResult::unreadable;
    else if (! S_ISREG (info.st_mode))
        result = CappedReadResult::notRegularFile;

    // On refusal the descriptor is closed here, so callers close it only after ok.
    if (result != CappedReadResult::ok)
    {
        ::close (fd);
        fd = -1;
        return result;
    }

    size = (size_t) info.st_size;
    return CappedReadResult::ok;
}
} // namespace

CappedReadResult readRegularFileCapped (const juce::File& file, size_t cap, juce::MemoryBlock& out)
{
    out.reset();
    int fd = -1;
    size_t size = 0;
    auto result = openRegularFile (file.getFullPathName(), fd, size);

    if (result != CappedReadResult::ok)
        return result;

    // A file already over the cap is refused without reading a byte, because the loop below is
    // skipped.
    if (size > cap)
        result = CappedReadResult::tooLarge;

    // Bounded even when the file grows while it is read: one byte past the cap is enough to know.
    juce::MemoryBlock data (juce::jmin (size, cap) + 1);
    size_t got = 0;

    while (result == CappedReadResult::ok)
    {
        if (got == data.getSize())
        {
            if (got > cap)
            {
                result = CappedReadResult::tooLarge;
                break;
            }

            // Grows by doubling plus 4096 bytes, never past cap + 1. Example with cap 1000 and a
            // file that stat reported as 500 bytes but that grows: the buffer starts at 501 and is
            // full at 501. It then grows to 1001, and once 1001 bytes are in, the check above
            // gives tooLarge.
            data.setSize (juce::jmin (cap + 1, got * 2 + 4096));
        }

        const auto n = ::read (fd, static_cast<char*> (data.getData()) + got, data.getSize() - got);

        // A read interrupted by a signal is retried, while any other error ends the loop as
        // unreadable.
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            result = CappedReadResult::unreadable;
        else if (n == 0)
            break;
        else
            got += (size_t) n;
    }

    ::close (fd);

    // Catches more than cap bytes having arrived, whichever way the loop was left.
    if (result == CappedReadResult::ok && got > cap)
        result = CappedReadResult::tooLarge;

    if (result != CappedReadResult::ok)
        return result;

    // Trimmed to the bytes actually read, since the file may have shrunk after fstat.
    data.setSize (got);
    out = std::move (data);
    return CappedReadResult::ok;
}

CappedReadResult readRegularFilePrefix (const juce::File& file, size_t limit, juce::MemoryBlock& out,
                                        const std::function<bool (const char*, size_t)>& enough)
{
    out.reset();
    int fd = -1;
    size_t size = 0;
    auto result = openRegularFile (file.getFullPathName(), fd, size);

    if (result != CappedReadResult::ok)
        return result;

    constexpr size_t chunk = 64 * 1024;
    // The buffer starts at one chunk (or at limit when that is smaller) and doubles up to limit.
    // Each read takes at most one chunk, so `enough` is asked after every 64 KiB at the most.
    juce::MemoryBlock data (juce::jmin (limit, chunk));
    size_t got = 0;

    while (got < limit)
    {
        if (got == data.getSize())
            data.setSize (juce::jmin (limit, got * 2));

        const auto n = ::read (fd, static_cast<char*> (data.getData()) + got, juce::jmin (chunk, data.getSize() - got));

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            result = CappedReadResult::unreadable;
            break;
        }

        if (n == 0)
            break;

        got += (size_t) n;

        // `enough` sees every byte from the start, not just the latest chunk, and a true answer
        // stops reading with ok.
        if (enough && enough (static_cast<const char*> (data.getData()), got))
            break;
    }

    ::close (fd);

    if (result != CappedReadResult::ok)
        return result;

    data.setSize (got);
    out = std::move (data);
    return CappedReadResult::ok;
}

bool isRegularFile (const juce::File& file)
{
    struct stat info
    {
    };
    // stat follows links, so a link to a regular file counts and a dangling link does not. An
    // empty path is never passed to stat.
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0
           && S_ISREG (info.st_mode);
}

juce::String storableText (const juce::String& text)
{
    const auto isStorable = [] (juce::juce_wchar c)
    {
        const auto u = (juce::uint32) c;
        return u != 0 && u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
    };

    bool clean = true;

    // A first pass finds whether anything needs replacing, so clean text is returned as it is
    // without building a new string.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isStorable (*p))
            clean = false;

    if (clean)
        return text;

    juce::String result;
    // Leaves room for the text plus a little more, since each U+FFFD takes three bytes in UTF-8.
    result.preallocateBytes (text.getNumBytesAsUTF8() + 16);

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        result += isStorable (*p) ? *p : (juce::juce_wchar) 0xFFFD;

    return result;
}

void makeStorable (juce::XmlElement& xml)
{
    // A text element carries only its text, so it has no attributes or children to visit.
    if (xml.isTextElement())
    {
        xml.setText (storableText (xml.getText()));
        return;
    }

    for (int i = 0; i < xml.getNumAttributes(); ++i)
    {
        const auto value = xml.getAttributeValue (i);
        const auto storable = storableText (value);

        // Only changed values are written back, and the others are left untouched.
        if (storable != value)
            xml.setAttribute (xml.getAttributeName (i), storable);
    }

    for (auto* child : xml.getChildIterator())
        makeStorable (*child);
}

bool isWellFormedUtf8 (const char* chars, size_t length)
{
    const auto* text = reinterpret_cast<const unsigned char*> (chars);

    for (size_t i = 0; i < length;)
    {
        const auto lead = text[i];
        size_t extra = 0;

        // Lead bytes C0 and C1 could only start overlong two-byte forms, 80..BF are stray
        // continuations, and F5..FF never start a sequence, so all of these are refused.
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

        // Written as a subtraction so it cannot overflow, because i < length keeps length - i - 1
        // at zero or more. Example: a text ending in E2 82 has i = length - 2, which leaves room
        // for 1 byte, but extra is 2, so it is refused.
        if (extra > length - i - 1)
            return false;

        // The second byte's range rules out overlong forms (E0 80..9F, F0 80..8F), the surrogates
        // (ED A0..BF) and code points above U+10FFFF (F4 90..BF).
        const auto second = extra > 0 ? text[i + 1] : 0;

        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
            || (lead == 0xF4 && second > 0x8F))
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

    // The last byte is never looked at on its own, since each step needs the byte after it. The
    // result is the deepest point reached, not the final depth. Example: "<a><b/></a>" goes 1, 2,
    // 1, 0 and gives 2.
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

    // "<!" and "<?" count too, and so does a "<" as the last byte, so the result never falls short
    // of the parser's openings.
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

            // Only the text is folded to upper case. The words are already upper case, so
            // "<!doctype" matches as well.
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
    // Finds the index of the first non-blank byte, which is the only place a "<?" (the XML
    // declaration) may stand.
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

            // At most eight digits are taken, which keeps the value within 32 bits in either base
            // (99999999 decimal, FFFFFFFF hex). A ninth digit, or any non-digit before ";",
            // refuses the text.
            for (; k < length && text[k] != ';'; ++k, ++digits)
            {
                const auto c = text[k];
                const int digit = (c >= '0' && c <= '9')          ? c - '0'
                                  : (hex && c >= 'a' && c <= 'f') ? c - 'a' + 10
                                  : (hex && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                                  : -1;

                if (digit < 0 || digits >= 8)
                    return true;

                value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            }

            // A reference must end in ";" inside the text and have at least one digit. Example:
            // "&#x41;" passes, while "&#xD800;" (a surrogate), "&#0;" and "&#x;" are refused.
            // Named references such as "&amp;" are not examined.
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

    // These checks run over the whole buffer, header included, before the wrapper itself is
    // checked.
    if (xmlNestingDepth (bytes, (int) size) > maxXmlNestingDepth
        || xmlElementOpenings (bytes, size) > maxXmlElementOpenings || xmlHasDtdOrEntityDeclaration (bytes, size))
        return {};

    // The wrapper, read as the framework reads it.
    constexpr juce::uint32 magic = 0x21324356;

    // At least one byte must follow the eight-byte header of magic and length.
    if (size <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    // The text is cut to what the buffer holds, whatever larger length the header claims.
    const auto textBytes = juce::jmin ((int) size - 8, length);

    if (! isWellFormedUtf8 (bytes + 8, (size_t) textBytes) || xmlHasUnexpectedMarkup (bytes + 8, (size_t) textBytes))
        return {};

    const auto text = juce::String::fromUTF8 (bytes + 8, textBytes);

    // What the writers wrote is read in one pass; the framework's parser takes the rest, at its
    // own pace (a long value full of character references costs it the square of its length).
    if (auto plain = parsePlainXml (text.toRawUTF8()))
        return plain;

    // Counted over the text bytes only, and only for text that the plain reader turned down.
    if ((size_t) std::count (bytes + 8, bytes + 8 + textBytes, '&') > maxReferencesOutsidePlainForm)
        return {};

    return juce::parseXML (text);
}

double readNumberSafely (const juce::String& text)
{
    // Where the framework's reader would find an exponent: after the leading sign, digits and
    // decimal point, an "e" or "E" with an optional sign.
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    bool mantissaIsZero = true;

    // Digits and points are taken together without checking their order. mantissaIsZero stays true
    // unless a digit from 1 to 9 appears, so "0.000" counts as zero.
    while (p.isDigit() || *p == '.')
    {
        if (*p >= '1' && *p <= '9')
            mantissaIsZero = false;
        ++p;
    }

    if (*p == 'e' || *p == 'E')
    {
        auto q = p + 1;
        bool negativeExponent = false;

        if (*q == '-' || *q == '+')
            negativeExponent = (q.getAndAdvance() == '-');

        // Leading zeros of the exponent do not count, so "1e0000000005" has one significant digit
        // and reaches the framework's reader.
        while (*q == '0')
            ++q;

        int significant = 0;

        while (q.isDigit())
        {
            ++significant;
            ++q;
        }

        if (significant > 8)
        {
            // Example: "1e123456789" gives infinity, "-2e-123456789" gives -0.0 and "0e999999999"
            // gives 0.0. An "e" with no digits after it has no significant digits and falls
            // through.
            if (negativeExponent || mantissaIsZero)
                return negative ? -0.0 : 0.0;

            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        }
    }

    return text.getDoubleValue();
}

bool isFiniteAsFloat (double value) noexcept
{
    // Up to half a float step above the largest float a value still rounds to it. The writers store
    // a float near the limit with 15 significant digits ("3.40282346638529e+38"), which reads back
    // a little above it; that value must read again, as the float it was.
    constexpr double roundsToLargestFloat = (double) FLT_MAX + 0x1p103;
    // The comparison is strict. A value exactly halfway above FLT_MAX rounds to even, which is
    // infinity, because the largest float's last mantissa bit is odd.
    return std::isfinite (value) && std::abs (value) < roundsToLargestFloat;
}
