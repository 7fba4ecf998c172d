#pragma once

#include "presets/FileVersion.h"
#include "presets/PresetState.h"

#include <juce_core/juce_core.h>

#include <optional>

// The loaded preset as one consistent copy: the record changes on the message thread while the
// host's state calls read it, so it is never handed out piece by piece.
struct LoadedPreset
{
    juce::File file; // no file when none is loaded
    juce::String name;
    FileVersion version;    // what a change on disk is judged by
    juce::File missingFile; // the file a restored session named but the bank no longer holds
    juce::String missingName;
};

// What the preset store and the browser's bank operations need of the plug-in, so that they can
// be built and tested without the engine. Message thread only.
class PresetHost
{
public:
    virtual ~PresetHost() = default;

    virtual PresetState capturePresetState (const juce::String& name, const juce::String& note) const = 0;
    virtual void applyPresetState (const PresetState& state, const juce::String& name) = 0;
    virtual int getChannelMode() const noexcept = 0;

    virtual LoadedPreset getLoadedPreset() const = 0;
    virtual juce::File getLoadedPresetFile() const = 0;

    // Records a file as loaded, with the version it now has on disk.
    virtual void setLoadedPreset (const juce::File& file, const juce::String& name) = 0;

    // Follows the loaded preset to its new file, keeping the remembered version, but only while
    // `from` is still the one loaded: another load in between wins.
    virtual void moveLoadedPreset (const juce::File& from, const juce::File& to, const juce::String& name) = 0;

    // Forgets the loaded file (its name stays shown) while `file` is still the one loaded.
    virtual void clearLoadedPreset (const juce::File& file) = 0;

    // Renames what is shown as loaded while no file is loaded.
    virtual void renameLoadedPreset (const juce::String& name) = 0;

    // The text a preset file stores for a parameter's value, or nothing for an unknown parameter.
    virtual std::optional<juce::String> parameterValueText (const juce::String& parameterId, float value) const = 0;
};
