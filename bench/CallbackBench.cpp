// Time of every audio callback of the processor, at small host blocks, while every parameter is
// automated at random (HOLD switching and model changes included). Prints the worst callback, the
// 99.9th percentile and the median per sample rate, as a share of the callback's real-time budget.
// Run a Release build on a quiet machine:
// zeft_callback_bench [seconds of audio per rate] [block size] [seed] [steady: HOLD Free, no automation]

#include "processor/PluginConstants.h"
#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 20.0;
    const int blockSize = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 32;
    const int seed = argc > 3 ? std::atoi (argv[3]) : 1;
    const bool steady = argc > 4 && juce::String (argv[4]) == "steady";

    // The processor writes its startup Default into the bank: keep it away from the user's.
    const auto home = juce::File::createTempFile ("zeft-bench");
    home.createDirectory();
    setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI framework;

    std::printf ("every callback timed, %d-sample blocks, stereo, %.0f s per rate, %s\n", blockSize, seconds,
                 steady ? "HOLD Free, no automation" : "random automation of every parameter");
    std::printf ("%8s %10s %10s %10s %10s %10s %9s\n", "rate", "budget us", "worst us", "99.9% us", "median us",
                 "worst/bud", "changes");

    for (const double rate : { 44100.0, 96000.0, 192000.0 })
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
        std::vector<double> times ((size_t) callbacks);
        int changes = 0;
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
                ++changes;
            }

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (buffer, midi);
            const auto end = std::chrono::steady_clock::now();
            times[(size_t) cb] = std::chrono::duration<double, std::micro> (end - start).count();
        }

        std::sort (times.begin(), times.end());
        const double budget = 1.0e6 * blockSize / rate;
        const double worst = times.back();
        const double p999 = times[(size_t) ((times.size() - 1) * 0.999)];
        const double median = times[times.size() / 2];
        std::printf ("%8.0f %10.1f %10.1f %10.1f %10.2f %9.0f%% %9d\n", rate, budget, worst, p999, median,
                     100.0 * worst / budget, changes);
    }

    home.deleteRecursively();
    return 0;
}
