// CPU time of every converter configuration over 60 s of stereo audio at 48 kHz, printed as a
// multiple of real time. Run a Release build:
// zeft_bench [seconds of audio] [runs, best taken] [only configurations whose name holds this] [narrow]
// "narrow" keeps the models off the 256-bit path, as on a processor without AVX.

#include "core/PluginConstants.h"
#include "engine/ConverterEngine.h"
#include "engine/ConverterModel.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;

struct Configuration
{
    std::string name;
    int type;
    int index;
    int rateIndex;
    int multiplyIndex;
};

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

std::vector<Configuration> configurations()
{
    namespace pc = PluginConstants;
    std::vector<Configuration> list;

    // Linear at the default 16 bits, at every Rate.
    for (int r = 0; r < pc::rateChoices.size(); ++r)
        list.push_back ({ "Linear 16 bit, " + pc::rateChoices[r].toStdString(), ConverterModel::linear, 2, r, 0 });

    list.push_back ({ "SP-1200", ConverterModel::sp1200, 0, 0, 0 });

    for (int m = 0; m < pc::multiplyChoices.size(); ++m)
        list.push_back ({ "M.93 " + pc::multiplyChoices[m].toStdString(), ConverterModel::m93, 0, 0, m });

    list.push_back ({ "ZX Spectrum 128 Mono", ConverterModel::zxSpectrum128, 0, 0, 0 });
    list.push_back ({ "ZX Spectrum 128 Stereo", ConverterModel::zxSpectrum128, 1, 0, 0 });
    return list;
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 60.0;
    const int runs = argc > 2 ? juce::jmax (1, std::atoi (argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const bool narrow = argc > 4 && std::string (argv[4]) == "narrow";
    const int totalSamples = (int) (seconds * sampleRate);

    // A program-like input: two detuned tones under noise, changing level so that the auto-gain
    // and the gain ranging move.
    juce::AudioBuffer<double> source (channels, totalSamples);
    juce::Random random (2026);

    for (int k = 0; k < channels; ++k)
    {
        double* x = source.getWritePointer (k);

        for (int i = 0; i < totalSamples; ++i)
        {
            const double t = i / sampleRate;
            const double level = 0.05 + 0.45 * (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.25 * t));
            x[i] = level
                   * (0.6 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 3.0 * k) * t)
                      + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 3520.0 * t)
                      + 0.1 * (random.nextDouble() * 2.0 - 1.0));
        }
    }

    juce::AudioBuffer<double> block (channels, blockSize);
    std::printf ("%.0f s of stereo audio at %.0f Hz, blocks of %d, best of %d runs, %s registers\n", seconds,
                 sampleRate, blockSize, runs,
                 narrow || ! ConverterModel::processorHasWideRegisters() ? "128-bit" : "256-bit");
    std::printf ("%-34s %10s %14s\n", "configuration", "cpu s", "x real time");

    double checksum = 0.0;

    for (const auto& c : configurations())
    {
        if (c.name.find (only) == std::string::npos)
            continue;

        // The machine may be shared: the least of a few runs is the model's own cost.
        double used = 1.0e30;

        for (int run = 0; run < runs; ++run)
        {
            ConverterModel model;
            model.prepare (channels, sampleRate);
            model.configure (c.type, c.index, c.rateIndex, c.multiplyIndex, 1);
            model.setWideRegistersAllowed (! narrow);
            // What the engine passes on every sub-block.
            model.setEnvelope (100.0, 10.0, 50.0);

            const double start = threadCpuSeconds();

            for (int offset = 0; offset < totalSamples; offset += blockSize)
            {
                const int n = juce::jmin (blockSize, totalSamples - offset);

                for (int k = 0; k < channels; ++k)
                    block.copyFrom (k, 0, source, k, offset, n);

                model.setEnvelope (100.0, 10.0, 50.0);
                model.process (block, n);
                checksum += block.getSample (0, 0);
            }

            used = juce::jmin (used, threadCpuSeconds() - start);
        }
        std::printf ("%-34s %10.3f %14.1f\n", c.name.c_str(), used, seconds / used);
    }

    // The whole engine with HOLD in front of the converter: Free at the default 8 grabs a second,
    // and Sync on 1/16 at 120 BPM with the transport running.
    std::printf ("\n%-34s %10s %14s\n", "engine with HOLD", "cpu s", "x real time");

    for (int holdMode : { 1, 2 })
    {
        for (const auto& c : configurations())
        {
            const std::string name = c.name + (holdMode == 1 ? ", Free" : ", Sync");

            if (name.find (only) == std::string::npos)
                continue;

            double used = 1.0e30;

            for (int run = 0; run < runs; ++run)
            {
                namespace pc = PluginConstants;
                ConverterEngine engine;
                engine.setParameter (pc::modelId, (float) c.type);
                engine.setParameter (c.type == ConverterModel::zxSpectrum128 ? pc::zxChannelsId : pc::bitsId,
                                     (float) c.index);
                engine.setParameter (pc::rateId, (float) c.rateIndex);
                engine.setParameter (pc::multiplyId, (float) c.multiplyIndex);
                engine.setParameter (pc::holdId, (float) holdMode);
                engine.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) channels });

                PlayHeadSnapshot transport;
                transport.hasBpm = transport.hasPpqPosition = transport.isPlaying = true;

                const double start = threadCpuSeconds();

                for (int offset = 0; offset < totalSamples; offset += blockSize)
                {
                    const int n = juce::jmin (blockSize, totalSamples - offset);
                    juce::AudioBuffer<double> view (block.getArrayOfWritePointers(), channels, n);

                    for (int k = 0; k < channels; ++k)
                        view.copyFrom (k, 0, source, k, offset, n);

                    transport.ppqPosition = offset * transport.bpm / (60.0 * sampleRate);
                    engine.setPlayHead (transport, 0);
                    engine.process (view);
                    checksum += view.getSample (0, 0);
                }

                used = juce::jmin (used, threadCpuSeconds() - start);
            }

            std::printf ("%-34s %10.3f %14.1f\n", name.c_str(), used, seconds / used);
        }
    }

    // Keeps the work observable to the optimiser.
    std::printf ("(checksum %g)\n", checksum);
    return 0;
}
