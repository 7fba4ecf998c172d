/*
 * Snapshots the processor's loaded preset before a bank operation and writes its new file
 * afterwards, holding stateLock only while fields are read or written. takeLoadedPreset runs
 * before the operation and recordLoadedPreset after it, with the same snapshot.
 */
#include "browser/LoadedPresetRecord.h"

#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

LoadedPresetBefore takeLoadedPreset (PluginProcessor& processor)
{
    LoadedPresetBefore before;
    {
        const juce::ScopedLock sl (processor.stateLock);
        before.file = processor.loadedPresetFile;
        before.name = processor.loadedPresetName;
        before.version = processor.loadedPresetVersion;
    }

    // The file system is asked outside the lock: the host's state calls wait on it.
    before.unchanged = before.file == juce::File() || ! isChangedOnDisk (before.file, before.version);
    return before;
}

void recordLoadedPreset (PluginProcessor& processor, const LoadedPresetBefore& before, const juce::File& newFile,
                         const juce::String& name)
{
    // An unchanged file goes through setLoadedPreset.
    if (before.unchanged)
    {
        processor.setLoadedPreset (newFile, name);
        return;
    }

    const juce::ScopedLock sl (processor.stateLock);

    // The loaded preset changed while the operation ran, so the newer one is kept.
    if (processor.loadedPresetFile != before.file)
        return;

    processor.loadedPresetFile = newFile;
    processor.loadedPresetName = name;
    processor.missingPresetFile = juce::File();
    processor.missingPresetName.clear();
}
