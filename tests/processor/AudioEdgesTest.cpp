// What the host may hand the processor at the edges: no block size, no rate, bypassed blocks on one
// thread while another thread's blocks run, a message thread that stalls during destruction.

#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"
#include "support/ReportedLatency.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
namespace pc = PluginConstants;

void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

juce::AudioBuffer<float> twoTones (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);

    for (int i = 0; i < samples; ++i)
    {
        buffer.setSample (0, i, (float) (0.5 * std::sin (0.05 * i)));
        buffer.setSample (1, i, (float) (0.3 * std::sin (0.21 * i)));
    }

    return buffer;
}

// A block size of 0 is taken as none announced: the channels keep their own audio.
TEST (AudioEdges, PrepareWithoutABlockSizeKeepsTheChannelsApart)
{
    PluginProcessor processor;
    setPlain (processor, pc::mixId, 100.0f);
    processor.prepareToPlay (44100.0, 0);

    auto buffer = twoTones (4096);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const int latency = reportedLatency (processor);
    const auto input = twoTones (4096);

    for (int i = latency; i < 4096; ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), input.getSample (0, i - latency), 1.0e-6) << "sample " << i;
        ASSERT_NEAR (buffer.getSample (1, i), input.getSample (1, i - latency), 1.0e-6) << "sample " << i;
    }
}

// No rate, or a rate that is not a number: the processor runs at its starting rate, and every
// model gives finite audio.
TEST (AudioEdges, PrepareWithoutARateGivesFiniteAudioFromEveryModel)
{
    for (const double rate : { 0.0, std::numeric_limits<double>::quiet_NaN(), -48000.0 })
    {
        for (int model = 0; model < 4; ++model)
        {
            PluginProcessor processor;
            setPlain (processor, pc::modelId, (float) model);
            processor.prepareToPlay (rate, 512);

            auto buffer = twoTones (2048);
            juce::MidiBuffer midi;
            processor.processBlock (buffer, midi);

            for (int k = 0; k < 2; ++k)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (k, i))) << "rate " << rate << ", model " << model;

            EXPECT_GT (buffer.getMagnitude (0, 1024, 1024), 0.1f) << "rate " << rate << ", model " << model;
        }
    }
}

// A host that runs bypassed blocks on one thread while another thread's blocks run: the
// host-bypass flag is only ever written under the callback lock (the thread sanitizer sees it).
TEST (AudioEdges, BypassedBlocksOnAnotherThreadWaitForTheCallbackLock)
{
    PluginProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    std::atomic<bool> stop { false };

    std::thread bypassed (
        [&]
        {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        while (! stop.load())
        {
            buffer.clear();
            processor.processBlockBypassed (buffer, midi);
        }
    });

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int round = 0; round < 2000; ++round)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    stop = true;
    bypassed.join();
    SUCCEED();
}
// The message thread answers the destructor's probe and is then busy for three seconds: the
// destructor takes the message thread only if it is granted within half a second, and goes on
// without it otherwise.
TEST (ProcessorDestruction, AMessageThreadThatAnswersAndThenStallsDelaysItAtMostHalfASecondMore)
{
    auto processor = std::make_unique<PluginProcessor>();
    std::atomic<bool> done { false };
    std::chrono::steady_clock::duration took {};

    std::thread worker (
        [&]
        {
        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        took = std::chrono::steady_clock::now() - start;
        done = true;
    });

    // The probe is queued by now; the stall goes in behind it, so the probe is answered first.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    juce::MessageManager::callAsync ([] { std::this_thread::sleep_for (std::chrono::seconds (3)); });
    pumpMessagesUntil ([&] { return done.load(); }, std::chrono::seconds (10));
    worker.join();

    EXPECT_LT (took, std::chrono::milliseconds (1000));
}
} // namespace
