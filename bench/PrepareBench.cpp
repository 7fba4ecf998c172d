// What inserting ZEFT costs a host, through the built VST 3 bundle in a fresh process: creating
// the instance, and each first prepare at a rate with HOLD off (HOLD's transforms are planned
// then too, on or off), then HOLD switched on at each rate, and a prepare at a rate already seen. Milliseconds on the wall clock, and of the host thread's own CPU time (what the
// work costs, however busy the machine). Run a Release build, once per process (the second time
// everything is cached):
// zeft_prepare_bench [ZEFT.vst3]

#include "host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
double threadCpuMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1.0e3 + (double) t.tv_nsec * 1.0e-6;
}

struct Took
{
    double wall, cpu;
};

Took millisecondsOf (const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMilliseconds();
    work();
    return { std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count(),
             threadCpuMilliseconds() - cpuStart };
}

void print (const char* what, Took took)
{
    std::printf ("%-44s %9.2f ms wall %9.2f ms cpu\n", what, took.wall, took.cpu);
}
} // namespace

int main (int argc, char** argv)
{
    const juce::File bundle (argc > 1 ? juce::String (argv[1]) : juce::String (ZEFT_VST3_BUNDLE));

    // The plug-in writes its startup Default into the bank: keep it away from the user's.
    const auto home = juce::File::createTempFile ("zeft-bench");
    home.createDirectory();
    setenv ("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);

    zefthost::prepareX11();
    juce::ScopedJuceInitialiser_GUI framework;
    zefthost::Host host;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> zeft;

    print ("module loaded and instance created",
           millisecondsOf ([&] { zeft = host.load (bundle, 48000.0, 512, error); }));

    if (zeft == nullptr || ! zefthost::setMatchingLayout (*zeft, 2))
    {
        std::printf ("ZEFT not loaded from %s: %s\n", bundle.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return 1;
    }

    for (const bool hold : { false, true })
    {
        zefthost::setParameter (*zeft, "vt_zeft_hold_s", hold ? "Free" : "Off", error);

        for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            const auto took = millisecondsOf ([&] { zeft->prepareToPlay (rate, 512); });
            zeft->releaseResources();
            const auto what = "first prepare at " + juce::String (rate, 0) + " Hz, HOLD " + (hold ? "on" : "off");
            print (what.toRawUTF8(), took);
        }
    }

    const auto again = millisecondsOf ([&] { zeft->prepareToPlay (44100.0, 512); });
    zeft->releaseResources();
    print ("prepare at 44100 Hz again, HOLD on", again);

    zeft.reset();
    home.deleteRecursively();
    return 0;
}
