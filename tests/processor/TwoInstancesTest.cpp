#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace pc = PluginConstants;

namespace
{
void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// One instance as a host with parallel process threads drives it: on its own thread, rounds of
// prepare, blocks of changing length and a flush (reset, release) as a host does when an export
// starts or ends. `check` sees each block with the number of samples since the last prepare.
// Both lanes start each round together, so that their prepares overlap.
struct StartLine
{
    std::atomic<int> arrived { 0 };

    void meet (int round)
    {
        ++arrived;

        while (arrived.load() < 2 * (round + 1))
            std::this_thread::yield();
    }
};

struct Lane
{
    PluginProcessor processor;
    StartLine* startLine = nullptr;
    std::vector<double> rates { 48000.0 };
    int maximumBlock = 1024;
    unsigned seed = 1;
    std::atomic<bool> finished { false };
    std::atomic<int> nonFinite { 0 };
    std::atomic<int> wrongDry { 0 };
    bool expectDry = false;

    void run (int blocksPerRound)
    {
        const auto rounds = (int) rates.size();
        std::mt19937 rng (seed);
        std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
        std::uniform_int_distribution<int> length (1, maximumBlock);
        juce::AudioBuffer<float> buffer (2, maximumBlock);
        juce::MidiBuffer midi;

        // The input since the last prepare, to check a dry instance's output against.
        std::vector<float> history[2];

        for (int round = 0; round < rounds; ++round)
        {
            startLine->meet (round);
            processor.prepareToPlay (rates[(size_t) round], maximumBlock);
            const int latency = processor.getEngine().getLatencySamples();
            history[0].clear();
            history[1].clear();

            for (int b = 0; b < blocksPerRound; ++b)
            {
                const int n = length (rng);
                buffer.setSize (2, n, false, false, true);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = sample (rng);
                        buffer.setSample (c, i, x);
                        history[c].push_back (x);
                    }

                processor.processBlock (buffer, midi);

                for (int c = 0; c < 2; ++c)
                {
                    const auto start = (int) history[c].size() - n;

                    for (int i = 0; i < n; ++i)
                    {
                        const float y = buffer.getSample (c, i);

                        if (! std::isfinite (y))
                            ++nonFinite;

                        // Fully dry, the output is the input delayed by the latency, exactly.
                        const int from = start + i - latency;
                        const float expected = from >= 0 ? history[c][(size_t) from] : 0.0f;

                        if (expectDry && y != expected)
                            ++wrongDry;
                    }
                }
            }

            processor.reset();
            processor.releaseResources();
        }

        finished = true;
    }
};
} // namespace

// Two instances in one host process, each on an audio thread of its own, prepared at the same
// moment at rates the process has not seen yet (so both measure and store a latency table at
// once) and one with HOLD on (its plans are shared by the process), while the host's main
// thread saves both states, restores one and moves a parameter of the other, and the message
// thread runs both instances' timers. Any memory or data race between them is reported by the
// sanitizer builds; every build checks the samples: all finite, and the dry instance's output its
// input delayed by its latency, sample for sample.
TEST (TwoInstances, EachOnItsOwnAudioThreadWhileTheHostSavesRestoresAndSetsParameters)
{
    StartLine startLine;
    Lane wet, dry;
    wet.startLine = dry.startLine = &startLine;
    // The same rates in the same order: both instances miss the shared table cache together and
    // would store their tables in it at the same moment.
    wet.rates = dry.rates = { 44100.0, 88200.0, 32000.0, 96000.0, 22050.0, 64000.0, 24000.0, 16000.0, 48000.0 };
    wet.maximumBlock = 512;
    wet.seed = 7;
    setPlain (wet.processor, pc::holdId, 1.0f); // Free

    dry.maximumBlock = 1024;
    dry.seed = 11;
    dry.expectDry = true;
    setPlain (dry.processor, pc::mixId, 100.0f);

    std::atomic<bool> hostDone { false };
    std::atomic<int> emptyStates { 0 };

    std::thread wetThread ([&] { wet.run (24); });
    std::thread dryThread ([&] { dry.run (24); });

    std::thread host (
        [&]
        {
        float output = 0.0f;

        while (! (wet.finished && dry.finished))
        {
            juce::MemoryBlock wetState, dryState;
            wet.processor.getStateInformation (wetState);
            dry.processor.getStateInformation (dryState);

            if (wetState.getSize() == 0 || dryState.getSize() == 0)
                ++emptyStates;

            dry.processor.setStateInformation (dryState.getData(), (int) dryState.getSize());

            output = output > 0.0f ? -1.5f : 1.5f;
            setPlain (wet.processor, pc::outputId, output);
        }

        hostDone = true;
    });

    // The message thread: both instances' timers and the framework's own messages.
    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return wet.finished && dry.finished && hostDone; }, std::chrono::minutes (10)));

    wetThread.join();
    dryThread.join();
    host.join();

    EXPECT_EQ (wet.nonFinite.load(), 0);
    EXPECT_EQ (dry.nonFinite.load(), 0);
    EXPECT_EQ (dry.wrongDry.load(), 0);
    EXPECT_EQ (emptyStates.load(), 0);
}
