#include "engine/ConverterEngine.h"
#include "core/PluginConstants.h"
#include "engine/EngineTestSignals.h"
#include "engine/HoldFft.h"
#include "engine/PrivateFftw.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

// The converter models change the wet signal and delay the dry path by their measured latency, so
// these tests take the wet signal from a second engine run with the same converter input, or pick a
// configuration whose wet output is exactly known (ZX Spectrum 128 has no filters and no dither:
// a constant input gives a constant output).

namespace
{
namespace pc = PluginConstants;
using Buffer = juce::AudioBuffer<double>;

juce::dsp::ProcessSpec makeSpec (double sampleRate, int blockSize, int channels)
{
    return { sampleRate, (juce::uint32) blockSize, (juce::uint32) channels };
}

// One host block through the engine; returns every channel.
std::vector<Signal> processBlock (ConverterEngine& engine, const std::vector<Signal>& channels, int chunkOffset = 0)
{
    Buffer buffer ((int) channels.size(), (int) channels.front().size());

    for (int k = 0; k < buffer.getNumChannels(); ++k)
        std::copy (channels[(size_t) k].begin(), channels[(size_t) k].end(), buffer.getWritePointer (k));

    engine.setPlayHead ({}, chunkOffset);
    engine.process (buffer);

    std::vector<Signal> out;

    for (int k = 0; k < buffer.getNumChannels(); ++k)
        out.emplace_back (buffer.getReadPointer (k), buffer.getReadPointer (k) + buffer.getNumSamples());

    return out;
}

Signal processMono (ConverterEngine& engine, const Signal& input)
{
    return processBlock (engine, { input }).front();
}

Signal constant (int length, double value)
{
    return Signal ((size_t) length, value);
}

Signal impulse (int length, int position, double amplitude)
{
    Signal s ((size_t) length, 0.0);
    s[(size_t) position] = amplitude;
    return s;
}

// A slope whose value tells how far back in time a sample was taken.
Signal slope (int start, int length, double step)
{
    Signal s ((size_t) length);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = step * (start + i);

    return s;
}

double toDb (double amplitude)
{
    return 20.0 * std::log10 (amplitude);
}

//==============================================================================
struct SlotCase
{
    juce::String id;
    int slot;
    float initial;
};

const std::vector<SlotCase> slotCases {
    { pc::bypassId, ConverterEngine::slotBypass, 0.0f },
    { pc::mixId, ConverterEngine::slotMix, 0.0f },
    { pc::outputId, ConverterEngine::slotOutput, 0.0f },
    { pc::inputId, ConverterEngine::slotInput, 0.0f },
    { pc::holdId, ConverterEngine::slotHold, 0.0f },
    { pc::holdRateId, ConverterEngine::slotHoldRate, 8.0f },
    { pc::divisionId, ConverterEngine::slotDivision, 6.0f },
    { pc::holdSegmentId, ConverterEngine::slotHoldSegment, 50.0f },
    { pc::modelId, ConverterEngine::slotModel, 0.0f },
    { pc::bitsId, ConverterEngine::slotBits, 2.0f },
    { pc::rateId, ConverterEngine::slotRate, 0.0f },
    { pc::multiplyId, ConverterEngine::slotMultiply, 0.0f },
    { pc::zxChannelsId, ConverterEngine::slotZxChannels, 0.0f },
};

std::vector<float> allSlots (ConverterEngine& engine)
{
    std::vector<float> values;

    for (int i = 0; i < ConverterEngine::numSlots; ++i)
        values.push_back (engine.slot (i).get());

    return values;
}

TEST (EngineSlots, EachParameterIdStartsAtItsDefaultAndWritesOnlyItsOwnSlot)
{
    for (const auto& c : slotCases)
    {
        SCOPED_TRACE (c.id);
        ConverterEngine engine;
        EXPECT_EQ (engine.slot (c.slot).get(), c.initial);

        auto expected = allSlots (engine);
        engine.setParameter (c.id, 3.25f);
        expected[(size_t) c.slot] = 3.25f;
        EXPECT_EQ (allSlots (engine), expected);
    }
}

TEST (EngineSlots, FixedConverterSettingsAndUnknownIds)
{
    ConverterEngine engine;
    EXPECT_EQ (engine.slot (ConverterEngine::slotAutoGainAmount).get(), 100.0f);
    EXPECT_EQ (engine.slot (ConverterEngine::slotAutoGainAttack).get(), 10.0f);
    EXPECT_EQ (engine.slot (ConverterEngine::slotAutoGainRelease).get(), 50.0f);

    const auto before = allSlots (engine);
    engine.setParameter ("vt_zeft_nothing_s", 7.0f);
    engine.setParameter ("", 7.0f);
    EXPECT_EQ (allSlots (engine), before);
}

//==============================================================================
// Every ramp moves the output along a straight line, so the output itself shows each step.
struct RampCase
{
    const char* name;
    double sampleRate;
    int expectedSteps;
    std::function<void (ConverterEngine&)> setUp;
    std::function<void (ConverterEngine&)> change;
    bool readConverterInput = false; // the input gain shows at the converter's input, before the model
};

void setParameter (ConverterEngine& e, const juce::String& id, float v)
{
    e.setParameter (id, v);
}

RampCase mixCase (const char* name, double sr, int steps)
{
    // The input gain makes the wet signal differ from the dry one.
    return { name, sr, steps, [] (auto& e) { setParameter (e, pc::inputId, -6.0f); },
             [] (auto& e) { setParameter (e, pc::mixId, 100.0f); } };
}

RampCase outputCase (const char* name, double sr, int steps)
{
    return { name, sr, steps, [] (auto&) {}, [] (auto& e) { setParameter (e, pc::outputId, -6.0f); } };
}

RampCase inputCase (const char* name, double sr, int steps)
{
    return { name, sr, steps, [] (auto&) {}, [] (auto& e) { setParameter (e, pc::inputId, 6.0f); }, true };
}

RampCase bypassCase (const char* name, double sr, int steps)
{
    // With the output silenced, what is left is the bypass weight alone.
    return { name, sr, steps, [] (auto& e) { setParameter (e, pc::outputId, -100.0f); },
             [] (auto& e) { setParameter (e, pc::bypassId, 1.0f); } };
}

RampCase hostBypassCase (const char* name, double sr, int steps)
{
    return { name, sr, steps, [] (auto& e) { setParameter (e, pc::outputId, -100.0f); },
             [] (auto& e) { e.setHostBypass (true); } };
}

void PrintTo (const RampCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineRamps : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (EngineRamps, OutputMovesInExactlyTheExpectedNumberOfEqualSteps)
{
    const auto& c = GetParam();
    ConverterEngine engine;
    // Shorter sub-blocks than the ramp: it must run on across them undisturbed.
    engine.setParameter (pc::modelId, 1.0f); // SP-1200: a constant wet signal
    engine.prepare (makeSpec (c.sampleRate, 256, 1));
    c.setUp (engine);

    // The converter's input as the scope keeps it: the newest samples, as many earlier as the
    // converter delays.
    auto measure = [&] (int length)
    {
        auto out = processMono (engine, constant (length, 1.0));

        if (! c.readConverterInput)
            return out;

        std::vector<float> in ((size_t) length), wet ((size_t) length);
        engine.copyScopeData (in.data(), wet.data(), length);
        return Signal (in.begin(), in.end());
    };

    const double before = measure (1024).back();
    c.change (engine);
    const auto out = measure (2048);
    const double after = out.back();
    ASSERT_GT (std::abs (after - before), 0.1);

    const int start = c.readConverterInput ? engine.getLatencySamples() : 0;
    const double tolerance = c.readConverterInput ? 1.0e-6 : 1.0e-9;

    for (int j = 0; j < (int) out.size(); ++j)
    {
        const int step = j - start + 1;
        const double expected = step < 1                 ? before
                                : step < c.expectedSteps ? before + (after - before) * step / c.expectedSteps
                                                         : after;
        ASSERT_NEAR (out[(size_t) j], expected, tolerance) << "sample " << j;
    }

    EXPECT_NEAR (out[(size_t) (start + c.expectedSteps - 1)], after, tolerance);
}

INSTANTIATE_TEST_SUITE_P (
    , EngineRamps,
    ::testing::Values (mixCase ("Mix44k", 44100.0, 882), mixCase ("Mix48k", 48000.0, 960),
                       outputCase ("Output44k", 44100.0, 882), outputCase ("Output48k", 48000.0, 960),
                       inputCase ("Input44k", 44100.0, 882), inputCase ("Input48k", 48000.0, 960),
                       bypassCase ("Bypass44k", 44100.0, 220), bypassCase ("Bypass48k", 48000.0, 240),
                       hostBypassCase ("HostBypass44k", 44100.0, 220), hostBypassCase ("HostBypass48k", 48000.0, 240)),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// An impulse at sample 100 with HOLD on and the input gain at +6 dB. The converter's output (wet)
// and the delayed dry signal come from two reference runs of the same engine, at mix 0 and mix 100;
// every case must be their blend at the expected levels, sample for sample.
struct BlendCase
{
    const char* name;
    float mix;
    float outputDb;
    bool bypass;
    bool hostBypass;
    std::optional<double> wetDb; // relative to the impulse; none = silent
    std::optional<double> dryDb;
};

void PrintTo (const BlendCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineBlend : public ::testing::TestWithParam<BlendCase>
{
};

TEST_P (EngineBlend, WetAndDelayedDryLevels)
{
    const auto& c = GetParam();
    constexpr int at = 100;
    constexpr double amplitude = 0.5;

    auto run = [&] (float mix, float outputDb, bool bypass, bool hostBypass)
    {
        ConverterEngine engine;
        engine.setParameter (pc::holdId, 1.0f);
        engine.setParameter (pc::inputId, 6.0f);
        engine.setParameter (pc::mixId, mix);
        engine.setParameter (pc::outputId, outputDb);
        engine.setParameter (pc::bypassId, bypass ? 1.0f : 0.0f);
        engine.setHostBypass (hostBypass);
        engine.prepare (makeSpec (44100.0, 512, 1));
        return processMono (engine, impulse (2048, at, amplitude));
    };

    const auto wet = run (0.0f, 0.0f, false, false);
    const auto dry = run (100.0f, 0.0f, false, false);
    const auto out = run (c.mix, c.outputDb, c.bypass, c.hostBypass);

    // The dry impulse, at unity and delayed; the wet one changed by the converter.
    EXPECT_NEAR (*std::max_element (dry.begin(), dry.end()), amplitude, 1.0e-12);
    EXPECT_EQ (dry[(size_t) at], 0.0);
    EXPECT_GT (std::abs (*std::max_element (wet.begin(), wet.end(),
                                            [] (double a, double b) { return std::abs (a) < std::abs (b); })),
               0.1);

    auto gainOf = [] (std::optional<double> db) { return db.has_value() ? std::pow (10.0, *db / 20.0) : 0.0; };
    const double wetGain = gainOf (c.wetDb) / std::pow (10.0, 6.0 / 20.0);
    const double dryGain = gainOf (c.dryDb);

    for (int i = 0; i < (int) out.size(); ++i)
        ASSERT_NEAR (out[(size_t) i], wet[(size_t) i] * wetGain + dry[(size_t) i] * dryGain, 1.0e-4 * amplitude)
            << "at " << i;
}

INSTANTIATE_TEST_SUITE_P (
    , EngineBlend,
    ::testing::Values (
        BlendCase { "Mix0IsTheConverterAlone", 0.0f, -12.0f, false, false, -6.0, std::nullopt },
        BlendCase { "Mix100IsTheDelayedDryAtTheOutputGain", 100.0f, -12.0f, false, false, std::nullopt, -12.0 },
        BlendCase { "Mix25SplitsThreeToOne", 25.0f, -12.0f, false, false, -8.4988, -24.0412 },
        BlendCase { "OutputAtMinus100Silences", 30.0f, -100.0f, false, false, std::nullopt, std::nullopt },
        BlendCase { "BypassPassesRawDryAtUnity", 0.0f, -100.0f, true, false, std::nullopt, 0.0 },
        BlendCase { "BypassIgnoresOutputGain", 100.0f, 6.0f, true, false, std::nullopt, 0.0 },
        BlendCase { "HostBypassPassesRawDryAtUnity", 0.0f, -12.0f, false, true, std::nullopt, 0.0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Mix 100 on a slope: the output is the dry signal read at a blend of the old and the new latency,
// so (input − output) / (slope × 640) is the share of HOLD's 640-sample latency at every sample.
struct CrossfadeCase
{
    int blockSize;
    int secondFadeStart; // first sample after the sub-block in which the first fade reached its end
};

// HOLD switched on catches up with the input before its fade starts (878 samples at 44.1 kHz).
constexpr int holdFadeStart = 878;

void PrintTo (const CrossfadeCase& c, std::ostream* os)
{
    *os << "block " << c.blockSize;
}

class EngineCrossfade : public ::testing::TestWithParam<CrossfadeCase>
{
};

TEST_P (EngineCrossfade, DryPathFollowsHoldLatencyAndAChangeMidFadeWaits)
{
    const auto& c = GetParam();
    constexpr double step = 1.0e-5;
    constexpr int warm = 2048;
    constexpr int fadeLength = 882; // 20 ms at 44.1 kHz

    ConverterEngine engine;
    engine.setParameter (pc::mixId, 100.0f);
    engine.prepare (makeSpec (44100.0, c.blockSize, 1));
    // The converter's own latency delays the dry path before and after the fades.
    const int converterLatency = engine.getLatencySamples();
    processMono (engine, slope (0, warm, step));

    engine.setParameter (pc::holdId, 1.0f);
    auto out = processMono (engine, slope (warm, 256, step));
    EXPECT_EQ (engine.getLatencySamples(), converterLatency + 640);

    // Switched back while the first fade still runs: taken only once it has ended.
    engine.setParameter (pc::holdId, 0.0f);
    const auto rest = processMono (engine, slope (warm + 256, 3072, step));
    out.insert (out.end(), rest.begin(), rest.end());
    EXPECT_EQ (engine.getLatencySamples(), converterLatency);

    for (int j = 0; j < (int) out.size(); ++j)
    {
        const double input = step * (warm + j - converterLatency);
        const double share = (input - out[(size_t) j]) / (step * 640.0);

        double expected = 0.0;
        if (j < holdFadeStart)
            expected = 0.0;
        else if (j < holdFadeStart + fadeLength)
            expected = (double) (j - holdFadeStart) / fadeLength;
        else if (j < c.secondFadeStart)
            expected = 1.0;
        else if (j < c.secondFadeStart + fadeLength)
            expected = 1.0 - (double) (j - c.secondFadeStart) / fadeLength;

        ASSERT_NEAR (share, expected, 1.0e-9) << "sample " << j;
    }
}

INSTANTIATE_TEST_SUITE_P (, EngineCrossfade,
                          ::testing::Values (CrossfadeCase { 128, 1792 }, CrossfadeCase { 256, 1792 },
                                             CrossfadeCase { 512, 1792 }, CrossfadeCase { 1000, 2256 }),
                          [] (const auto& info) { return "Block" + std::to_string (info.param.blockSize); });

//==============================================================================
TEST (EngineBlocks, LongBlockEqualsTheSameAudioInPreparedSizeChunks)
{
    juce::Random random (7);
    const std::vector<Signal> input { noise (1000, random), noise (1000, random) };

    // Ramps and a cross-fade are running, so every sample depends on where it lies in time.
    auto makeEngine = []
    {
        auto engine = std::make_unique<ConverterEngine>();
        engine->prepare (makeSpec (44100.0, 256, 2));
        juce::Random r (3);
        processBlock (*engine, { noise (600, r), noise (600, r) });
        engine->setParameter (pc::mixId, 40.0f);
        engine->setParameter (pc::outputId, -3.0f);
        engine->setParameter (pc::inputId, 4.0f);
        engine->setParameter (pc::holdId, 1.0f);
        return engine;
    };

    auto whole = makeEngine();
    const auto wholeOut = processBlock (*whole, input);

    auto chunked = makeEngine();
    std::vector<Signal> chunkedOut (2);

    for (int start = 0; start < 1000; start += 256)
    {
        const int length = std::min (256, 1000 - start);
        std::vector<Signal> piece;

        for (const auto& ch : input)
            piece.emplace_back (ch.begin() + start, ch.begin() + start + length);

        const auto result = processBlock (*chunked, piece, start);

        for (size_t k = 0; k < 2; ++k)
            chunkedOut[k].insert (chunkedOut[k].end(), result[k].begin(), result[k].end());
    }

    EXPECT_EQ (wholeOut, chunkedOut);
}

TEST (EngineBlocks, MonoBufferOnStereoEngine)
{
    auto run = [] (float outputDb, float& inputPeak)
    {
        ConverterEngine engine;
        engine.setParameter (pc::outputId, outputDb);
        engine.prepare (makeSpec (44100.0, 256, 2));
        auto out = processMono (engine, impulse (700, 300, 0.5));
        inputPeak = engine.slot (ConverterEngine::slotInputPeak).exchange (0.0f);
        return out;
    };

    float peak = 0.0f, referencePeak = 0.0f;
    const auto out = run (-6.0f, peak);
    const auto reference = run (0.0f, referencePeak);
    ASSERT_GT (*std::max_element (reference.begin(), reference.end()), 0.2);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], reference[i] * std::pow (10.0, -6.0 / 20.0), 1.0e-12) << i;

    EXPECT_FLOAT_EQ (peak, 0.5f);
}

// A mono block on a stereo engine: the right channel was silent meanwhile, so what comes out of its
// delayed dry path afterwards is silence, not audio from a ring length before.
TEST (EngineBlocks, MonoBlocksLeaveSilenceInTheOtherChannelsDryPath)
{
    ConverterEngine engine;
    engine.setParameter (pc::mixId, 100.0f);
    engine.setParameter (pc::holdId, 1.0f); // a latency of five sixteenths of a grab at least
    engine.prepare (makeSpec (44100.0, 512, 2));
    engine.setPlayHead ({}, 0);

    juce::Random random (5);
    const int latency = engine.getLatencySamples();
    ASSERT_GE (latency, 512);

    // Far more than the dry ring holds, so that every cell of the right channel holds noise.
    juce::AudioBuffer<double> stereo (2, 65536);

    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < stereo.getNumSamples(); ++i)
            stereo.setSample (k, i, random.nextDouble() - 0.5);

    engine.process (stereo);

    juce::AudioBuffer<double> mono (1, 4096);
    mono.clear();
    engine.process (mono);

    juce::AudioBuffer<double> after (2, latency);
    after.clear();
    engine.process (after);

    EXPECT_EQ (after.getMagnitude (1, 0, latency), 0.0);
}

TEST (EngineBlocks, ChannelsBeyondThePreparedOnesAreLeftAlone)
{
    ConverterEngine engine;
    engine.setParameter (pc::outputId, -6.0f);
    engine.prepare (makeSpec (44100.0, 256, 1));

    const auto out = processBlock (engine, { constant (300, 0.5), constant (300, 0.5) });
    EXPECT_NEAR (toDb (out[0].back() / 0.5), -6.0, 0.05);
    EXPECT_EQ (out[1], constant (300, 0.5));
}

//==============================================================================
TEST (EnginePeaks, AverageOfChannelPeaksBeforeAndAfterTheGains)
{
    ConverterEngine engine;
    engine.setParameter (pc::inputId, 6.0f);
    engine.setParameter (pc::outputId, -12.0f);
    engine.prepare (makeSpec (48000.0, 256, 2));

    Signal left = constant (400, 0.0), right = constant (400, 0.0);
    left[10] = -0.5;
    right[100] = 0.25;
    const auto out = processBlock (engine, { left, right });

    auto& inputPeak = engine.slot (ConverterEngine::slotInputPeak);
    auto& outputPeak = engine.slot (ConverterEngine::slotOutputPeak);
    // The input peak is taken after the input gain; the output peak on the block's output.
    EXPECT_NEAR (toDb (inputPeak.exchange (0.0f) / 0.375), 6.0, 1.0e-4);

    auto magnitude = [] (const Signal& x)
    {
        return std::abs (
            *std::max_element (x.begin(), x.end(), [] (double a, double b) { return std::abs (a) < std::abs (b); }));
    };
    EXPECT_FLOAT_EQ (outputPeak.exchange (0.0f), (float) ((magnitude (out[0]) + magnitude (out[1])) / 2.0));
}

TEST (EnginePeaks, HoldTheHighestLevelUntilTaken)
{
    ConverterEngine engine;
    engine.prepare (makeSpec (44100.0, 256, 1));
    auto& inputPeak = engine.slot (ConverterEngine::slotInputPeak);

    auto magnitude = [] (const Signal& x)
    {
        double m = 0.0;
        for (auto v : x)
            m = std::max (m, std::abs (v));
        return m;
    };
    const double first = magnitude (processMono (engine, impulse (300, 5, 0.8)));
    const double second = magnitude (processMono (engine, impulse (300, 5, 0.2)));
    EXPECT_FLOAT_EQ (inputPeak.exchange (0.0f), 0.8f);
    EXPECT_EQ (inputPeak.get(), 0.0f);

    const double third = magnitude (processMono (engine, impulse (300, 5, 0.2)));
    EXPECT_FLOAT_EQ (inputPeak.exchange (0.0f), 0.2f);
    EXPECT_GT (first, std::max (second, third));
    EXPECT_FLOAT_EQ (engine.slot (ConverterEngine::slotOutputPeak).get(), (float) first);
}

//==============================================================================
// The converter's output alone: an engine at mix 0 and unity output passes it unchanged.
Signal wetOf (const Signal& x, double sampleRate, int blockSize, float inputDb = 0.0f)
{
    ConverterEngine reference;
    reference.setParameter (pc::inputId, inputDb);
    reference.prepare (makeSpec (sampleRate, blockSize, 1));
    return processMono (reference, x);
}

TEST (EngineScope, TapsTheConverterNotTheBlend)
{
    ConverterEngine engine;
    engine.setParameter (pc::inputId, 6.0f);
    engine.setParameter (pc::mixId, 100.0f); // the blend is all dry: the scope must still show the converter
    engine.prepare (makeSpec (44100.0, 256, 1));

    const auto x = slope (1, 1000, 1.0e-4);
    processMono (engine, x);
    const auto wet = wetOf (x, 44100.0, 256, 6.0f);
    const int latency = engine.getLatencySamples();

    std::vector<float> in (100), out (100);
    engine.copyScopeData (in.data(), out.data(), 100);
    const double gain = std::pow (10.0, 6.0f / 20.0);

    for (int i = 0; i < 100; ++i)
    {
        EXPECT_FLOAT_EQ (in[(size_t) i], (float) (x[900 - (size_t) latency + (size_t) i] * gain));
        EXPECT_EQ (out[(size_t) i], (float) wet[900 + (size_t) i]);
    }
}

TEST (EngineScope, CopiesAtMost4096)
{
    ConverterEngine engine;
    engine.prepare (makeSpec (44100.0, 512, 1));
    processMono (engine, constant (5000, 0.25));

    std::vector<float> in (5000, -7.0f), out (5000, -7.0f);
    engine.copyScopeData (in.data(), out.data(), 5000);

    EXPECT_EQ (in[4095], 0.25f);
    EXPECT_NEAR (out[4095], 0.25f, 1.0e-3f);
    EXPECT_EQ (in[4096], -7.0f);
    EXPECT_EQ (out[4096], -7.0f);
}

// The counter runs for the life of the instance: it must wrap without breaking the ring, and a
// copy reaching back before the first written sample reads the still-empty cells.
struct ScopeWrapCase
{
    const char* name;
    std::uint32_t startPosition;
    int processed;
    int copied;
};

void PrintTo (const ScopeWrapCase& c, std::ostream* os)
{
    *os << c.name;
}

class EngineScopeWrap : public ::testing::TestWithParam<ScopeWrapCase>
{
};

TEST_P (EngineScopeWrap, NewestSamplesComeBackInOrder)
{
    const auto& c = GetParam();
    ConverterEngine engine;
    engine.prepare (makeSpec (48000.0, 128, 1));
    engine.setScopePositionForTesting (c.startPosition);

    const auto x = slope (1, c.processed, 1.0e-3);
    processMono (engine, x);
    const auto wet = wetOf (x, 48000.0, 128);
    const int latency = engine.getLatencySamples();

    std::vector<float> in ((size_t) c.copied), out ((size_t) c.copied);
    engine.copyScopeData (in.data(), out.data(), c.copied);

    for (int i = 0; i < c.copied; ++i)
    {
        const int source = c.processed - c.copied + i;
        const float expectedIn = source - latency >= 0 ? (float) x[(size_t) (source - latency)] : 0.0f;
        const float expectedOut = source >= 0 ? (float) wet[(size_t) source] : 0.0f;
        ASSERT_EQ (in[(size_t) i], expectedIn) << "sample " << i;
        ASSERT_EQ (out[(size_t) i], expectedOut) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (, EngineScopeWrap,
                          ::testing::Values (ScopeWrapCase { "ReadBeforeTheFirstSample", 0u, 50, 200 },
                                             ScopeWrapCase { "PastTheSignedLimit", 0x7fffffffu - 50u, 300, 200 },
                                             ScopeWrapCase { "PastTheUnsignedLimit", 0xffffffffu - 100u, 300, 200 }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct LatencyCase
{
    double sampleRate;
    float hold;
    int expected;
};

void PrintTo (const LatencyCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, hold " << c.hold;
}

class EngineLatency : public ::testing::TestWithParam<LatencyCase>
{
};

TEST_P (EngineLatency, HoldAddsAQuarterGrabAndItsAnalysisDelay)
{
    const auto& c = GetParam();

    // The converter's own measured delay comes first; HOLD adds its quarter grab and its analysis
    // delay (a sixteenth grab) on top.
    ConverterEngine withoutHold;
    withoutHold.prepare (makeSpec (c.sampleRate, 512, 2));
    const auto converterLatency = withoutHold.getLatencySamples();
    EXPECT_GE (converterLatency, 0);

    ConverterEngine engine;
    engine.setParameter (pc::holdId, c.hold);
    engine.prepare (makeSpec (c.sampleRate, 512, 2));
    EXPECT_EQ (engine.getLatencySamples(), converterLatency + c.expected);
}

INSTANTIATE_TEST_SUITE_P (, EngineLatency,
                          ::testing::Values (LatencyCase { 44100.0, 0.0f, 0 }, LatencyCase { 44100.0, 1.0f, 640 },
                                             LatencyCase { 48000.0, 2.0f, 640 }, LatencyCase { 96000.0, 1.0f, 1280 },
                                             LatencyCase { 192000.0, 1.0f, 2560 }));

//==============================================================================
// Where the music is, the wet path must come out at the latency the dry path is delayed by, or a
// blend combs the treble. A 1009 Hz tone (no divisor of any converter rate, so the held steps fall
// everywhere on it) through the wet path alone: its phase delay is the reported latency within a
// sample, at every rate.
struct AlignmentCase
{
    const char* name;
    float model;
    float zxChannels;
};

void PrintTo (const AlignmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class WetAlignment : public ::testing::TestWithParam<AlignmentCase>
{
};

TEST_P (WetAlignment, A1009HzToneComesOutAtTheReportedLatencyAtEveryRate)
{
    const auto& c = GetParam();

    for (double sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        ConverterEngine engine;
        engine.setParameter (pc::modelId, c.model);
        engine.setParameter (pc::zxChannelsId, c.zxChannels);
        engine.prepare (makeSpec (sampleRate, 512, 2));
        const int latency = engine.getLatencySamples();

        const double omega = juce::MathConstants<double>::twoPi * 1009.0 / sampleRate;
        const int settle = (int) (0.3 * sampleRate), measure = (int) (0.4 * sampleRate);
        Signal tone ((size_t) (settle + measure));

        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.3 * std::sin ((double) i * omega);

        const auto out = processBlock (engine, { tone, tone });
        double inPhase = 0.0, quadrature = 0.0;

        for (int i = settle; i < settle + measure; ++i)
        {
            inPhase += out[0][(size_t) i] * std::sin (i * omega);
            quadrature += out[0][(size_t) i] * std::cos (i * omega);
        }

        // Known modulo the tone's period: the one nearest the reported latency.
        const double period = juce::MathConstants<double>::twoPi / omega;
        double delay = -std::atan2 (quadrature, inPhase) / omega;
        delay += period * std::round ((latency - delay) / period);

        EXPECT_NEAR (delay, latency, 1.0) << sampleRate << " Hz";
    }
}

INSTANTIATE_TEST_SUITE_P (, WetAlignment,
                          ::testing::Values (AlignmentCase { "SP1200", 1.0f, 0.0f },
                                             AlignmentCase { "ZXSpectrum128Mono", 3.0f, 0.0f },
                                             AlignmentCase { "ZXSpectrum128Stereo", 3.0f, 1.0f }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (EngineLifecycle, ProcessBeforePrepareLeavesTheBufferAlone)
{
    ConverterEngine engine;
    engine.setParameter (pc::outputId, -12.0f);

    juce::Random random (1);
    const auto x = noise (300, random);
    EXPECT_EQ (processMono (engine, x), x);
}

TEST (EngineLifecycle, FirstBlockAfterPrepareStartsFromTheSlotsWithoutFades)
{
    ConverterEngine engine;
    engine.prepare (makeSpec (44100.0, 256, 1));
    // Changed after prepare: the first block must still start at these values, with the dry path
    // already at the HOLD latency rather than fading towards it.
    engine.setParameter (pc::mixId, 100.0f);
    engine.setParameter (pc::outputId, -6.0f);
    engine.setParameter (pc::holdId, 1.0f);

    const auto x = slope (1, 2048, 1.0e-4);
    const auto out = processMono (engine, x);
    const int latency = engine.getLatencySamples(); // HOLD's 640 plus the converter's own
    ASSERT_GE (latency, 640);
    const double gain = out[1000] / x[(size_t) (1000 - latency)];
    EXPECT_NEAR (toDb (gain), -6.0, 1.0e-4);

    for (int i = 0; i < 2048; ++i)
        ASSERT_DOUBLE_EQ (out[(size_t) i], i < latency ? 0.0 : x[(size_t) (i - latency)] * gain) << "sample " << i;
}

// HOLD's transforms are planned in prepare; at a rate whose size FFTW finds no plan for, HOLD stays
// off, on at prepare or switched on later: the engine sounds as with HOLD Off, reports no HOLD
// latency, and a later prepare that plans brings HOLD back.
TEST (EngineLifecycle, HoldStaysOffWhereFftwFindsNoPlan)
{
    juce::Random random (12);
    const std::vector<Signal> input { noise (24000, random), noise (24000, random) };
    const auto spec = makeSpec (44100.0, 512, 2);

    ConverterEngine off;
    off.prepare (spec);
    const int latencyOff = off.getLatencySamples();
    const auto expected = processBlock (off, input);

    for (const bool onAtPrepare : { true, false })
    {
        SCOPED_TRACE (onAtPrepare ? "on at prepare" : "switched on later");
        ConverterEngine engine;
        engine.setParameter (pc::holdId, onAtPrepare ? 1.0f : 0.0f);

        // Planning with wisdom only: this copy of FFTW has none, so it finds no plan.
        HoldFft::setPlanFlagsForTesting (zeft_fft_flag_wisdom_only);
        engine.prepare (spec);
        HoldFft::setPlanFlagsForTesting (0);

        engine.setParameter (pc::holdId, 1.0f);
        EXPECT_EQ (engine.getLatencySamples(), latencyOff);
        EXPECT_EQ (processBlock (engine, input), expected);

        engine.prepare (spec);
        EXPECT_EQ (engine.getLatencySamples(), latencyOff + 640);
        EXPECT_NE (processBlock (engine, input), expected);
    }
}

TEST (EngineLifecycle, HostResetEmptiesTheDryPath)
{
    ConverterEngine engine;
    engine.setParameter (pc::holdId, 1.0f);
    engine.setParameter (pc::mixId, 100.0f);
    engine.prepare (makeSpec (44100.0, 512, 2));

    juce::Random random (5);
    processBlock (engine, { noise (2048, random), noise (2048, random) });
    engine.reset();

    const auto out = processBlock (engine, { constant (1024, 0.0), constant (1024, 0.0) });
    EXPECT_EQ (out[0], constant (1024, 0.0));
    EXPECT_EQ (out[1], constant (1024, 0.0));
}

TEST (EngineLifecycle, AudioThreadCallsNeverAllocate)
{
    ConverterEngine engine;
    engine.prepare (makeSpec (44100.0, 256, 2));

    juce::Random random (9);
    Buffer stereo (2, 1000), mono (1, 700);

    for (auto* buffer : { &stereo, &mono })
        for (int k = 0; k < buffer->getNumChannels(); ++k)
            for (int i = 0; i < buffer->getNumSamples(); ++i)
                buffer->setSample (k, i, random.nextDouble() - 0.5);

    std::vector<float> in (4096), out (4096);
    AllocationCounter counter;

    for (int round = 0; round < 24; ++round)
    {
        // Every change starts a cross-fade, priming included: into and out of HOLD, between models.
        engine.setParameter (pc::holdId, (float) (round % 3));
        engine.setParameter (pc::modelId, (float) (round % 4));
        // Word length, rate, Multiply and channels change with the model, so that every kind of
        // reconfiguration swaps filter sections in both instances.
        engine.setParameter (pc::bitsId, (float) (round % 12));
        engine.setParameter (pc::rateId, (float) ((round * 7) % 11));
        engine.setParameter (pc::multiplyId, (float) ((round * 3) % 4));
        engine.setParameter (pc::zxChannelsId, (float) ((round / 4) % 2));
        engine.setParameter (pc::mixId, (float) (round * 8));
        engine.setHostBypass (round % 5 == 0);
        engine.setPlayHead ({ true, 128.0, true, 4.0 * round, true }, 0);
        engine.process (stereo);
        engine.process (mono);

        if (round == 6)
            engine.reset();

        if (round == 9)
            engine.resetToParameters();

        engine.copyScopeData (in.data(), out.data(), 4096);
        engine.slot (ConverterEngine::slotInputPeak).exchange (0.0f);
        juce::ignoreUnused (engine.getLatencySamples(), engine.getHoldHitCount(), engine.getHoldHit (3));
    }

    EXPECT_EQ (counter.count(), 0u);
}

TEST (EngineLifecycle, NoSubnormalsAfterNoiseFollowedBySilence)
{
    ConverterEngine engine;
    engine.setParameter (pc::mixId, 50.0f);
    engine.prepare (makeSpec (44100.0, 512, 2));

    juce::Random random (11);
    // Ramps and a cross-fade in motion while the noise plays.
    engine.setParameter (pc::outputId, -20.0f);
    engine.setParameter (pc::holdId, 1.0f);
    processBlock (engine, { noise (4096, random), noise (4096, random) });

    const auto out = processBlock (engine, { constant (44100, 0.0), constant (44100, 0.0) });

    for (const auto& ch : out)
        for (size_t i = 0; i < ch.size(); ++i)
            ASSERT_NE (std::fpclassify (ch[i]), FP_SUBNORMAL) << "sample " << i;

    // What is left is the converter's dither at its quietest, far below any audible level.
    EXPECT_LT (std::abs (out[0].back()), 1.0e-6);
    EXPECT_LT (std::abs (out[1].back()), 1.0e-6);
}
} // namespace
