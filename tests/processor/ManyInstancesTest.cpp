// Many instances in one process give, each of them, the bytes a lone instance of their
// configuration gives, however many prepare at once: in a fresh process, four at a time are
// created on the message thread, then each prepared and run on a thread of its own at a rate,
// block size, layout, precision, HOLD mode and converter of its own (some first at another rate,
// some with denormals flushed while they prepare, as on a host's audio thread), while a neighbour
// plans, runs and destroys transforms with the system's FFTW on another thread. The lone renders
// come from a quiet process of their own, each prepared once, at its rate, on a plain thread.
//
// The size of the run comes from the environment, for long runs by hand:
//   ZEFT_MANY_INSTANCES            instances in all (default 96)
//   ZEFT_MANY_INSTANCES_PROCESSES  fresh processes they are spread over (default 3)
//   ZEFT_MANY_INSTANCES_SEED       seed of the configurations and of which instance takes which
//   ZEFT_MANY_INSTANCES_SECONDS    input per instance (default 0.7)
//   ZEFT_MANY_INSTANCES_RATES      rates to draw from, such as "22050,176400" (default all eight)
// Each process can also be run on its own, under valgrind for instance:
//   zeft_tests --child many-instances-lone SEED CONFIGURATIONS SECONDS RATES
//   zeft_tests --child many-instances-crowd SEED CONFIGURATIONS SECONDS RATES INSTANCES CROWDSEED
// (RATES "all" for every rate).
#include "host/Crowd.h"
#include "host/FftwNeighbour.h"
#include "processor/PluginProcessor.h"
#include "support/ChildRoles.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace
{
struct RunShape
{
    std::uint64_t seed = 41;
    int configurations = 24;
    double seconds = 0.7;
    juce::String rates = "all";
};

RunShape shapeFromArgs (const std::vector<std::string>& args)
{
    RunShape shape;

    if (args.size() >= 4)
    {
        shape.seed = std::stoull (args[0]);
        shape.configurations = std::stoi (args[1]);
        shape.seconds = std::stod (args[2]);
        shape.rates = args[3];
    }

    return shape;
}

std::vector<std::string> argsOf (const RunShape& shape)
{
    return { std::to_string (shape.seed), std::to_string (shape.configurations), std::to_string (shape.seconds),
             shape.rates.toStdString() };
}

std::vector<zefthost::CrowdConfiguration> configurationsOf (const RunShape& shape)
{
    return zefthost::drawCrowdConfigurations (shape.seed, shape.configurations,
                                              shape.rates == "all" ? std::vector<double> {}
                                                                   : zefthost::parseRates (shape.rates));
}

bool setPlain (juce::AudioProcessor& processor, const juce::String& id, float plain)
{
    auto* parameter = dynamic_cast<PluginProcessor&> (processor).getValueTreeState().getParameter (id);

    if (parameter == nullptr)
        return false;

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    return true;
}

// Each configuration rendered by one instance at a time, nothing else running.
const bool loneRole = registerChildRole ("many-instances-lone",
                                         [] (const std::vector<std::string>& args)
                                         {
    juce::ScopedJuceInitialiser_GUI juce;
    const auto configurations = configurationsOf (shapeFromArgs (args));
    const double seconds = shapeFromArgs (args).seconds;

    for (size_t i = 0; i < configurations.size(); ++i)
    {
        PluginProcessor processor;

        if (! zefthost::setUpForCrowd (processor, configurations[i], setPlain))
            return 2;

        // An instance that changed its rate, or prepared with denormals flushed, is held to one
        // prepared at its rate at once on a plain thread.
        auto fresh = configurations[i];
        fresh.earlierRate = 0.0;
        fresh.flushToZeroWhilePreparing = false;
        const auto render = zefthost::renderForCrowd (processor, fresh, seconds);
        std::printf ("%s\n", zefthost::crowdLine ((int) i, render).toRawUTF8());
    }

    return 0;
});

// The crowd, in this fresh process; one line per instance, its configuration's index first.
const bool crowdRole = registerChildRole ("many-instances-crowd",
                                          [] (const std::vector<std::string>& args)
                                          {
    if (args.size() < 6)
        return 2;

    juce::ScopedJuceInitialiser_GUI juce;
    zefthost::CrowdOptions options;
    options.configurations = configurationsOf (shapeFromArgs (args));
    options.seconds = shapeFromArgs (args).seconds;
    options.instances = std::stoi (args[4]);
    options.seed = std::stoull (args[5]);
    options.perCycle = 4;
    options.makeInstance = [] (int) { return std::make_unique<PluginProcessor>(); };
    options.setPlain = setPlain;
    options.runMessagesUntil = [] (const std::function<bool()>& done)
    { pumpMessagesUntil (done, std::chrono::hours (1)); };

    std::vector<zefthost::CrowdOutcome> outcomes;
    {
        FftwNeighbour neighbour;
        outcomes = zefthost::runCrowd (options);
    }

    for (const auto& outcome : outcomes)
    {
        if (! outcome.made)
            return 3;

        std::printf ("%s\n", zefthost::crowdLine (outcome.configuration, outcome.render).toRawUTF8());
    }

    return 0;
});

int fromEnvironment (const char* name, int fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && std::atoi (text) > 0 ? std::atoi (text) : fallback;
}

std::vector<std::pair<int, zefthost::CrowdRender>> readLines (const std::string& output)
{
    std::vector<std::pair<int, zefthost::CrowdRender>> lines;

    for (const auto& line : juce::StringArray::fromLines (juce::String (output)))
    {
        int index = 0;
        zefthost::CrowdRender render;

        if (zefthost::parseCrowdLine (line, index, render))
            lines.emplace_back (index, render);
    }

    return lines;
}
} // namespace

TEST (ManyInstances, EachGivesTheBytesOfALoneInstanceOfItsConfiguration)
{
    RunShape shape;
    shape.seed = (std::uint64_t) fromEnvironment ("ZEFT_MANY_INSTANCES_SEED", 41);

    if (const char* seconds = std::getenv ("ZEFT_MANY_INSTANCES_SECONDS");
        seconds != nullptr && std::atof (seconds) > 0)
        shape.seconds = std::atof (seconds);

    if (const char* rates = std::getenv ("ZEFT_MANY_INSTANCES_RATES"); rates != nullptr && *rates != 0)
        shape.rates = rates;

    const int instances = fromEnvironment ("ZEFT_MANY_INSTANCES", 96);
    const int processes = juce::jmax (1, juce::jmin (instances, fromEnvironment ("ZEFT_MANY_INSTANCES_PROCESSES", 3)));
    // Each configuration taken by several instances.
    shape.configurations = juce::jlimit (1, 400, instances / 4);

    const auto configurations = configurationsOf (shape);
    const auto lone = runAsChild ("many-instances-lone", argsOf (shape));
    ASSERT_EQ (lone.status, 0) << lone.output;

    std::map<int, zefthost::CrowdRender> reference;

    for (const auto& [index, render] : readLines (lone.output))
    {
        EXPECT_TRUE (render.finite) << configurations[(size_t) index].describe();
        reference[index] = render;
    }

    ASSERT_EQ (reference.size(), configurations.size());

    int compared = 0;

    for (int p = 0; p < processes; ++p)
    {
        const int count = instances / processes + (p < instances % processes ? 1 : 0);
        auto args = argsOf (shape);
        args.push_back (std::to_string (count));
        args.push_back (std::to_string (shape.seed * 1000 + (std::uint64_t) p));

        const auto crowd = runAsChild ("many-instances-crowd", args);
        ASSERT_EQ (crowd.status, 0) << "crowd process " << p << "\n" << crowd.output;

        const auto lines = readLines (crowd.output);
        ASSERT_EQ ((int) lines.size(), count) << crowd.output;

        for (size_t i = 0; i < lines.size(); ++i)
        {
            const auto& [index, render] = lines[i];
            const auto& expected = reference[index];
            ++compared;

            EXPECT_EQ (render, expected) << "instance " << i << " of crowd process " << p << " (crowd seed "
                                         << shape.seed * 1000 + (std::uint64_t) p
                                         << "): " << zefthost::crowdLine (index, render)
                                         << " where a lone instance gives " << zefthost::crowdLine (index, expected)
                                         << "; configuration " << configurations[(size_t) index].describe();
        }
    }

    EXPECT_EQ (compared, instances);
}
