#pragma once

#include <juce_core/juce_core.h>

// The one set of constants every part of the plug-in shares. Each is an inline variable: one
// instance for the whole library, built when it is loaded and never written afterwards, so any
// thread may read them without a lock.
namespace PluginConstants
{
// Parameter IDs. Presets, the host's saved state and automation refer to parameters by these.
inline const juce::String bypassId { "vt_zeft_bypass_b" };
inline const juce::String mixId { "vt_zeft_mix_s" };
inline const juce::String outputId { "vt_zeft_output_s" };
inline const juce::String inputId { "vt_zeft_input_s" };
inline const juce::String holdId { "vt_zeft_hold_s" };
inline const juce::String holdRateId { "vt_zeft_holdrate_s" };
inline const juce::String divisionId { "vt_zeft_division_s" };
inline const juce::String holdSegmentId { "vt_zeft_holdsegment_s" };
inline const juce::String modelId { "vt_zeft_model_s" };
inline const juce::String bitsId { "vt_zeft_bits_s" };
inline const juce::String rateId { "vt_zeft_rate_s" };
inline const juce::String multiplyId { "vt_zeft_multiply_s" };
inline const juce::String zxChannelsId { "vt_zeft_zxchannels_s" };

inline const juce::String stateType { "ZEFT" };
inline const juce::String displayName { "ZEFT" };
inline const juce::String presetExtension { ".ZEFTPreset" };
inline const juce::String loadedNameKey { "zeft_loadedname" };
inline const juce::String loadedPathKey { "zeft_loadedpath" };
inline const juce::String loadedMtimeKey { "zeft_loadedmtime" };
// The loaded preset's exact version and its bank key; older builds ignore it and still read the
// whole-second time above.
inline const juce::String loadedVersionKey { "zeft_loadedversion" };
inline const juce::String formatKey { "zeftfmt" };
inline const juce::String windowWidthKey { "vt_zeft_wwidth" };
inline const juce::String paramTag { "PARAM" };
inline const juce::String extraTag { "EXTRA" };
inline const juce::String versionKey { "vt_zeft_version" };

// Choice lists and their value tables: a choice's index in its list is the index of its number.
inline const juce::StringArray modelNames { "Linear", "SP-1200", "M.93", "ZX Spectrum 128" };

inline const juce::StringArray bitsChoices { "24 bit", "20 bit", "16 bit", "14 bit", "12 bit", "10 bit",
                                             "8 bit",  "6 bit",  "5 bit",  "4 bit",  "3 bit",  "2 bit" };
inline const juce::Array<int> bitsValues { 24, 20, 16, 14, 12, 10, 8, 6, 5, 4, 3, 2 };

// Entry 0 stands for the host's own rate, never for 0 Hz.
inline const juce::StringArray rateChoices { "Host",       "44.1 kHz", "32 kHz", "26.04 kHz", "22.05 kHz", "16 kHz",
                                             "11.025 kHz", "8 kHz",    "6 kHz",  "4 kHz",     "2 kHz" };
inline const juce::Array<double> rateValues { 0.0,     44100.0, 32000.0, 26040.2, 22050.0, 16000.0,
                                              11025.0, 8000.0,  6000.0,  4000.0,  2000.0 };

inline const juce::StringArray multiplyChoices { "1x", "2x", "4x", "8x" };
inline const juce::Array<double> multiplyRates { 32000.0, 16000.0, 8000.0, 4000.0 };

inline const juce::StringArray zxChannelChoices { "Mono", "Stereo" };

inline const juce::StringArray holdModeChoices { "Off", "Free", "Sync" };

// Note lengths in quarter notes; the triplets are the nearest doubles to the thirds.
inline const juce::StringArray divisionChoices { "1/4",  "1/4.",  "1/4T",  "1/8",  "1/8.", "1/8T",
                                                 "1/16", "1/16.", "1/16T", "1/32", "1/32T" };
inline const juce::Array<double> divisionBeats { 1.0,  1.5,   2.0 / 3.0, 0.5,   0.75,      1.0 / 3.0,
                                                 0.25, 0.375, 1.0 / 6.0, 0.125, 1.0 / 12.0 };

// Three octaves of tracker note periods, lowest note first.
inline const juce::Array<int> periodTable { 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                            428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                            214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113 };

// Reads a choice slot the way the engine and the editor do: nearest index, clamped to the table.
inline int choiceIndex (float value, int tableSize) noexcept
{
    const float shifted = value + 0.5f;
    const int last = juce::jmax (0, tableSize - 1);
    // Compare before converting: a float outside int's range (or NaN) must not reach the cast.
    if (! (shifted >= 1.0f))
        return 0;
    if (shifted >= (float) last)
        return last;
    return (int) shifted;
}
} // namespace PluginConstants
