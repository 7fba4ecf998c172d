// ZEFT's built VST 3 bundle against its peers, in one run, loaded through the test host as a DAW
// loads them: CPU time per sample and channel at 48 kHz stereo, 512-sample blocks, one thread,
// and the multiple of real time. Calf Crusher is the peer on Debian (calf-plugins ships LV2 only,
// so it is loaded as LV2). Run a Release build:
// zeft_peer_bench [seconds of audio] [ZEFT.vst3] [calf.lv2]

#include "host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
// Every plug-in is prepared and run at these values, and the ns/sample figure is computed from
// sampleRate.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Counts only the calling thread's CPU time, so other work on the machine is left out, and so are
// threads the plug-in starts itself.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The least of three runs: the machine may be shared.
double secondsFor (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& source)
{
    // The rate and block size are set before prepareToPlay, once per call, so the three runs share
    // one preparation.
    instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance.prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    double best = 1.0e30;

    for (int run = 0; run < 3; ++run)
    {
        const double start = threadCpuSeconds();

        // Only whole blocks are fed: 10 s at 48 kHz is 480000 samples, which is 937 blocks, and
        // the last 256 samples are not processed.
        for (int offset = 0; offset + blockSize <= source.getNumSamples(); offset += blockSize)
        {
            for (int k = 0; k < 2; ++k)
                block.copyFrom (k, 0, source, k, offset, blockSize);

            // Processed in place with an empty MIDI buffer; the block is refilled from the source
            // before each call.
            instance.processBlock (block, midi);
        }

        best = juce::jmin (best, threadCpuSeconds() - start);
    }

    // Released after each measurement so that the same instance can be prepared again with other
    // settings.
    instance.releaseResources();
    return best;
}

void report (const juce::String& name, double seconds, double audioSeconds)
{
    // Divided by samples times two channels. For example, 0.05 s of CPU for 10 s of audio gives
    // 50,000,000 / 960,000 = 52.1 ns, and 10 / 0.05 = 200 times real time.
    const double nanosecondsPerSample = seconds * 1.0e9 / (audioSeconds * sampleRate * 2.0);
    std::printf ("%-40s %10.1f %12.0f\n", name.toRawUTF8(), nanosecondsPerSample, audioSeconds / seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;
    const juce::File zeftBundle (argc > 2 ? argv[2] : ZEFT_VST3_BUNDLE);
    const juce::File calfBundle (argc > 3 ? argv[3] : "/usr/lib/lv2/calf.lv2");

    // Set before the framework and the host start, so anything the plug-ins keep under the XDG
    // data directory lands in this temporary folder, which is removed at the end.
    const auto home = juce::File::createTempFile ("zeft-peer-bench");
    home.createDirectory();
    setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    zefthost::prepareX11();
    juce::ScopedJuceInitialiser_GUI framework;
    zefthost::Host host;

    const int length = (int) (seconds * sampleRate);
    juce::AudioBuffer<float> source (2, length);
    juce::Random random (2026);

    // The left channel is a 220 Hz tone and the right one 223 Hz, each at 0.4, with noise of at
    // most 0.025 either way.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < length; ++i)
            source.setSample (
                k, i,
                (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * (220.0 + 3.0 * k) * i / sampleRate)
                         + 0.05 * (random.nextDouble() - 0.5)));

    std::printf ("%.0f s of stereo audio at %.0f Hz, %d-sample blocks, one thread, best of 3 runs\n", seconds,
                 sampleRate, blockSize);
    std::printf ("%-40s %10s %12s\n", "plug-in and setting", "ns/sample", "x real time");

    juce::String error;

    // The peer first, at its defaults.
    {
        auto types = host.describe (calfBundle, error);
        std::unique_ptr<juce::AudioPluginInstance> crusher;

        // If more than one type names Crusher, the last instance created is kept.
        for (auto* type : types)
            if (type->name.containsIgnoreCase ("Crusher"))
                crusher = host.getFormatManager().createPluginInstance (*type, sampleRate, blockSize, error);

        if (crusher != nullptr && zefthost::setMatchingLayout (*crusher, 2))
            report ("Calf Crusher (LV2), defaults", secondsFor (*crusher, source), seconds);
        else
            std::printf ("Calf Crusher not loaded from %s: %s\n", calfBundle.getFullPathName().toRawUTF8(),
                         error.toRawUTF8());
    }

    // If ZEFT fails to load, the peer's row is already printed and the exit code is 1.
    auto zeft = host.load (zeftBundle, sampleRate, blockSize, error);

    if (zeft == nullptr || ! zefthost::setMatchingLayout (*zeft, 2))
    {
        std::printf ("ZEFT not loaded from %s: %s\n", zeftBundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    // Values are sent as the text of an integer. A parameter that cannot be set is printed, and
    // the run carries on.
    auto set = [&] (const char* id, int value)
    {
        if (! zefthost::setParameter (*zeft, id, juce::String (value), error))
            std::printf ("%s\n", error.toRawUTF8());
    };

    const char* rates[] { "Host",       "44.1 kHz", "32 kHz", "26.04 kHz", "22.05 kHz", "16 kHz",
                          "11.025 kHz", "8 kHz",    "6 kHz",  "4 kHz",     "2 kHz" };

    // One instance serves every row, so each setting stays until changed; rate and multiply are
    // put back to 0 before the next model is measured.
    for (const int hold : { 0, 1 })
    {
        set ("vt_zeft_hold_s", hold);
        const juce::String suffix = hold == 0 ? "" : ", HOLD Free";

        for (int rate = 0; rate <= 10; ++rate)
        {
            set ("vt_zeft_model_s", 0);
            set ("vt_zeft_rate_s", rate);
            report (juce::String ("ZEFT (VST 3) Linear 16 bit, ") + rates[rate] + suffix, secondsFor (*zeft, source),
                    seconds);
        }

        set ("vt_zeft_rate_s", 0);
        set ("vt_zeft_model_s", 1);
        report ("ZEFT (VST 3) SP-1200" + suffix, secondsFor (*zeft, source), seconds);

        for (int multiply = 0; multiply < 4; ++multiply)
        {
            set ("vt_zeft_model_s", 2);
            set ("vt_zeft_multiply_s", multiply);
            // The label doubles per index: 0 to 3 print 1x, 2x, 4x and 8x.
            report ("ZEFT (VST 3) M.93 " + juce::String (1 << multiply) + "x" + suffix, secondsFor (*zeft, source),
                    seconds);
        }

        set ("vt_zeft_multiply_s", 0);
        set ("vt_zeft_model_s", 3);
        report ("ZEFT (VST 3) ZX Spectrum 128" + suffix, secondsFor (*zeft, source), seconds);
    }

    // A prepare at a rate already seen: the latency table and the transforms' plans are kept
    // (zeft_prepare_bench has the first prepares).
    for (int round = 0; round < 2; ++round)
    {
        // Wall-clock milliseconds, unlike the thread CPU time in the table above.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Every measurement above prepared at 48000 Hz, so 44100 Hz is this instance's first
        // prepare at that rate, and 48000 Hz is the repeat.
        zeft->prepareToPlay (round == 0 ? 44100.0 : 48000.0, blockSize);
        std::printf ("prepare at %s Hz, %s: %.2f ms\n", round == 0 ? "44100" : "48000",
                     round == 0 ? "first time in this process" : "seen before",
                     juce::Time::getMillisecondCounterHiRes() - start);
        zeft->releaseResources();
    }

    zeft.reset();
    home.deleteRecursively();
    return 0;
}
