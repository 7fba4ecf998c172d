#include "presets/PresetStore.h"
#include "processor/PluginConstants.h"
#include "processor/PluginProcessor.h"

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    auto state = valueTreeState.copyState();
    state.setProperty (PluginConstants::versionKey, 14, nullptr);
    state.setProperty (PluginConstants::loadedNameKey, loadedPresetName, nullptr);
    state.setProperty (PluginConstants::loadedPathKey, bankKeyFor (loadedPresetFile), nullptr);
    state.setProperty (PluginConstants::loadedMtimeKey, juce::String (loadedPresetMtime), nullptr);
    state.setProperty (PluginConstants::formatKey, 1, nullptr);

    if (auto xml = state.createXml())
    {
        if (auto* slots = xml->getChildByName ("ABSlots"))
            xml->removeChildElement (slots, true);

        copyXmlToBinary (*xml, destData);
    }
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);

    if (sizeInBytes >= 1 && sizeInBytes <= 65536)
    {
        if (auto xml = getXmlFromBinary (data, sizeInBytes))
        {
            if (xml->hasTagName (valueTreeState.state.getType().toString()))
            {
                if (auto* slots = xml->getChildByName ("ABSlots"))
                    xml->removeChildElement (slots, true);

                for (auto* param : xml->getChildWithTagNameIterator (PluginConstants::paramTag))
                    if (! std::isfinite (param->getDoubleAttribute ("value")))
                        param->removeAttribute ("value");

                valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
            }
        }
    }

    {
        const juce::ScopedLock sl2 (stateLock);
        const auto& tree = valueTreeState.state;
        loadedPresetName = tree.getProperty (PluginConstants::loadedNameKey).toString();
        presetFormat = tree.hasProperty (PluginConstants::formatKey) ? (int) tree.getProperty (PluginConstants::formatKey) : 1;
        loadedPresetFile = juce::File();
        loadedPresetMtime = 0;
        missingPresetFile = juce::File();
        missingPresetName.clear();
    }

    const auto seedName = loadedPresetName.isEmpty() ? juce::String ("INIT") : loadedPresetName;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        abSlots.seedFromProcessor (seedName);
    }
    else
    {
        pendingSeedName = seedName;
        slotSeeder.triggerAsyncUpdate();
    }

    ++stateChangeCounter;

    if (wrapperType == wrapperType_LV2)
        reannounceCountdown = 4;
}
