/*
 * Checks the A/B slot pair against a live processor: switching between slots, seeding both from
 * the processor, and copying one slot into the other, through the processor's parameters. switchTo
 * returns 0 when nothing happens, 1 when it fills an empty target with the current settings, and 2
 * when it restores the target. The bypass is left out of every slot.
 */
#include "processor/ABSlots.h"
#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace pc = PluginConstants;

namespace
{
class ABSlotsTest : public ::testing::Test
{
protected:
    // Takes a plain value and converts it to the 0..1 range before notifying, as host automation
    // would.
    void set (const juce::String& id, float plain)
    {
        auto* p = processor.getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // The raw value is in plain units, so it compares directly with what set wrote.
    float get (const juce::String& id) { return processor.getValueTreeState().getRawParameterValue (id)->load(); }

    PluginProcessor processor;
    // The processor's own pair, unlike the fresh ABSlots some tests build beside it.
    ABSlots& ab = processor.getABSlots();
};

TEST_F (ABSlotsTest, FirstSwitchToAnEmptySlotKeepsTheSoundAndBackRestoresA)
{
    ABSlots slots (processor); // a fresh pair, as in an instance whose Default was not applied
    set (pc::mixId, 20.0f);
    set (pc::bitsId, 6.0f);

    // An empty target takes a copy of the current settings, so mix stays at 20 and the two slots
    // match.
    EXPECT_EQ (slots.switchTo (1), 1);
    EXPECT_EQ (slots.current, 1);
    EXPECT_EQ (get (pc::mixId), 20.0f);
    EXPECT_TRUE (slots.valid[1]);
    EXPECT_EQ (slots.slots[1].params, slots.slots[0].params);

    set (pc::mixId, 70.0f);
    set (pc::bypassId, 1.0f);
    // Leaving slot 1 stored its mix of 70, as the switch back below shows.
    EXPECT_EQ (slots.switchTo (0), 2);
    EXPECT_EQ (get (pc::mixId), 20.0f);
    EXPECT_EQ (get (pc::bitsId), 6.0f);
    EXPECT_EQ (get (pc::bypassId), 1.0f) << "the bypass never follows a switch";

    EXPECT_EQ (slots.switchTo (1), 2);
    EXPECT_EQ (get (pc::mixId), 70.0f);
}

TEST_F (ABSlotsTest, InvalidOrCurrentTargetsChangeNothing)
{
    set (pc::mixId, 33.0f);

    // 0 is already current, and 2 and -1 are out of range: each returns 0.
    for (const int target : { 0, 2, -1 })
    {
        EXPECT_EQ (ab.switchTo (target), 0) << target;
        EXPECT_EQ (ab.current, 0);
    }

    EXPECT_EQ (get (pc::mixId), 33.0f);
}

TEST_F (ABSlotsTest, SeedingFillsBothSlotsAndNamesThemWithoutTheBypass)
{
    set (pc::outputId, -6.0f);
    set (pc::bypassId, 1.0f);
    ab.seedFromProcessor ("Crunchy");

    for (int k = 0; k < 2; ++k)
    {
        EXPECT_TRUE (ab.valid[k]);
        EXPECT_EQ (ab.names[k], "Crunchy");
        EXPECT_EQ (ab.slots[k].params.count (pc::bypassId), 0u);
        EXPECT_EQ (ab.slots[k].params.at (pc::outputId), -6.0f);
        EXPECT_EQ (ab.referenceValues[k].at (pc::bypassId), 1.0f);
        // The reference values keep the bypass, unlike params, for 13 entries.
        EXPECT_EQ (ab.referenceValues[k].size(), 13u);
    }

    // Both slots hold the loaded settings, so the next switch restores and nothing is heard.
    EXPECT_EQ (ab.switchTo (1), 2);
    EXPECT_EQ (get (pc::outputId), -6.0f);
}

TEST_F (ABSlotsTest, CopyToOtherTakesTheCurrentSettingsAndName)
{
    ABSlots slots (processor);
    slots.names[0] = "Lead";
    set (pc::modelId, 2.0f);

    // Stays on slot 0 and fills slot 1 with the current settings and name.
    slots.copyToOther();
    EXPECT_EQ (slots.current, 0);
    EXPECT_TRUE (slots.valid[1]);
    EXPECT_EQ (slots.names[1], "Lead");
    EXPECT_EQ (slots.slots[1].params.at (pc::modelId), 2.0f);

    set (pc::modelId, 0.0f);
    EXPECT_EQ (slots.switchTo (1), 2);
    EXPECT_EQ (get (pc::modelId), 2.0f);
}

TEST_F (ABSlotsTest, InstancesHaveIndependentSlots)
{
    PluginProcessor other;
    ab.seedFromProcessor ("Mine");
    EXPECT_NE (other.getABSlots().names[0], "Mine");
    EXPECT_NE (other.getABSlots().names[1], "Mine");
}
} // namespace
