// libFuzzer target: the host's saved state as PluginProcessor::setStateInformation receives it.
// Besides the sanitizers' reports, a restore must leave every parameter finite and in range and
// never point the loaded or missing preset outside the bank.
#include "FuzzSupport.h"

#include "presets/PresetBank.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
PluginProcessor* processor = nullptr;

void checkRestored()
{
    for (auto* parameter : processor->getParameters())
    {
        const auto value = parameter->getValue();
        FUZZ_CHECK (std::isfinite (value) && value >= 0.0f && value <= 1.0f);
    }

    const auto root = getPresetBankRoot();

    const auto loaded = processor->getLoadedPreset();

    for (const auto& file : { loaded.file, loaded.missingFile })
        FUZZ_CHECK (file == juce::File() || file.isAChildOf (root));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    processor = new PluginProcessor();

    // ZEFT_FUZZ_SAVE_STATE=FILE writes a freshly saved state there: the corpus seed of a real one.
    if (const char* path = std::getenv ("ZEFT_FUZZ_SAVE_STATE"))
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        FUZZ_CHECK (juce::File (path).replaceWithData (state.getData(), state.getSize()));
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    drainMessages();
    checkRestored();

    // What was restored saves and restores again unchanged.
    juce::MemoryBlock first, second;
    processor->getStateInformation (first);
    processor->setStateInformation (first.getData(), (int) first.getSize());
    drainMessages();
    checkRestored();
    processor->getStateInformation (second);
    FUZZ_CHECK (first == second);
    return 0;
}
