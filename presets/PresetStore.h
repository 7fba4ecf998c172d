#pragma once

#include "presets/PresetState.h"

#include <juce_core/juce_core.h>

class PluginProcessor;

// The preset store's free functions: where the bank lives and how preset files are read and written.
juce::File getUserPresetRoot();
juce::File getDefaultPresetFile();
juce::String bankKeyFor (const juce::File& file);
juce::File fileForBankKey (const juce::String& key);

bool readPresetFile (const juce::File& file, PresetState& out);
bool writePresetFile (const juce::File& file, const PresetState& state, PluginProcessor* processor);

juce::String validateSaveTarget (const juce::File& file);
