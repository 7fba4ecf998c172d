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
        // A repeated root attribute would reach the value tree twice; only its first value counts.
        {
            juce::StringArray names;

            for (int i = 0; i < xml->getNumAttributes(); ++i)
                names.add (xml->getAttributeName (i));

            auto unique = names;
            unique.removeDuplicates (false);

            if (unique.size() != names.size())
            {
                auto clean = std::make_unique<juce::XmlElement> (xml->getTagName());

                for (int i = 0; i < xml->getNumAttributes(); ++i)
                    if (! clean->hasAttribute (xml->getAttributeName (i)))
                        clean->setAttribute (xml->getAttributeName (i), xml->getAttributeValue (i));

                for (auto* child : xml->getChildIterator())
                    clean->addChildElement (new juce::XmlElement (*child));

                xml = std::move (clean);
            }
        }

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
            // Rebuilt with one "id" and at most one "value": with repeated attributes the reader
            // and the value tree would each take a different one.
            const auto id = resolveParameterAlias (param->getStringAttribute ("id"));
            const bool hasValue = param->hasAttribute ("value");
            const auto value = param->getStringAttribute ("value");

            param->removeAllAttributes();
            param->setAttribute ("id", id);

            if (hasValue && isFiniteAsFloat (value.getDoubleValue()))
                param->setAttribute ("value", value);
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
