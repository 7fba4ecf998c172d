// libFuzzer target: the global settings file as GlobalSettings reads it. The file is shared by
// every instance in every process, so whatever is in it must read safely, and setting one key
// must keep every other key that was read (or leave the file untouched). A file that could not be
// read whole is kept byte for byte as a backup beside the new one.
#include "FuzzSupport.h"

#include "presets/GlobalSettings.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = GlobalSettings::getFile();
    FUZZ_CHECK (file.getParentDirectory().createDirectory());
    writeInput (file, data, size);

    const auto before = GlobalSettings::read();
    (void) GlobalSettings::getIntValue ("tooltip_on", 1);

    // A file that was not read whole is left exactly as it was.
    if (! GlobalSettings::write ("fuzz_key", "fuzz value"))
    {
        juce::MemoryBlock now;
        FUZZ_CHECK (file.loadFileAsData (now) && now == juce::MemoryBlock (data, size));
        return 0;
    }

    // Set aside as a backup: exactly the input. The backups are removed, so they never pile up.
    if (GlobalSettings::takeRecoveryNotice().isNotEmpty())
    {
        juce::MemoryBlock kept;
        const auto backup = file.getSiblingFile (file.getFileName() + ".unreadable");
        FUZZ_CHECK (backup.loadFileAsData (kept) && kept == juce::MemoryBlock (data, size));
    }

    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*"))
        f.deleteFile();

    const auto after = GlobalSettings::read();
    FUZZ_CHECK (after["fuzz_key"] == "fuzz value");

    for (const auto& key : before.getAllKeys())
        FUZZ_CHECK (key == "fuzz_key" || (after.containsKey (key) && after[key] == before[key]));

    return 0;
}
