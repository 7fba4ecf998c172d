// Time of every audio callback of the processor, at small host blocks, while every parameter is
// automated at random (HOLD switching and model changes included). Prints the worst callback (also
// as a share of the callback's real-time budget), the 99.9th percentile, the median and the mean
// per sample rate.
//
// The same seeded run is played several times on fresh processors. The "raw" figures are every
// callback of every run, machine noise included (interrupts, a virtual machine's stolen time); the
// "own" figures take each callback's fastest time over the runs, which leaves what the code itself
// costs in that callback: noise seldom strikes one callback in every run.
//
// Run a Release build on a quiet machine, pinned to one core:
// zeft_callback_bench [seconds of audio per rate] [block size] [seed] [steady: HOLD Free, no automation]
// With ZEFT_BENCH_EXPLAIN set, the slowest callbacks are listed with the change before them.

#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace
{
constexpr int runsPerRate = 3;

struct Run
{
    std::vector<double> times;            // microseconds per callback
    std::vector<juce::String> lastChange; // the newest parameter change at each callback
    int changes = 0;
};

Run playOnce (double rate, int blockSize, double seconds, int seed, bool steady)
{
    PluginProcessor processor;
    processor.setPlayConfigDetails (2, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    auto parameters = processor.getParameters();

    if (steady)
        if (auto* hold = processor.getValueTreeState().getParameter (PluginConstants::holdId))
            hold->setValueNotifyingHost (hold->convertTo0to1 (1.0f));

    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const int callbacks = (int) (seconds * rate / blockSize);
    Run run;
    run.times.resize ((size_t) callbacks);
    run.lastChange.resize ((size_t) callbacks);
    juce::String recent;
    double phase = 0.0;

    for (int cb = 0; cb < callbacks; ++cb)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / rate;
            const float x = (float) (0.4 * std::sin (phase) + 0.1 * (random.nextDouble() - 0.5));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }

        // About twenty changes a second, any parameter to any value (bypass rarely on).
        if (! steady && random.nextDouble() < 20.0 * blockSize / rate)
        {
            auto* parameter = parameters[random.nextInt (parameters.size())];
            const bool isBypass = parameter == processor.getBypassParameter();
            parameter->setValueNotifyingHost (isBypass ? (random.nextDouble() < 0.1f ? 1.0f : 0.0f)
                                                       : random.nextFloat());
            ++run.changes;
            recent = "callback " + juce::String (cb) + ": " + parameter->getName (20) + " = "
                     + parameter->getCurrentValueAsText();
        }

        run.lastChange[(size_t) cb] = recent;

        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const auto end = std::chrono::steady_clock::now();
        run.times[(size_t) cb] = std::chrono::duration<double, std::micro> (end - start).count();
    }

    return run;
}

struct Figures
{
    double worst, p999, median, mean;
};

Figures figuresOf (std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    const double mean = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
    return { times.back(), times[(size_t) ((double) (times.size() - 1) * 0.999)], times[times.size() / 2], mean };
}

void explain (const Run& run, const std::vector<double>& own)
{
    std::vector<size_t> order (own.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    const size_t shown = std::min<size_t> (12, order.size());
    std::partial_sort (order.begin(), order.begin() + (long) shown, order.end(),
                       [&] (size_t a, size_t b) { return own[a] > own[b]; });

    for (size_t i = 0; i < shown; ++i)
        std::printf ("    callback %zu: %.1f us, after %s\n", order[i], own[order[i]],
                     run.lastChange[order[i]].isEmpty() ? "no change" : run.lastChange[order[i]].toRawUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int blockSize = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 32;
    const int seed = argc > 3 ? std::atoi (argv[3]) : 1;
    const bool steady = argc > 4 && juce::String (argv[4]) == "steady";
    const bool wantExplanation = std::getenv ("ZEFT_BENCH_EXPLAIN") != nullptr;

    // The processor writes its startup Default into the bank: keep it away from the user's.
    const auto home = juce::File::createTempFile ("zeft-bench");
    home.createDirectory();
    setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI framework;

    std::printf ("every callback timed, %d-sample blocks, stereo, %.0f s per rate, %s, %d runs\n", blockSize, seconds,
                 steady ? "HOLD Free, no automation" : "random automation of every parameter", runsPerRate);
    std::printf ("%8s %9s | %21s %8s | %21s %8s %19s\n", "", "", "raw (all runs)", "", "own (fastest of runs)", "", "");
    std::printf ("%8s %9s | %10s %10s %8s | %10s %10s %8s %9s %9s %9s\n", "rate", "budget us", "worst us", "99.9% us",
                 "worst", "worst us", "99.9% us", "worst", "median us", "mean us", "changes");

    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        std::vector<Run> runs;

        for (int r = 0; r < runsPerRate; ++r)
            runs.push_back (playOnce (rate, blockSize, seconds, seed, steady));

        std::vector<double> all, own (runs.front().times);

        for (const auto& run : runs)
        {
            all.insert (all.end(), run.times.begin(), run.times.end());

            for (size_t i = 0; i < own.size(); ++i)
                own[i] = std::min (own[i], run.times[i]);
        }

        const double budget = 1.0e6 * blockSize / rate;
        const auto raw = figuresOf (all);
        const auto fastest = figuresOf (own);
        std::printf ("%8.0f %9.1f | %10.1f %10.1f %7.0f%% | %10.1f %10.1f %7.0f%% %9.2f %9.2f %9d\n", rate, budget,
                     raw.worst, raw.p999, 100.0 * raw.worst / budget, fastest.worst, fastest.p999,
                     100.0 * fastest.worst / budget, fastest.median, fastest.mean, runs.front().changes);

        if (wantExplanation)
            explain (runs.front(), own);
    }

    // The machine's own noise: a fixed piece of arithmetic as long as a median callback, timed as
    // often as the callbacks of one rate were. Its worst is what no code can stay under here.
    {
        const int callbacks = (int) (seconds * 192000.0 / blockSize) * runsPerRate;
        std::vector<double> times ((size_t) callbacks);
        volatile double sink = 0.0, seed = 1.0;

        for (int cb = 0; cb < callbacks; ++cb)
        {
            const auto start = std::chrono::steady_clock::now();
            double x = seed;

            for (int i = 0; i < 500; ++i)
                x = x * 0.999999 + 1.0e-6;

            sink = sink + x;
            const auto end = std::chrono::steady_clock::now();
            times[(size_t) cb] = std::chrono::duration<double, std::micro> (end - start).count();
        }

        const auto raw = figuresOf (times);
        std::printf ("%8s %9s | %10.1f %10.1f %8s | (the same arithmetic every time; median %.2f us)\n", "machine", "",
                     raw.worst, raw.p999, "", raw.median);
    }

    home.deleteRecursively();
    return 0;
}
