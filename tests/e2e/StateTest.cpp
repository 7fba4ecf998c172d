/*
 * Checks saving and restoring state through a host. A session state seeded with preset-tracking
 * attributes, a window width and parameter values passes through one instance into a second fresh
 * one. It must come back with the same values, and with the same bytes when saved a second time.
 * Two further tests place raw state bytes inside the host's container: one with a self-referential
 * entity declaration, and one padded to a byte size on either side of the limit. Mix, set to 12
 * beforehand, shows whether the state was applied.
 */
#include "e2e/HostFixture.h"
#include "support/MessagePump.h"
#include "support/WrappedXml.h"

namespace
{
using StateTest = HostedPlugin;

// The test process's own bank (its HOME is a fresh temporary folder), with one preset in it.
juce::File makeBankPreset()
{
    // The bank is found under XDG_DATA_HOME, so the preset file is written where the plug-in would
    // look for it.
    const auto data = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto preset = juce::File (data).getChildFile ("Vantrel/ZEFT/Presets/Drums/Crunch.ZEFTPreset");
    preset.getParentDirectory().createDirectory();
    // Its content is never read here; the test uses only the file's modification time, which the
    // seeded state also records.
    preset.replaceWithText ("x");
    return preset;
}

// LV2 hosts learn restored parameter values from the plug-in's messages during processing, so
// let a few blocks and timer runs pass, as a running session would.
void settle (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;

    // Eight blocks with 40 ms of message pumping after each give the host about 320 ms to pick up
    // values the plug-in reports.
    for (int i = 0; i < 8; ++i)
    {
        block.clear();
        plugin.processBlock (block, midi);
        pumpMessagesFor (std::chrono::milliseconds (40));
    }

    plugin.releaseResources();
}

struct Setting
{
    const char* id;
    double value;
    const char* text;
};

// The values are the plain values stored in each PARAM element's value attribute; the texts are
// what a host must show for them once restored.
const Setting sessionSettings[] = {
    { "vt_zeft_model_s", 2, "M.93" },        { "vt_zeft_multiply_s", 2, "4x" },
    { "vt_zeft_hold_s", 2, "Sync" },         { "vt_zeft_division_s", 5, "1/8T" },
    { "vt_zeft_holdsegment_s", 70, "70 %" }, { "vt_zeft_input_s", -7.25, "-7.25 dB" },
    { "vt_zeft_mix_s", 33.3, "33.3% D" },    { "vt_zeft_bypass_b", 1, "ON" },
    { "vt_zeft_bits_s", 2, "16 bit" },
};

void roundTripThroughFreshInstance (const juce::File& bundle, zefthost::Host& host, bool hostReadsParameterTexts)
{
    const auto preset = makeBankPreset();
    const auto mtime = juce::String (preset.getLastModificationTime().toMilliseconds());
    juce::String error;
    juce::MemoryBlock saved;

    {
        auto first = host.load (bundle, 44100.0, 512, error);
        ASSERT_NE (first, nullptr) << error;

        // A session whose instance had a preset loaded, its window widened and its controls set.
        juce::MemoryBlock fresh;
        // The edit starts from the instance's own saved state, so every attribute and element it
        // writes is kept apart from the ones changed below.
        first->getStateInformation (fresh);
        auto document = zefthost::extractPluginStateXml (fresh);
        ASSERT_NE (document, nullptr);
        document->setAttribute ("zeft_loadedname", "Crunch");
        document->setAttribute ("zeft_loadedpath", "Drums/Crunch.ZEFTPreset");
        document->setAttribute ("zeft_loadedmtime", mtime);
        document->setAttribute ("vt_zeft_wwidth", 900.0);

        // Settings whose PARAM element is missing are skipped here, but the checks on the restored
        // state fail for them later.
        for (const auto& setting : sessionSettings)
            if (auto* param = document->getChildByAttribute ("id", setting.id))
                param->setAttribute ("value", setting.value);

        const auto seeded = zefthost::withPluginStateXml (fresh, *document);
        ASSERT_FALSE (seeded.isEmpty());
        first->setStateInformation (seeded.getData(), (int) seeded.getSize());
        // The state is saved only after settling, so it holds what the running instance ended up
        // with.
        settle (*first);
        first->getStateInformation (saved);
    }

    // The first instance has gone out of scope by now, so only the saved bytes link the two
    // instances.
    auto second = host.load (bundle, 44100.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*second);

    // For LV2 the host-side texts are not compared; only the values in the saved state are
    // checked.
    if (hostReadsParameterTexts)
    {
        for (const auto& setting : sessionSettings)
        {
            auto* p = zefthost::findParameter (*second, setting.id);
            ASSERT_NE (p, nullptr) << setting.id;
            EXPECT_EQ (p->getText (p->getValue(), 100), setting.text) << setting.id;
        }
    }

    juce::MemoryBlock again;
    second->getStateInformation (again);
    const auto xml = zefthost::extractPluginStateXml (again);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedname"), "Crunch");
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedpath"), "Drums/Crunch.ZEFTPreset");
    EXPECT_EQ (xml->getStringAttribute ("zeft_loadedmtime"), mtime);
    EXPECT_EQ (xml->getDoubleAttribute ("vt_zeft_wwidth"), 900.0);
    EXPECT_EQ (xml->getIntAttribute ("vt_zeft_version"), 14);

    for (const auto& setting : sessionSettings)
    {
        auto* param = xml->getChildByAttribute ("id", setting.id);
        ASSERT_NE (param, nullptr) << setting.id;
        // A tolerance of 1e-4 allows for values such as 33.3 and -7.25 being stored and read back
        // as floating point.
        EXPECT_NEAR (param->getDoubleAttribute ("value"), setting.value, 1.0e-4) << setting.id;
    }

    // Saved again with nothing changed, the plug-in's state is the same bytes: no change is seen.
    EXPECT_EQ (xml->toString(), zefthost::extractPluginStateXml (saved)->toString());
}

TEST_F (StateTest, Vst3StateRestoresIntoAFreshInstance)
{
    roundTripThroughFreshInstance (vst3Bundle(), host, true);
}
TEST_F (StateTest, Lv2StateRestoresIntoAFreshInstance)
{
    roundTripThroughFreshInstance (lv2Bundle(), host, false);
}

TEST_F (StateTest, HostileStateLeavesTheInstanceRunning)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    ASSERT_TRUE (zefthost::setParameter (*plugin, "vt_zeft_mix_s", "12", error));

    // The declared entity expands into itself without end, and the root's attribute refers to it.
    const auto hostile = wrapXmlText ("<!DOCTYPE ZEFT [<!ENTITY a \"x&a;\">]><ZEFT v=\"&a;\"/>");

    // Delivered inside the host's own container, as a damaged session file would be.
    juce::MemoryBlock current;
    plugin->getStateInformation (current);
    const auto session = zefthost::withPluginStateBytes (current, hostile);
    ASSERT_FALSE (session.isEmpty());
    plugin->setStateInformation (session.getData(), (int) session.getSize());

    auto audio = zefthost::makeDemoSignal (44100.0, 0.1);
    ASSERT_TRUE (zefthost::render (*plugin, audio, 44100.0, {}, error)) << error;
    auto* mix = zefthost::findParameter (*plugin, "vt_zeft_mix_s");
    // Rendering still succeeds and Mix still reads 12, so nothing from that state was applied.
    EXPECT_EQ (mix->getText (mix->getValue(), 100), "12% D");
}
} // namespace

namespace
{
// A valid state that sets Mix to 77, padded by an attribute to exactly `size` bytes.
juce::MemoryBlock paddedState (size_t size)
{
    // Each x adds one byte, so padding by size minus the unpadded wrapped size gives exactly size
    // bytes; the assertion below confirms it.
    const auto text = [] (size_t pad)
    {
        return "<ZEFT pad=\"" + juce::String::repeatedString ("x", (int) pad)
               + "\"><PARAM id=\"vt_zeft_mix_s\" value=\"77\"/></ZEFT>";
    };

    const auto bare = wrapXmlText (text (0)).getSize();
    return wrapXmlText (text (size - bare));
}

TEST_F (StateTest, TheSizeLimitHoldsToTheByteThroughTheHost)
{
    // The limit sits between these two sizes: 65536 bytes restore and 65537 bytes are refused.
    for (const auto& [size, restores] : { std::pair<size_t, bool> { 65536, true }, { 65537, false } })
    {
        SCOPED_TRACE (juce::String ((juce::int64) size));
        auto plugin = load (vst3Bundle());
        ASSERT_NE (plugin, nullptr);
        juce::String error;
        ASSERT_TRUE (zefthost::setParameter (*plugin, "vt_zeft_mix_s", "12", error));

        const auto state = paddedState (size);
        ASSERT_EQ (state.getSize(), size);

        juce::MemoryBlock current;
        plugin->getStateInformation (current);
        const auto session = zefthost::withPluginStateBytes (current, state);
        ASSERT_FALSE (session.isEmpty());
        plugin->setStateInformation (session.getData(), (int) session.getSize());

        auto* mix = zefthost::findParameter (*plugin, "vt_zeft_mix_s");
        // Only the text before "%" is compared, so "77% D" and "12% D" compare as 77 and 12.
        EXPECT_EQ (mix->getText (mix->getValue(), 100).upToFirstOccurrenceOf ("%", false, false),
                   restores ? "77" : "12");
    }
}
} // namespace
