// zeft_host: loads a built ZEFT bundle through the framework's hosting classes, as a DAW does.
//
//   zeft_host info BUNDLE
//   zeft_host render BUNDLE IN.wav OUT.wav [ID=VALUE ...] [--block N] [--double] [--bypassed]
//   zeft_host demo BUNDLE OUT.wav [ID=VALUE ...]
//   zeft_host state BUNDLE FILE [ID=VALUE ...]
//   zeft_host torture BUNDLE [--samples N] [--seed N] [--quiet]
//   zeft_host restarts BUNDLE [--rate R]
#include "host/PluginHost.h"
#include "host/Torture.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
void print (const juce::String& text)
{
    // std::endl flushes each line, so output a caller reads appears at once, even if the process
    // later ends abnormally.
    std::cout << text << std::endl;
}

int fail (const juce::String& message)
{
    // Returns 1 so callers can return it straight from main as the exit status; usage returns 2
    // instead.
    std::cerr << "zeft_host: " << message << std::endl;
    return 1;
}

juce::String layoutName (int channels)
{
    // Two channels gives "stereo", one gives "mono", and any other count is spelled out, for
    // example 6 gives "6ch".
    return channels == 1 ? "mono" : channels == 2 ? "stereo" : juce::String (channels) + "ch";
}

// Any bundle without the lv2 extension has its factory classes listed first, then the bundle is
// loaded for its description, a check of five layouts, its parameters and its latency. Every
// failure ends the command with exit status 1.
int runInfo (zefthost::Host& host, const juce::File& bundle)
{
    juce::String error;

    if (! bundle.hasFileExtension ("lv2"))
    {
        std::vector<zefthost::FactoryClass> classes;

        if (! zefthost::readVst3FactoryClasses (bundle, classes, error))
            return fail (error);

        for (const auto& c : classes)
            print ("class\t" + c.name + "\t" + c.vendor + "\t" + c.version + "\t" + c.category + "\t"
                   + c.subCategories);
    }

    // At the most common rate, whose latency the plug-in reports from its construction on: what
    // is printed is what a host reads at once, with no report still to come.
    auto instance = host.load (bundle, 48000.0, 512, error);

    if (instance == nullptr)
        return fail (error);

    const auto& d = instance->getPluginDescription();
    print ("plugin\t" + d.name + "\t" + d.manufacturerName + "\t" + d.version + "\t" + d.category + "\t"
           + d.pluginFormatName);

    // Pairs of input and output channel counts. A count of 0 inputs means a disabled input bus,
    // printed as "none".
    const std::pair<int, int> layouts[] = { { 1, 1 }, { 2, 2 }, { 2, 1 }, { 1, 2 }, { 0, 2 } };

    for (const auto& [ins, outs] : layouts)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (ins == 0 ? juce::AudioChannelSet::disabled()
                                        : juce::AudioChannelSet::canonicalChannelSet (ins));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (outs));
        const auto ok = instance->checkBusesLayoutSupported (layout);
        print ("layout\t" + (ins == 0 ? juce::String ("none") : layoutName (ins)) + "->" + layoutName (outs) + "\t"
               + (ok ? "accepted" : "refused"));
    }

    // Stereo is set before parameters are described and before prepareToPlay; whether it was
    // accepted is not checked here.
    zefthost::setMatchingLayout (*instance, 2);

    for (const auto& line : zefthost::describeParameters (*instance))
        print ("param\t" + line);

    // Prepared at the same rate and block size it was loaded with, so the latency printed is the
    // one for that set-up. The plug-in is released again afterwards.
    instance->prepareToPlay (48000.0, 512);
    print ("latency\t" + juce::String (instance->getLatencySamples()));
    instance->releaseResources();
    return 0;
}

// With `demo` set, `in` is ignored and a 4-second generated signal at 44100 Hz is used instead.
// `--block` takes the next argument; anything that is not a known flag, a stray `--block` at the
// end included, is treated as an ID=VALUE assignment.
int runRender (zefthost::Host& host, const juce::File& bundle, const juce::File& in, const juce::File& out,
               const juce::StringArray& args, bool demo)
{
    zefthost::RenderOptions options;
    juce::StringArray assignments;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--block" && i + 1 < args.size())
            options.blockSize = args[++i].getIntValue();
        else if (args[i] == "--double")
            options.doublePrecision = true;
        else if (args[i] == "--bypassed")
            options.bypassedCallback = true;
        else
            assignments.add (args[i]);
    }

    juce::String error;
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;

    // Only readWav replaces the default 44100 Hz, with the file's own rate.
    if (demo)
        audio = zefthost::makeDemoSignal (sampleRate, 4.0);
    else if (! zefthost::readWav (in, audio, sampleRate, error))
        return fail (error);

    // Checked before loading, so an unusable file never costs a plug-in load.
    if (audio.getNumChannels() < 1 || audio.getNumChannels() > 2)
        return fail ("only mono and stereo files can be rendered");

    auto instance = host.load (bundle, sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return fail (error);

    if (! zefthost::setMatchingLayout (*instance, audio.getNumChannels()))
        return fail ("the plug-in refused a " + layoutName (audio.getNumChannels()) + " layout");

    if (! zefthost::applyAssignments (*instance, assignments, error))
        return fail (error);

    // `audio` is written out afterwards, so render leaves its result in the same buffer it was
    // given.
    if (! zefthost::render (*instance, audio, sampleRate, options, error))
        return fail (error);

    if (! zefthost::writeWav (out, audio, sampleRate, error))
        return fail (error);

    print ("wrote\t" + out.getFullPathName() + "\t" + juce::String (audio.getNumSamples()) + " samples\t"
           + juce::String (audio.getNumChannels()) + " channels\t" + juce::String (sampleRate, 0) + " Hz");
    return 0;
}

// Saves state from one instance, writes it to `file`, reads it back from disk and loads it into a
// second instance. The parameters printed come from that second instance.
int runState (zefthost::Host& host, const juce::File& bundle, const juce::File& file,
              const juce::StringArray& assignments)
{
    juce::String error;
    juce::MemoryBlock saved;

    {
        // Kept in an inner scope so the first instance is destroyed before the second one is
        // loaded.
        auto first = host.load (bundle, 44100.0, 512, error);

        if (first == nullptr)
            return fail (error);

        if (! zefthost::applyAssignments (*first, assignments, error))
            return fail (error);

        first->getStateInformation (saved);
    }

    if (! file.replaceWithData (saved.getData(), saved.getSize()))
        return fail ("cannot write " + file.getFullPathName());

    juce::MemoryBlock restored;

    if (! file.loadFileAsData (restored))
        return fail ("cannot read " + file.getFullPathName());

    auto second = host.load (bundle, 44100.0, 512, error);

    if (second == nullptr)
        return fail (error);

    second->setStateInformation (restored.getData(), (int) restored.getSize());
    print ("state\t" + juce::String ((juce::int64) saved.getSize()) + " bytes");

    for (const auto& line : zefthost::describeParameters (*second))
        print ("param\t" + line);

    return 0;
}

} // namespace

namespace juce
{
// Declared here by hand so the torture run can drain the message queue itself between blocks.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Unlike render, any option it does not know ends the command with an error.
int runTortureCommand (zefthost::Host& host, const juce::File& bundle, const juce::StringArray& args)
{
    zefthost::TortureOptions options;
    bool quiet = false;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--samples" && i + 1 < args.size())
            options.samples = args[++i].getLargeIntValue();
        else if (args[i] == "--seed" && i + 1 < args.size())
            options.seed = (std::uint64_t) args[++i].getLargeIntValue();
        else if (args[i] == "--quiet")
            quiet = true;
        else
            return fail ("unknown torture option " + args[i]);
    }

    juce::String error;
    auto instance = host.load (bundle, 44100.0, 512, error);

    if (instance == nullptr)
        return fail (error);

    // The plug-in's timers and async updates run on this, the message thread, between blocks.
    int blocksSincePump = 0;
    // Every 64th block, up to 16 pending messages are dispatched. Passing true makes the dispatch
    // return false on an empty queue instead of waiting, which ends the loop early.
    options.betweenBlocks = [&]
    {
        if (++blocksSincePump >= 64)
        {
            blocksSincePump = 0;

            for (int i = 0; i < 16 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
            {
            }
        }
    };

    if (! quiet)
        options.log = [] (const juce::String& line) { print (line); };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = zefthost::runTorture (*instance, options);
    // The counter is in milliseconds; dividing by 1000 gives the seconds printed.
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    print ("torture\tseed " + juce::String ((juce::int64) options.seed) + "\t" + juce::String (result.runs) + " runs\t"
           + juce::String (result.blocks) + " blocks\t" + juce::String (result.samples) + " samples ("
           + juce::String (result.audioSeconds, 1) + " s of audio)\t" + "largest output "
           + juce::String (result.largestOutputOfBound * 100.0, 2) + "% of the bound\t" + juce::String (elapsed, 1)
           + " s");

    if (! result.passed)
        return fail ("torture failed: " + result.failure);

    // Destroyed before "passed" is printed, so a failure while tearing down can never follow a
    // reported pass.
    instance.reset();
    print ("torture\tpassed");
    return 0;
}

// Loads the bundle as a host of its own does, at the given rate, switches HOLD on, and lists every
// restart request the plug-in sent, with the thread it came on.
int runRestarts (const juce::File& bundle, const juce::StringArray& args)
{
    // This command loads nothing through Host: probeVst3Restarts does its own loading at this
    // rate.
    double rate = 48000.0;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--rate" && i + 1 < args.size())
            rate = args[++i].getDoubleValue();
        else
            return fail ("unknown restarts option " + args[i]);
    }

    zefthost::detail::RestartProbeResult result;
    juce::String error;

    // 40 blocks, each of 512 samples: 20480 samples, about 0.43 s at 48000 Hz. Each wait then
    // lasts at most 60 s.
    if (! zefthost::probeVst3Restarts (bundle, rate, 40, 60.0, result, error))
        return fail (error);

    // A request on the host's thread while the host was inside one of its set-up calls came from
    // inside that call; one from the plug-in's own thread only overlapped it.
    const auto describe = [] (const zefthost::detail::RestartRecord& r)
    {
        return "flags " + juce::String (r.flags) + "\tlatency " + juce::String (r.latency) + "\t"
               + (r.onHostThread ? (r.insideHostCall ? "host thread, from inside the host's set-up" : "host thread")
                                 : "plug-in's thread");
    };

    print ("latency at construction\t" + juce::String (result.latencyAtConstruction));
    print ("latency after activation\t" + juce::String (result.latencyAfterActivation));
    print ("latency after loading\t" + juce::String (result.latencyAfterLoad));

    // Construction is compared with the state after loading, so a latency that changed and changed
    // back goes unreported.
    if (result.latencyAfterLoad != result.latencyAtConstruction)
        print ("latency changed while loading");

    for (const auto& r : result.atLoad)
        print ("restart at load\t" + describe (r));

    for (const auto& r : result.afterHold)
        print ("restart after HOLD on\t" + describe (r));

    print ("latency after HOLD on\t" + juce::String (result.latencyAfterHold));
    // The exit status depends only on whether a request followed HOLD; requests at load do not
    // affect it.
    return result.holdRestartArrived ? 0 : fail ("no restart request came after HOLD was switched on");
}

int usage()
{
    std::cerr << "usage:\n"
                 "  zeft_host info BUNDLE\n"
                 "  zeft_host render BUNDLE IN.wav OUT.wav [ID=VALUE ...] [--block N] [--double] [--bypassed]\n"
                 "  zeft_host demo BUNDLE OUT.wav [ID=VALUE ...]\n"
                 "  zeft_host state BUNDLE FILE [ID=VALUE ...]\n"
                 "  zeft_host torture BUNDLE [--samples N] [--seed N] [--quiet]\n"
                 "  zeft_host restarts BUNDLE [--rate R]\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // Called before the JUCE initialiser. XInitThreads must be the first Xlib call, and the error
    // handler must be in place before any display work.
    zefthost::prepareX11();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Every command needs at least a command name and a bundle.
    if (args.size() < 2)
        return usage();

    const auto command = args[0];
    // A relative bundle path is resolved against the current directory, as every file argument is
    // through fileArg.
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    zefthost::Host host;

    // Collects the arguments from index `from` on; an index past the end gives an empty list.
    const auto rest = [&] (int from)
    {
        juce::StringArray tail;
        for (int i = from; i < args.size(); ++i)
            tail.add (args[i]);
        return tail;
    };
    const auto fileArg = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); };

    if (command == "info")
        return runInfo (host, bundle);

    if (command == "render" && args.size() >= 4)
        return runRender (host, bundle, fileArg (2), fileArg (3), rest (4), false);

    if (command == "demo" && args.size() >= 3)
        return runRender (host, bundle, {}, fileArg (2), rest (3), true);

    if (command == "state" && args.size() >= 3)
        return runState (host, bundle, fileArg (2), rest (3));

    if (command == "torture")
        return runTortureCommand (host, bundle, rest (2));

    if (command == "restarts")
        return runRestarts (bundle, rest (2));

    // Reached by an unknown command or one given too few arguments; prints usage and returns exit
    // status 2.
    return usage();
}
