#include "e2e/HostFixture.h"
#include "support/ConverterConfigurations.h"
#include "support/MessagePump.h"

#include <cmath>
#include <vector>

// Any Mix stays in time only if the dry path is delayed by exactly the latency the plug-in reports
// and the converter (with HOLD in front of it when on) delays the wet path by the same amount.
// Each configuration is prepared afresh, as a host does after a latency change, and the host
// reads the reported latency once the plug-in has announced it. The wet delay is the phase delay of a 100 Hz tone, as the
// plug-in measures its converters; its one-period ambiguity is settled by where the tone begins.

namespace
{
using LatencyTest = HostedPlugin;

constexpr int blockSize = 512;
constexpr int impulseLength = 4096;
constexpr int impulseAt = 100;

struct Configuration
{
    const char* name;
    int model, rate, multiply;
};

std::vector<Configuration> configurations()
{
    static const char* rateNames[] = { "Linear Host", "Linear 44.1k", "Linear 32k", "Linear 26.04k",
                                       "Linear 22.05k", "Linear 16k", "Linear 11.025k", "Linear 8k",
                                       "Linear 6k", "Linear 4k", "Linear 2k" };
    static const char* multiplyNames[] = { "M.93 1x", "M.93 2x", "M.93 4x", "M.93 8x" };
    std::vector<Configuration> list;

    for (const auto& c : everyConverterConfiguration())
    {
        const char* name = c.model == 0 ? rateNames[c.rate]
                         : c.model == 1 ? "SP-1200"
                         : c.model == 2 ? multiplyNames[c.multiply]
                                        : "ZX Spectrum 128";
        list.push_back ({ name, c.model, c.rate, c.multiply });
    }

    return list;
}

void set (juce::AudioPluginInstance& plugin, const char* id, double value)
{
    juce::String error;
    ASSERT_TRUE (zefthost::setParameter (plugin, id, juce::String (value), error)) << error;
}

void processInBlocks (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio)
{
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        plugin.processBlock (block, midi);
    }
}

// Phase delay of the tone at omega over [settle, settle + measure), folded into one period
// around zero, as the plug-in measures its converters.
double toneDelay (const float* y, int settle, int measure, double omega)
{
    double inPhase = 0.0, quadrature = 0.0;

    for (int i = settle; i < settle + measure; ++i)
    {
        inPhase += y[i] * std::sin (i * omega);
        quadrature += y[i] * std::cos (i * omega);
    }

    const double period = juce::MathConstants<double>::twoPi / omega;
    double delay = -std::atan2 (quadrature, inPhase) / omega;

    if (delay > period / 2.0)
        delay -= period;

    if (delay < -period / 2.0)
        delay += period;

    return delay;
}

TEST_F (LatencyTest, DryAndWetPathsAreDelayedByTheReportedLatency)
{
    for (double sampleRate : { 44100.0, 96000.0 })
    {
        juce::String error;
        auto plugin = host.load (vst3Bundle(), sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (zefthost::setMatchingLayout (*plugin, 2));
        plugin->setProcessingPrecision (juce::AudioProcessor::singlePrecision);
        plugin->setNonRealtime (true);

        // HOLD's play-through passes the input delayed by a quarter grab; at 1 grab a second and a
        // 90 % segment the whole measurement lies inside the first grab's play-through.
        set (*plugin, "vt_zeft_holdrate_s", 1.0);
        set (*plugin, "vt_zeft_holdsegment_s", 90.0);

        const int settle = (int) (0.3 * sampleRate);
        const int measure = (int) (0.4 * sampleRate);
        const double omega = juce::MathConstants<double>::twoPi * 100.0 / sampleRate;
        const double period = sampleRate / 100.0;

        for (int hold : { 0, 1 })
        {
            for (const auto& c : configurations())
            {
                SCOPED_TRACE (juce::String (sampleRate) + " Hz, " + c.name + (hold != 0 ? ", HOLD Free" : ""));
                set (*plugin, "vt_zeft_model_s", c.model);
                set (*plugin, "vt_zeft_rate_s", c.rate);
                set (*plugin, "vt_zeft_multiply_s", c.multiply);
                set (*plugin, "vt_zeft_hold_s", hold);
                set (*plugin, "vt_zeft_mix_s", 100.0);

                plugin->prepareToPlay (sampleRate, blockSize);
                // The plug-in announces its new latency through a restart request that the
                // framework delivers on the message thread, possibly a little later on a busy
                // machine (the plug-in's timers keep the queue from ever running dry).
                pumpMessagesFor (std::chrono::milliseconds (60));

                const int latency = plugin->getLatencySamples();
                ASSERT_GE (latency, hold != 0 ? 512 : 0);

                // Mix 100: the dry path alone, the impulse exactly `latency` samples later.
                juce::AudioBuffer<float> impulse (2, impulseLength);
                impulse.clear();
                impulse.setSample (0, impulseAt, 0.5f);
                impulse.setSample (1, impulseAt, -0.25f);
                processInBlocks (*plugin, impulse);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < impulseLength; ++i)
                        ASSERT_EQ (impulse.getSample (ch, i), i != impulseAt + latency ? 0.0f : (ch == 0 ? 0.5f : -0.25f))
                            << "channel " << ch << " sample " << i << ", latency " << latency;

                // Mix 0: the wet path alone.
                set (*plugin, "vt_zeft_mix_s", 0.0);
                juce::AudioBuffer<float> tone (2, settle + measure);

                for (int i = 0; i < tone.getNumSamples(); ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        tone.setSample (ch, i, (float) (0.3 * std::sin (i * omega)));

                processInBlocks (*plugin, tone);
                plugin->releaseResources();

                const float* y = tone.getReadPointer (0);
                double delay = toneDelay (y, settle, measure, omega);
                delay += period * std::round ((latency - delay) / period);
                // ZX Spectrum 128 holds unfiltered samples on a 8 kHz grid and quantises them to a
                // few coarse levels: with 100 Hz an exact divisor of 8 kHz, the tone's phase
                // through it depends on where that grid falls, by up to half a held step (plus
                // the half sample the table rounds away).
                const double tolerance = c.model == 3 ? 0.5 * sampleRate / 8000.0 + 0.5 : 1.0;
                EXPECT_NEAR (delay, latency, tolerance) << "wet delay";

                // Where the tone begins in the output settles the period: within half of one of
                // the reported latency, so the match above is not off by whole periods.
                const auto peak = tone.getMagnitude (0, settle, measure);
                int onset = 0;
                while (onset < settle && std::abs (y[onset]) < 0.5f * peak)
                    ++onset;

                EXPECT_LT (std::abs (onset - latency), period / 2.0) << "onset " << onset;
            }
        }
    }
}
} // namespace
