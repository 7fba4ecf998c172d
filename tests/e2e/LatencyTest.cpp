#include "e2e/HostFixture.h"
#include "support/ConverterConfigurations.h"
#include "support/MessagePump.h"

#include <chrono>
#include <cmath>
#include <vector>

// Any Mix stays in time only if the dry path is delayed by exactly the latency the plug-in reports
// and the converter (with HOLD in front of it when on) delays the wet path by the same amount.
// Each configuration is prepared afresh, as a host does after a latency change, and the host
// reads the reported latency once the plug-in has announced it. The wet delay is the phase delay
// of a tone; its one-period ambiguity is settled by where the tone begins.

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
    static const char* rateNames[] = { "Linear Host",   "Linear 44.1k", "Linear 32k",     "Linear 26.04k",
                                       "Linear 22.05k", "Linear 16k",   "Linear 11.025k", "Linear 8k",
                                       "Linear 6k",     "Linear 4k",    "Linear 2k" };
    static const char* multiplyNames[] = { "M.93 1x", "M.93 2x", "M.93 4x", "M.93 8x" };
    std::vector<Configuration> list;

    for (const auto& c : everyConverterConfiguration())
    {
        const char* name = c.model == 0   ? rateNames[c.rate]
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

// Where the impulse comes out of the dry path (Mix 100): the latency the audio has. -1 when it
// does not come out whole and alone.
int dryDelay (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> impulse (2, impulseLength);
    impulse.clear();
    impulse.setSample (0, impulseAt, 0.5f);
    impulse.setSample (1, impulseAt, -0.25f);
    processInBlocks (plugin, impulse);

    for (int i = 0; i < impulseLength; ++i)
    {
        if (impulse.getSample (0, i) == 0.0f)
            continue;

        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < impulseLength; ++j)
                if (impulse.getSample (ch, j) != (j != i ? 0.0f : (ch == 0 ? 0.5f : -0.25f)))
                    return -1;

        return i - impulseAt;
    }

    return -1;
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

        // HOLD's play-through passes the input delayed by its latency; at 1 grab a second and a
        // 90 % segment the whole measurement lies inside the first grab's play-through.
        set (*plugin, "vt_zeft_holdrate_s", 1.0);
        set (*plugin, "vt_zeft_holdsegment_s", 90.0);

        const int settle = (int) (0.3 * sampleRate);
        const int measure = (int) (0.4 * sampleRate);
        // A quarter grab and a sixteenth: 2048 and 4096 samples long at these rates.
        const int holdLatency = sampleRate < 50000.0 ? 640 : 1280;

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

                // Mix 100: the dry path alone, the impulse exactly at the latency the audio has.
                const int delay = dryDelay (*plugin);
                ASSERT_GE (delay, hold != 0 ? holdLatency : 0);

                // The framework's host reads the latency before it activates the plug-in and learns
                // the one prepareToPlay sets through a restart request, which the plug-in's own
                // message thread delivers; on a busy machine that may take a while. The host must
                // come to read exactly the latency the audio has.
                ASSERT_TRUE (
                    pumpMessagesUntil ([&] { return plugin->getLatencySamples() == delay; }, std::chrono::seconds (60)))
                    << "the host reads " << plugin->getLatencySamples() << ", the dry path is delayed by " << delay;
                const int latency = plugin->getLatencySamples();

                // Mix 0: the wet path alone. The converters are measured at 100 Hz, as the plug-in
                // measures them; ZX Spectrum 128 at 1009 Hz, as it is measured there (see the engine).
                set (*plugin, "vt_zeft_mix_s", 0.0);
                const double frequency = c.model == 3 ? 1009.0 : 100.0;
                const double omega = juce::MathConstants<double>::twoPi * frequency / sampleRate;
                const double period = sampleRate / frequency;
                juce::AudioBuffer<float> tone (2, settle + measure);

                for (int i = 0; i < tone.getNumSamples(); ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        tone.setSample (ch, i, (float) (0.3 * std::sin (i * omega)));

                processInBlocks (*plugin, tone);
                plugin->releaseResources();

                const float* y = tone.getReadPointer (0);
                double wetDelay = toneDelay (y, settle, measure, omega);
                wetDelay += period * std::round ((latency - wetDelay) / period);
                EXPECT_NEAR (wetDelay, latency, 1.0) << "wet delay";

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

namespace
{
// A host of its own on the plug-in standard's interfaces, as Carla is, which gives the plug-in no
// run loop while no window is open. Set up and activated at a rate, the plug-in answers the
// latency of that rate as soon as the host's set-up calls have returned, as VST 3 hosts read it.
// A change from the latency known at construction (that of 48 kHz) is announced by a latency
// restart request carrying the new value, and only a change is: at 48 kHz, and at 96 kHz where the
// default settings delay by as much, the host gets none at load. HOLD switched on from the host is
// then told as a latency change on top of it.
struct RestartCase
{
    double sampleRate;
    bool latencyChangesAtLoad;
};

class HostOfItsOwn : public ::testing::TestWithParam<RestartCase>
{
};

TEST_P (HostOfItsOwn, ReadsTheLatencyOfItsRateRightAfterSetUp)
{
    const auto& c = GetParam();
    zefthost::detail::RestartProbeResult result;
    juce::String error;
    ASSERT_TRUE (zefthost::probeVst3Restarts (vst3Bundle(), c.sampleRate, 40, 60.0, result, error)) << error;

    // What the host reads right after set-up is what it reads once the plug-in has run.
    EXPECT_EQ (result.latencyAfterLoad, result.latencyAfterActivation);
    EXPECT_EQ (result.latencyAfterActivation != result.latencyAtConstruction, c.latencyChangesAtLoad);
    EXPECT_EQ (result.atLoad.empty(), ! c.latencyChangesAtLoad) << result.atLoad.size() << " restart requests at load";

    ASSERT_TRUE (result.holdRestartArrived);
    constexpr int latencyChanged = 1 << 3; // Vst::kLatencyChanged

    for (const auto* records : { &result.atLoad, &result.afterHold })
        for (const auto& r : *records)
            EXPECT_NE (r.flags & latencyChanged, 0) << "flags " << r.flags;

    for (const auto& r : result.atLoad)
        EXPECT_EQ (r.latency, result.latencyAfterActivation);

    const int hold = c.sampleRate < 50000.0 ? 640 : 1280;
    EXPECT_EQ (result.afterHold.back().latency, result.latencyAfterHold);
    EXPECT_EQ (result.latencyAfterHold, result.latencyAfterActivation + hold);
}

INSTANTIATE_TEST_SUITE_P (, HostOfItsOwn,
                          ::testing::Values (RestartCase { 48000.0, false }, RestartCase { 44100.0, true },
                                             RestartCase { 96000.0, false }),
                          [] (const auto& info) { return std::to_string ((int) info.param.sampleRate) + "Hz"; });
} // namespace
