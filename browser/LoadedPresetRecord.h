#pragma once

#include <juce_core/juce_core.h>

class PluginProcessor;

// The processor's loaded preset taken before an operation that records it again (a rename, a
// move, a description or tag edit, a startup-default save of the loaded Default), and whether its
// file was then as this instance last saw it.
struct LoadedPresetBefore
{
    juce::File file;   // no file when none is loaded
    juce::String name;
    juce::int64 time = 0;  // the modification time this instance remembers for it
    bool unchanged = true; // its file was still as recorded (no other instance saved over it)
};

LoadedPresetBefore takeLoadedPreset (PluginProcessor& processor);

// Records the loaded preset's new file after the operation. The remembered modification time is
// refreshed only when the file was unchanged before; otherwise the old time stays, so the next
// SAVE still reports that another instance changed the file.
void recordLoadedPreset (PluginProcessor& processor, const LoadedPresetBefore& before, const juce::File& newFile,
                         const juce::String& name);
