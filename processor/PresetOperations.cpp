/*
 * Turns the processor's parameters into a preset record and back, and keeps the record of which
 * preset file is loaded. Capturing reads each parameter's raw value by its id. Applying a preset
 * gives every parameter the record lacks, except bypass, its default, sends the host only the
 * values that differ, and then reseeds the A/B slots. The loaded file, its version, name and mtime
 * and the missing-file pair are read and written here only while stateLock is held. The move,
 * clear and refresh calls act only when the file they are given is the loaded one.
 */
#include "core/PluginConstants.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

#include <cmath>

// The record holds plain, not 0..1, values keyed by paramID. A parameter that is not an
// AudioProcessorParameterWithID, or that has no raw value in valueTreeState, is left out of the
// map.
PresetState PluginProcessor::capturePresetState (const juce::String& name, const juce::String& note) const
{
    PresetState state;
    // Marks left by a split channel set-up are stripped; this processor never adds one.
    state.name = applyChannelModeSuffix (name, false, getChannelMode());
    state.note = applyChannelModeNote (note, false, getChannelMode());

    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (auto* raw = valueTreeState.getRawParameterValue (withId->paramID))
                state.params[withId->paramID] = raw->load();
    }

    return state;
}

// The slot record has no name, no note and no bypass entry, so applying it through
// applyParameterMap never changes bypass.
PresetState PluginProcessor::captureSlotState() const
{
    auto state = capturePresetState ({}, {});
    state.params.erase (PluginConstants::bypassId);
    return state;
}

// Only the ids in the map are touched, and an id that valueTreeState does not know is skipped.
// Each change is wrapped in its own gesture and converted to 0..1 first: for a linear range of 0
// to 15, 7.5 is sent as 0.5.
void PluginProcessor::applyParameterMap (const std::map<juce::String, float>& params)
{
    for (const auto& [id, value] : params)
    {
        const auto* raw = valueTreeState.getRawParameterValue (id);

        // NaN on either side compares unequal, so it is applied (and repaired by timer 1).
        if (raw != nullptr && raw->load() == value)
            continue;

        if (auto* parameter = valueTreeState.getParameter (id))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            parameter->endChangeGesture();
        }
    }
}

// Filling the gaps with defaults stops a preset that omits a parameter from keeping the previous
// value. Bypass keeps its current value unless the record names it. The slots are seeded after the
// values are set, so they start from the state just applied.
void PluginProcessor::applyPresetState (const PresetState& state, const juce::String& name)
{
    auto params = state.params;

    for (const auto& id : parameterIds)
    {
        // The default comes as 0..1 and is converted back because applyParameterMap takes plain
        // values.
        if (id == PluginConstants::bypassId || params.count (id) != 0)
            continue;

        if (auto* parameter = valueTreeState.getParameter (id))
            params[id] = parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    applyParameterMap (params);
    abSlots.seedFromProcessor (name);
}

// The default is applied at most once for each processor.
void PluginProcessor::applyStartupDefault()
{
    if (startupDefaultApplied)
        return;

    // Set first: a failed attempt is not repeated.
    startupDefaultApplied = true;

    PresetState record;

    // A missing, unreadable or empty default file leaves the parameters and the shown name as they
    // are.
    if (! readPresetFile (getDefaultPresetFile(), record) || record.params.empty())
        return;

    // Bypass is pinned to its current value, so loading the default never switches the effect on
    // or off. Without a raw bypass value the key is dropped, and applyPresetState then leaves
    // bypass alone too.
    if (auto* raw = valueTreeState.getRawParameterValue (PluginConstants::bypassId))
        record.params[PluginConstants::bypassId] = raw->load();
    else
        record.params.erase (PluginConstants::bypassId);

    applyPresetState (record, "Default");

    const juce::ScopedLock sl (stateLock);
    loadedPresetName = "Default";
}

// A file that does not exist is recorded with an unknown version. Loading a preset always clears
// the missing-preset pair.
void PluginProcessor::setLoadedPreset (const juce::File& file, const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);
    loadedPresetFile = file;
    rememberLoadedPresetVersion (file.existsAsFile() ? FileVersion::of (file) : FileVersion());
    loadedPresetName = name;
    missingPresetFile = juce::File();
    missingPresetName.clear();
}

// Callers hold stateLock. The mtime is 0 whenever the version is unknown.
void PluginProcessor::rememberLoadedPresetVersion (const FileVersion& version)
{
    loadedPresetVersion = version;
    loadedPresetMtime = version.isKnown() ? version.milliseconds() : 0;
}

void PluginProcessor::restoreLoadedPreset (const LoadedPreset& record)
{
    const juce::ScopedLock sl (stateLock);
    loadedPresetFile = record.file;
    rememberLoadedPresetVersion (record.version);
    loadedPresetName = record.name;
    missingPresetFile = record.missingFile;
    missingPresetName = record.missingName;
}

juce::int64 PluginProcessor::getLoadedPresetMtime() const
{
    const juce::ScopedLock sl (stateLock);
    return loadedPresetMtime;
}

juce::File PluginProcessor::getLoadedPresetFile() const
{
    const juce::ScopedLock sl (stateLock);
    return loadedPresetFile;
}

LoadedPreset PluginProcessor::getLoadedPreset() const
{
    const juce::ScopedLock sl (stateLock);
    return { loadedPresetFile, loadedPresetName, loadedPresetVersion, missingPresetFile, missingPresetName };
}

// Moving any file other than the loaded one is ignored. The missing pair is cleared because the
// loaded file is now known at `to`.
void PluginProcessor::moveLoadedPreset (const juce::File& from, const juce::File& to, const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);

    if (loadedPresetFile != from)
        return;

    loadedPresetFile = to;
    loadedPresetName = name;
    missingPresetFile = juce::File();
    missingPresetName.clear();
}

void PluginProcessor::clearLoadedPreset (const juce::File& file)
{
    // The name stays: the preset bar goes on showing what was loaded.
    const juce::ScopedLock sl (stateLock);

    if (loadedPresetFile != file)
        return;

    // The version is reset to unknown, so getLoadedPresetMtime then returns 0.
    loadedPresetFile = juce::File();
    rememberLoadedPresetVersion ({});
    missingPresetFile = juce::File();
    missingPresetName.clear();
}

void PluginProcessor::renameLoadedPreset (const juce::String& name)
{
    const juce::ScopedLock sl (stateLock);

    // The shown name is renamed only while no file is loaded.
    if (loadedPresetFile == juce::File())
        loadedPresetName = name;
}

// Re-reads the loaded file's version; a file that is gone gives an unknown version, and any
// missing-preset record is dropped.
void PluginProcessor::refreshLoadedPresetVersion (const juce::File& file)
{
    const juce::ScopedLock sl (stateLock);

    if (loadedPresetFile == file)
    {
        rememberLoadedPresetVersion (file.existsAsFile() ? FileVersion::of (file) : FileVersion());
        missingPresetFile = juce::File();
        missingPresetName.clear();
    }
}

std::optional<juce::String> PluginProcessor::parameterValueText (const juce::String& parameterId, float value) const
{
    // An unknown id gives nullopt, not an empty text.
    if (auto* parameter = valueTreeState.getParameter (parameterId))
        return formatParameterValue (*parameter, value);

    return std::nullopt;
}
