#pragma once

#include "presets/PresetState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class PresetHost;

// Preset files: the framework's binary XML wrapper around one line of XML with the root "ZEFT".
// Every write goes through a temporary file in the target's folder that replaces the target only
// when complete, so a target is either unchanged or whole.

// Preset files are small (under 2 KiB); anything larger than this is not read.
constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

// Any thread (the bank scan reads on its own thread).
bool readPresetFile (const juce::File& file, PresetState& out);
std::unique_ptr<juce::XmlElement> loadPresetXml (const juce::File& file);
juce::String resolveParameterAlias (const juce::String& id);

// Message thread (or the thread that constructs the processor, for the startup Default).
// With a host the PARAM values are written as its parameters format them ("8.0", "2").
bool writePresetFile (const juce::File& file, const PresetState& state, const PresetHost* host);

// A new preset (SAVE AS, or SAVE of a new name): written whole beside the target and then given
// the name only when nothing has it, so a file that appeared meanwhile (another instance saving
// the same name) is never replaced. Values are written without a processor.
enum class NewPresetResult
{
    written,
    taken, // something already has that name; nothing was written
    failed // lastAtomicWriteError says why, when known
};

NewPresetResult writeNewPresetFile (const juce::File& file, const PresetState& state);
bool updatePresetMetadata (const juce::File& file, const juce::String& note, const juce::StringArray& tags);
int readDefaultWindowWidth();
bool writeDefaultWindowWidth (int width);
bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& xml);
void setExtraValue (juce::XmlElement& root, const juce::String& id, const juce::String& value);

juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value);
juce::String formatPlainNumber (double value);
