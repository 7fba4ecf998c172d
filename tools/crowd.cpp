// zeft_crowd: many instances of the built VST 3 and LV2 bundles in one process, the two formats
// taking turns, four at a time created on the message thread and each prepared and run on a
// thread of its own, while a neighbour plans with the system's FFTW on another thread. Every
// instance's output is held against a lone instance of the same format and configuration,
// rendered first in a quiet process of its own.
//
//   zeft_crowd VST3_BUNDLE LV2_BUNDLE [--instances N] [--seed S] [--configurations C]
//              [--seconds X] [--rates 22050,176400] [--per-cycle N] [--no-neighbour]
//
// Prints one line per instance that differs, and a summary; exits with 1 when any differs.
#include "host/Crowd.h"
#include "host/FftwNeighbour.h"
#include "host/PluginHost.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <iostream>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct Arguments
{
    juce::File bundles[2]; // VST 3, LV2
    int instances = 400;
    std::uint64_t seed = 1;
    int configurations = 0; // 0: a quarter of the instances
    double seconds = 0.7;
    juce::String rates;
    int perCycle = 4;
    bool neighbour = true;
};

std::optional<Arguments> parse (const juce::StringArray& args)
{
    Arguments a;
    int bundles = 0;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& word = args[i];
        const bool hasValue = i + 1 < args.size();

        if (word == "--instances" && hasValue)
            a.instances = args[++i].getIntValue();
        else if (word == "--seed" && hasValue)
            a.seed = (std::uint64_t) args[++i].getLargeIntValue();
        else if (word == "--configurations" && hasValue)
            a.configurations = args[++i].getIntValue();
        else if (word == "--seconds" && hasValue)
            a.seconds = args[++i].getDoubleValue();
        else if (word == "--rates" && hasValue)
            a.rates = args[++i];
        else if (word == "--per-cycle" && hasValue)
            a.perCycle = args[++i].getIntValue();
        else if (word == "--no-neighbour")
            a.neighbour = false;
        else if (bundles < 2 && ! word.startsWith ("--"))
            a.bundles[bundles++] = juce::File::getCurrentWorkingDirectory().getChildFile (word);
        else
            return std::nullopt;
    }

    if (bundles != 2 || a.instances < 1 || a.seconds <= 0.0 || a.perCycle < 1)
        return std::nullopt;

    if (a.configurations < 1)
        a.configurations = juce::jmax (1, a.instances / 4);

    return a;
}

void runMessagesUntil (const std::function<bool()>& done)
{
    while (! done())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

bool setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    juce::String error;
    return zefthost::setParameter (dynamic_cast<juce::AudioPluginInstance&> (processor), id, juce::String (plain),
                                   error);
}

// The plug-in type of each bundle, read once.
struct Bundles
{
    zefthost::Host host;
    std::unique_ptr<juce::PluginDescription> types[2];

    bool describe (const Arguments& a)
    {
        for (int f = 0; f < 2; ++f)
        {
            juce::String error;
            auto found = host.describe (a.bundles[f], error);

            if (found.isEmpty())
            {
                std::cerr << "zeft_crowd: " << a.bundles[f].getFullPathName() << ": " << error << std::endl;
                return false;
            }

            types[f] = std::make_unique<juce::PluginDescription> (*found[0]);
        }

        return true;
    }

    std::unique_ptr<juce::AudioPluginInstance> make (int format)
    {
        juce::String error;
        return host.getFormatManager().createPluginInstance (*types[format], 48000.0, 512, error);
    }
};

std::vector<zefthost::CrowdConfiguration> configurationsOf (const Arguments& a)
{
    return zefthost::drawCrowdConfigurations (a.seed, a.configurations, zefthost::parseRates (a.rates));
}

// The quiet process: every configuration once in each format, one instance at a time. Lines of
// "format*C+index digest latency finite".
int renderLone (const Arguments& a)
{
    Bundles bundles;

    if (! bundles.describe (a))
        return 2;

    const auto configurations = configurationsOf (a);

    for (int format = 0; format < 2; ++format)
    {
        for (size_t i = 0; i < configurations.size(); ++i)
        {
            auto instance = bundles.make (format);

            if (instance == nullptr || ! zefthost::setUpForCrowd (*instance, configurations[i], setPlain))
                return 3;

            auto fresh = configurations[i];
            fresh.earlierRate = 0.0;
            fresh.flushToZeroWhilePreparing = false;
            const auto render = zefthost::renderForCrowd (*instance, fresh, a.seconds);
            std::cout << zefthost::crowdLine (format * (int) configurations.size() + (int) i, render) << std::endl;
        }
    }

    return 0;
}

// This program again as the quiet process, with the same arguments; its standard output.
std::optional<std::string> runLoneProcess (const juce::StringArray& args)
{
    std::vector<std::string> words { "/proc/self/exe", "--lone" };

    for (const auto& arg : args)
        words.push_back (arg.toStdString());

    std::vector<char*> argv;

    for (auto& word : words)
        argv.push_back (word.data());

    argv.push_back (nullptr);

    int pipeEnds[2];

    if (pipe (pipeEnds) != 0)
        return std::nullopt;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn (&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);

    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return std::nullopt;
    }

    std::string output;
    char chunk[4096];

    for (ssize_t got; (got = read (pipeEnds[0], chunk, sizeof (chunk))) > 0;)
        output.append (chunk, (size_t) got);

    close (pipeEnds[0]);
    int status = 0;
    waitpid (child, &status, 0);

    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;

    return output;
}

int runCrowd (const Arguments& a, const juce::StringArray& args)
{
    const auto configurations = configurationsOf (a);
    const auto lone = runLoneProcess (args);

    if (! lone)
    {
        std::cerr << "zeft_crowd: the lone renders failed" << std::endl;
        return 2;
    }

    std::map<int, zefthost::CrowdRender> reference;

    for (const auto& line : juce::StringArray::fromLines (juce::String (*lone)))
    {
        int index = 0;
        zefthost::CrowdRender render;

        if (zefthost::parseCrowdLine (line, index, render))
            reference[index] = render;
    }

    if (reference.size() != 2 * configurations.size())
    {
        std::cerr << "zeft_crowd: the lone renders are incomplete" << std::endl;
        return 2;
    }

    // Only now does this process load the bundles: the crowd makes every per-process table.
    Bundles bundles;

    if (! bundles.describe (a))
        return 2;

    zefthost::CrowdOptions options;
    options.seed = a.seed * 7919 + 1;
    options.instances = a.instances;
    options.perCycle = a.perCycle;
    options.seconds = a.seconds;
    options.configurations = configurations;
    options.makeInstance = [&] (int index) -> std::unique_ptr<juce::AudioProcessor>
    { return bundles.make (index % 2); };
    options.setPlain = setPlain;
    options.runMessagesUntil = runMessagesUntil;
    options.preparesInTurn = [] (int index) { return index % 2 == 1; }; // the LV2 ones

    std::vector<zefthost::CrowdOutcome> outcomes;
    {
        std::optional<FftwNeighbour> neighbour;

        if (a.neighbour)
            neighbour.emplace();

        outcomes = zefthost::runCrowd (options);
    }

    static const char* formats[] { "VST 3", "LV2" };
    int differing = 0, notMade = 0;

    for (const auto& o : outcomes)
    {
        const int format = o.instance % 2;

        if (! o.made)
        {
            ++notMade;
            continue;
        }

        const auto& expected = reference[format * (int) configurations.size() + o.configuration];

        // The latency a hosting class shows is the one the plug-in's last report had reached it
        // by, which depends on when the message thread ran: only the audio is compared.
        if (o.render.digest != expected.digest || o.render.finite != expected.finite)
        {
            ++differing;
            std::cout << "instance " << o.instance << " (" << formats[format] << ", crowd seed "
                      << (juce::int64) options.seed << "): " << zefthost::crowdLine (o.configuration, o.render)
                      << " where a lone instance gives " << zefthost::crowdLine (o.configuration, expected) << "; "
                      << configurations[(size_t) o.configuration].describe() << std::endl;
        }
    }

    std::cout << outcomes.size() << " instances (" << configurations.size() << " configurations, seed "
              << (juce::int64) a.seed << "): " << differing << " differ from a lone instance, " << notMade
              << " could not be made" << std::endl;
    return differing == 0 && notMade == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const bool lone = ! args.isEmpty() && args[0] == "--lone";

    if (lone)
        args.remove (0);

    const auto arguments = parse (args);

    if (! arguments)
    {
        std::cerr << "usage: zeft_crowd VST3_BUNDLE LV2_BUNDLE [--instances N] [--seed S] [--configurations C] "
                     "[--seconds X] [--rates R,R] [--per-cycle N] [--no-neighbour]"
                  << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    return lone ? renderLone (*arguments) : runCrowd (*arguments, args);
}
