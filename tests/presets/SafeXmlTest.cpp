#include "presets/SafeXml.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace
{
using presettest::wrap;

juce::String header()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
}

juce::String nested (const std::string& open, const std::string& close, int levels)
{
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    for (int i = 0; i < levels; ++i)
        s += close;
    return juce::String (s);
}

std::unique_ptr<juce::XmlElement> parse (const juce::MemoryBlock& block)
{
    return parseUntrustedWrappedXml (block.getData(), block.getSize());
}

TEST (SafeXml, NestingDepthCountsOrdinaryElements)
{
    const auto depthOf = [] (const juce::String& text)
    { return xmlNestingDepth (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()); };

    EXPECT_EQ (depthOf (""), 0);
    EXPECT_EQ (depthOf ("<"), 0);
    EXPECT_EQ (depthOf (header() + "<ZEFT fmt=\"1\"><PARAM id=\"a\" value=\"1\"/><PARAM id=\"b\"/></ZEFT>"), 2);
    EXPECT_EQ (depthOf ("<a><!-- x --><?pi?><!DOCTYPE></a>"), 1);
    EXPECT_EQ (depthOf (nested ("<a>", "</a>", 64)), 64);

    // The document at the limit parses; one level more is refused before parsing.
    auto atLimit = parse (wrap (header() + "<ZEFT>" + nested ("<a>", "</a>", 63) + "</ZEFT>"));
    ASSERT_NE (atLimit, nullptr);
    EXPECT_EQ (atLimit->getTagName(), "ZEFT");
    EXPECT_EQ (parse (wrap (header() + "<ZEFT>" + nested ("<a>", "</a>", 64) + "</ZEFT>")), nullptr);

    // Names the parser accepts though they do not start with a letter count as well.
    EXPECT_EQ (depthOf (nested ("<_>", "</_>", 70)), 70);
    EXPECT_EQ (depthOf (nested ("<1>", "</1>", 70)), 70);
    EXPECT_EQ (depthOf (nested ("< a>", "</a>", 70)), 70);
}

TEST (SafeXml, WrapperIsRequiredAndReadAsTheFrameworkReadsIt)
{
    const juce::String doc = header() + "<ZEFT fmt=\"1\"/>";
    ASSERT_NE (parse (wrap (doc)), nullptr);

    // Plain text without the 8-byte header.
    EXPECT_EQ (parse (juce::MemoryBlock (doc.toRawUTF8(), doc.getNumBytesAsUTF8())), nullptr);

    // A length larger than the data reads the bytes that are there.
    auto block = wrap (doc);
    static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) 100000);
    EXPECT_NE (parse (block), nullptr);

    // Length 0, or one that reads as negative, is refused.
    static_cast<juce::uint32*> (block.getData())[1] = 0;
    EXPECT_EQ (parse (block), nullptr);
    static_cast<juce::uint32*> (block.getData())[1] = 0xffffffffu;
    EXPECT_EQ (parse (block), nullptr);

    EXPECT_EQ (parseUntrustedWrappedXml (nullptr, 0), nullptr);
    EXPECT_EQ (parse (juce::MemoryBlock ("VC2!", 4)), nullptr);
}

// Each of these crashed the host or ate its memory in the framework's parser.
std::vector<std::pair<const char*, juce::MemoryBlock>> hostileDocuments()
{
    std::vector<std::pair<const char*, juce::MemoryBlock>> docs;

    docs.emplace_back ("recursive entity", wrap (header() + "<!DOCTYPE ZEFT [<!ENTITY a \"x&a;\">]><ZEFT v=\"&a;\"/>"));

    juce::String laughs = header() + "<!DOCTYPE ZEFT [<!ENTITY l0 \"lol\">";
    for (int i = 1; i < 30; ++i)
        laughs << "<!ENTITY l" << i << " \"&l" << (i - 1) << ";&l" << (i - 1) << ";\">";
    laughs << "]><ZEFT v=\"&l29;\"/>";
    docs.emplace_back ("exponential entities", wrap (laughs));

    docs.emplace_back ("lower-case doctype", wrap (header() + "<!doctype z [<!entity a \"x&a;\">]><ZEFT v=\"&a;\"/>"));
    docs.emplace_back ("60000 nested underscore elements", wrap (header() + nested ("<_>", "</_>", 60000)));
    docs.emplace_back ("60000 nested digit elements", wrap (header() + nested ("<1>", "", 60000)));
    docs.emplace_back ("60000 nested elements after a space", wrap (header() + nested ("< a>", "", 60000)));
    docs.emplace_back ("closing marks inside values", wrap (header() + nested ("<a v=\"/>\">", "</a>", 60000)));
    docs.emplace_back ("closing tags inside values", wrap (header() + nested ("<a v=\"</b>\">", "</a>", 60000)));

    juce::MemoryBlock huge (maxUntrustedXmlBytes + 1, true);
    auto small = wrap (header() + "<ZEFT/>");
    huge.copyFrom (small.getData(), 0, small.getSize());
    docs.emplace_back ("larger than 1 MiB", huge);

    return docs;
}

class ParseOnSmallStack : public juce::Thread
{
public:
    // AddressSanitizer's red zones make every frame several times larger: the same depth then
    // needs a larger stack, which proves nothing less about the recursion bound.
#if defined(ZEFT_SANITIZED)
    ParseOnSmallStack()
        : juce::Thread ("small stack parse", 8 * 1024 * 1024)
    {
    }
#else
    ParseOnSmallStack()
        : juce::Thread ("small stack parse", 1024 * 1024)
    {
    }
#endif

    void run() override
    {
        for (auto& [label, block] : hostileDocuments())
            if (parse (block) != nullptr)
                accepted.add (label);

        // The deepest nesting the guards let through: "/>" inside a value hides each level from
        // the depth count, so only the opening cap bounds it (the header is one opening).
        deepestAllowed =
            parse (wrap (header() + nested ("<a v=\"/>\">", "</a>", maxXmlElementOpenings - 1))) != nullptr;
        finished = true;
    }

    juce::StringArray accepted;
    bool deepestAllowed = false;
    std::atomic<bool> finished { false };
};

TEST (SafeXml, HostileDocumentsAreRefusedWithoutCrashingOnA1MiBStack)
{
    ParseOnSmallStack thread;
    ASSERT_TRUE (thread.startThread());
    ASSERT_TRUE (thread.waitForThreadToExit (60000));
    ASSERT_TRUE (thread.finished);
    EXPECT_TRUE (thread.accepted.isEmpty()) << thread.accepted.joinIntoString (", ");
    EXPECT_TRUE (thread.deepestAllowed);

    EXPECT_EQ (parse (wrap (header() + nested ("<a v=\"/>\">", "</a>", maxXmlElementOpenings))), nullptr);
}

// Found by fuzzing: a multi-byte sequence cut short at the end of the text (or a byte that cannot
// start one) made the framework's decoder read past the end of the string it had built.
TEST (SafeXml, TextThatIsNotWellFormedUtf8IsRefused)
{
    const auto withTail = [] (const char* tail, size_t tailBytes)
    {
        const juce::String start = header() + "<ZEFT v=\"";
        juce::MemoryBlock text (start.toRawUTF8(), start.getNumBytesAsUTF8());
        text.append (tail, tailBytes);
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getSize());
        out.write (text.getData(), text.getSize());
        return out.getMemoryBlock();
    };

    const std::pair<const char*, std::string> refused[] = {
        { "two-byte lead at the end", "\xd4" },
        { "four-byte lead at the end", "\"/>\xf0\x9f\x98" },
        { "lead without continuation", "\xd4\"/>" },
        { "lone continuation", "\x80\"/>" },
        { "0xff", "\xff\"/>" },
        { "overlong lead", "\xc0\xaf\"/>" },
        // The framework would write these back as references that no reader accepts.
        { "encoded surrogate", "\xed\xa0\x80\"/>" },
        { "above U+10FFFF", "\xf4\x90\x80\x80\"/>" },
        { "overlong three bytes", "\xe0\x80\xaf\"/>" },
        { "overlong four bytes", "\xf0\x80\x80\xaf\"/>" },
    };

    for (const auto& [label, tail] : refused)
        EXPECT_EQ (parse (withTail (tail.data(), tail.size())), nullptr) << label;

    const std::string accepted = "Gr\xc3\xb6\xc3\x9f"
                                 "e \xf0\x9f\x98\x80\"/>";
    auto xml = parse (withTail (accepted.data(), accepted.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("v"), juce::String::fromUTF8 ("Gr\xc3\xb6\xc3\x9f"
                                                                      "e \xf0\x9f\x98\x80"));

    // The edges of the valid ranges: U+D7FF, U+E000 and U+10FFFF.
    for (const std::string edge : { "\xed\x9f\xbf\"/>", "\xee\x80\x80\"/>", "\xf4\x8f\xbf\xbf\"/>" })
        EXPECT_NE (parse (withTail (edge.data(), edge.size())), nullptr);
}

TEST (SafeXml, NumbersWithHugeExponentsReadWithoutOverflow)
{
    // The framework's reader multiplies the exponent in an int: "1e8234663850" overflows it.
    EXPECT_EQ (readNumberSafely ("1e8234663850"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (readNumberSafely (" -2.5E+000099999999999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (readNumberSafely ("1e-8234663850"), 0.0);
    EXPECT_EQ (readNumberSafely ("0.000e8234663850"), 0.0);
    EXPECT_EQ (readNumberSafely ("2.5e3"), 2500.0);
    EXPECT_EQ (readNumberSafely ("1e00000000000000002"), 100.0);
    EXPECT_EQ (readNumberSafely ("-12.25 dB"), -12.25);
    EXPECT_EQ (readNumberSafely ("abc"), 0.0);
    EXPECT_FALSE (std::isfinite (readNumberSafely ("1e400")));
}

TEST (SafeXml, FiniteAsFloat)
{
    EXPECT_TRUE (isFiniteAsFloat (0.0));
    EXPECT_TRUE (isFiniteAsFloat (-24.0));
    EXPECT_TRUE (isFiniteAsFloat ((double) FLT_MAX));
    EXPECT_TRUE (isFiniteAsFloat (3.40282346638529e+38)); // the largest float as the writers store it
    EXPECT_FALSE (isFiniteAsFloat (3.4028236e+38));
    EXPECT_TRUE (isFiniteAsFloat (-(double) FLT_MAX));
    EXPECT_FALSE (isFiniteAsFloat (1e39));
    EXPECT_FALSE (isFiniteAsFloat (-1e39));
    EXPECT_FALSE (isFiniteAsFloat (std::numeric_limits<double>::infinity()));
    EXPECT_FALSE (isFiniteAsFloat (std::numeric_limits<double>::quiet_NaN()));
}
} // namespace

namespace
{
// Inputs the fuzzers found: each reached a fault inside the framework's XML parser.
TEST (SafeXml, MarkupTheWritersNeverProduceIsRefused)
{
    struct Case
    {
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZEFT a=\"&#10;&#x41;&amp;\"/>", false },
        { "  <?xml version=\"1.0\"?><ZEFT/>", false },
        { "<ZEFT note=\"&#xD800;\"/>", true },
        { "<ZEFT note=\"&#0;\"/>", true },
        { "<ZEFT note=\"&#x110000;\"/>", true },
        { "<ZEFT note=\"&#12a;\"/>", true },
        { "<ZEFT note=\"&#1234\"/>", true },
        { "<ZEFT><X v=\"1e<?xml x=\"1\"/></ZEFT>", true },
        { "<ZEFT><!-- note --></ZEFT>", true },
        { "<ZEFT><![CDATA[x]]></ZEFT>", true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (xmlHasUnexpectedMarkup (c.text, std::strlen (c.text)), c.refused) << c.text;

        juce::MemoryBlock wrapped;
        juce::MemoryOutputStream out (wrapped, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (c.text) + 1);
        out.write (c.text, std::strlen (c.text));
        out.writeByte (0);
        EXPECT_EQ (parseUntrustedWrappedXml (wrapped.getData(), wrapped.getSize()) == nullptr, c.refused) << c.text;
    }
}
} // namespace
