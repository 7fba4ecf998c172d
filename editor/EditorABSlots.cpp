/*
 * The editor's half of A/B comparison: two buttons, a snapshot of parameter values held as the
 * current slot's reference, and a dirty flag on the bank bar that says whether the live values
 * have left that reference. Switching first stores the current slot's preset name and snapshot
 * into the processor's slots, then calls switchTo. When switchTo returns 2, the target's stored
 * reference is adopted. Otherwise only adoptedReference is refreshed and the status line says the
 * target started from the other slot. The bypass parameter never counts as a change, and most
 * methods return early while bar is null, because the name and the dirty flag live there.
 */
#include "editor/PluginEditor.h"

#include "browser/VTBankBar.h"
#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// The bypass parameter's ID. checkDirty skips it, and switchABSlot keeps its live value in the
// snapshot, so bypassing never marks the slot changed.
const juce::String bypassId ("vt_zeft_bypass_b");

// Slot 0 is A; every other index is B.
juce::String slotLetter (int slot)
{
    return slot == 0 ? "A" : "B";
}
} // namespace

void PluginEditor::wireABButtons()
{
    abButton.setWantsKeyboardFocus (false);
    // Both letters share one button. Each half is a cell inset by 12% of the height, and the
    // current slot's cell is filled with the accent colour. For an 80x20 area, m is 2.4, and the
    // cells are 35.2x15.2 at x+2.4 and x+42.4; jmax keeps a tiny button from giving a negative
    // size.
    abButton.labelPainter = [this] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const auto& palette = getThemePalette();
        g.setFont (getEmbeddedFont (true, r.getHeight() * 0.5f));
        const float m = r.getHeight() * 0.12f;
        const int current = processor.getABSlots().current;
        for (int i = 0; i < 2; ++i)
        {
            const juce::Rectangle<float> cell (r.getX() + (float) i * r.getWidth() * 0.5f + m, r.getY() + m,
                                               juce::jmax (0.0f, juce::jmax (0.0f, r.getWidth() * 0.5f) - 2 * m),
                                               juce::jmax (0.0f, r.getHeight() - 2 * m));
            if (i == current)
            {
                g.setColour (palette[ThemePalette::accent]);
                g.fillRoundedRectangle (cell, r.getHeight() * 0.1f);
                g.setColour (palette[ThemePalette::textOnAccent]);
            }
            else
            {
                g.setColour (palette[ThemePalette::buttonTextDim]);
            }
            g.drawText (slotLetter (i), cell, juce::Justification::centred, true);
        }
    };
    // 1 - current sends 0 to 1 and 1 to 0.
    abButton.onClick = [this] { switchABSlot (1 - processor.getABSlots().current); };
    addAndMakeVisible (abButton);

    copyButton.setWantsKeyboardFocus (false);
    copyButton.labelPainter = [this] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const auto& palette = getThemePalette();
        const float m = r.getHeight() * 0.12f;
        const juce::Rectangle<float> cell (r.getX() + m, r.getY() + m, juce::jmax (0.0f, r.getWidth() - 2 * m),
                                           juce::jmax (0.0f, r.getHeight() - 2 * m));
        if (isCopyLit())
        {
            g.setColour (palette[ThemePalette::accent]);
            g.fillRoundedRectangle (cell, r.getHeight() * 0.1f);
            g.setColour (palette[ThemePalette::textOnAccent]);
        }
        else
        {
            g.setColour (palette[ThemePalette::buttonText]);
        }
        g.setFont (getEmbeddedFont (true, r.getHeight() * 0.42f));
        g.drawText ("COPY", cell, juce::Justification::centred, true);
    };
    copyButton.onClick = [this]
    {
        copyABSlot();
        // Lights the label until 130 units of now() from the click. A sum that lands on 0 is
        // stored as 1 instead, so the deadline is never 0.
        copyLitUntil = now() + 130;
        if (copyLitUntil == 0)
            copyLitUntil = 1;
        copyButton.repaint();
    };
    addAndMakeVisible (copyButton);
}

// Uses the slot's stored reference when it has one, otherwise the live values. It records the
// state change counter as of this snapshot, and compares only when a bar exists and the snapshot
// holds something.
void PluginEditor::takeStartingSnapshot()
{
    const auto& reference = processor.getABSlots().referenceValues[processor.getABSlots().current];
    if (! reference.empty())
        adoptReference (reference);
    else
        takeParameterSnapshot();
    lastStateChangeCount = processor.stateChangeCounter.load();
    if (bar != nullptr && ! parameterSnapshot.empty())
        checkDirty();
}

void PluginEditor::adoptReference (const std::map<juce::String, float>& reference)
{
    // The snapshot and adoptedReference become the same values.
    parameterSnapshot = reference;
    adoptedReference = reference;
}

void PluginEditor::takeParameterSnapshot()
{
    // Only parameters with an ID and a raw value in the tree state are read, so no other parameter
    // can ever make the slot dirty.
    parameterSnapshot.clear();
    auto& state = processor.getValueTreeState();
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (auto* raw = state.getRawParameterValue (withId->paramID))
                parameterSnapshot[withId->paramID] = raw->load();
}

void PluginEditor::checkDirty()
{
    if (bar == nullptr)
        return;
    auto& state = processor.getValueTreeState();
    // Walks the snapshot, not the processor, so IDs the state no longer knows are skipped and
    // stops at the first difference. NaN on either side always counts as changed.
    for (const auto& [id, stored] : parameterSnapshot)
    {
        if (id == bypassId)
            continue;
        if (auto* raw = state.getRawParameterValue (id))
        {
            const float value = raw->load();
            if (std::isnan (value) || std::isnan (stored) || value != stored)
            {
                bar->setDirty (true);
                return;
            }
        }
    }
    bar->setDirty (false);
}

void PluginEditor::switchABSlot (int target)
{
    auto& slots = processor.getABSlots();
    // Out-of-range targets, the current slot, or a missing bar do nothing.
    if (bar == nullptr || target == slots.current || target < 0 || target > 1)
        return;

    slots.names[slots.current] = bar->getPresetName();
    slots.referenceValues[slots.current] = parameterSnapshot;
    // Kept before switchTo, which changes current, for the message below.
    const int other = slots.current;

    juce::String message;
    if (slots.switchTo (target) == 2)
    {
        bar->setPresetName (slots.names[target]);
        adoptReference (slots.referenceValues[target]);
        // The snapshot takes the live bypass value rather than the target's stored one.
        if (auto* raw = processor.getValueTreeState().getRawParameterValue (bypassId))
            parameterSnapshot[bypassId] = raw->load();
        message = "A/B - now on " + slotLetter (target) + ": " + slots.names[target] + ".";
    }
    else
    {
        adoptedReference = slots.referenceValues[slots.current];
        message = "A/B - " + slotLetter (target) + " started from " + slotLetter (other)
                  + "; change something, then compare.";
    }

    showStatusMessage (message, 4000);
    // Both branches end by recomputing dirtiness and repainting both buttons for the new slot.
    checkDirty();
    abButton.repaint();
    copyButton.repaint();
}

void PluginEditor::copyABSlot()
{
    if (bar == nullptr)
        return;
    auto& slots = processor.getABSlots();
    // The current name and snapshot are stored before copyToOther runs, and adoptedReference
    // follows the snapshot, so the slot stays clean after the copy.
    slots.names[slots.current] = bar->getPresetName();
    slots.referenceValues[slots.current] = parameterSnapshot;
    adoptedReference = parameterSnapshot;
    slots.copyToOther();
    showStatusMessage ("A/B - copied " + slotLetter (slots.current) + " over " + slotLetter (1 - slots.current)
                           + "; both slots now match.",
                       4000);
}
