// libFuzzer target: search folding and tokenising over arbitrary text (preset names, notes, tags
// and the typed query), held to the plain form of folding, canonical composition, held to the
// plain form of it, and the order of bank paths, held to the pairwise comparison. The input is
// split at zero bytes into a query, a text and paths; text that is not well-formed UTF-8 is
// passed over, since the product's strings never hold it.
#include "FuzzSupport.h"

#include "core/text/TextCharacters.h"
#include "presets/SafeXml.h"
#include "presets/SearchFolding.h"
#include "tests/presets/PlainFolding.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
bool toString (const char* begin, const char* end, juce::String& out)
{
    // A terminated copy: the framework's string reads up to a zero byte.
    const std::string bytes (begin, end);

    // The product's own test of text at its doors: the framework's also lets overlong forms in
    // (C0 80 reads as a zero character inside the string), which no text the product holds has.
    if (! isWellFormedUtf8 (bytes.data(), bytes.size()))
        return false;

    out = juce::String::fromUTF8 (bytes.c_str(), (int) bytes.size());
    return true;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::vector<juce::String> parts;
    const auto* text = reinterpret_cast<const char*> (data);

    for (size_t start = 0, i = 0; i <= size; ++i)
    {
        if (i == size || text[i] == 0)
        {
            juce::String part;

            if (! toString (text + start, text + i, part))
                return 0;

            parts.push_back (part);
            start = i + 1;
        }
    }

    const auto& query = parts[0];
    const auto folded = foldForSearch (query);
    FUZZ_CHECK (foldForSearch (folded) == folded);
    // The streaming fold answers as the plain form does (which is slow on long texts).
    if (query.length() <= 256)
        FUZZ_CHECK (folded == plainfolding::plainFold (query));

    // Composition is done once, and where the text holds no character that composition replaces
    // on its own (which the plain form leaves alone) it answers as the plain form does.
    const auto composed = textchars::composeCanonically (query);
    FUZZ_CHECK (textchars::composeCanonically (composed) == composed);
    FUZZ_CHECK (textchars::canonicallyEquivalent (query, composed));
    if (query.length() <= 256)
    {
        const auto codePoints = plainfolding::codePointsOf (query);
        const bool replacedAlone = std::any_of (codePoints.begin(), codePoints.end(),
                                                [] (char32_t c)
                                                {
            const auto one = juce::String::charToString ((juce::juce_wchar) c);
            return textchars::composeCanonically (one) != one;
        });
        if (! replacedAlone)
            FUZZ_CHECK (composed == plainfolding::fromCodePoints (plainfolding::plainComposition (codePoints)));
    }

    const auto tokens = splitSearchQuery (query);

    for (const auto& token : tokens)
    {
        FUZZ_CHECK (token.isNotEmpty() && ! token.containsAnyOf (" \t\r\n"));
        // Every word of a query is found in that query's own folded text.
        FUZZ_CHECK (token.startsWithChar ('#') || matchesSearchToken (token, folded, {}));
    }

    if (parts.size() > 1)
    {
        const auto foldedText = foldForSearch (parts[1]);
        juce::StringArray tags;

        for (size_t i = 2; i < parts.size(); ++i)
            tags.add (foldForSearch (parts[i]));

        for (const auto& token : tokens)
            (void) matchesSearchToken (token, foldedText, tags);
    }

    // Bank paths sort by this order; it must be a strict weak order or sorting misbehaves.
    std::vector<juce::File> files;

    for (const auto& part : parts)
        files.push_back (juce::File ("/bank").getChildFile (part.removeCharacters ("~").trimCharactersAtStart ("/")));

    for (const auto& a : files)
    {
        FUZZ_CHECK (! comparePresetPaths (a, a));

        for (const auto& b : files)
        {
            FUZZ_CHECK (! (comparePresetPaths (a, b) && comparePresetPaths (b, a)));

            for (const auto& c : files)
                if (comparePresetPaths (a, b) && comparePresetPaths (b, c))
                    FUZZ_CHECK (comparePresetPaths (a, c));
        }
    }

    // The sort that cuts every path once orders them as the pairwise comparison does.
    juce::Array<juce::File> sorted, pairwise;
    for (const auto& f : files)
        sorted.add (f);
    pairwise = sorted;
    sortPresetPaths (sorted);
    std::stable_sort (pairwise.begin(), pairwise.end(), comparePresetPaths);
    FUZZ_CHECK (sorted == pairwise);

    return 0;
}
