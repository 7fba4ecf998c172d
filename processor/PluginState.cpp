#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/SafeXml.h"
#include "processor/PluginConstants.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int maxStateBytes = 65536;
} // namespace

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

    std::unique_ptr<juce::XmlElement> xml;

    if (sizeInBytes >= 1 && sizeInBytes <= maxStateBytes)
        xml = parseUntrustedWrappedXml (data, (size_t) sizeInBytes);

    if (xml != nullptr && xml->hasTagName (valueTreeState.state.getType().toString()))
    {
        // The framework restores every child of the root that carries a parameter's "id", whatever
        // its tag, so anything but a PARAM element could bring in an unchecked value.
        for (auto* child = xml->getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();

            if (! child->hasTagName (PluginConstants::paramTag))
                xml->removeChildElement (child, true);

            child = next;
        }

        for (auto* param : xml->getChildWithTagNameIterator (PluginConstants::paramTag))
        {
            param->setAttribute ("id", resolveParameterAlias (param->getStringAttribute ("id")));

            if (! isFiniteAsFloat (param->getDoubleAttribute ("value")))
                param->removeAttribute ("value");
        }

        // A parameter the stored state does not mention keeps its value. The framework version in
        // use would give it its default instead, so its current value is written in explicitly.
        for (const auto& id : parameterIds)
        {
            if (xml->getChildByAttribute ("id", id) != nullptr)
                continue;

            if (auto* raw = valueTreeState.getRawParameterValue (id))
            {
                auto* param = xml->createNewChildElement (PluginConstants::paramTag);
                param->setAttribute ("id", id);
                param->setAttribute ("value", (double) raw->load());
            }
        }

        valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
    }

    {
        const juce::ScopedLock relock (stateLock);
        const auto& tree = valueTreeState.state;

        loadedPresetName = sanitiseText (tree.getProperty (PluginConstants::loadedNameKey).toString());
        presetFormat = tree.hasProperty (PluginConstants::formatKey) ? (int) tree.getProperty (PluginConstants::formatKey) : 1;
        loadedPresetFile = juce::File();
        loadedPresetMtime = 0;
        missingPresetFile = juce::File();
        missingPresetName.clear();

        const auto key = tree.getProperty (PluginConstants::loadedPathKey).toString();

        if (key.isNotEmpty())
        {
            const auto file = fileForBankKey (key);

            if (file.existsAsFile())
            {
                loadedPresetFile = file;
                loadedPresetMtime = tree.getProperty (PluginConstants::loadedMtimeKey).toString().getLargeIntValue();
            }
            else if (file != juce::File())
            {
                missingPresetFile = file;
                missingPresetName = loadedPresetName;
            }
        }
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
