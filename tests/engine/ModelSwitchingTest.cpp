#include "core/PluginConstants.h"
#include "engine/ConverterEngine.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

namespace
{
namespace pc = PluginConstants;
using Signal = std::vector<double>;

juce::dsp::ProcessSpec makeSpec (double sampleRate, int blockSize, int channels)
{
    return { sampleRate, (juce::uint32) blockSize, (juce::uint32) channels };
}

Signal processMono (ConverterEngine& engine, const Signal& input)
{
    juce::AudioBuffer<double> buffer (1, (int) input.size());
    std::copy (input.begin(), input.end(), buffer.getWritePointer (0));
    engine.setPlayHead ({}, 0);
    engine.process (buffer);
    return Signal (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());
}

Signal slope (int start, int length, double step)
{
    Signal s ((size_t) length);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = step * (start + i);

    return s;
}

Signal sine (int start, int length, double amplitude, double frequency, double sampleRate)
{
    Signal s ((size_t) length);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] =
            amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate);

    return s;
}

void append (Signal& to, const Signal& more)
{
    to.insert (to.end(), more.begin(), more.end());
}

//==============================================================================
// Mix 100 on a slope: the output is the dry signal read at a blend of the old and the new latency,
// so (input − output) / (slope × hold latency) is the cross-fade position at every sample. HOLD is
// switched on and, within the first sub-block of that fade, off again; the second fade may only
// start with the sub-block after the swap.
struct FadeCase
{
    double sampleRate;
    int blockSize;
    int fadeLength; // 20 ms
};

void PrintTo (const FadeCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, block " << c.blockSize;
}

class FadeTiming : public ::testing::TestWithParam<FadeCase>
{
};

TEST_P (FadeTiming, LastsTwentyMillisecondsAndTheSecondChangeWaitsForTheSwap)
{
    const auto& c = GetParam();
    constexpr double step = 1.0e-5;
    const int warm = 4 * c.blockSize;
    const int holdLatency = HoldEngine::outputDelayFor (c.sampleRate);
    // HOLD catches up with the input first; the second fade starts with the sub-block after the
    // one in which the first ended.
    const int fadeStart = ConverterEngine::holdWarmUpDelay (c.sampleRate);
    const int secondFadeStart = (fadeStart + c.fadeLength + c.blockSize - 1) / c.blockSize * c.blockSize;
    ASSERT_NEAR (fadeStart, 3.0 / 7.0 * HoldEngine::grabLengthFor (c.sampleRate), 1.0);

    ConverterEngine engine;
    engine.setParameter (pc::mixId, 100.0f);
    engine.prepare (makeSpec (c.sampleRate, c.blockSize, 1));
    const int converterLatency = engine.getLatencySamples();
    processMono (engine, slope (0, warm, step));

    engine.setParameter (pc::holdId, 1.0f);
    auto out = processMono (engine, slope (warm, c.blockSize, step));
    engine.setParameter (pc::holdId, 0.0f);
    append (out, processMono (engine, slope (warm + c.blockSize, secondFadeStart + c.fadeLength + c.blockSize, step)));

    for (int j = 0; j < (int) out.size(); ++j)
    {
        const double input = step * (warm + j - converterLatency);
        const double position = (input - out[(size_t) j]) / (step * holdLatency);

        double expected = 0.0;
        if (j < fadeStart)
            expected = 0.0;
        else if (j < fadeStart + c.fadeLength)
            expected = (double) (j - fadeStart) / c.fadeLength;
        else if (j < secondFadeStart)
            expected = 1.0;
        else if (j < secondFadeStart + c.fadeLength)
            expected = 1.0 - (double) (j - secondFadeStart) / c.fadeLength;

        ASSERT_NEAR (position, expected, 1.0e-9) << "sample " << j;
    }
}

// A fade that ends exactly on a sub-block boundary swaps at the end of that sub-block: summing the
// step 882 times must reach 1, not stop a rounding error short of it (878 + 882 = 1760 at 44.1 kHz).
INSTANTIATE_TEST_SUITE_P (, FadeTiming,
                          ::testing::Values (FadeCase { 44100.0, 512, 882 }, FadeCase { 44100.0, 441, 882 },
                                             FadeCase { 44100.0, 1760, 882 }, FadeCase { 48000.0, 480, 960 },
                                             FadeCase { 96000.0, 960, 1920 }),
                          [] (const auto& info) {
    return std::to_string ((int) info.param.sampleRate) + "Hz_Block" + std::to_string (info.param.blockSize);
});

//==============================================================================
TEST (ModelSwitching, LinearHandsItsEnvelopeOnButSp1200DoesNot)
{
    constexpr double sr = 44100.0;
    constexpr int block = 512;

    ConverterEngine engine;
    engine.prepare (makeSpec (sr, block, 1));
    processMono (engine, sine (0, 20 * block, 0.5, 1000.0, sr));

    const double linearEnvelope = engine.getActiveModelForTesting().getEnvelope();
    ASSERT_GT (linearEnvelope, 0.1);

    // SP-1200 does not follow an envelope, so the one handed over stays as it was taken.
    engine.setParameter (pc::modelId, 1.0f);
    processMono (engine, sine (20 * block, block, 0.5, 1000.0, sr));
    EXPECT_EQ (engine.getStandbyModelForTesting().getModelType(), (int) ConverterModel::sp1200);
    EXPECT_DOUBLE_EQ (engine.getStandbyModelForTesting().getEnvelope(), linearEnvelope);
    // Warmed up over the samples just before the change, so its dither timeline is the active one's.
    EXPECT_EQ (engine.getStandbyModelForTesting().getSampleCounter(),
               engine.getActiveModelForTesting().getSampleCounter());

    // After the swap, over silence: a Linear instance that took SP-1200's envelope would still
    // hold most of it; its own starts from nothing and silence leaves it there.
    processMono (engine, Signal ((size_t) (sr / 2), 0.0));
    ASSERT_EQ (engine.getActiveModelForTesting().getModelType(), (int) ConverterModel::sp1200);
    ASSERT_DOUBLE_EQ (engine.getActiveModelForTesting().getEnvelope(), linearEnvelope);

    engine.setParameter (pc::modelId, 0.0f);
    processMono (engine, Signal ((size_t) block, 0.0));
    EXPECT_EQ (engine.getStandbyModelForTesting().getModelType(), (int) ConverterModel::linear);
    EXPECT_EQ (engine.getStandbyModelForTesting().getEnvelope(), 0.0);
}

// HOLD switched on: it is run over the recent past first, so its output does not begin with the
// silent quarter grab that follows a reset. SP-1200 has no dither and unity gain at DC, so a
// constant input gives a constant output, and HOLD's play-through and freeze both keep a constant.
TEST (ModelSwitching, HoldSwitchedOnFadesInWithoutASilentLead)
{
    constexpr double sr = 44100.0;
    constexpr int block = 512;

    ConverterEngine engine;
    engine.setParameter (pc::modelId, 1.0f);
    engine.prepare (makeSpec (sr, block, 1));
    const double steady = processMono (engine, Signal (20 * block, 0.4)).back();
    ASSERT_GT (steady, 0.1);

    engine.setParameter (pc::holdId, 1.0f);
    const auto out = processMono (engine, Signal (5 * block, 0.4));

    for (size_t j = 0; j < out.size(); ++j)
        ASSERT_NEAR (out[j], steady, 0.05 * steady) << "sample " << j;

    // With HOLD on both sides a model change warms the new instance on HOLD's newest output.
    engine.setParameter (pc::modelId, 2.0f);
    processMono (engine, Signal (block, 0.4));
    EXPECT_EQ (engine.getStandbyModelForTesting().getModelType(), (int) ConverterModel::m93);
    EXPECT_EQ (engine.getStandbyModelForTesting().getSampleCounter(),
               engine.getActiveModelForTesting().getSampleCounter());
}

//==============================================================================
struct ReportedLatencyCase
{
    float hold;
    int holdLatency;
};

class ReportedLatency : public ::testing::TestWithParam<ReportedLatencyCase>
{
};

TEST_P (ReportedLatency, M93AtEightTimesIsItsMeasuredDelayPlusHold)
{
    constexpr double sr = 44100.0;

    // The M.93 at 8x measured on its own, as the engine's table does.
    ConverterModel probe;
    probe.prepare (1, sr);
    probe.configure (ConverterModel::m93, 0, 0, 3, 0);
    const int settle = (int) (0.3 * sr), measure = (int) (0.4 * sr);
    juce::AudioBuffer<double> test (1, settle + measure);
    const double delay = ConverterEngine::measureFilterDelay (probe, test, settle, measure,
                                                              juce::MathConstants<double>::twoPi * 100.0 / sr);
    ASSERT_GT (delay, 1.0);

    ConverterEngine engine;
    engine.setParameter (pc::modelId, 2.0f);
    engine.setParameter (pc::multiplyId, 3.0f);
    engine.setParameter (pc::holdId, GetParam().hold);
    engine.prepare (makeSpec (sr, 512, 2));

    EXPECT_EQ (engine.latencyFor (ConverterModel::m93, 0, 3), (int) std::round (delay));
    EXPECT_EQ (engine.getLatencySamples(), (int) std::round (delay) + GetParam().holdLatency);
}

INSTANTIATE_TEST_SUITE_P (, ReportedLatency,
                          ::testing::Values (ReportedLatencyCase { 0.0f, 0 }, ReportedLatencyCase { 1.0f, 640 },
                                             ReportedLatencyCase { 2.0f, 640 }),
                          [] (const auto& info)
                          { return std::string (pc::holdModeChoices[(int) info.param.hold].toRawUTF8()); });

//==============================================================================
// The host may prepare on its own thread while the processor's timer reads the latency on the
// message thread. Every value the timer sees must be one that a complete table gives.
TEST (LatencyTable, TimerReadsWhilePrepareRebuildsAtAnotherRate)
{
    PluginProcessor processor;
    auto& engine = processor.getEngine();

    std::set<int> valid;
    for (double rate : { 44100.0, 96000.0 })
    {
        ConverterEngine alone;
        alone.prepare (makeSpec (rate, 512, 2));
        valid.insert (alone.getLatencySamples());
    }

    processor.prepareToPlay (44100.0, 512);
    std::atomic<bool> done { false };
    std::thread host (
        [&]
        {
        for (int i = 0; i < 6; ++i)
            processor.prepareToPlay (i % 2 == 0 ? 96000.0 : 44100.0, 512);
        done = true;
    });

    int reads = 0;
    std::vector<int> invalid;

    while (! done)
    {
        processor.timerCallback (1);
        const int latency = engine.getLatencySamples();
        ++reads;

        if (valid.count (latency) == 0)
            invalid.push_back (latency);
    }

    host.join();
    EXPECT_TRUE (invalid.empty()) << "first bad value " << (invalid.empty() ? 0 : invalid.front());
    processor.timerCallback (1);
    EXPECT_GT (reads, 1);

    // The last prepare was at 44.1 kHz.
    ConverterEngine at44k;
    at44k.prepare (makeSpec (44100.0, 512, 2));
    EXPECT_EQ (processor.getLatencySamples(), at44k.getLatencySamples());
}
} // namespace
