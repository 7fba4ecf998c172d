#include "presets/PresetStore.h"
#include "processor/PluginConstants.h"

// Interim preset store: the bank location is known, but preset files are neither read nor
// written yet, so every instance starts from the factory defaults.

juce::File getUserPresetRoot()
{
    const auto v = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    juce::File dataDir;

    if (v.isNotEmpty() && juce::File::isAbsolutePath (v))
        dataDir = juce::File (v);
    else
        dataDir = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return dataDir.getChildFile ("Vantrel").getChildFile (PluginConstants::displayName).getChildFile ("Presets");
}

juce::File getDefaultPresetFile()
{
    return getUserPresetRoot().getChildFile ("Default" + PluginConstants::presetExtension);
}

juce::String bankKeyFor (const juce::File&)
{
    return {};
}

juce::File fileForBankKey (const juce::String&)
{
    return {};
}

bool readPresetFile (const juce::File&, PresetState&)
{
    return false;
}

bool writePresetFile (const juce::File&, const PresetState&, PluginProcessor*)
{
    return false;
}

juce::String validateSaveTarget (const juce::File&)
{
    return {};
}
