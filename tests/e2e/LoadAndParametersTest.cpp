/*
 * Tests the built VST 3 bundle as a host sees it. The factory's class list is read straight from
 * the bundle, and every other test loads its own instance through the fixture, so parameter
 * changes never carry over between tests. The checks cover the description, the accepted bus
 * layouts, the thirteen parameters with their texts, text entry read back after a round trip
 * through normalized values, non-finite text, and audio passing at default settings with a latency
 * above zero.
 */
#include "e2e/HostFixture.h"

#include <map>

namespace
{
using LoadTest = HostedPlugin;

TEST_F (LoadTest, Vst3FactoryRegistersComponentAndControllerAsZeftByVantrel)
{
    std::vector<zefthost::FactoryClass> classes;
    juce::String error;
    // The classes come from the bundle's factory, without loading an instance through the fixture.
    ASSERT_TRUE (zefthost::readVst3FactoryClasses (vst3Bundle(), classes, error)) << error;

    // The framework version in use registers the component and the edit controller only.
    ASSERT_EQ (classes.size(), 2u);

    // Keyed by category so each class can be found by its role. If both classes had the same
    // category, the map would hold one entry and one of the count checks below would fail.
    std::map<juce::String, zefthost::FactoryClass> byCategory;
    for (const auto& c : classes)
    {
        EXPECT_EQ (c.name, "ZEFT");
        EXPECT_EQ (c.vendor, "Vantrel");
        EXPECT_EQ (c.version, "1.0.0");
        byCategory[c.category] = c;
    }

    ASSERT_EQ (byCategory.count ("Audio Module Class"), 1u);
    ASSERT_EQ (byCategory.count ("Component Controller Class"), 1u);
    // Only the audio module's subcategories are checked; the controller's string is not compared.
    EXPECT_EQ (byCategory["Audio Module Class"].subCategories, "Fx|Distortion");
}

TEST_F (LoadTest, HostSeesAnEffectNamedZeftThatTakesMonoOrStereoOnly)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    const auto& d = plugin->getPluginDescription();
    EXPECT_EQ (d.name, "ZEFT");
    EXPECT_EQ (d.manufacturerName, "Vantrel");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_FALSE (d.isInstrument);

    struct Case
    {
        int ins, outs;
        bool accepted;
    };
    // A missing input is not expressible as a VST 3 arrangement; the processor's own test covers it.
    const Case cases[] = { { 1, 1, true }, { 2, 2, true }, { 2, 1, false }, { 1, 2, false } };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // canonicalChannelSet gives mono for 1 and stereo for 2, so each case is one input bus and
        // one output bus of those widths. Only equal widths are expected to pass.
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.ins));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outs));
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted) << c.ins << " in, " << c.outs << " out";
    }
}

TEST_F (LoadTest, ThirteenParametersInCreationOrderWithNamesAndDefaultTexts)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    // Names, defaults, and the ends of each range as the host reads them.
    struct Expected
    {
        const char* id;
        const char* name;
        const char* defaultText;
        const char* minText;
        const char* maxText;
    };
    // Row i must describe parameters[i], so the rows follow the plug-in's creation order. minText
    // and maxText are the texts at normalized 0 and 1; for Bits the range runs from 24 bit at 0
    // down to 2 bit at 1.
    const Expected expected[] = {
        { "vt_zeft_bypass_b", "Bypass", "OFF", "OFF", "ON" },
        { "vt_zeft_model_s", "Model", "Linear", "Linear", "ZX Spectrum 128" },
        { "vt_zeft_bits_s", "Bits", "16 bit", "24 bit", "2 bit" },
        { "vt_zeft_rate_s", "Rate", "Host", "Host", "2 kHz" },
        { "vt_zeft_multiply_s", "Multiply", "1x", "1x", "8x" },
        { "vt_zeft_zxchannels_s", "ZX Channels", "Mono", "Mono", "Stereo" },
        { "vt_zeft_hold_s", "Hold", "Off", "Off", "Sync" },
        { "vt_zeft_holdrate_s", "Hold Rate", "8.0 Hz", "1.0 Hz", "16.0 Hz" },
        { "vt_zeft_division_s", "Division", "1/16", "1/4", "1/32T" },
        { "vt_zeft_holdsegment_s", "Segment", "50 %", "10 %", "90 %" },
        { "vt_zeft_input_s", "Input", "0.00 dB", "-24.00 dB", "24.00 dB" },
        { "vt_zeft_mix_s", "Mix", "0% D", "0% D", "100% D" },
        { "vt_zeft_output_s", "Output", "0.00 dB", "-24.00 dB", "24.00 dB" },
    };

    // MIDI is accepted but never read, so no MIDI controller stand-in parameters either.
    const auto& parameters = plugin->getParameters();
    // Exactly thirteen: any extra parameter the wrapper adds, such as MIDI controller parameters,
    // would fail here before the table is walked.
    ASSERT_EQ (parameters.size(), 13);

    for (int i = 0; i < 13; ++i)
    {
        auto* p = parameters[i];
        SCOPED_TRACE (expected[i].id);
        EXPECT_TRUE (zefthost::parameterHasId (*p, expected[i].id)) << zefthost::parameterIdOf (*p);
        EXPECT_EQ (p->getName (100), expected[i].name);
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected[i].defaultText);
        // The instance is fresh, so its current value must show the same text as its default.
        EXPECT_EQ (p->getText (p->getValue(), 100), expected[i].defaultText);
        EXPECT_EQ (p->getText (0.0f, 100), expected[i].minText);
        EXPECT_EQ (p->getText (1.0f, 100), expected[i].maxText);
    }
}

TEST_F (LoadTest, ValueTextsSetThroughTheHostReadBackAsTheyShould)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        const char* id;
        const char* typed;
        const char* shown;
    };
    // Each typed text becomes a normalized value, which is set and then shown again. Unparseable
    // text lands at the bottom of the range: "no number" gives 1.0 Hz, "abc" gives 10 % and "x"
    // gives 0% D. Out-of-range text is clamped, so -99 gives -24.00 dB. A tiny negative shows as
    // 0.00 dB, not -0.00 dB.
    const Case cases[] = {
        { "vt_zeft_bypass_b", "ON", "ON" },
        { "vt_zeft_model_s", "ZX Spectrum 128", "ZX Spectrum 128" },
        { "vt_zeft_model_s", "SP-1200", "SP-1200" },
        { "vt_zeft_bits_s", "5 bit", "5 bit" },
        { "vt_zeft_rate_s", "26.04 kHz", "26.04 kHz" },
        { "vt_zeft_multiply_s", "8x", "8x" },
        { "vt_zeft_zxchannels_s", "Stereo", "Stereo" },
        { "vt_zeft_hold_s", "Sync", "Sync" },
        { "vt_zeft_division_s", "1/32T", "1/32T" },
        { "vt_zeft_holdrate_s", "12.3", "12.3 Hz" },
        { "vt_zeft_holdrate_s", "16 Hz", "16.0 Hz" },
        { "vt_zeft_holdrate_s", "no number", "1.0 Hz" },
        { "vt_zeft_holdsegment_s", "90", "90 %" },
        { "vt_zeft_holdsegment_s", "abc", "10 %" },
        { "vt_zeft_input_s", "-3", "-3.00 dB" },
        { "vt_zeft_input_s", "-0.01 dB", "-0.01 dB" },
        { "vt_zeft_input_s", "-0.0000004", "0.00 dB" },
        { "vt_zeft_output_s", "24", "24.00 dB" },
        { "vt_zeft_output_s", "-99", "-24.00 dB" },
        { "vt_zeft_mix_s", "33.3", "33.3% D" },
        { "vt_zeft_mix_s", "100% D", "100% D" },
        { "vt_zeft_mix_s", "x", "0% D" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " <- " + c.typed);
        auto* p = zefthost::findParameter (*plugin, c.id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (p->getValueForText (c.typed));
        EXPECT_EQ (p->getText (p->getValue(), 100), c.shown);
    }
}

TEST_F (LoadTest, ANonFiniteTextLeavesTheParameterWhereItIs)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    auto* input = zefthost::findParameter (*plugin, "vt_zeft_input_s");
    ASSERT_NE (input, nullptr);
    // A value away from the default is set first, so any move caused by the non-finite texts would
    // show in the text read back.
    input->setValueNotifyingHost (input->getValueForText ("-3"));

    for (const auto* text : { "inf", "nan", "-inf dB" })
    {
        input->setValueNotifyingHost (input->getValueForText (text));
        // Each non-finite text is tried in turn, and after each one the value must still read
        // -3.00 dB.
        EXPECT_EQ (input->getText (input->getValue(), 100), "-3.00 dB") << text;
    }
}

TEST_F (LoadTest, StereoAudioPassesThroughAtDefaultSettings)
{
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);

    auto audio = zefthost::makeDemoSignal (44100.0, 0.5);
    const auto original = audio;
    juce::String error;
    // Empty options mean render's defaults. The latency is read afterwards because the host learns
    // it only after preparing.
    ASSERT_TRUE (zefthost::render (*plugin, audio, 44100.0, {}, error)) << error;

    // The default converter delays by its filters; the host knows it once preparing announced it.
    EXPECT_GT (plugin->getLatencySamples(), 0);
    // Only channel 0 is measured; an RMS above 0.05 over the half second rules out silence.
    EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.05f);
}
} // namespace
