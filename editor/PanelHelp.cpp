// What the control panel does over time: its timers, the model and HOLD rules for the controls,
// the segment arc, the help strip and the help texts the panel writes itself.

#include "editor/PluginGUI.h"

#include "core/PluginConstants.h"
#include "editor/HelpTexts.h"
#include "editor/PluginEditor.h"
#include "gui/EmbeddedFonts.h"
#include "gui/GuiStatics.h"
#include "gui/X11Window.h"
#include "processor/PluginProcessor.h"

namespace pc = PluginConstants;

void PluginGUI::timerCallback (int timerID)
{
    // Checked once per tick; both timers skip their drawing while the window is closed or
    // unmapped.
    const bool viewable = isX11WindowViewable (this);

    if (timerID == 2)
    {
        // Nothing to copy or draw while the window is closed or unmapped.
        if (! viewable)
            return;

        updateHelpText();

        // Only the input buffer's size is passed, so the output buffer must hold at least as many
        // samples.
        processor.copyScopeData (scope.inputSamples.getRawDataPointer(), scope.outputSamples.getRawDataPointer(),
                                 scope.inputSamples.size());
        inputPeak.push ((double) processor.takeInputPeak());
        outputPeak.push ((double) processor.takeOutputPeak());
        scope.inputDb = MBitScope::levelDb (inputPeak.get());
        scope.outputDb = MBitScope::levelDb (outputPeak.get());
        scope.hasLevels = true;
        scope.repaint();
        return;
    }

    // Control states are kept current even while hidden, so the panel is right as soon as it is
    // shown again; timer IDs other than 0 and 2 do nothing.
    if (timerID == 0)
    {
        updateControlStates();
        if (viewable)
            repaint();
    }
}

void PluginGUI::updateControlStates()
{
    const int model = processor.getModelIndex();
    // Model 0 shows BITS and RATE, model 2 MULTIPLY, and model 3 the channel choice, but only for
    // a stereo input; any other model shows none of these boxes.
    bitsBox.setVisible (model == 0);
    rateBox.setVisible (model == 0);
    multiplyBox.setVisible (model == 2);
    channelsBox.setVisible (model == 3 && processor.hasStereoInput());

    // Hold 0 is off, 1 is Free and 2 is Sync, as the help texts below read them; each control is
    // live only in the modes that use it.
    const int hold = processor.getHoldMode();
    auto enable = [] (juce::Component& c, bool on)
    {
        c.setEnabled (on);
        // Disabled controls are also dimmed to 35% alpha.
        c.setAlpha (on ? 1.0f : 0.35f);
    };
    enable (holdRateKnob, hold == 1);
    enable (divisionBox, hold == 2);
    enable (segmentKnob, hold == 1 || hold == 2);

    syncValueLabels();
    updateSafeSegment();
}

void PluginGUI::updateSafeSegment()
{
    followHits (segmentArc, processor.getHoldMode(), processor.getHoldHitCount(),
                [this] (int index) { return processor.getHoldHit (index); });
}

void PluginGUI::followHits (MSegmentArc& arc, int holdMode, int hitCount, const std::function<float (int)>& hitAt)
{
    // The arc only shows in Sync once six hits are known. Otherwise it is hidden (repainted only
    // if it was showing), and lastHitCount is reset so the next qualifying call scans again.
    if (holdMode != 2 || hitCount < 6)
    {
        if (arc.safeFraction != -1.0f)
        {
            arc.safeFraction = -1.0f;
            arc.repaint();
        }
        arc.lastHitCount = -1;
        return;
    }

    // No new hit since the last scan, so nothing needs redoing.
    if (hitCount == arc.lastHitCount)
        return;

    // The latest hit position of the last 64 that still lies inside the Segment range.
    float safe = 0.1f;
    // Hits above 0.9 are skipped and the result is the largest one left, never below 0.1: hits of
    // 0.3, 0.95 and 0.6 give 0.6.
    for (int i = juce::jmax (0, hitCount - 64); i < hitCount; ++i)
    {
        const float u = hitAt (i);
        if (u <= 0.9f && u > safe)
            safe = u;
    }

    // Small wobbles are not worth a repaint.
    if ((arc.safeFraction < 0.0f || std::abs (safe - arc.safeFraction) >= 0.01f) && safe != arc.safeFraction)
    {
        // Reached for the first value after hiding, or for a change of at least 0.01, so a move
        // from 0.600 to 0.605 keeps the old arc.
        arc.safeFraction = safe;
        arc.repaint();
    }
    // Recorded even without a repaint, so the same hits are not scanned again.
    arc.lastHitCount = hitCount;
}

//==============================================================================
void PluginGUI::updateHelpText()
{
    juce::String text;

    if (helpTooltipsOn.load() != 0)
    {
        // The loop does not stop at a match, so when several controls report the mouse over them,
        // the last one in controls wins.
        for (auto* c : controls)
            if (c->isShowing() && c->isMouseOver (true))
                text = helpTextFor (c->getName());

        // fallbackHelpText covers the case where no control under the mouse has a text.
        if (text.isEmpty() && fallbackHelpText)
            text = fallbackHelpText();
    }

    // The first call always marks the text as shown; only an actual change of text repaints, and
    // then only the strip.
    if (! helpTextShown || text != helpText)
    {
        helpTextShown = true;
        if (text != helpText)
        {
            helpText = text;
            repaint (helpStripBounds());
        }
    }
}

juce::String PluginGUI::helpTextFor (const juce::String& name) const
{
    const int hold = processor.getHoldMode();

    // Segment, HOLD RATE and DIVISION texts depend on the hold mode; cases not answered here, such
    // as HOLD RATE in Free, fall through to the generic lookup.
    if (name == pc::holdSegmentId)
    {
        if (hold == 1)
            return "How much of each grab plays untouched before it freezes. Short is more freeze, long is more of the real sound.";
        if (hold == 2)
            return "How much of each grab plays untouched before it freezes. The green arc is the safe part: from there on every hit plays as it is.";
        return "Does nothing while HOLD is off. With a hold it is the part of each grab that plays untouched before it freezes.";
    }

    if (name == pc::holdRateId)
    {
        if (hold == 0)
            return "Does nothing while HOLD is off. In Free it is how often the hold grabs, 1 to 16 times a second.";
        if (hold == 2)
            return "Not in use: in Sync the grabs follow DIVISION. Switch HOLD to Free for a rate of your own.";
    }

    if (name == pc::divisionId)
    {
        if (hold == 0)
            return "Does nothing while HOLD is off. In Sync it is the note value of the grabs, locked to your tempo.";
        if (hold == 1)
            return "Not in use: in Free the grabs follow HOLD RATE. Switch HOLD to Sync to lock them to your tempo.";
    }

    // For choice parameters the selected index picks a description, and an empty one falls through
    // to the table.
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.getValueTreeState().getParameter (name)))
    {
        const auto frequencies = processor.getEngine().getModelConstants().multiplyFilterFrequencies();
        const auto description = choiceDescription (name, choice->getIndex(), frequencies);
        if (description.isNotEmpty())
            return description;
    }

    // The callback always answers 0, so Copy's text here always names B.
    return ::getHelpText (name, [] (const juce::String&) { return 0.0f; });
}

// Returns empty for an unknown ID or for an index outside its list, so that the caller falls back
// to the table.
juce::String PluginGUI::choiceDescription (const juce::String& id, int index, const juce::Array<double>& frequencies)
{
    if (id == pc::modelId)
    {
        switch (index)
        {
            case 1:
                return "E-mu's SP-1200: a 12 bit sampler at 26 kHz with its input filter. Punchy and dark, the classic hip hop crunch.";
            case 2:
                return "Lexicon's Prime Time M.93: a 10 bit delay with gain ranging and emphasis. MULTIPLY lowers its rate and its filters. Warm and grainy.";
            case 3:
                return "The ZX sound chip played as a sampler: 16 levels at 8 kHz, mono. Raw and buzzy. INPUT up traces the tone; down keeps the punch, with grittier tails.";
            default:
                return "A word length you set with BITS and RATE: the cleanest crush. More bits for a cleaner sound, fewer for grit and noise.";
        }
    }

    if (id == pc::bitsId)
    {
        if (! juce::isPositiveAndBelow (index, pc::bitsValues.size()))
            return {};

        const int b = pc::bitsValues[index];
        const juce::String bits (b);
        if (b >= 20)
            return bits
                   + " bit: more steps than any ear can find. The crush is in RATE alone; lower BITS to hear the word.";
        if (b >= 14)
            return bits + " bit: clean, a little grain on the quietest tails. The crush begins under 12 bit.";
        if (b >= 10)
            return bits + " bit: the word of the classic samplers. Grain on quiet parts, the hits stay clean.";
        if (b >= 6)
            return bits + " bit: the sound of early samplers and computers. Grit and hiss on everything quiet.";
        if (b >= 4)
            return bits + " bit: a handful of steps. The sound breaks up into noise and crackle.";
        // Under 4 bits, the number of steps is 2 to the power of b: 3 bits gives 8 steps.
        return bits + " bit: " + juce::String (1 << b) + " steps in all. A distortion box more than a converter.";
    }

    if (id == pc::rateId)
    {
        if (! juce::isPositiveAndBelow (index, pc::rateValues.size()))
            return {};

        // A rate of 48000 gives a top of 24.0 kHz (shown in kHz with one decimal from 20 kHz up)
        // with the almost-clean ending; 8000 gives 4000 Hz with the telephone ending.
        const double r = pc::rateValues[index];
        if (r <= 0.0)
            return "Your session's rate: no hold, the word alone crushes. Lower rates lose the top end and add the grain of an old sampler.";

        // The framework's rounding takes halves to the even neighbour: 11025 Hz gives 5512 Hz.
        const juce::String top =
            r >= 20000.0 ? juce::String (r / 2000.0, 1) + " kHz" : juce::String (juce::roundToInt (r * 0.5)) + " Hz";
        const char* ending = r >= 32000.0   ? ", a little of the top end goes. Almost clean."
                             : r >= 16000.0 ? ". The top end goes, the grain of the old samplers comes."
                             : r >= 8000.0  ? ". Telephone band, the classic lo-fi."
                                            : ". Muffled and rough, the sound of a toy.";
        return "Held at " + pc::rateChoices[index] + ": nothing above " + top + ending;
    }

    if (id == pc::multiplyId)
    {
        // Both the rate list and the engine's frequency list must cover the index.
        if (! juce::isPositiveAndBelow (index, pc::multiplyRates.size())
            || ! juce::isPositiveAndBelow (index, frequencies.size()))
            return {};

        const juce::String rate = juce::String (pc::multiplyRates[index] / 1000.0, 0) + " kHz";
        const juce::String filters = juce::String (frequencies[index] / 1000.0, 1) + " kHz";
        switch (index)
        {
            case 0: return "1x: the M.93 at " + rate + ", its filters at " + filters + ". The full band of the unit.";
            case 1:
                return "2x: " + rate + ", filters at " + filters
                       + ". Darker, the top end gone, as the unit at its longer delays.";
            case 2: return "4x: " + rate + ", filters at " + filters + ". Telephone band, grainy.";
            default:
                return "8x: " + rate + ", filters at " + filters
                       + ". Muffled and gritty, the longest delay of the unit.";
        }
    }

    if (id == pc::zxChannelsId)
    {
        if (index < 1)
            return "Mono: the original design. The 128 mixed its chip to one channel, so both sides play the same.";
        return "Stereo: a chip for each side. Their errors differ, so held synths move across the field and drums crackle at the sides.";
    }

    if (id == pc::holdId)
    {
        if (index == 1)
            return "Free: grabs at HOLD RATE. Each grab plays untouched for SEGMENT, then freezes until the next grab.";
        if (index == 2)
            return "Sync: grabs on DIVISION of your tempo. Each grab plays untouched for SEGMENT, then freezes; the green arc shows the safe SEGMENT.";
        return "Off: your track goes straight to the crusher. Free and Sync grab slices of it and freeze them.";
    }

    if (id == pc::divisionId)
    {
        if (! juce::isPositiveAndBelow (index, pc::divisionChoices.size()))
            return {};

        const auto& d = pc::divisionChoices[index];
        // A choice ending in "T" is a triplet; one ending in "." is dotted, and has the dot
        // dropped and "dotted" put in front.
        if (d.endsWith ("T"))
            return "A grab every " + d
                   + " of your tempo. Triplets over straight drums: raise SEGMENT to about 75 % to keep the hits.";
        if (d.endsWith ("."))
            return "A grab every dotted " + d.dropLastCharacters (1) + " of your tempo: a swung, off-grid stutter.";
        return "A grab every " + d + " of your tempo, locked to the grid.";
    }

    return {};
}

//==============================================================================
juce::Rectangle<int> PluginGUI::helpStripBounds() const
{
    // The strip is the bottom 40 design units of D: with D at 540 and a height of 1080, top is
    // 1000 and the strip is 80 pixels high.
    const float H = (float) getHeight(), D = designHeight();
    const int top = (int) ((D - 40.0f) * H / D);
    return { 0, top, getWidth(), getHeight() - top };
}

void PluginGUI::mouseDown (const juce::MouseEvent& e)
{
    // Right clicks never toggle help.
    if (juce::ModifierKeys::getCurrentModifiers().isRightButtonDown())
        return;

    // Clicks on the controls reach the panel too, as their mouse listener; only its own count.
    if (e.eventComponent != this)
        return;

    // The panel hears its own clicks twice (itself and as its own listener): one toggle each.
    // The second delivery of one click carries the same event time, however long the first
    // one's settings write took.
    const auto now = juce::Time::getMillisecondCounter();
    // The unsigned subtraction stays correct across the millisecond counter's wrap; clicks within
    // 60 ms of the last toggle, or carrying its event time, are dropped.
    if ((juce::uint32) (now - lastStripClickMs) <= 60 || e.eventTime == lastStripClickEvent)
        return;

    const auto position = e.getEventRelativeTo (this).position;
    const auto strip = helpStripBounds();
    // Only clicks inside the strip, between its top and the panel's bottom edge, toggle help.
    if (! (position.x >= 0.0f && position.x < (float) getWidth() && position.y < (float) getHeight()
           && position.y >= (float) strip.getY()))
        return;

    lastStripClickMs = now;
    lastStripClickEvent = e.eventTime;
    // The toggle goes through the editor, which must be the direct parent; otherwise only the
    // strip repaints.
    if (auto* editor = dynamic_cast<PluginEditor*> (getParentComponent()))
        editor->toggleHelpTooltips();
    repaint (strip);
}

std::pair<juce::String, juce::String> PluginGUI::wrapHelpLines (const juce::String& text, const juce::Font& font,
                                                                float width)
{
    juce::StringArray words;
    // Splits on spaces only, and drops the empty tokens left by repeated spaces.
    words.addTokens (text, " ", {});
    words.removeEmptyStrings();

    auto fits = [&font, width] (const juce::String& line)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, line, 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth() <= width;
    };

    juce::String lines[2];
    int line = 0;
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];
        // The first word always starts line one, even if it alone is too wide, since words are
        // never split.
        if (i == 0)
        {
            lines[line] = word;
            continue;
        }

        const auto candidate = lines[line] + " " + word;
        if (fits (candidate))
        {
            lines[line] = candidate;
            continue;
        }

        if (line == 0)
        {
            line = 1;
            lines[1] = word;
            continue;
        }

        // A word that fits on neither line ends line two with "..." placed straight after its last
        // word, and the rest is dropped.
        lines[1] << "...";
        break;
    }

    return { lines[0], lines[1] };
}

void PluginGUI::paintHelpStrip (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), D = designHeight();
    const float s = H / D;
    const auto strip = helpStripBounds();
    const float T = (float) strip.getY(), stripHeight = H - T;

    g.setColour (juce::Colour (0xff0b0e14u));
    g.fillRect (juce::Rectangle<float> (0.0f, T, W, stripHeight));
    g.setColour (juce::Colour (0xff2a3340u));
    // A top rule one design unit thick, and at least one pixel.
    g.fillRect (juce::Rectangle<float> (0.0f, T, W, juce::jmax (1.0f, s)));

    const float textX = 30.0f * s, textW = W - 60.0f * s;

    // With help off, the strip shows its prompt in place of any help text.
    if (helpTooltipsOn.load() == 0)
    {
        g.setColour (juce::Colour (0xff4a5664u));
        g.setFont (getEmbeddedFont (true, 13.0f * s));
        g.drawText ("HELP OFF - click here to turn it on", juce::Rectangle<float> (textX, T, textW, stripHeight),
                    juce::Justification::centredLeft, true);
        return;
    }

    if (helpText.isEmpty())
        return;

    const auto font = getEmbeddedFont (true, 16.5f * s);
    g.setFont (font);
    g.setColour (juce::Colour (0xffe6f0ffu));
    // Two rows, each 42% of the strip's height, starting 8% and 50% of the way down it.
    const auto [first, second] = wrapHelpLines (helpText, font, textW);
    g.drawText (first, juce::Rectangle<float> (textX, T + 0.08f * stripHeight, textW, 0.42f * stripHeight),
                juce::Justification::centredLeft, true);
    if (second.isNotEmpty())
        g.drawText (second, juce::Rectangle<float> (textX, T + 0.5f * stripHeight, textW, 0.42f * stripHeight),
                    juce::Justification::centredLeft, true);
}
