#include "presets/PlainXml.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace
{
// Whitespace as the framework's parser skips it between markup. A character beyond ASCII may
// count as whitespace there depending on the locale: it is never taken here.
bool isSpace (char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isNameStart (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

int digitValue (char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class Reader
{
public:
    explicit Reader (const char* text)
        : p (text)
    {
    }

    std::unique_ptr<juce::XmlElement> document()
    {
        skipSpace();

        // The one declaration the writers put first; the framework skips it up to its "?>".
        if (p[0] == '<' && p[1] == '?')
        {
            const char* end = std::strstr (p + 2, "?>");
            if (end == nullptr)
                return {};
            p = end + 2;
            skipSpace();
        }

        // What follows the document's element is never read, by the framework either.
        if (p[0] != '<')
            return {};
        return element();
    }

private:
    static constexpr int maxDepth = 256;
    static constexpr int maxAttributes = 16;

    const char* p;
    int depth = 0;
    std::string scratch;

    void skipSpace()
    {
        while (isSpace (*p))
            ++p;
    }

    // A name of ASCII characters only: one that runs on into a character beyond ASCII is left to
    // the framework, which takes letters of every script into names as the locale sees them.
    bool name (std::string_view& out)
    {
        if (! isNameStart (*p))
            return false;
        const char* start = p;
        while (isNameChar (*p))
            ++p;
        if ((unsigned char) *p >= 0x80)
            return false;
        out = std::string_view (start, (size_t) (p - start));
        return true;
    }

    // At "&": the references as the framework reads them. Anything else is left to the framework.
    bool reference (std::string& out)
    {
        // The longest reference taken, "&#x" and eight digits and ";", lies within this much.
        const std::string_view text (p, strnlen (p, 16));
        juce::juce_wchar character = 0;
        size_t length = 0;
        if (! readXmlReference (text, parserReferences, character, length))
            return false;
        p += length;
        char bytes[4];
        juce::CharPointer_UTF8 end (bytes);
        end.write (character);
        out.append (bytes, (size_t) (end.getAddress() - bytes));
        return true;
    }

    // A quoted value: everything up to the same quote again, raw bytes as they stand. No
    // reference holds a quote character, so the value ends at the first one.
    bool value (juce::String& out)
    {
        const char quote = *p++;
        const char* end = p;
        bool references = false;
        while (*end != 0 && *end != quote)
            references |= *end++ == '&';
        if (*end == 0)
            return false;

        if (! references)
        {
            out = juce::String::fromUTF8 (p, (int) (end - p));
            p = end + 1;
            return true;
        }

        scratch.clear();
        scratch.reserve ((size_t) (end - p));
        while (p != end)
        {
            if (*p == '&')
            {
                if (! reference (scratch))
                    return false;
                continue;
            }
            const char* start = p;
            while (p != end && *p != '&')
                ++p;
            scratch.append (start, (size_t) (p - start));
        }
        ++p;
        out = juce::String::fromUTF8 (scratch.data(), (int) scratch.size());
        return true;
    }

    std::unique_ptr<juce::XmlElement> element()
    {
        if (++depth > maxDepth)
            return {};
        ++p; // "<"
        std::string_view tag;
        if (! name (tag))
            return {};
        auto node = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (tag.data(), (int) tag.size()));

        std::vector<std::string_view> seen;
        for (;;)
        {
            skipSpace();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                break;
            }
            if (p[0] == '>')
            {
                ++p;
                if (! children (*node, tag))
                    return {};
                break;
            }

            std::string_view attribute;
            if (! name (attribute))
                return {};
            skipSpace();
            if (*p != '=')
                return {};
            ++p;
            skipSpace();
            if (*p != '"' && *p != '\'')
                return {};
            juce::String text;
            if (! value (text))
                return {};

            // Setting a name twice keeps the last value where the framework keeps both.
            for (const auto& s : seen)
                if (s == attribute)
                    return {};
            if ((int) seen.size() == maxAttributes)
                return {};
            seen.push_back (attribute);
            node->setAttribute (juce::Identifier (juce::String::fromUTF8 (attribute.data(), (int) attribute.size())),
                                text);
        }
        --depth;
        return node;
    }

    // Elements and the whitespace between them, up to the closing tag of the element they are in.
    bool children (juce::XmlElement& parent, std::string_view tag)
    {
        for (;;)
        {
            skipSpace();
            if (p[0] != '<')
                return false;
            if (p[1] == '/')
            {
                p += 2;
                std::string_view closing;
                if (! name (closing) || closing != tag)
                    return false;
                skipSpace();
                if (*p != '>')
                    return false;
                ++p;
                return true;
            }
            if (p[1] == '!' || p[1] == '?')
                return false;
            auto child = element();
            if (child == nullptr)
                return false;
            parent.addChildElement (child.release());
        }
    }
};
} // namespace

std::unique_ptr<juce::XmlElement> parsePlainXml (const char* text)
{
    if (text == nullptr)
        return {};
    return Reader (text).document();
}

namespace
{
// The characters the framework's writer puts as they are; every other one it escapes.
constexpr bool writtenAsItIs (juce::uint32 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c < 128 && std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find ((char) c) != std::string_view::npos);
}

struct AsItIsTable
{
    bool ascii[128] {};

    constexpr AsItIsTable()
    {
        for (juce::uint32 c = 1; c < 128; ++c)
            ascii[c] = writtenAsItIs (c);
    }
};

constexpr AsItIsTable asItIs;

class Writer
{
public:
    std::string out;

    // As the framework escapes: character by character as its UTF-8 reader decodes them (so a
    // malformed sequence reads as it reads it, and a zero ends the text), runs of ASCII that need
    // nothing taken whole.
    void escaped (const juce::String& text, bool changeNewLines)
    {
        const auto* bytes = text.toRawUTF8();

        for (const char* p = bytes;;)
        {
            const char* run = p;

            while ((unsigned char) *p < 128 && asItIs.ascii[(unsigned char) *p])
                ++p;

            out.append (run, (size_t) (p - run));

            juce::CharPointer_UTF8 reader (p);
            const auto c = (juce::uint32) reader.getAndAdvance();
            p = reader.getAddress();

            if (c == 0)
                return;

            if (c < 128 && asItIs.ascii[c])
            {
                out += (char) c;
                continue;
            }

            switch (c)
            {
                case '&': out += "&amp;"; break;
                case '"': out += "&quot;"; break;
                case '>': out += "&gt;"; break;
                case '<': out += "&lt;"; break;

                case '\n':
                case '\r':
                    if (! changeNewLines)
                    {
                        out += (char) c;
                        break;
                    }
                    [[fallthrough]];
                default:
                {
                    // The decimal digits, as the framework writes the number (a line break in a
                    // list of stars is one of these every line).
                    char digits[16];
                    char* end = digits + sizeof (digits);
                    char* d = end;
                    for (auto n = c; d == end || n > 0; n /= 10)
                        *--d = (char) ('0' + n % 10);
                    out += "&#";
                    out.append (d, (size_t) (end - d));
                    out += ';';
                    break;
                }
            }
        }
    }

    void spaces (size_t n) { out.append (n, ' '); }

    void element (const juce::XmlElement& e, int indentation)
    {
        static constexpr int lineWrapLength = 60;
        static constexpr const char* newLine = "\r\n";

        spaces ((size_t) indentation);

        if (e.isTextElement())
        {
            escaped (e.getText(), false);
            return;
        }

        const auto& tag = e.getTagName();
        out += '<';
        out += tag.toRawUTF8();

        const auto attributeIndent = (size_t) (indentation + tag.length() + 1);
        int lineLength = 0;

        for (int i = 0; i < e.getNumAttributes(); ++i)
        {
            if (lineLength > lineWrapLength)
            {
                out += newLine;
                spaces (attributeIndent);
                lineLength = 0;
            }

            const auto start = out.size();
            out += ' ';
            out += e.getAttributeName (i).toRawUTF8();
            out += "=\"";
            escaped (e.getAttributeValue (i), true);
            out += '"';
            lineLength += (int) (out.size() - start);
        }

        const auto* child = e.getFirstChildElement();

        if (child == nullptr)
        {
            out += "/>";
            return;
        }

        out += '>';
        bool lastWasText = false;

        for (; child != nullptr; child = child->getNextElement())
        {
            if (child->isTextElement())
            {
                escaped (child->getText(), false);
                lastWasText = true;
                continue;
            }

            if (! lastWasText)
                out += newLine;

            element (*child, lastWasText ? 0 : indentation + 2);
            lastWasText = false;
        }

        if (! lastWasText)
        {
            out += newLine;
            spaces ((size_t) indentation);
        }

        out += "</";
        out += tag.toRawUTF8();
        out += '>';
    }
};
} // namespace

std::string plainXmlDocumentText (const juce::XmlElement& xml)
{
    Writer w;
    w.out.reserve (4096);
    w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    w.element (xml, 0);
    w.out += "\r\n";
    return std::move (w.out);
}

bool readXmlReference (std::string_view text, const XmlReferenceRules& rules, juce::juce_wchar& character,
                       size_t& length) noexcept
{
    if (text.size() < 2 || text[0] != '&')
        return false;

    static constexpr struct
    {
        std::string_view name;
        char character;
    } named[] = { { "amp;", '&' }, { "quot;", '"' }, { "apos;", '\'' }, { "lt;", '<' }, { "gt;", '>' } };

    for (const auto& n : named)
    {
        const auto candidate = text.substr (1, n.name.size());
        if (candidate.size() != n.name.size())
            continue;
        size_t i = 0;
        while (i < n.name.size()
               && (candidate[i] == n.name[i]
                   || (rules.namesInAnyCase && n.name[i] != ';' && (candidate[i] | 0x20) == n.name[i])))
            ++i;
        if (i == n.name.size())
        {
            character = (juce::juce_wchar) n.character;
            length = 1 + n.name.size();
            return true;
        }
    }

    if (text[1] != '#')
        return false;
    size_t at = 2;
    const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hex)
        ++at;
    juce::uint32 code = 0;
    int digits = 0;
    for (; at < text.size() && text[at] != ';'; ++at)
    {
        const int digit = digitValue (text[at], hex);
        if (digit < 0 || ++digits > rules.maxDigits)
            return false;
        code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
    }
    if (at == text.size() || digits == 0 || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;

    character = (juce::juce_wchar) code;
    length = at + 1;
    return true;
}
