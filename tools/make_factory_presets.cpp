// Writes the factory presets with the plug-in's own preset writer.
//
//   zeft_make_factory_presets <folder>      (the repository's resources/factory-presets)
//
// The installer copies the folder to /usr/local/share/Vantrel/ZEFT/Presets, from where every
// user's bank is seeded the first time it is created.

#include "core/PluginConstants.h"
#include "presets/PresetStore.h"

#include <cstdlib>
#include <iostream>

namespace
{
namespace pc = PluginConstants;

// One preset to write: the subfolder of the output folder it goes in, its name, note and
// comma-separated tags, and the parameters it changes from the defaults.
struct FactoryPreset
{
    const char* folder;
    const char* name;
    const char* note;
    const char* tags;
    std::map<juce::String, float> changes; // plain values that differ from the parameter defaults
};

// Plain values for all thirteen parameters. Each preset starts from this full map, so every
// written file carries every parameter, not just the changed ones.
std::map<juce::String, float> defaults()
{
    return { { pc::bypassId, 0.0f },   { pc::modelId, 0.0f },        { pc::bitsId, 2.0f },  { pc::rateId, 0.0f },
             { pc::multiplyId, 0.0f }, { pc::zxChannelsId, 0.0f },   { pc::holdId, 0.0f },  { pc::holdRateId, 8.0f },
             { pc::divisionId, 6.0f }, { pc::holdSegmentId, 50.0f }, { pc::inputId, 0.0f }, { pc::mixId, 0.0f },
             { pc::outputId, 0.0f } };
}

// Only values that a float holds exactly, so the written texts stay short ("4.5", "22.0").
const FactoryPreset presets[] = {
    { "Linear",
      "Gentle 12-Bit",
      "12 bits at 22.05 kHz with 40% of the dry track kept: a soft grain on drums, keys or a whole bus.",
      "subtle, lo-fi, drums",
      { { pc::bitsId, 4.0f }, { pc::rateId, 4.0f }, { pc::mixId, 40.0f } } },
    { "Linear",
      "Broken Radio",
      "4 bits at 6 kHz, driven 6 dB and trimmed back. Hiss, buzz and a narrow band: for breakdowns and effects.",
      "extreme, lo-fi, fx",
      { { pc::bitsId, 9.0f }, { pc::rateId, 8.0f }, { pc::inputId, 6.0f }, { pc::outputId, -6.0f } } },
    { "Vintage",
      "SP Drum Bus",
      "The SP-1200 at 26.04 kHz with its input filter, pushed 3 dB. Made for breaks and drum buses.",
      "drums, vintage, sampler",
      { { pc::modelId, 1.0f }, { pc::inputId, 3.0f }, { pc::mixId, 20.0f }, { pc::outputId, -1.5f } } },
    { "Vintage",
      "M.93 Full Band",
      "The M.93 delay unit at Delay Multiply 1x (32 kHz): 10-bit texture with the top end still open.",
      "vintage, subtle",
      { { pc::modelId, 2.0f } } },
    { "Vintage",
      "M.93 Dark Repeat",
      "The M.93 at Delay Multiply 4x (8 kHz): its filters close in for a dark, muffled repeat sound.",
      "vintage, dark",
      { { pc::modelId, 2.0f }, { pc::multiplyId, 2.0f }, { pc::inputId, 2.0f } } },
    { "Chip",
      "Spectrum Mono",
      "The ZX Spectrum 128 sound chip as a sampler: 16 levels at 8 kHz, one chip for both sides.",
      "chiptune, retro",
      { { pc::modelId, 3.0f }, { pc::inputId, 4.5f }, { pc::outputId, -3.0f } } },
    { "Chip",
      "Spectrum Wide",
      "One Spectrum chip per side, so a stereo track keeps its width through the 16 levels.",
      "chiptune, retro, stereo",
      { { pc::modelId, 3.0f }, { pc::zxChannelsId, 1.0f }, { pc::mixId, 25.0f } } },
    { "Hold",
      "Sixteenth Stutter",
      "HOLD in Sync grabs every 1/16 note and lets half of it play before freezing. Start the transport to hear it.",
      "hold, rhythmic, sync",
      { { pc::holdId, 2.0f }, { pc::divisionId, 6.0f }, { pc::bitsId, 6.0f }, { pc::rateId, 5.0f } } },
    { "Hold",
      "Freeze Drift",
      "HOLD free-running at 4 grabs a second with a short segment into the SP-1200: frozen, drifting texture.",
      "hold, texture, ambient",
      { { pc::holdId, 1.0f },
        { pc::holdRateId, 4.0f },
        { pc::holdSegmentId, 25.0f },
        { pc::modelId, 1.0f },
        { pc::mixId, 30.0f } } },
};
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder. A usage error returns 2, while failed writes return
    // 1 at the end.
    if (argc != 2)
    {
        std::cerr << "usage: zeft_make_factory_presets <output folder>\n";
        return 2;
    }

    // The writer looks up the user's bank (for the Default's window width): keep it away from the
    // real one.
    const auto scratch = juce::File::createTempFile ("zeft-factory");
    // createTempFile only yields an unused path, so the directory is made here before
    // XDG_DATA_HOME points at it.
    scratch.createDirectory();
    ::setenv ("XDG_DATA_HOME", scratch.getFullPathName().toRawUTF8(), 1);

    // A relative argument is resolved against the working directory.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // Counted rather than stopping at the first failure, so one unwritable preset does not keep
    // the rest from being written.
    int failures = 0;

    for (const auto& preset : presets)
    {
        PresetState state;
        state.name = preset.name;
        state.note = preset.note;
        // The tag string is split into separate tags, e.g. "subtle, lo-fi, drums" into three.
        state.tags = splitTags (preset.tags);
        state.params = defaults();

        // Overwrites the matching defaults. For "Gentle 12-Bit", bits 2→4, rate 0→4 and mix 0→40,
        // while the other ten parameters keep their defaults. An id missing from defaults would be
        // added as a new key by operator[].
        for (const auto& [id, value] : preset.changes)
            state.params[id] = value;

        // Checked only in debug builds; a release build writes a preset even if its name or tags
        // would not pass validation.
        jassert (validatePresetName (state.name).isEmpty() && validateTagList (preset.tags).isEmpty());

        // The preset's folder is joined to the output folder, and the preset name plus the
        // plug-in's preset extension becomes the file name.
        const auto file = childFileNamed (out.getChildFile (preset.folder), state.name + pc::presetExtension);

        if (writePresetFile (file, state, nullptr))
        {
            // Each written path goes to standard output, so the run lists what it produced.
            std::cout << file.getFullPathName() << "\n";
        }
        else
        {
            std::cerr << "could not write " << file.getFullPathName() << "\n";
            ++failures;
        }
    }

    // The scratch bank is removed only after every preset has been written, since each write may
    // look it up.
    scratch.deleteRecursively();
    // Exits with 1 if any preset failed, even when the others were written.
    return failures == 0 ? 0 : 1;
}
