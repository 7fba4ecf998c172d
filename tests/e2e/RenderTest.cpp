/*
 * Requires rendered output to be bit-identical whatever block size and sample precision the host
 * uses. Each rendering loads a fresh instance, applies the same settings and is compared sample by
 * sample, with exact equality, against a float rendering in blocks of 512. The second pair of
 * tests also cuts a block exactly where the model and HOLD change. The last test runs the
 * command-line host tool on a WAV file and checks the rate, channel count and length of what it
 * writes.
 */
#include "e2e/HostFixture.h"

namespace
{
using RenderTest = HostedPlugin;

// A fresh instance per call keeps state from one rendering out of the next. If loading fails, the
// input comes back unchanged after the failed expectation, so the comparison fails instead of
// dereferencing null.
juce::AudioBuffer<float> renderThroughHost (zefthost::Host& host, const juce::AudioBuffer<float>& input,
                                            const zefthost::RenderOptions& options)
{
    juce::String error;
    auto plugin = host.load (vst3Bundle(), 44100.0, options.blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;

    auto audio = input;

    if (plugin == nullptr)
        return audio;

    EXPECT_TRUE (zefthost::setMatchingLayout (*plugin, 2));
    EXPECT_TRUE (zefthost::applyAssignments (
        *plugin, { "vt_zeft_mix_s=30", "vt_zeft_input_s=-6", "vt_zeft_output_s=3.5 dB", "vt_zeft_bits_s=8 bit" },
        error))
        << error;
    EXPECT_TRUE (zefthost::render (*plugin, audio, 44100.0, options, error)) << error;
    return audio;
}

TEST_F (RenderTest, OutputDoesNotDependOnHowTheHostCutsTheAudio)
{
    const auto input = zefthost::makeDemoSignal (44100.0, 0.5);

    zefthost::RenderOptions reference;
    reference.blockSize = 512;
    const auto expected = renderThroughHost (host, input, reference);

    struct Case
    {
        int block;
        bool useDouble;
    };
    for (const auto& c :
         { Case { 1, false }, Case { 37, false }, Case { 1000, false }, Case { 512, true }, Case { 37, true } })
    {
        SCOPED_TRACE (juce::String (c.block) + (c.useDouble ? " double" : " float"));
        zefthost::RenderOptions options;
        options.blockSize = c.block;
        options.doublePrecision = c.useDouble;
        const auto actual = renderThroughHost (host, input, options);

        // ASSERT_EQ on floats means no tolerance at all, and the first differing sample ends the
        // case.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

// A host that applies automation sample-accurately cuts its block where the value changes; the
// rest of the audio still comes in blocks of the host's size. Here the model changes and HOLD goes
// to Sync a third of the way in, so a cross-fade with HOLD's warm-up runs in every rendering.
juce::AudioBuffer<float> renderWithAChange (zefthost::Host& host, const juce::AudioBuffer<float>& input, int blockSize,
                                            bool useDouble, int changeAt)
{
    juce::String error;
    auto plugin = host.load (vst3Bundle(), 44100.0, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;

    auto audio = input;

    if (plugin == nullptr)
        return audio;

    EXPECT_TRUE (zefthost::setMatchingLayout (*plugin, 2));
    EXPECT_TRUE (zefthost::applyAssignments (*plugin, { "vt_zeft_mix_s=30", "vt_zeft_bits_s=8 bit" }, error)) << error;
    // Precision and the non-realtime flag are set before prepareToPlay so the instance is prepared
    // for the path it will run.
    plugin->setProcessingPrecision (useDouble ? juce::AudioProcessor::doublePrecision
                                              : juce::AudioProcessor::singlePrecision);
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (44100.0, blockSize);

    juce::MidiBuffer midi;
    // The double copy is always filled but is processed only when useDouble is set.
    juce::AudioBuffer<double> doubles (audio.getNumChannels(), audio.getNumSamples());

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            doubles.setSample (ch, i, audio.getSample (ch, i));

    // start advances by each block's length, and a block never runs past changeAt. With blocks of
    // 512 and a change at 7350, fourteen blocks end at 7168, a block of 182 follows, the change is
    // applied at 7350, and blocks of 512 continue from there.
    for (int start = 0; start < audio.getNumSamples();)
    {
        // Because no block crosses changeAt, start equals it exactly once, so the settings change
        // once per rendering.
        if (start == changeAt)
        {
            EXPECT_TRUE (zefthost::applyAssignments (*plugin, { "vt_zeft_model_s=M.93", "vt_zeft_hold_s=Sync" }, error))
                << error;
        }

        int n = juce::jmin (blockSize, audio.getNumSamples() - start);

        if (start < changeAt)
            n = juce::jmin (n, changeAt - start);

        if (useDouble)
        {
            juce::AudioBuffer<double> block (doubles.getArrayOfWritePointers(), doubles.getNumChannels(), start, n);
            plugin->processBlock (block, midi);
        }
        else
        {
            juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
            plugin->processBlock (block, midi);
        }

        start += n;
    }

    // The double result is narrowed back to float so every rendering is compared in the same form.
    if (useDouble)
    {
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, (float) doubles.getSample (ch, i));
    }

    plugin->releaseResources();
    return audio;
}

TEST_F (RenderTest, OutputDoesNotDependOnHowTheHostCutsTheAudioAcrossAModelAndHoldChange)
{
    const auto input = zefthost::makeDemoSignal (44100.0, 0.5);
    // Integer division puts the change at the same sample in every rendering, including the
    // reference.
    const int changeAt = input.getNumSamples() / 3;
    const auto expected = renderWithAChange (host, input, 512, false, changeAt);

    struct Case
    {
        int block;
        bool useDouble;
    };
    for (const auto& c :
         { Case { 1, false }, Case { 37, false }, Case { 1000, false }, Case { 512, true }, Case { 37, true } })
    {
        SCOPED_TRACE (juce::String (c.block) + (c.useDouble ? " double" : " float"));
        const auto actual = renderWithAChange (host, input, c.block, c.useDouble, changeAt);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < input.getNumSamples(); ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
    }
}

TEST_F (RenderTest, HostToolRendersAWavOfTheInputsLength)
{
    // createTempFile gives a unique path that does not exist yet, and it is then made into a
    // directory.
    const auto dir = juce::File::createTempFile ("zeft-render");
    ASSERT_TRUE (dir.createDirectory());
    const auto in = dir.getChildFile ("in.wav");
    const auto out = dir.getChildFile ("out.wav");

    juce::String error;
    const auto input = zefthost::makeDemoSignal (48000.0, 1.0);
    ASSERT_TRUE (zefthost::writeWav (in, input, 48000.0, error)) << error;

    juce::ChildProcess tool;
    // A block size of 333 does not divide the input evenly, so the tool must handle a short last
    // block.
    ASSERT_TRUE (
        tool.start (juce::StringArray { ZEFT_HOST_TOOL, "render", vst3Bundle().getFullPathName(), in.getFullPathName(),
                                        out.getFullPathName(), "vt_zeft_model_s=SP-1200", "--block", "333" }));
    const auto output = tool.readAllProcessOutput();
    EXPECT_EQ (tool.getExitCode(), 0u) << output;

    juce::AudioBuffer<float> rendered;
    double rate = 0;
    ASSERT_TRUE (zefthost::readWav (out, rendered, rate, error)) << error;
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (rendered.getNumChannels(), 2);
    // The output must be exactly as long as the input: the latency neither pads it nor trims it.
    EXPECT_EQ (rendered.getNumSamples(), input.getNumSamples());
    // Cleanup runs only when no assertion above has returned early.
    dir.deleteRecursively();
}
} // namespace
