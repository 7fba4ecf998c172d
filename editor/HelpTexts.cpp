/*
 * Finds one line of help for a parameter ID or help ID. The Copy button's text is built from live
 * state, asking the value callback which A/B slot is live. Every other ID is looked up in a fixed
 * table scanned in order, and an ID found nowhere gives an empty string.
 */
#include "editor/HelpTexts.h"

#include "core/HelpIds.h"
#include "core/PluginConstants.h"

namespace
{
struct HelpEntry
{
    // Holds a reference to the ID string rather than a copy, so each lookup compares against that
    // string object itself.
    const juce::String& id;
    const char* text;
};

// Checked in this order; the first exact match wins.
const HelpEntry helpEntries[] = {
    { PluginConstants::holdId,
      "Free grabs at HOLD RATE, Sync on DIVISION of your tempo. Each grab plays untouched for SEGMENT, then freezes until the next grab." },
    { PluginConstants::holdRateId,
      "How often the hold grabs in Free, 1 to 16 times a second. Faster turns the freeze into a rhythmic stutter." },
    { PluginConstants::divisionId,
      "The note value of the grabs in Sync, locked to your tempo. Triplets over straight drums: raise SEGMENT to about 75 %." },
    { PluginConstants::holdSegmentId,
      "How much of each grab plays untouched before it freezes. In Sync, the green arc is the safe part: from there on every hit plays as it is." },
    { PluginConstants::bypassId,
      "Your track as it is, delayed by the plugin's latency so it stays in time with the mix." },
    { PluginConstants::inputId,
      "Gain into the hold and the crusher. Hotter hits the word harder. SHIFT + drag: OUTPUT counters it, so the level stays." },
    { PluginConstants::mixId,
      "Blends the processed sound (W) with your dry track (D). The two stay in time, so any blend is free of comb filtering." },
    { PluginConstants::outputId,
      "Final level after MIX. SHIFT + drag: INPUT counters it, so the level stays while the crush changes." },
    { PluginConstants::modelId,
      "The converter: a word you set, or a real machine with its own word, rate and filters. The strip describes the one chosen." },
    { PluginConstants::bitsId,
      "Word length of Linear. Fewer bits: more grit and noise. Raise it for a cleaner sound under the hold." },
    { PluginConstants::rateId,
      "Sample rate of Linear. Lower rates lose the top end and add the grain of an old sampler. Host keeps your session rate." },
    { PluginConstants::zxChannelsId,
      "How the ZX plays your stereo track. Mono is the 128 as it was built; Stereo gives each side a chip of its own, for movement on held sounds." },
    { PluginConstants::multiplyId,
      "The M.93's Delay Multiply. Each step lowers its sample rate and its filters, as on the hardware: darker and grainier." },
    { HelpIds::preset,
      "PRESET: Click the name to browse, arrows to step. The dot means a control moved since the last load or save." },
    { HelpIds::ab, "A/B: Two complete settings to compare. Click to switch; the lit letter is the one you hear." },
    { HelpIds::menu, "MENU: About, the manuals, the help switch, the preset folder and the default window size." },
};
} // namespace

juce::String getHelpText (const juce::String& id, const std::function<float (const juce::String&)>& value)
{
    if (id == HelpIds::abCopy)
    {
        // Copy overwrites the slot that is not live, so the text names that one.
        const float live = value ? value (HelpIds::liveAbSlot) : 0.0f;
        // A live value below 0.5 counts as slot A, so Copy names B; with no callback the value
        // reads as 0 and the text also names B. A live value of 1 names A.
        const juce::String other = live < 0.5f ? "B" : "A";
        return "COPY: Makes " + other + " match what you hear now, so you can tweak from here.";
    }

    // A linear scan; a later entry repeating an ID listed earlier would never be returned.
    for (const auto& entry : helpEntries)
        if (id == entry.id)
            return entry.text;

    // Empty means there is no help for this ID, and callers such as the panel then fall back to
    // other text.
    return {};
}
