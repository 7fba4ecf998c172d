#include "presets/PlainXml.h"
#include "presets/PresetFile.h"
#include "presets/PresetTestSupport.h"
#include "presets/SafeXml.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace
{
using presettest::wrap;

// The two trees hold the same elements, attributes (in order) and values.
void expectSameTree (const juce::XmlElement& plain, const juce::XmlElement& framework, const juce::String& text)
{
    EXPECT_TRUE (plain.isEquivalentTo (&framework, false)) << text;
    EXPECT_EQ (plain.toString(), framework.toString()) << text;
}

// Read by both parsers: when the plain reader takes the text, it gives the framework's tree.
// Returns whether it took it.
bool readsAsTheFramework (const juce::String& text)
{
    const auto plain = parsePlainXml (text.toRawUTF8());
    if (plain == nullptr)
        return false;
    const auto framework = juce::parseXML (text);
    EXPECT_NE (framework, nullptr) << text;
    if (framework != nullptr)
        expectSameTree (*plain, *framework, text);
    return true;
}

TEST (PlainXml, ReadsWhatTheFrameworkReadsAndLeavesItTheRest)
{
    struct Case
    {
        const char* text;
        bool plain; // read in one pass rather than left to the framework
    };
    const Case cases[] = {
        // The writers' form and its neighbours.
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZEFT fmt=\"1\"><PARAM id=\"a\" value=\"1\"/></ZEFT>", true },
        { "<ZEFT/>", true },
        { " \t\r\n\v\f<ZEFT a='1' b = \"2\"\n/>", true },
        { "<ZEFT a=\"1\"b=\"2\"/>", true },
        { "<?xml?><ZEFT><A><B><C x=\"\"/></B></A><D/></ZEFT >", true },
        { "<ZEFT a=\"it's\" b='say \"hi\"'/>", true },
        { "<ZEFT a=\"&amp;&AMP;&Quot;&apos;&lt;&gT;\"/>", true },
        { "<ZEFT a=\"&#65;&#x42;&#X43;&#xe9;&#233;&#x1F600;&#10;&#13;&#9;&#1;\"/>", true },
        { "<ZEFT a=\"raw < and > and \r\n and \xc3\xa9 \xf0\x9f\x98\x80\"/>", true },
        { "<ZEFT a=\"1\"/> whatever follows is never read <", true },
        { "<ZEFT><A/>\n  <B/>\n</ZEFT>", true },
        { "<_a:b.c-d e:f=\"1\"/>", true },
        // Left to the framework: what the writers never produce, or where it reads differently.
        { "<ZEFT>text</ZEFT>", false },
        { "<ZEFT><A/> x <B/></ZEFT>", false },
        { "<ZEFT a=\"&foo;\"/>", false },
        { "<ZEFT a=\"&#;\"/>", false },
        { "<ZEFT a=\"&#12a;\"/>", false },
        { "<ZEFT a=\"&#x110000;\"/>", false },
        { "<ZEFT a=\"&#0;\"/>", false },
        { "<ZEFT a=\"& \"/>", false },
        { "<ZEFT a=\"1\" a=\"2\"/>", false },
        { "<ZEFT a=1/>", false },
        { "<ZEFT a/>", false },
        { "<ZEFT 1a=\"1\"/>", false },
        { "<1ZEFT/>", false },
        { "< ZEFT/>", false },
        { "<ZEFT\xc3\xa9"
          " a=\"1\"/>",
          false },
        { "<ZEFT a\xc3\xa9"
          "=\"1\"/>",
          false },
        { "<ZEFT\xc2\xa0"
          "a=\"1\"/>",
          false },
        { "<ZEFT><A></B></ZEFT>", false },
        { "<ZEFT><A></A x></ZEFT>", false },
        { "<ZEFT><A/>", false },
        { "<ZEFT a=\"unclosed/>", false },
        { "<ZEFT / >", false },
        { "<?xml version=\"1.0\"<ZEFT/>", false },
        { "<?xml?><?other?><ZEFT/>", false },
        { "<ZEFT><!-- c --></ZEFT>", false },
        { "<ZEFT><![CDATA[x]]></ZEFT>", false },
        { "<ZEFT><?pi?></ZEFT>", false },
        { "text<ZEFT/>", false },
        { "", false },
        { "<ZEFT a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\" f=\"6\" g=\"7\" h=\"8\" i=\"9\" j=\"10\" k=\"11\" l=\"12\" "
          "m=\"13\" n=\"14\" o=\"15\" p=\"16\" q=\"17\"/>",
          false },
    };

    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (readsAsTheFramework (text), c.plain) << c.text;

        // Through the one door for outside XML, whichever parser reads it: the framework's tree,
        // or nothing where the checks refuse the text.
        const auto block = wrap (text);
        const auto door = parseUntrustedWrappedXml (block.getData(), block.getSize());
        const bool refused = xmlHasUnexpectedMarkup (text.toRawUTF8(), text.getNumBytesAsUTF8());
        const auto framework = juce::parseXML (text);
        if (refused || framework == nullptr)
            EXPECT_EQ (door, nullptr) << c.text;
        else
        {
            EXPECT_NE (door, nullptr) << c.text;
            if (door != nullptr)
                expectSameTree (*door, *framework, text);
        }
    }
}

// A text of `length` characters drawn from everything a musician or an outside file may put in a
// name, a description or a tag.
juce::String hostileText (std::mt19937& random, int length)
{
    static const juce::juce_wchar pool[] = {
        'a',  'Z',   '0',   ' ',    '&',    '<',    '>',    '"',    '\'',    ';',      '#',  '=',
        '/',  '?',   '!',   '\t',   '\n',   '\r',   0x01,   0x1F,   0x7F,    0x85,     0xA0, 0xE9,
        0xC6, 0x300, 0x301, 0x2028, 0x3000, 0x4E2D, 0xFFFD, 0xFEFF, 0x1F600, 0x10FFFF,
    };
    juce::String s;
    for (int i = 0; i < length; ++i)
        s += pool[std::uniform_int_distribution<size_t> (0, std::size (pool) - 1) (random)];
    return s;
}

TEST (PlainXml, WhatTheWriterWritesIsReadInOnePassAsTheFrameworkReadsIt)
{
    const auto folder = juce::File::createTempFile ("plain-xml");
    ASSERT_TRUE (folder.createDirectory());
    std::mt19937 random (7);

    for (int round = 0; round < 60; ++round)
    {
        PresetState state;
        state.note = hostileText (random, round * 7);
        state.tags = { hostileText (random, round % 5), hostileText (random, 3) };
        state.params["vt_zeft_mix_s"] = (float) round;
        const auto file = folder.getChildFile ("Preset " + juce::String (round) + ".ZEFTPreset");
        ASSERT_TRUE (writePresetFile (file, state, nullptr));

        const auto bytes = presettest::readBytes (file);
        const auto text =
            juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) bytes.getSize() - 9);
        EXPECT_TRUE (readsAsTheFramework (text)) << "round " << round;

        PresetState back;
        ASSERT_TRUE (readPresetFile (file, back));
        EXPECT_EQ (back.note, storableText (state.note)) << "round " << round;
    }
    folder.deleteRecursively();
}

// Documents put together from the pieces of the form and of what lies just outside it: wherever
// the plain reader takes one, its tree is the framework's.
TEST (PlainXml, DocumentsNearTheFormReadAsTheFrameworkReadsThem)
{
    std::mt19937 random (11);
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };

    // A document in the form: elements with quoted values made of text, references and raw
    // markup characters, spaces of every kind between the parts.
    const auto spaces = [&]
    {
        static const char* const kinds[] = { "", " ", "\t", "\n", "\r\n", "\v", "\f", "  " };
        return std::string (kinds[pick (8)]);
    };
    const auto valueText = [&] (char quote)
    {
        static const char* const parts[] = { "x",    "&amp;", "&AMP;",    "&quot;",    "&apos;",   "&lt;",
                                             "&Gt;", "&#65;", "&#x20AC;", "&#X1f600;", "&#1;",     "&#13;",
                                             "<",    ">",     "\r\n",     "\xc3\xa9",  "\xc2\xa0", " ",
                                             "=",    "/>",    "</A>",     "?>",        ";",        "#" };
        std::string v;
        for (int i = pick (6); i > 0; --i)
            v += parts[pick ((int) std::size (parts))];
        v += quote == '"' ? "'" : "\"";
        return v;
    };
    const std::function<std::string (int)> element = [&] (int depth)
    {
        static const char* const names[] = { "ZEFT", "A", "b", "_c", "d:e", "f.g-h", "X1" };
        const std::string tag = names[pick ((int) std::size (names))];
        std::string e = "<" + tag;
        const int attributes = pick (4);
        for (int i = 0; i < attributes; ++i)
        {
            const char quote = pick (2) == 0 ? '"' : '\'';
            e += spaces() + (i == 0 ? " " : "") + "a" + std::to_string (i) + spaces() + "=" + spaces() + quote
                 + valueText (quote) + quote;
        }
        if (depth > 2 || pick (2) == 0)
            return e + spaces() + "/>";
        e += spaces() + ">";
        for (int i = pick (3); i > 0; --i)
            e += spaces() + element (depth + 1);
        return e + spaces() + "</" + tag + spaces() + ">";
    };

    // Pieces that take a document just outside the form.
    static const char* const pieces[] = {
        "<", ">",    "/>", "</",   "<?xml?>",  "<?",       "?>",       " ",         "\v",  "=",    "\"",
        "'", "ZEFT", "a0", "1",    "-",        ":",        "&amp;",    "&#0;",      "&#;", "&#x;", "&foo;",
        "&", ";",    "#",  "text", "\xc3\xa9", "\xc2\xa0", "<!-- -->", "<![CDATA[", "]]>",
    };

    int taken = 0;
    const int documents = 20000;
    for (int d = 0; d < documents; ++d)
    {
        std::string text = (pick (2) == 0 ? "<?xml version=\"1.0\"?>" + spaces() : std::string()) + element (0);
        // Two in three are changed in a place or two.
        for (int c = d % 3 == 0 ? 0 : 1 + pick (2); c > 0; --c)
        {
            const auto at = (size_t) pick ((int) text.size() + 1);
            if (pick (3) == 0 && at < text.size())
                text.erase (at, (size_t) (1 + pick (3)));
            else
                text.insert (at, pieces[pick ((int) std::size (pieces))]);
        }
        // A cut through a character is text no outside file reaches the parsers with.
        if (! isWellFormedUtf8 (text.data(), text.size()))
            continue;
        if (readsAsTheFramework (juce::String::fromUTF8 (text.data(), (int) text.size())))
            ++taken;
    }

    // The comparison above only means something where the plain reader took the document.
    EXPECT_GT (taken, documents / 4);
}
} // namespace

namespace
{
TEST (PlainXml, TextOutsideTheFormWithMoreReferencesThanAHandEditHoldsIsRefused)
{
    // A value of accented letters as the writers store them, one reference each; a word of text
    // inside the element takes the document outside the plain form.
    const auto document = [] (size_t references, bool outside)
    {
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZEFT fmt=\"1\"><EXTRA id=\"zeft_presetnote\" value=\"";
        for (size_t i = 0; i < references; ++i)
            text += "&#233;";
        text += std::string ("\"/>") + (outside ? "x" : "") + "</ZEFT>";
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    };
    const auto noteLength = [] (const juce::String& text) -> int
    {
        const auto block = wrap (text);
        const auto xml = parseUntrustedWrappedXml (block.getData(), block.getSize());
        if (xml == nullptr || xml->getChildByName ("EXTRA") == nullptr)
            return -1;
        return xml->getChildByName ("EXTRA")->getStringAttribute ("value").length();
    };

    const auto most = (int) maxReferencesOutsidePlainForm;
    EXPECT_EQ (noteLength (document (maxReferencesOutsidePlainForm, true)), most);
    EXPECT_EQ (noteLength (document (maxReferencesOutsidePlainForm + 1, true)), -1);
    // The writers' form is read whatever it holds: a description that fills the largest file.
    EXPECT_EQ (noteLength (document (170000, false)), 170000);
}
} // namespace

namespace
{
// Trees of every shape the writer may meet, each written by both: the same bytes.
TEST (PlainXml, WritesTheBytesTheFrameworkWrites)
{
    std::mt19937 random (5);
    const auto pick = [&random] (int n) { return (int) (random() % (unsigned) n); };
    const auto sameBytes = [] (const juce::XmlElement& xml, const char* what)
    {
        const auto framework = xml.toString();
        const auto ours = plainXmlDocumentText (xml);
        EXPECT_EQ (ours, std::string (framework.toRawUTF8(), framework.getNumBytesAsUTF8())) << what;
    };

    // The settings file's own shape: a long list of lines in one value, and entries around it.
    {
        juce::XmlElement doc ("PROPERTIES");
        juce::StringArray stars;
        for (int i = 0; i < 300; ++i)
            stars.add ("Folder " + juce::String (i % 7) + "/Caf\xc3\xa9 & <Preset> \"" + juce::String (i)
                       + "\".ZEFTPreset");
        auto* favourites = doc.createNewChildElement ("VALUE");
        favourites->setAttribute ("name", "favourites");
        favourites->setAttribute ("val", stars.joinIntoString ("\n"));
        auto* tooltips = doc.createNewChildElement ("VALUE");
        tooltips->setAttribute ("name", "tooltip_on");
        tooltips->setAttribute ("val", "1");
        sameBytes (doc, "settings");
        sameBytes (juce::XmlElement ("PROPERTIES"), "empty");
    }

    // Text a value may hold that no reader would give: bytes that are not UTF-8, cut sequences.
    for (const char* raw : { "\x80", "a\xc3", "\xc1\x81", "\xe2\x82", "\xf4\x90\x80\x80", "\xff x", "\xed\xa0\x80" })
    {
        juce::XmlElement e ("E");
        e.setAttribute ("v", juce::String (juce::CharPointer_UTF8 (raw)));
        e.addTextElement (juce::String (juce::CharPointer_UTF8 (raw)));
        sameBytes (e, raw);
    }

    // Random trees: attributes long enough to wrap, text between elements, nesting.
    const std::function<void (juce::XmlElement&, int)> fill = [&] (juce::XmlElement& e, int depth)
    {
        for (int a = pick (5); a > 0; --a)
            e.setAttribute ("a" + juce::String (a) + (pick (2) == 0 ? "" : "_long_name"),
                            hostileText (random, pick (40)));
        if (depth > 3)
            return;
        for (int c = pick (4); c > 0; --c)
        {
            if (pick (3) == 0)
                e.addTextElement (hostileText (random, pick (12)));
            else
                fill (*e.createNewChildElement (pick (2) == 0 ? "VALUE" : "x:Y.z"), depth + 1);
        }
    };
    for (int round = 0; round < 2000; ++round)
    {
        juce::XmlElement doc ("PROPERTIES");
        fill (doc, 0);
        sameBytes (doc, ("round " + std::to_string (round)).c_str());
    }
}
} // namespace

// One decoder reads the references for the plain reader (as the framework's parser takes them)
// and for the settings file's damaged lines (stricter): each rule set takes exactly its own.
TEST (PlainXml, CharacterReferencesReadByEachRuleSet)
{
    struct Case
    {
        const char* text;
        juce::juce_wchar character; // 0: refused
        size_t length;
        bool strictToo; // the settings lines take it as well
    };
    const Case cases[] = {
        { "&amp;rest", '&', 5, true },
        { "&quot;", '"', 6, true },
        { "&apos;", '\'', 6, true },
        { "&lt;&gt;", '<', 4, true },
        { "&AmP;", '&', 5, false },
        { "&#10;", 10, 5, true },
        { "&#xE9;", 0xE9, 6, true },
        { "&#XE9;", 0xE9, 6, true },
        { "&#x10FFFF;", 0x10FFFF, 10, true },
        { "&#0001234;", 1234, 10, true },
        { "&#00001234;", 1234, 11, false },
        { "&#000001234;", 0, 0, false },
        { "&#x110000;", 0, 0, false },
        { "&#xD800;", 0, 0, false },
        { "&#0;", 0, 0, false },
        { "&#;", 0, 0, false },
        { "&#x;", 0, 0, false },
        { "&#65", 0, 0, false },
        { "&#6a;", 0, 0, false },
        { "&amp", 0, 0, false },
        { "&AMP", 0, 0, false },
        { "&am;", 0, 0, false },
        { "&nbsp;", 0, 0, false },
        { "&", 0, 0, false },
    };

    for (const auto& c : cases)
    {
        for (const bool strict : { false, true })
        {
            juce::juce_wchar character = 0;
            size_t length = 0;
            const bool taken =
                readXmlReference (c.text, strict ? settingsLineReferences : parserReferences, character, length);
            const bool expected = c.character != 0 && (c.strictToo || ! strict);
            EXPECT_EQ (taken, expected) << c.text << (strict ? " (settings lines)" : " (parser)");
            if (taken && expected)
            {
                EXPECT_EQ (character, c.character) << c.text;
                EXPECT_EQ (length, c.length) << c.text;
            }
        }
    }
}
