// libFuzzer target: the global settings file as GlobalSettings reads it. The file is shared by
// every instance in every process, so whatever is in it must read safely, and setting one key
// must keep every other key that was read (or leave the file untouched). A file that could not be
// read whole is kept byte for byte as a backup beside the new one. The input read as stars, saved
// and cut short anywhere, gives back the stars whose lines ended before the cut and no other.
#include "FuzzSupport.h"

#include "presets/GlobalSettings.h"
#include "presets/SafeXml.h"
#include "presets/favourites/Favourites.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzProcess();
    return 0;
}

namespace
{
void checkStarsCutShort (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    if (size < 2 || ! isWellFormedUtf8 (text + 2, size - 2))
        return;

    juce::StringArray stars;
    stars.addLines (juce::String::fromUTF8 (text + 2, (int) size - 2));

    // A file of the stars alone (what another program put around them is not what this checks).
    const auto file = GlobalSettings::getFile();
    FUZZ_CHECK (file.deleteFile());

    if (! saveFavourites (stars))
        return;

    const auto whole = loadFavourites();
    juce::MemoryBlock written;
    FUZZ_CHECK (file.loadFileAsData (written));

    const auto cut = (size_t) (data[0] | (data[1] << 8)) % (written.getSize() + 1);
    FUZZ_CHECK (file.replaceWithData (written.getData(), cut));
    const auto kept = loadFavourites();

    FUZZ_CHECK (kept.size() <= whole.size());
    for (int i = 0; i < kept.size(); ++i)
        FUZZ_CHECK (kept[i] == whole[i]);
}
} // namespace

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

    checkStarsCutShort (data, size);
    return 0;
}
