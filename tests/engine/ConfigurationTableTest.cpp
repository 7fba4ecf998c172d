// Every converter configuration with HOLD Off, Free and Sync, through the processor as a host
// drives it: the output does not depend on how the host cuts its blocks or on the precision it
// uses, stays finite whatever comes in, and the dry path at Mix 100 is delayed by exactly the
// latency the processor reports right after prepare, at 44.1, 48 and 96 kHz.

#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"
#include "support/ConverterConfigurations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace
{
namespace pc = PluginConstants;

constexpr double sampleRate = 44100.0;
constexpr double bpm = 120.0;
constexpr int preparedBlock = 512;

struct Configuration
{
    int model;
    int rate;     // Linear
    int multiply; // M.93
    int hold;     // 0 Off, 1 Free, 2 Sync
};

std::string nameOf (const Configuration& c)
{
    std::string name = c.model == 0 ? "Linear"
                                          + pc::rateChoices[c.rate]
                                                .retainCharacters ("0123456789.Hhost")
                                                .replaceCharacter ('.', '_')
                                                .toStdString()
                       : c.model == 1 ? "Sp1200"
                       : c.model == 2 ? "M93x" + std::to_string (1 << c.multiply)
                                      : "Zx";
    return name + "_" + pc::holdModeChoices[c.hold].toStdString();
}

void PrintTo (const Configuration& c, std::ostream* os)
{
    *os << nameOf (c);
}

std::vector<Configuration> everyConfiguration()
{
    std::vector<Configuration> list;

    for (int hold = 0; hold < 3; ++hold)
        for (const auto& c : everyConverterConfiguration())
            list.push_back ({ c.model, c.rate, c.multiply, hold });

    return list;
}

class RunningTransport : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (bpm * (double) sample / (60.0 * sampleRate));
        info.setIsPlaying (true);
        return info;
    }

    juce::int64 sample = 0;
};

void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

void configure (PluginProcessor& p, const Configuration& c, float mix, double rate = sampleRate)
{
    setPlain (p, pc::modelId, (float) c.model);
    setPlain (p, pc::rateId, (float) c.rate);
    setPlain (p, pc::multiplyId, (float) c.multiply);
    setPlain (p, pc::holdId, (float) c.hold);
    setPlain (p, pc::mixId, mix);
    p.prepareToPlay (rate, preparedBlock);
}

// Noise and two tones, then a stretch with NaNs and infinities in it, then silence.
juce::AudioBuffer<float> awkwardInput (int length)
{
    juce::AudioBuffer<float> input (2, length);
    juce::Random random (3);

    for (int k = 0; k < 2; ++k)
    {
        for (int i = 0; i < length; ++i)
        {
            float x = (float) (0.3 * std::sin (0.031 * (k + 1) * i) + 0.2 * std::sin (0.4 * i)
                               + 0.2 * (random.nextDouble() - 0.5));

            if (i >= length / 2 && i < 3 * length / 4 && i % 97 == k)
                x = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();

            if (i >= 3 * length / 4)
                x = 0.0f;

            input.setSample (k, i, x);
        }
    }

    return input;
}

// Runs the input through a fresh processor in host blocks of the given size, in single or double
// precision, and returns the output as single precision.
juce::AudioBuffer<float> render (const Configuration& c, const juce::AudioBuffer<float>& input, int hostBlock,
                                 bool inDouble)
{
    PluginProcessor processor;
    RunningTransport transport;
    processor.setPlayHead (&transport);
    configure (processor, c, 0.0f);

    const int length = input.getNumSamples();
    juce::AudioBuffer<float> output (2, length);
    juce::MidiBuffer midi;

    for (int start = 0; start < length; start += hostBlock)
    {
        const int n = std::min (hostBlock, length - start);
        transport.sample = start;

        if (inDouble)
        {
            juce::AudioBuffer<double> block (2, n);

            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < n; ++i)
                    block.setSample (k, i, (double) input.getSample (k, start + i));

            processor.processBlock (block, midi);

            // Narrowed as the single-precision path narrows, under flush-to-zero: a decaying tail
            // below the smallest normal float becomes 0 there too.
            for (int k = 0; k < 2; ++k)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto y = (float) block.getSample (k, i);
                    output.setSample (k, start + i, std::abs (y) < std::numeric_limits<float>::min() ? 0.0f * y : y);
                }
            }
        }
        else
        {
            juce::AudioBuffer<float> block (2, n);

            for (int k = 0; k < 2; ++k)
                block.copyFrom (k, 0, input, k, start, n);

            processor.processBlock (block, midi);

            for (int k = 0; k < 2; ++k)
                output.copyFrom (k, start, block, k, 0, n);
        }
    }

    processor.setPlayHead (nullptr);
    return output;
}

class EveryConfiguration : public ::testing::TestWithParam<Configuration>
{
};

TEST_P (EveryConfiguration, SameOutputForEveryHostBlockAndPrecisionAndFiniteFromAnyInput)
{
    const auto& c = GetParam();
    // Three grab periods of HOLD at its default 8 Hz.
    const auto input = awkwardInput (16384);
    const auto reference = render (c, input, preparedBlock, false);

    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (reference.getSample (k, i))) << "channel " << k << ", sample " << i;

    ASSERT_GT (reference.getMagnitude (0, 0, 8192), 0.01f);

    struct Run
    {
        int hostBlock;
        bool inDouble;
    };

    for (const auto run :
         { Run { 1, false }, Run { 37, false }, Run { 4096, false }, Run { 512, true }, Run { 4096, true } })
    {
        const auto output = render (c, input, run.hostBlock, run.inDouble);

        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (k, i), reference.getSample (k, i))
                    << "host block " << run.hostBlock << (run.inDouble ? " in double" : "") << ", channel " << k
                    << ", sample " << i;
    }
}

// The latency the processor reports is read right after prepareToPlay, before any message loop
// has run (no timer has told anything yet), as a VST 3 host reads it after activating the
// plug-in: the dry path must be delayed by exactly that at every common rate.
TEST_P (EveryConfiguration, ImpulseAtMix100ComesOutAtTheLatencyReportedByPrepare)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        PluginProcessor processor;
        configure (processor, GetParam(), 100.0f, rate);

        const int latency = processor.getLatencySamples();
        juce::AudioBuffer<float> buffer (2, 4096);
        buffer.clear();
        buffer.setSample (0, 100, 0.5f);
        buffer.setSample (1, 200, -0.5f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int k = 0; k < 2; ++k)
        {
            const int at = (k == 0 ? 100 : 200) + latency;

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (k, i), i == at ? (k == 0 ? 0.5f : -0.5f) : 0.0f)
                    << rate << " Hz, channel " << k << ", sample " << i << ", latency " << latency;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (, EveryConfiguration, ::testing::ValuesIn (everyConfiguration()),
                          [] (const auto& info) { return nameOf (info.param); });
} // namespace
