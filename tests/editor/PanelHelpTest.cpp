/*
 * Checks the help texts the panel shows for each control and the help strip along its bottom.
 * `helpTextFor` gives texts that change with the HOLD mode set through `setPlain`.
 * `choiceDescription` builds the sentence for one step of a choice from its tables and a list of
 * filter edges, and `wrapHelpLines` fits a text into two lines. The hover and click tests drive a
 * real window through `Mouse`, tick the panel's timers by hand and read the global
 * `helpTooltipsOn` switch, which `HelpOn` turns on for one test and then restores.
 */
#include "tests/editor/PanelTestSupport.h"

#include "core/PluginConstants.h"
#include "editor/HelpTexts.h"
#include "gui/EmbeddedFonts.h"
#include "gui/GuiStatics.h"

#include <gtest/gtest.h>

#include <thread>

namespace pc = PluginConstants;
using paneltest::Mouse;
using paneltest::PanelWindow;
using paneltest::setPlain;

namespace
{
// The help text for `id` with a value lookup that answers 0.0 for every id; the cases whose text
// does not depend on the mode are compared against it.
juce::String plainHelp (const juce::String& id)
{
    return getHelpText (id, [] (const juce::String&) { return 0.0f; });
}

// Turns the global help switch on for its lifetime; `exchange` keeps the old value so the
// destructor can put it back, even when an assertion returns early.
struct HelpOn
{
    HelpOn()
        : was (helpTooltipsOn.exchange (1))
    {
    }
    ~HelpOn() { helpTooltipsOn.store (was); }
    int was;
};
} // namespace

// Each case sets HOLD (0 off, 1 Free, 2 Sync, as the texts read) and compares the whole text shown
// for one control.
TEST (PanelHelp, HoldTextsDependOnTheModeAndChoicesDescribeTheirValue)
{
    PanelWindow w;
    struct Case
    {
        const juce::String* id;
        int hold;
        juce::String expected;
    };
    // SEGMENT has a different text in each of the three modes; HOLD RATE and DIVISION each point
    // to the other control when their own mode is not active.
    const Case cases[] = {
        { &pc::holdSegmentId, 0,
          "Does nothing while HOLD is off. With a hold it is the part of each grab that plays untouched before it freezes." },
        { &pc::holdSegmentId, 1,
          "How much of each grab plays untouched before it freezes. Short is more freeze, long is more of the real sound." },
        { &pc::holdSegmentId, 2,
          "How much of each grab plays untouched before it freezes. The green arc is the safe part: from there on every hit plays as it is." },
        { &pc::holdRateId, 0,
          "Does nothing while HOLD is off. In Free it is how often the hold grabs, 1 to 16 times a second." },
        { &pc::holdRateId, 1, plainHelp (pc::holdRateId) },
        { &pc::holdRateId, 2,
          "Not in use: in Sync the grabs follow DIVISION. Switch HOLD to Free for a rate of your own." },
        { &pc::divisionId, 0,
          "Does nothing while HOLD is off. In Sync it is the note value of the grabs, locked to your tempo." },
        { &pc::divisionId, 1,
          "Not in use: in Free the grabs follow HOLD RATE. Switch HOLD to Sync to lock them to your tempo." },
        { &pc::divisionId, 2, "A grab every 1/16 of your tempo, locked to the grid." },
        { &pc::holdId, 2,
          "Sync: grabs on DIVISION of your tempo. Each grab plays untouched for SEGMENT, then freezes; the green arc shows the safe SEGMENT." },
        { &pc::bitsId, 0, "16 bit: clean, a little grain on the quietest tails. The crush begins under 12 bit." },
        { &pc::rateId, 0,
          "Your session's rate: no hold, the word alone crushes. Lower rates lose the top end and add the grain of an old sampler." },
        { &pc::mixId, 0, plainHelp (pc::mixId) },
        { &pc::bypassId, 0, plainHelp (pc::bypassId) },
    };
    // HOLD stays set from one case to the next, so every case sets it first.
    for (auto& c : cases)
    {
        setPlain (w.processor, pc::holdId, (float) c.hold);
        EXPECT_EQ (w.panel->helpTextFor (*c.id), c.expected) << *c.id << " hold " << c.hold;
    }

    // The Multiply text names the filter edges of the engine's model constants.
    setPlain (w.processor, pc::multiplyId, 2);
    // The expected number is built from the engine's own table, edges[2] in kHz with one decimal,
    // so it follows whatever the model holds.
    const auto edges = w.processor.getEngine().getModelConstants().multiplyFilterFrequencies();
    EXPECT_EQ (w.panel->helpTextFor (pc::multiplyId),
               "4x: 8 kHz, filters at " + juce::String (edges[2] / 1000.0, 1) + " kHz. Telephone band, grainy.");
}

// Steps outside a table, and controls without one, give an empty text.
TEST (PanelHelp, ChoiceDescriptionsReadTheirTables)
{
    // Four filter edges in Hz, one for each Multiply step 0 to 3.
    const juce::Array<double> edges { 12000.0, 6150.0, 3000.0, 1450.0 };
    struct Case
    {
        const juce::String* id;
        int index;
        const char* expected;
    };
    // Half the rate reads in kHz with one decimal down to 13.0 (26.04 kHz halves to 13.02), and in
    // whole Hz from 8000 down.
    const Case cases[] = {
        // Halves round to the even neighbour: 11025 Hz / 2 = 5512.5 reads 5512.
        { &pc::rateId, 6, "Held at 11.025 kHz: nothing above 5512 Hz. Telephone band, the classic lo-fi." },
        { &pc::rateId, 1, "Held at 44.1 kHz: nothing above 22.1 kHz, a little of the top end goes. Almost clean." },
        { &pc::rateId, 2, "Held at 32 kHz: nothing above 16.0 kHz, a little of the top end goes. Almost clean." },
        { &pc::rateId, 3,
          "Held at 26.04 kHz: nothing above 13.0 kHz. The top end goes, the grain of the old samplers comes." },
        { &pc::rateId, 5,
          "Held at 16 kHz: nothing above 8000 Hz. The top end goes, the grain of the old samplers comes." },
        { &pc::rateId, 10, "Held at 2 kHz: nothing above 1000 Hz. Muffled and rough, the sound of a toy." },
        { &pc::rateId, 11, "" },
        { &pc::bitsId, 0,
          "24 bit: more steps than any ear can find. The crush is in RATE alone; lower BITS to hear the word." },
        { &pc::bitsId, 5, "10 bit: the word of the classic samplers. Grain on quiet parts, the hits stay clean." },
        { &pc::bitsId, 7, "6 bit: the sound of early samplers and computers. Grit and hiss on everything quiet." },
        { &pc::bitsId, 8, "5 bit: a handful of steps. The sound breaks up into noise and crackle." },
        { &pc::bitsId, 10, "3 bit: 8 steps in all. A distortion box more than a converter." },
        { &pc::bitsId, 11, "2 bit: 4 steps in all. A distortion box more than a converter." },
        { &pc::multiplyId, 0, "1x: the M.93 at 32 kHz, its filters at 12.0 kHz. The full band of the unit." },
        { &pc::multiplyId, 1,
          "2x: 16 kHz, filters at 6.2 kHz. Darker, the top end gone, as the unit at its longer delays." },
        { &pc::multiplyId, 3, "8x: 4 kHz, filters at 1.4 kHz. Muffled and gritty, the longest delay of the unit." },
        { &pc::multiplyId, 4, "" },
        { &pc::modelId, 0,
          "A word length you set with BITS and RATE: the cleanest crush. More bits for a cleaner sound, fewer for grit and noise." },
        { &pc::modelId, 3,
          "The ZX sound chip played as a sampler: 16 levels at 8 kHz, mono. Raw and buzzy. INPUT up traces the tone; down keeps the punch, with grittier tails." },
        { &pc::zxChannelsId, 1,
          "Stereo: a chip for each side. Their errors differ, so held synths move across the field and drums crackle at the sides." },
        { &pc::holdId, 0,
          "Off: your track goes straight to the crusher. Free and Sync grab slices of it and freeze them." },
        { &pc::divisionId, 4, "A grab every dotted 1/8 of your tempo: a swung, off-grid stutter." },
        { &pc::divisionId, 5,
          "A grab every 1/8T of your tempo. Triplets over straight drums: raise SEGMENT to about 75 % to keep the hits." },
        { &pc::divisionId, 11, "" },
        { &pc::mixId, 0, "" },
    };
    // Multiply step i reads edges[i] in kHz with one decimal, so 6150 reads 6.2 and 1450 reads
    // 1.4, while the base rate halves with each step from 32 kHz to 4 kHz.
    for (auto& c : cases)
        EXPECT_EQ (PluginGUI::choiceDescription (*c.id, c.index, edges), c.expected) << *c.id << " " << c.index;

    // Without a filter edge for the step there is no Multiply text.
    EXPECT_EQ (PluginGUI::choiceDescription (pc::multiplyId, 2, { 12000.0 }), "");
}

TEST (PanelHelp, LongTextsWrapToTwoLinesAndEndInDots)
{
    const auto font = getEmbeddedFont (true, 16.5f);
    // The width of a string in this font with whitespace included, used to set the wrap limit.
    auto width = [&font] (const juce::String& s)
    {
        juce::GlyphArrangement g;
        g.addLineOfText (font, s, 0, 0);
        return g.getBoundingBox (0, -1, true).getWidth();
    };

    // Runs of spaces collapse to one, and a text that fits leaves the second line empty.
    auto [a1, a2] = PluginGUI::wrapHelpLines ("Short  text", font, 500.0f);
    EXPECT_EQ (a1, "Short text");
    EXPECT_EQ (a2, "");

    const juce::String longWord ("Supercalifragilisticexpialidocious");
    // A single word wider than the limit is not broken: it fills the first line whole.
    auto [b1, b2] = PluginGUI::wrapHelpLines (longWord, font, 40.0f);
    EXPECT_EQ (b1, longWord);
    EXPECT_EQ (b2, "");

    const juce::String text ("ab ab ab ab ab ab ab ab ab ab ab");
    // The limit just clears three words: eleven words give three per line, and the five left over
    // are replaced by dots at the end of the second line.
    auto [c1, c2] = PluginGUI::wrapHelpLines (text, font, width ("ab ab ab") + 1.0f);
    EXPECT_EQ (c1, "ab ab ab");
    EXPECT_EQ (c2, "ab ab ab...");
}

// The strip shows the text of the control under the mouse, the fallback text over bare panel, and
// nothing when help is off.
TEST (PanelHelp, HoveredControlChoosesTheStripText)
{
    PanelWindow w; // made before the switch is set: the stored switch is read by the first window
    HelpOn on;
    // Used where no control is under the mouse, as at (990, 20).
    w.panel->fallbackHelpText = [] { return juce::String ("from the editor"); };
    Mouse mouse (*w.panel);

    // Sync, so DIVISION describes its own step.
    setPlain (w.processor, pc::holdId, 2);
    // Builds a check that ticks both panel timers and then compares the strip's text; hoverUntil
    // retries it while the mouse rests there.
    auto shows = [&w] (const juce::String& expected)
    {
        return [&w, expected]
        {
            w.tick();
            return w.panel->getHelpTextShown() == expected;
            };
    };

    auto& division = *w.panel->getControl (pc::divisionId);
    EXPECT_TRUE (mouse.hoverUntil (division, division.getLocalBounds().getCentre().toFloat(),
                                   shows ("A grab every 1/16 of your tempo, locked to the grid.")));
    auto& mix = *w.panel->getControl (pc::mixId);
    EXPECT_TRUE (mouse.hoverUntil (mix, mix.getLocalBounds().getCentre().toFloat(), shows (plainHelp (pc::mixId))));
    EXPECT_TRUE (mouse.hoverUntil (*w.panel, { 990.0f, 20.0f }, shows ("from the editor")));

    // With help off the strip has nothing to show but its notice.
    helpTooltipsOn.store (0);
    // One tick after the switch goes off empties the text.
    w.tick();
    EXPECT_EQ (w.panel->getHelpTextShown(), "");
    // Pixels are compared exactly, as whole ARGB values.
    const auto img = w.snapshot();
    EXPECT_EQ (img.getPixelAt (500, 460).getARGB(), 0xff2a3340u); // the strip's top line
    EXPECT_EQ (img.getPixelAt (990, 495).getARGB(), 0xff0b0e14u);
}

TEST (PanelHelp, StripClickTogglesHelpOnceAndControlClicksNever)
{
    tolerateMissingX11Atoms();
    PluginProcessor processor;
    // A full editor, so the clicks travel from the editor's peer into its PluginGUI child.
    PluginEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    PluginGUI* panel = nullptr;
    for (auto* child : editor.getChildren())
        if (auto* p = dynamic_cast<PluginGUI*> (child))
            panel = p;
    ASSERT_NE (panel, nullptr);
    Mouse mouse (editor);
    const int before = helpTooltipsOn.load();
    // Half way across and 5 pixels above the bottom edge, inside the strip.
    const juce::Point<float> inStrip ((float) panel->getWidth() / 2.0f, (float) panel->getHeight() - 5.0f);

    // The panel hears its own click twice, and a second click soon after is one toggle too. The
    // window is real time: a pair counts only when both clicks fell inside it, so a loaded machine
    // gets more tries, never a skipped check.
    int pairsInTime = 0;
    int state = before;

    // Stops at the first pair that fell within 60 ms, or after 50 tries.
    for (int attempt = 0; attempt < 50 && pairsInTime == 0; ++attempt)
    {
        // 80 ms of quiet so this pair is not joined to the clicks before it.
        std::this_thread::sleep_for (std::chrono::milliseconds (80));
        const auto start = juce::Time::getMillisecondCounter();
        mouse.click (*panel, inStrip);
        // The first click of every pair must toggle.
        ASSERT_NE (helpTooltipsOn.load(), state);
        const int afterFirst = helpTooltipsOn.load();
        mouse.click (*panel, inStrip);

        // `Mouse` stamps the clicks with event times over a second apart, so the gap is timed on
        // the real millisecond counter.
        if (juce::Time::getMillisecondCounter() - start <= 60)
        {
            ++pairsInTime;
            // A second click within 60 ms leaves the switch as the first click set it.
            EXPECT_EQ (helpTooltipsOn.load(), afterFirst);
        }

        // A slow pair may have toggled twice, so the next round compares against whatever state it
        // left.
        state = helpTooltipsOn.load();
    }

    ASSERT_EQ (pairsInTime, 1) << "no two clicks fell within 60 ms in 50 tries";
    const int afterPair = helpTooltipsOn.load();

    // After the pause, a lone click toggles again.
    std::this_thread::sleep_for (std::chrono::milliseconds (80));
    mouse.click (*panel, inStrip);
    EXPECT_NE (helpTooltipsOn.load(), afterPair);
    const int afterThird = helpTooltipsOn.load();

    std::this_thread::sleep_for (std::chrono::milliseconds (80));
    auto& knob = *panel->getControl (pc::mixId);
    // Clicks on a knob and on the panel above the strip must not touch the switch.
    mouse.click (knob, knob.getLocalBounds().getCentre().toFloat());
    mouse.click (*panel, { 10.0f, 10.0f }); // above the strip
    EXPECT_EQ (helpTooltipsOn.load(), afterThird);
}
