// libFuzzer target: the global settings file as GlobalSettings reads it. The file is shared by
// every instance in every process, so whatever is in it must read safely, and setting one key
// must keep every other key that was read (or leave a file it could not read whole untouched).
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

    const auto after = GlobalSettings::read();
    FUZZ_CHECK (after["fuzz_key"] == "fuzz value");

    for (const auto& key : before.getAllKeys())
        FUZZ_CHECK (key == "fuzz_key" || (after.containsKey (key) && after[key] == before[key]));

    return 0;
}
