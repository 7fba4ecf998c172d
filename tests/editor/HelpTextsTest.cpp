/*
 * Checks getHelpText, which maps a parameter or strip id to its help sentence and takes a lookup
 * for live values. It also checks the editor's fallbackHelpText, which follows the strip element
 * under the mouse. liveSlot serves as the lookup: it records each key it is asked for and answers
 * the live A/B slot only for that slot's key.
 */
#include "editor/HelpTexts.h"
#include "browser/VTBankBar.h"
#include "core/HelpIds.h"
#include "core/PluginConstants.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Returns the given slot for the live-slot key and 0 for any other key, adding every key to asked
// so a test can see which texts read live state.
float liveSlot (int slot, const juce::String& key, juce::StringArray& asked)
{
    asked.add (key);
    return key == HelpIds::liveAbSlot ? (float) slot : 0.0f;
}
} // namespace

TEST (HelpTexts, EveryParameterAndStripIdHasItsOwnTextAndOthersNone)
{
    juce::StringArray asked;
    const auto none = [&] (const juce::String& key) { return liveSlot (0, key, asked); };

    using namespace PluginConstants;
    const juce::StringArray ids { bypassId, modelId,       bitsId,          rateId,        multiplyId, zxChannelsId,
                                  holdId,   holdRateId,    divisionId,      holdSegmentId, inputId,    mixId,
                                  outputId, HelpIds::menu, HelpIds::preset, HelpIds::ab };
    juce::StringArray texts;
    // Each id must give a non-empty text that no earlier id produced.
    for (const auto& id : ids)
    {
        const auto text = getHelpText (id, none);
        EXPECT_TRUE (text.isNotEmpty()) << id;
        EXPECT_FALSE (texts.contains (text)) << id;
        texts.add (text);
    }
    // Copy is not in the list, so an empty asked means none of these texts looked up a live value.
    EXPECT_TRUE (asked.isEmpty()); // only the Copy text reads live state

    EXPECT_EQ (
        getHelpText (PluginConstants::mixId, none),
        "Blends the processed sound (W) with your dry track (D). The two stay in time, so any blend is free of comb filtering.");
    EXPECT_EQ (getHelpText (HelpIds::menu, none),
               "MENU: About, the manuals, the help switch, the preset folder and the default window size.");

    // An empty id, a bare prefix, a lowercase id, an id with a suffix and the live-slot key all
    // give empty text, so only exact ids match.
    for (const auto& other : { juce::String(), juce::String ("tt_"), juce::String ("vt_zeft_mix"),
                               juce::String ("VT_ZEFT_MIX_S"), HelpIds::liveAbSlot })
        EXPECT_EQ (getHelpText (other, none), juce::String()) << other;
}

// With slot 0 live, Copy names B, and with slot 1 live it names A; each call asks for the live
// slot exactly once.
TEST (HelpTexts, CopyNamesTheSlotThatIsNotLive)
{
    juce::StringArray asked;
    EXPECT_EQ (getHelpText (HelpIds::abCopy, [&] (const juce::String& k) { return liveSlot (0, k, asked); }),
               "COPY: Makes B match what you hear now, so you can tweak from here.");
    EXPECT_EQ (getHelpText (HelpIds::abCopy, [&] (const juce::String& k) { return liveSlot (1, k, asked); }),
               "COPY: Makes A match what you hear now, so you can tweak from here.");
    EXPECT_EQ (asked, juce::StringArray (HelpIds::liveAbSlot, HelpIds::liveAbSlot));
}

TEST (HelpTexts, EditorFallbackFollowsTheHoveredStripElementAndTheLiveSlot)
{
    TestEditor w;
    auto& e = *w.editor;
    auto& fallback = e.getControlPanel().fallbackHelpText;
    ASSERT_TRUE (fallback != nullptr);
    const auto none = [] (const juce::String&) { return 0.0f; };

    w.hover (e.getMenuButton());
    EXPECT_EQ (fallback(), getHelpText (HelpIds::menu, none));
    w.hover (e.getABButton());
    EXPECT_EQ (fallback(), getHelpText (HelpIds::ab, none));
    w.hover (e.getCopyButton());
    EXPECT_EQ (fallback(), "COPY: Makes B match what you hear now, so you can tweak from here.");
    // The text changes without a new hover, so the fallback reads the live slot each time it is
    // called.
    e.switchABSlot (1);
    EXPECT_EQ (fallback(), "COPY: Makes A match what you hear now, so you can tweak from here.");

    // The bar counts with its arrows: the mouse over the left arrow is over the bar.
    auto* bar = e.getBar();
    // The mouse is placed over the bar's left arrow box.
    w.mouse (e.getLocalPoint (bar, bar->getLeftArrowBox().getCentre()), false);
    EXPECT_EQ (fallback(), getHelpText (HelpIds::preset, none));

    // The editor's centre is over no strip element, so there is no fallback text.
    w.mouse ({ e.getWidth() / 2, e.getHeight() / 2 }, false);
    EXPECT_EQ (fallback(), juce::String());
}
