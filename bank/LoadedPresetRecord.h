#pragma once

#include "presets/FileVersion.h"

#include <juce_core/juce_core.h>

class PresetHost;

// The host's loaded preset taken before an operation that records it again (a rename, a
// move, a description or tag edit, a startup-default save of the loaded Default), and whether its
// file was then as this instance last saw it.
struct LoadedPresetBefore
{
    juce::File file; // no file when none is loaded
    juce::String name;
    FileVersion version;   // the version of the file this instance remembers
    bool unchanged = true; // its file was still as recorded (no other instance saved over it)
};

LoadedPresetBefore takeLoadedPreset (PresetHost& host);

// Records the loaded preset's new file after the operation. The remembered modification time is
// refreshed only when the file was unchanged before; otherwise the old version stays, so the next
// SAVE still reports that another instance changed the file.
void recordLoadedPreset (PresetHost& host, const LoadedPresetBefore& before, const juce::File& newFile,
                         const juce::String& name);
