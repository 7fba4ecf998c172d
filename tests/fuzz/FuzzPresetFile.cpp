// libFuzzer target: a preset file on disk as readPresetFile reads it (the bank scan and the
// browser read every file in the bank, whoever put it there).
#include "FuzzSupport.h"

#include "presets/PlainXml.h"
#include "presets/PresetFile.h"
#include "presets/SafeXml.h"

#include <cmath>

namespace
{
juce::File presetFile;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    presetFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Fuzz.ZEFTPreset");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    writeInput (presetFile, data, size);

    PresetState state;

    if (readPresetFile (presetFile, state))
    {
        for (const auto& [id, value] : state.params)
            FUZZ_CHECK (std::isfinite (value));

        // What was read saves and reads again with the same values.
        const auto copy = presetFile.getSiblingFile ("Copy.ZEFTPreset");
        FUZZ_CHECK (writePresetFile (copy, state, nullptr));
        PresetState back;
        FUZZ_CHECK (readPresetFile (copy, back));
        FUZZ_CHECK (back.params == state.params && back.note == state.note && back.tags == state.tags);
    }

    (void) loadPresetXml (presetFile);

    // Whatever the one-pass reader takes of the text inside the wrapper, it reads as the
    // framework's parser does (given text the checks let through to either of them).
    if (size > 8)
    {
        const auto* text = reinterpret_cast<const char*> (data) + 8;
        const auto length = size - 8;
        if (isWellFormedUtf8 (text, length) && ! xmlHasUnexpectedMarkup (text, length)
            && ! xmlHasDtdOrEntityDeclaration (text, length)
            && xmlNestingDepth (text, (int) length) <= maxXmlNestingDepth
            && xmlElementOpenings (text, length) <= maxXmlElementOpenings)
        {
            const auto s = juce::String::fromUTF8 (text, (int) length);
            if (const auto plain = parsePlainXml (s.toRawUTF8()))
            {
                const auto framework = juce::parseXML (s);
                FUZZ_CHECK (framework != nullptr && plain->isEquivalentTo (framework.get(), false));
            }
        }
    }
    return 0;
}
