// The host torture run against the processor itself: short, with a fixed seed, and with every
// block counted for allocations (a hosted bundle's allocations cannot be seen from the host).
#include "host/Torture.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
std::size_t countAllocations (const std::function<void()>& block)
{
    AllocationCounter counter;
    block();
    return counter.count();
}

void expectPassed (const zefthost::TortureResult& result, std::int64_t samples)
{
    EXPECT_TRUE (result.passed) << result.failure;
    EXPECT_GE (result.samples, samples);
    EXPECT_GT (result.runs, 1);
    // Silence alone would pass every check: the output must have carried signal.
    EXPECT_GT (result.largestOutputOfBound, 0.001);
}
} // namespace

TEST (Torture, RandomAutomationRatesBlocksAndStateNeverBreakTheOutputOrAllocate)
{
    PluginProcessor processor;

    zefthost::TortureOptions options;
    options.seed = 8;
    options.samples = 2'000'000;
    options.onAudioThread = countAllocations;
    int blocks = 0;
    options.betweenBlocks = [&]
    {
        if (++blocks % 64 == 0)
            for (int i = 0; i < 16 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }
    };

    expectPassed (zefthost::runTorture (processor, options), options.samples);
}

// The audio side on its own thread while the message thread runs the processor's timers and
// async updates: state restored off the message thread, automation from the audio thread.
TEST (Torture, OnAnAudioThreadWhileTheMessageThreadRuns)
{
    PluginProcessor processor;

    zefthost::TortureOptions options;
    options.seed = 81;
    options.samples = 600'000;
    options.onAudioThread = countAllocations;

    zefthost::TortureResult result;
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
        result = zefthost::runTorture (processor, options);
        done = true;
    });

    const bool finished = pumpMessagesUntil ([&] { return done.load(); }, std::chrono::minutes (10));
    audio.join();

    ASSERT_TRUE (finished);
    expectPassed (result, options.samples);
}
