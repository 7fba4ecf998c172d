/*
 * Records the host's loaded preset around an operation that renames or rewrites it:
 * takeLoadedPreset copies the record and checks the disk first, then recordLoadedPreset picks
 * between a fresh record and a move, by that check.
 */
#include "bank/LoadedPresetRecord.h"

#include "presets/PresetHost.h"
#include "presets/PresetStore.h"

LoadedPresetBefore takeLoadedPreset (PresetHost& host)
{
    LoadedPresetBefore before;
    const auto loaded = host.getLoadedPreset();
    before.file = loaded.file;
    before.name = loaded.name;
    before.version = loaded.version;

    // The file system is asked outside the lock: the host's state calls wait on it.
    before.unchanged = before.file == juce::File() || ! isChangedOnDisk (before.file, before.version);
    return before;
}

void recordLoadedPreset (PresetHost& host, const LoadedPresetBefore& before, const juce::File& newFile,
                         const juce::String& name)
{
    if (before.unchanged)
    {
        host.setLoadedPreset (newFile, name);
        return;
    }

    // A file changed on disk goes through moveLoadedPreset, with the old file, instead of
    // setLoadedPreset.
    host.moveLoadedPreset (before.file, newFile, name);
}
