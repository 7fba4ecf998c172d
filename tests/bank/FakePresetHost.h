#pragma once

#include "presets/PresetHost.h"

#include <map>

// A plug-in without the engine: the browser's bank operations run against a fixed state, value
// texts of the test's choosing and a loaded-preset record the test can read at any step.
struct FakePresetHost : PresetHost
{
    PresetState captured;                       // what a capture returns, under the asked name
    std::map<juce::String, juce::String> texts; // value texts by parameter ID
    LoadedPreset loaded;
    PresetState applied;
    juce::String appliedName;

    PresetState capturePresetState (const juce::String& name, const juce::String& note) const override
    {
        auto state = captured;
        state.name = name;
        state.note = note;
        return state;
    }

    void applyPresetState (const PresetState& state, const juce::String& name) override
    {
        applied = state;
        appliedName = name;
    }

    int getChannelMode() const noexcept override { return 0; }

    LoadedPreset getLoadedPreset() const override { return loaded; }
    juce::File getLoadedPresetFile() const override { return loaded.file; }

    void setLoadedPreset (const juce::File& file, const juce::String& name) override
    {
        loaded = { file, name, file.existsAsFile() ? FileVersion::of (file) : FileVersion(), {}, {} };
    }

    void moveLoadedPreset (const juce::File& from, const juce::File& to, const juce::String& name) override
    {
        if (loaded.file != from)
            return;

        loaded = { to, name, loaded.version, {}, {} };
    }

    void clearLoadedPreset (const juce::File& file) override
    {
        if (loaded.file != file)
            return;

        loaded = { {}, loaded.name, {}, {}, {} };
    }

    void renameLoadedPreset (const juce::String& name) override
    {
        if (loaded.file == juce::File())
            loaded.name = name;
    }

    std::optional<juce::String> parameterValueText (const juce::String& parameterId, float) const override
    {
        if (const auto found = texts.find (parameterId); found != texts.end())
            return found->second;

        return std::nullopt;
    }
};
