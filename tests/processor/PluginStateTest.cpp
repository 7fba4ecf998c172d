/*
 * Tests for the processor's saved state: what getStateInformation writes, a "ZEFT" document of
 * attributes and parameter children with no "ABSlots" child, and how setStateInformation brings
 * back settings, the loaded-preset record and the window width, then saves them back byte for
 * byte. Other tests feed empty, oversized, deep, non-finite, unsafe-path or repeated-attribute
 * documents and check that nothing bad reaches a parameter. After each restore in these tests,
 * even a refused one, the change counter rises by exactly one and the A/B slots are seeded from
 * the tree as it then stands. A restore made off the message thread applies its parameters at
 * once, but its slots are seeded only once messages are pumped.
 */
#include "core/PluginConstants.h"
#include "presets/PresetBank.h"
#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/SmallStackThread.h"
#include "support/WrappedXml.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pc = PluginConstants;

namespace
{
// Cases build their states from literal XML text through this. The "no wrapper" case below passes
// raw bytes instead, so the restore must refuse text that lacks this wrapping.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    return wrapXmlText (xmlText);
}

// Tests compare two of these blocks to check byte identity.
juce::MemoryBlock saveState (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Converts the plain value to the parameter's normalised 0..1 range and sets it with host
// notification, as a host or the editor would.
void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The raw value is in plain units, so tests compare it directly against numbers such as 3.0f or
// -7.25f.
float plain (PluginProcessor& p, const juce::String& id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// Gives null when the block is not valid binary XML, so callers assert non-null before reading it.
std::unique_ptr<juce::XmlElement> unwrap (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

TEST (PluginState, WritesTheDocumentWithItsPropertiesAndNoSlots)
{
    PluginProcessor processor;
    setPlain (processor, pc::mixId, 42.5f);
    processor.setStateProperty (pc::windowWidthKey, 812.0f);

    const auto xml = unwrap (saveState (processor));
    ASSERT_NE (xml, nullptr);
    // The document must hold 13 child elements and no "ABSlots" among them, so the slots never
    // travel in a saved state.
    EXPECT_TRUE (xml->hasTagName ("ZEFT"));
    EXPECT_EQ (xml->getIntAttribute ("vt_zeft_version"), 14);
    EXPECT_EQ (xml->getIntAttribute ("zeftfmt"), 1);
    EXPECT_TRUE (xml->hasAttribute ("zeft_loadedname"));
    // With no preset loaded, the name attribute is still written, while the path is empty and the
    // time is "0".
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedpath"), "");
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedmtime"), "0");
    EXPECT_EQ (xml->getDoubleAttribute ("vt_zeft_wwidth"), 812.0);
    EXPECT_EQ (xml->getNumChildElements(), 13);
    EXPECT_EQ (xml->getChildByName ("ABSlots"), nullptr);

    auto* mix = xml->getChildByAttribute ("id", pc::mixId);
    ASSERT_NE (mix, nullptr);
    EXPECT_FLOAT_EQ ((float) mix->getDoubleAttribute ("value"), 42.5f);
}

TEST (PluginState, RoundTripsSettingsLoadedPresetAndWidthAndSavesBackByteIdentical)
{
    const auto bank = getPresetBankRoot();
    const auto preset = bank.getChildFile ("Drums/Crunch.ZEFTPreset");
    // The preset must exist on disk with a real modification time, because the restore resolves
    // the stored path against the bank and reads that time back.
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText ("x"));

    juce::MemoryBlock saved;
    {
        PluginProcessor source;
        setPlain (source, pc::modelId, 3.0f);
        setPlain (source, pc::inputId, -7.25f);
        setPlain (source, pc::holdRateId, 12.3f);
        setPlain (source, pc::bypassId, 1.0f);
        source.setStateProperty (pc::windowWidthKey, 900.0f);
        source.setLoadedPreset (preset, "Crunch");
        saved = saveState (source);
    }

    PluginProcessor restored;
    // Each restore must add exactly one to the counter.
    const auto countBefore = restored.stateChangeCounter.load();
    restored.setStateInformation (saved.getData(), (int) saved.getSize());

    EXPECT_EQ (restored.stateChangeCounter.load(), countBefore + 1);
    EXPECT_EQ (plain (restored, pc::modelId), 3.0f);
    EXPECT_EQ (plain (restored, pc::inputId), -7.25f);
    EXPECT_FLOAT_EQ (plain (restored, pc::holdRateId), 12.3f);
    EXPECT_EQ (plain (restored, pc::bypassId), 1.0f);
    EXPECT_EQ (restored.getStateProperty (pc::windowWidthKey), 900.0f);
    EXPECT_EQ (restored.getLoadedPreset().name, "Crunch");
    EXPECT_EQ (restored.getLoadedPresetFile(), preset);
    EXPECT_EQ (restored.getLoadedPresetMtime(), preset.getLastModificationTime().toMilliseconds());
    // The restore seeds both slots with the loaded preset's name.
    EXPECT_EQ (restored.getABSlots().names[0], "Crunch");
    EXPECT_EQ (restored.getABSlots().names[1], "Crunch");

    // Hosts compare states to tell whether a project changed.
    EXPECT_EQ (saveState (restored), saved);
}

// The inverse of unwrap, used to feed an edited document back into a restore.
juce::MemoryBlock rewrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The loaded preset's exact version goes into the state beside the whole-second time older builds
// read, so that a preset rewritten within the same second as the session's save is still seen as
// changed after a reload. Older builds' states load as before, and one that an older build wrote
// back after loading another preset does not lend its stale version to that preset.
TEST (PluginState, TheLoadedPresetsExactVersionTravelsAndOlderStatesStillLoad)
{
    const auto bank = getPresetBankRoot();
    const auto preset = bank.getChildFile ("Versions/Lead.ZEFTPreset");
    const auto other = bank.getChildFile ("Versions/Pad.ZEFTPreset");
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());
    ASSERT_TRUE (preset.replaceWithText ("lead"));
    ASSERT_TRUE (other.replaceWithText ("pad"));

    juce::MemoryBlock saved;
    {
        PluginProcessor source;
        source.setLoadedPreset (preset, "Lead");
        saved = saveState (source);
    }

    // What an older build reads is what it always read: the framework's whole-second time.
    const auto xml = unwrap (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedmtime").getLargeIntValue(),
               preset.getLastModificationTime().toMilliseconds());
    // The version ends with the bank-relative path it belongs to. In the written-back case below
    // the path changes to Pad while the version stays Lead's, and the restore falls back to the
    // whole-second time.
    EXPECT_TRUE (xml->getStringAttribute ("zeft_loadedversion").endsWith (" Versions/Lead.ZEFTPreset"));

    PluginProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.getLoadedPreset().version, FileVersion::of (preset));
    EXPECT_FALSE (isChangedOnDisk (preset, restored.getLoadedPreset().version));

    // Another instance saves over it within the same second.
    const auto second = preset.getLastModificationTime();
    // Rewriting the file and then setting its time back leaves the whole-second time unchanged, so
    // only the exact version can show the change.
    ASSERT_TRUE (preset.replaceWithText ("theirs"));
    ASSERT_TRUE (preset.setLastModificationTime (second));
    EXPECT_TRUE (isChangedOnDisk (preset, restored.getLoadedPreset().version));

    // A state of an older build: the whole-second time alone, as before.
    auto older = *xml;
    older.removeAttribute ("zeft_loadedversion");
    auto block = rewrap (older);
    PluginProcessor fromOlder;
    fromOlder.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (fromOlder.getLoadedPresetFile(), preset);
    // Without the version, the record is not exact, and a file whose second has not moved counts
    // as unchanged.
    EXPECT_FALSE (fromOlder.getLoadedPreset().version.exact);
    EXPECT_EQ (fromOlder.getLoadedPresetMtime(), second.toMilliseconds());
    EXPECT_FALSE (isChangedOnDisk (preset, fromOlder.getLoadedPreset().version));

    // An older build that restored this state, loaded Pad and saved: the version it kept is Lead's.
    auto writtenBack = *xml;
    writtenBack.setAttribute ("zeft_loadedpath", "Versions/Pad.ZEFTPreset");
    writtenBack.setAttribute ("zeft_loadedmtime", juce::String (other.getLastModificationTime().toMilliseconds()));
    block = rewrap (writtenBack);
    PluginProcessor fromWrittenBack;
    fromWrittenBack.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (fromWrittenBack.getLoadedPresetFile(), other);
    EXPECT_FALSE (fromWrittenBack.getLoadedPreset().version.exact);
    EXPECT_FALSE (isChangedOnDisk (other, fromWrittenBack.getLoadedPreset().version));
}

TEST (PluginState, AGoneOrUnsafeLoadedPresetGivesTheMissingFieldsOrNothing)
{
    struct Case
    {
        const char* path;
        bool missing;
    };

    // Paths that climb out of the bank or are absolute give neither a file nor a missing record.
    // Names inside the bank that do not exist, including "~/.bashrc", which is taken as a literal
    // relative name, give a missing record under the bank root.
    for (const auto& c : { Case { "Gone.ZEFTPreset", true }, Case { "../x.ZEFTPreset", false },
                           Case { "/etc/passwd", false }, Case { "~/.bashrc", true }, Case { "a/../../x", false } })
    {
        SCOPED_TRACE (c.path);
        PluginProcessor p;
        const auto block = wrap (juce::String ("<ZEFT zeft_loadedname=\"Old\" zeft_loadedpath=\"") + c.path
                                 + "\" zeft_loadedmtime=\"abc\"/>");
        p.setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_EQ (p.getLoadedPreset().name, "Old");
        EXPECT_EQ (p.getLoadedPresetFile(), juce::File());
        // The non-numeric time "abc" reads as 0.
        EXPECT_EQ (p.getLoadedPresetMtime(), 0);
        EXPECT_EQ (p.getLoadedPreset().missingName, c.missing ? "Old" : "");
        EXPECT_EQ (p.getLoadedPreset().missingFile != juce::File(), c.missing);

        if (c.missing)
        {
            EXPECT_TRUE (p.getLoadedPreset().missingFile.isAChildOf (getPresetBankRoot()));
        }
    }
}

// A state that sets Mix to 77, padded by an attribute to exactly `size` bytes.
juce::MemoryBlock paddedState (size_t size)
{
    // Wraps the text once with no padding, then pads by the difference. This works because each
    // "x" adds one byte. For example, if the unpadded block were 120 bytes, 65536 would need 65416
    // of them; the EXPECT below checks the result.
    const auto text = [] (size_t pad)
    {
        return "<ZEFT pad=\"" + juce::String::repeatedString ("x", (int) pad)
               + "\"><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></ZEFT>";
    };

    auto block = wrap (text (size - wrap (text (0)).getSize()));
    EXPECT_EQ (block.getSize(), size);
    return block;
}

// 65536 bytes are restored while 65537 are refused in the hostile test, so the limit includes its
// own size.
TEST (PluginState, AStateOfExactlyTheLimitIsRestored)
{
    PluginProcessor p;
    const auto state = paddedState (65536);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (plain (p, pc::mixId), 77.0f);
}

TEST (PluginState, AStoredWindowWidthTheEditorCannotUseIsDropped)
{
    // NaN, the infinities, values beyond float range, negatives, zero, an oversized width and text
    // all leave the width unset, and it then reads as -1.
    for (const char* width : { "nan", "inf", "-inf", "1e39", "-5", "0", "3e9", "abc" })
    {
        SCOPED_TRACE (width);
        PluginProcessor p;
        const auto block = wrap (juce::String ("<ZEFT vt_zeft_wwidth=\"") + width + "\"/>");
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_TRUE (p.isWindowWidthUnset());
        EXPECT_EQ (p.getStateProperty (pc::windowWidthKey), -1.0f);
    }

    PluginProcessor p;
    const auto block = wrap ("<ZEFT vt_zeft_wwidth=\"812.5\"/>");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p.getStateProperty (pc::windowWidthKey), 812.5f);
}

TEST (PluginState, AStoredNumberWithAHugeExponentIsNotAValue)
{
    PluginProcessor p;
    setPlain (p, pc::mixId, 12.0f);
    // These exponents are too large for a double. The test expects Mix to fall back to its
    // default, Input to become 0, and the width to stay unset.
    const auto block =
        wrap ("<ZEFT vt_zeft_wwidth=\"8e8234663850\"><PARAM id=\"vt_zeft_mix_s\" value=\"1e8234663850\"/>"
              "<PARAM id=\"vt_zeft_input_s\" value=\"-1e-8234663850\"/></ZEFT>");
    p.setStateInformation (block.getData(), (int) block.getSize());

    const auto* mix = p.getValueTreeState().getParameter (pc::mixId);
    EXPECT_EQ (plain (p, pc::mixId), mix->convertFrom0to1 (mix->getDefaultValue()))
        << "an infinity restores the default";
    EXPECT_EQ (plain (p, pc::inputId), 0.0f);
    EXPECT_TRUE (p.isWindowWidthUnset());
}

TEST (PluginState, ASlotsChildInTheLiveTreeIsNeverSaved)
{
    // The restore already drops a stored one; this reaches the save step itself.
    PluginProcessor p;
    // The child goes straight into the live tree, bypassing the restore that would drop it.
    p.getValueTreeState().state.appendChild (juce::ValueTree ("ABSlots"), nullptr);
    const auto xml = unwrap (saveState (p));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByName ("ABSlots"), nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 13);
}

TEST (PluginState, HostileOrDamagedStateRestoresNothingButStillSeedsAndCounts)
{
    // 65 nested elements, and 20000 unclosed underscore-named elements, which also nest; both must
    // be refused.
    const auto deep = juce::String::repeatedString ("<a>", 65);
    const auto slipping = juce::String::repeatedString ("<_>", 20000);

    struct Case
    {
        const char* name;
        juce::MemoryBlock data;
    };
    const Case cases[] = {
        { "empty", {} },
        // Valid in every other way, so only the size can refuse it.
        { "too large", paddedState (65537) },
        { "root in lower case", wrap ("<zeft><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></zeft>") },
        { "not xml", wrap ("this is not xml") },
        { "wrong root", wrap ("<OTHER><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></OTHER>") },
        { "entity",
          wrap (
              "<!DOCTYPE ZEFT [<!ENTITY a \"x&a;\">]><ZEFT v=\"&a;\"><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></ZEFT>") },
        { "doctype only", wrap ("<!DOCTYPE ZEFT><ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></ZEFT>") },
        { "65 deep", wrap ("<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/>" + deep + "</ZEFT>") },
        { "underscore names", wrap ("<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/>" + slipping + "</ZEFT>") },
        { "no wrapper", juce::MemoryBlock ("<ZEFT/>", 7) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PluginProcessor p;
        // The record is rebuilt from the tree as it stands, so the name comes from an earlier restore.
        const auto earlier = wrap ("<ZEFT zeft_loadedname=\"Mine\"><PARAM id=\"vt_zeft_mix_s\" value=\"12\"/></ZEFT>");
        // Sets Mix to 12 and the name to "Mine". Each bad case must leave these alone and still
        // seed slot B as valid with Mix at 12.
        p.setStateInformation (earlier.getData(), (int) earlier.getSize());
        ASSERT_EQ (plain (p, pc::mixId), 12.0f);
        const auto before = p.stateChangeCounter.load();

        p.setStateInformation (c.data.getData(), (int) c.data.getSize());

        EXPECT_EQ (plain (p, pc::mixId), 12.0f);
        EXPECT_EQ (p.stateChangeCounter.load(), before + 1);
        // Seeding still runs after a refused restore, taking the name from the earlier one.
        EXPECT_EQ (p.getABSlots().names[0], "Mine");
        EXPECT_TRUE (p.getABSlots().valid[1]);
        EXPECT_EQ (p.getABSlots().slots[1].params.at (pc::mixId), 12.0f);
    }
}

TEST (PluginState, NonFiniteOrStrayValuesNeverReachAParameter)
{
    struct Case
    {
        const char* xml;
        float expectedMix;
    };
    // Values that are not finite, beyond float range or missing turn Mix to 0. An element that is
    // not PARAM, an "ABSlots" element, or a document without Mix leaves Mix at 12, and unknown ids
    // are ignored.
    const Case cases[] = {
        { "<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"nan\"/></ZEFT>", 0.0f },
        { "<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"inf\"/></ZEFT>", 0.0f },
        { "<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"1e39\"/></ZEFT>", 0.0f },
        { "<ZEFT><PARAM id=\"vt_zeft_mix_s\"/></ZEFT>", 0.0f },
        { "<ZEFT><X id=\"vt_zeft_mix_s\" value=\"nan\"/></ZEFT>", 12.0f },
        { "<ZEFT><ABSlots id=\"vt_zeft_mix_s\" value=\"90\"/></ZEFT>", 12.0f },
        { "<ZEFT><PARAM id=\"vt_zeft_output_s\" value=\"-3\"/><PARAM id=\"nothing\" value=\"5\"/></ZEFT>", 12.0f },
        { "<ZEFT><PARAM id=\"vt_zeft_mix_s\" value=\"55.5\"/></ZEFT>", 55.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        PluginProcessor p;
        setPlain (p, pc::mixId, 12.0f);
        const auto block = wrap (c.xml);
        p.setStateInformation (block.getData(), (int) block.getSize());

        // Every normalised value stays finite, whatever the document holds.
        for (auto* parameter : p.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue()));

        EXPECT_FLOAT_EQ (plain (p, pc::mixId), c.expectedMix);
        // A restore never leaves an "ABSlots" child in the live tree.
        EXPECT_EQ (p.getValueTreeState().state.getChildWithName ("ABSlots").isValid(), false);
    }
}

TEST (PluginState, RestoreOffTheMessageThreadSeedsTheSlotsThroughTheMessageThread)
{
    PluginProcessor source;
    setPlain (source, pc::bitsId, 9.0f);
    // An empty file with a name is enough for the name to seed the slots.
    source.setLoadedPreset ({}, "Far");
    const auto saved = saveState (source);

    PluginProcessor p;
    bool finished = false;

    // A host state thread with a small stack must cope with hostile data as well.
    ASSERT_TRUE (runOnSmallStack (
        [&]
        {
        // 60000 nested elements must not exhaust the small stack before the real state is
        // restored.
        const auto deep = juce::String::repeatedString ("<_>", 60000);
        const auto hostile = wrap ("<ZEFT>" + deep + "</ZEFT>");
        p.setStateInformation (hostile.getData(), (int) hostile.getSize());
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        finished = true;
    }));
    ASSERT_TRUE (finished);

    // The parameter takes its value on the calling thread at once, while slot seeding is posted to
    // the message thread.
    EXPECT_EQ (plain (p, pc::bitsId), 9.0f);
    EXPECT_NE (p.getABSlots().names[0], "Far") << "seeding waits for the message thread";

    // Only pumping messages lets the posted seeding run.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return p.getABSlots().names[0] == "Far"; }, std::chrono::seconds (60)));
    EXPECT_EQ (p.getABSlots().names[1], "Far");
    EXPECT_EQ (p.getABSlots().slots[0].params.at (pc::bitsId), 9.0f);
}
} // namespace

namespace
{
// Found by fuzzing: repeated attributes made the restore and the next save disagree.
TEST (PluginState, RepeatedAttributesStillSaveBackWhatWasRestored)
{
    PluginProcessor p;
    // When an attribute repeats, the first occurrence is the one that counts. The first id, bits,
    // takes the first value, 3, Model keeps its default of 0, the path is "a.ZEFTPreset", and the
    // unknown "extra" attribute is ignored.
    const auto block = wrap ("<ZEFT zeft_loadedpath=\"a.ZEFTPreset\" zeft_loadedpath=\"b.ZEFTPreset\">"
                             "<PARAM id=\"vt_zeft_bits_s\" id=\"vt_zeft_model_s\" value=\"3\" value=\"1\"/>"
                             "<PARAM id=\"vt_zeft_mix_s\" value=\"20\" extra=\"x\"/></ZEFT>");
    p.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (plain (p, pc::bitsId), 3.0f);
    EXPECT_EQ (plain (p, pc::modelId), 0.0f);
    EXPECT_EQ (plain (p, pc::mixId), 20.0f);
    // "a.ZEFTPreset" does not exist in the bank, so it ends up as the missing file.
    EXPECT_EQ (p.getLoadedPreset().missingFile.getFileName(), "a.ZEFTPreset");

    // Save, restore that save, then save again: the two saves must match byte for byte.
    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    p.setStateInformation (first.getData(), (int) first.getSize());
    p.getStateInformation (second);
    EXPECT_EQ (first, second);
}
} // namespace
