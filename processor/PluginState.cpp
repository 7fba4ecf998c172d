#include "core/PluginConstants.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/PresetNames.h"
#include "presets/SafeXml.h"
#include "processor/PluginProcessor.h"

#include <cfloat>
#include <cmath>

namespace
{
constexpr int maxStateBytes = 65536;

// A stored window width that the editor can take: a finite number of pixels a screen could have.
// Anything else ("nan", "inf", "1e39") would reach float-to-int casts in the editor.
bool isUsableWindowWidth (const juce::String& text)
{
    const auto value = readNumberSafely (text);
    return std::isfinite (value) && value >= 1.0 && value <= 100000.0;
}

// Drops what the reader keeps but does not itself use: unknown root attributes and children
// other than a PARAM of one of the parameters.
void keepOnlyKnownContent (juce::XmlElement& xml, const juce::StringArray& parameterIds)
{
    static const juce::StringArray known { PluginConstants::versionKey,      PluginConstants::loadedNameKey,
                                           PluginConstants::loadedPathKey,   PluginConstants::loadedMtimeKey,
                                           PluginConstants::formatKey,       PluginConstants::windowWidthKey,
                                           PluginConstants::loadedVersionKey };

    for (int i = xml.getNumAttributes(); --i >= 0;)
        if (! known.contains (xml.getAttributeName (i)))
            xml.removeAttribute (xml.getAttributeName (i));

    for (auto* child = xml.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();

        if (child->getTagName() != PluginConstants::paramTag
            || ! parameterIds.contains (child->getStringAttribute ("id")))
            xml.removeChildElement (child, true);

        child = next;
    }
}
// The exact version stored with the loaded preset, when it belongs to the stored key and time;
// otherwise (a state of an older build, or one it wrote back after loading another preset) the
// whole-second time alone.
FileVersion restoredVersion (const juce::String& stored, const juce::String& key, juce::int64 time)
{
    // "<ns> <size> <inode> <key>": the key, which may hold spaces, comes last.
    int keyStart = -1;

    for (int spaces = 0; spaces < 3; ++spaces)
        if ((keyStart = stored.indexOfChar (keyStart + 1, ' ')) < 0)
            break;

    if (keyStart > 0 && stored.substring (keyStart + 1) == key)
    {
        const auto version = FileVersion::parse (stored.substring (0, keyStart));

        if (version.exact && version.milliseconds() == time)
            return version;
    }

    return FileVersion::fromMilliseconds (time);
}
} // namespace

void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock sl (stateLock);

    const auto loaded = getLoadedPreset();
    auto state = valueTreeState.copyState();
    state.setProperty (PluginConstants::versionKey, 14, nullptr);
    state.setProperty (PluginConstants::loadedNameKey, loaded.name, nullptr);
    state.setProperty (PluginConstants::loadedPathKey, bankKeyFor (loaded.file), nullptr);
    state.setProperty (PluginConstants::loadedMtimeKey, juce::String (getLoadedPresetMtime()), nullptr);

    // The exact version goes with the key it belongs to: an older build that restores this state
    // keeps the property as it is and writes it back beside another preset's key and time.
    if (const auto key = bankKeyFor (loaded.file); key.isNotEmpty() && loaded.version.exact)
        state.setProperty (PluginConstants::loadedVersionKey, loaded.version.toText() + " " + key, nullptr);
    else
        state.removeProperty (PluginConstants::loadedVersionKey, nullptr);
    state.setProperty (PluginConstants::formatKey, 1, nullptr);

    if (auto xml = state.createXml())
    {
        if (auto* slots = xml->getChildByName ("ABSlots"))
            xml->removeChildElement (slots, true);

        // Every text must read back: characters the reader refuses become U+FFFD.
        makeStorable (*xml);
        copyXmlToBinary (*xml, destData);

        // The writer escapes every character outside printable ASCII ("é" becomes "&#233;"), so an
        // accepted state carrying long foreign properties can come out larger than the reader
        // takes. Those properties go then, never the settings.
        if (destData.getSize() > (size_t) maxStateBytes)
        {
            keepOnlyKnownContent (*xml, parameterIds);
            destData.reset();
            copyXmlToBinary (*xml, destData);
        }
    }
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock sl (stateLock);

    std::unique_ptr<juce::XmlElement> xml;

    if (sizeInBytes >= 1 && sizeInBytes <= maxStateBytes)
        xml = parseUntrustedWrappedXml (data, (size_t) sizeInBytes);

    // The root tag compares exactly: a tree restored as "zeft" would be written back so by every
    // later save.
    if (xml != nullptr && xml->getTagName() == valueTreeState.state.getType().toString())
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

            if (child->getTagName() != PluginConstants::paramTag)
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

            // The number is stored as it was read: the framework's own reading of the text would
            // overflow on a long exponent.
            if (const auto number = readNumberSafely (value); hasValue && isFiniteAsFloat (number))
                param->setAttribute ("value", juce::jlimit (-(double) FLT_MAX, (double) FLT_MAX, number));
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

        if (xml->hasAttribute (PluginConstants::windowWidthKey))
        {
            const auto width = xml->getStringAttribute (PluginConstants::windowWidthKey);

            if (isUsableWindowWidth (width))
                xml->setAttribute (PluginConstants::windowWidthKey, readNumberSafely (width));
            else
                xml->removeAttribute (PluginConstants::windowWidthKey);
        }

        valueTreeState.replaceState (juce::ValueTree::fromXml (*xml));
    }

    {
        const juce::ScopedLock relock (stateLock);
        const auto& tree = valueTreeState.state;

        presetFormat =
            tree.hasProperty (PluginConstants::formatKey) ? (int) tree.getProperty (PluginConstants::formatKey) : 1;

        LoadedPreset restored;
        restored.name = sanitiseText (tree.getProperty (PluginConstants::loadedNameKey).toString());
        const auto key = tree.getProperty (PluginConstants::loadedPathKey).toString();

        if (key.isNotEmpty())
        {
            const auto file = fileForBankKey (key);

            if (file.existsAsFile())
            {
                restored.file = file;
                const auto time = tree.getProperty (PluginConstants::loadedMtimeKey).toString().getLargeIntValue();
                restored.version =
                    restoredVersion (tree.getProperty (PluginConstants::loadedVersionKey).toString(), key, time);
            }
            else if (file != juce::File())
            {
                restored.missingFile = file;
                restored.missingName = restored.name;
            }
        }

        restoreLoadedPreset (restored);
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
