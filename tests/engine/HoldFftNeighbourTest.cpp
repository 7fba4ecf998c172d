// HOLD's FFTW use as a neighbour of the host and of other plug-ins, which share the library's
// process-wide state with it. Each case runs in a process of its own, where the library is fresh.
#include "core/PluginConstants.h"
#include "engine/FftwShim.h"
#include "engine/HoldEngine.h"
#include "engine/HoldFft.h"
#include "processor/PluginProcessor.h"
#include "support/ChildRoles.h"
#include "support/MessagePump.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace
{
namespace pc = PluginConstants;

//==============================================================================
// The host's own transform and what FFTW knows, from before the plug-in planned until after the
// plug-in's code has been torn down at exit: a plug-in may release its own plans, never the
// library's state that others still use.
fftw_plan hostPlan = nullptr;
fftw_complex* hostData = nullptr;
char* wisdomBefore = nullptr;

// Every entry of what FFTW knew before is still known.
bool keepsEveryEntryOf (const std::string& before, const std::string& after)
{
    std::istringstream lines (before);
    std::string line;
    int entries = 0;

    while (std::getline (lines, line))
    {
        if (line.rfind ("  (", 0) != 0)
            continue; // the header and the closing parenthesis

        ++entries;

        if (after.find (line) == std::string::npos)
            return false;
    }

    return entries > 0;
}

void checkTheHostsFftwAfterTeardown()
{
    // Runs after every destructor of statics made later than its registration, the plug-in's
    // plan cache and planner among them.
    char* wisdomAfter = fftw_export_wisdom_to_string();
    const bool kept = wisdomAfter != nullptr && keepsEveryEntryOf (wisdomBefore, wisdomAfter);
    std::free (wisdomAfter);

    // With the library's state torn down, this plan would be gone from under the host.
    fftw_execute (hostPlan);
    fftw_destroy_plan (hostPlan);
    fftw_free (hostData);
    std::fflush (stdout);
    std::_Exit (kept ? 0 : 1);
}

const bool hostRole = registerChildRole ("fftw-host",
                                         [] (const std::vector<std::string>&)
                                         {
    std::atexit (checkTheHostsFftwAfterTeardown);

    hostData = fftw_alloc_complex (256);
    hostPlan = fftw_plan_dft_1d (256, hostData, hostData, FFTW_FORWARD, FFTW_ESTIMATE);
    wisdomBefore = fftw_export_wisdom_to_string();

    // An instance of the plug-in uses HOLD and goes.
    {
        HoldFft fft;
        fft.prepare (2048);
        fft.plan();
        fft.time()[1] = 1.0;
        fft.forward();
        fft.inverse();
    }

    return 0; // exit: the plug-in's statics go, then the check above
});

TEST (HoldFftNeighbour, TheHostsPlansAndWisdomOutliveThePlugInsTeardown)
{
    const auto child = runAsChild ("fftw-host");
    EXPECT_EQ (child.status, 0) << child.output;
}

//==============================================================================
// FFTW's planner is one for the whole process: before the plug-in plans for the first time, it
// makes the planner safe against the host's and other plug-ins' threads, once, and every plan
// is FFTW's estimate with our restrictions, never a measurement.
const bool plannerRole = registerChildRole ("fftw-planner-calls",
                                            [] (const std::vector<std::string>&)
                                            {
    {
        HoldFft first, second, third;
        first.prepare (2048);
        first.plan();
        second.prepare (2048); // the same size: the plans are shared
        second.plan();
        third.prepare (8192);
        third.requestPlan(); // through the background planner, as the audio thread asks

        while (! third.isPlanSettled())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    for (const auto& call : fftwshim::calls())
        std::printf ("%s\n", call.c_str());

    return 0;
});

TEST (HoldFftNeighbour, ThePlannerIsMadeThreadSafeOnceBeforeTheFirstPlanAndPlansAreEstimated)
{
    const auto child = runAsChild ("fftw-planner-calls");
    ASSERT_EQ (child.status, 0);

    const auto flags = std::to_string (HoldFft::planFlags());
    EXPECT_EQ (child.output, "thread-safe\n"
                             "plan r2c 2048 "
                                 + flags + "\nplan c2r 2048 " + flags
                                 + "\n"
                                   "plan r2c 8192 "
                                 + flags + "\nplan c2r 8192 " + flags + "\n");
    EXPECT_NE (HoldFft::planFlags() & FFTW_ESTIMATE, 0u);
}

//==============================================================================
// HOLD Free 16 Hz, Segment 10 % at 44.1 kHz over two seconds of noise: the bytes of its output,
// folded into one number.
std::string holdRenderDigest()
{
    HoldEngine hold;
    hold.prepare (2, 44100.0);
    hold.plan();

    HoldSettings settings;
    settings.rate = 16.0;
    settings.segment = 0.1;

    juce::Random random (26);
    juce::AudioBuffer<double> buffer (2, 441);
    std::uint64_t digest = 1469598103934665603ull;

    for (int block = 0; block < 200; ++block)
    {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (k, i, random.nextDouble() - 0.5);

        hold.process (buffer, buffer.getNumSamples(), settings);

        for (int k = 0; k < 2; ++k)
        {
            const auto* bytes = reinterpret_cast<const unsigned char*> (buffer.getReadPointer (k));

            for (size_t b = 0; b < sizeof (double) * (size_t) buffer.getNumSamples(); ++b)
                digest = (digest ^ bytes[b]) * 1099511628211ull;
        }
    }

    std::ostringstream text;
    text << std::hex << digest;
    return text.str();
}

// A neighbour that measured its own transforms of HOLD's size first: FFTW keeps what it measured
// and hands it to any later planner call it fits.
void measureTheNeighboursTransforms()
{
    constexpr int n = 2048;
    auto* time = fftw_alloc_real (n);
    auto* spectrum = fftw_alloc_complex (n / 2 + 1);
    fftw_destroy_plan (fftw_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE));
    fftw_destroy_plan (fftw_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE));
    fftw_free (time);
    fftw_free (spectrum);
}

const bool renderRole = registerChildRole ("hold-render",
                                           [] (const std::vector<std::string>& args)
                                           {
    if (! args.empty() && args.front() == "after-a-measuring-neighbour")
        measureTheNeighboursTransforms();

    std::printf ("%s", holdRenderDigest().c_str());
    return 0;
});

TEST (HoldFftNeighbour, AHoldRenderIsTheSameBytesInEveryProcess)
{
    const auto alone = runAsChild ("hold-render");
    const auto again = runAsChild ("hold-render");
    const auto neighboured = runAsChild ("hold-render", { "after-a-measuring-neighbour" });

    ASSERT_EQ (alone.status, 0);
    EXPECT_FALSE (alone.output.empty());
    EXPECT_EQ (again.output, alone.output);
    EXPECT_EQ (neighboured.output, alone.output);
    EXPECT_EQ (holdRenderDigest(), alone.output);
}

//==============================================================================
// A plug-in inserted with HOLD off plans nothing, at any rate; HOLD switched on then plans its
// two transforms, off the audio thread, and comes in.
const bool holdOffRole = registerChildRole ("hold-off-plans-nothing",
                                            [] (const std::vector<std::string>&)
                                            {
    juce::ScopedJuceInitialiser_GUI juce;

    {
        PluginProcessor processor;
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        {
            processor.prepareToPlay (rate, 512);

            for (int b = 0; b < 20; ++b)
                processor.processBlock (block, midi);
        }

        std::printf ("with HOLD off: %d\n", (int) fftwshim::calls().size());

        auto* hold = processor.getValueTreeState().getParameter (pc::holdId);
        hold->setValueNotifyingHost (hold->convertTo0to1 (1.0f));

        const bool planned = pumpMessagesUntil (
            [&]
            {
            processor.processBlock (block, midi);
            return processor.getEngine().isHoldPlanned();
            },
            std::chrono::seconds (60));

        std::printf ("HOLD on: %s", planned ? "planned" : "not planned");

        for (const auto& call : fftwshim::calls())
            if (call.rfind ("plan", 0) == 0)
                std::printf (", %s", call.c_str());

        std::printf ("\n");
    }

    return 0;
});

TEST (HoldFftNeighbour, NothingIsPlannedWhileHoldIsOff)
{
    const auto child = runAsChild ("hold-off-plans-nothing");
    ASSERT_EQ (child.status, 0);

    const auto flags = std::to_string (HoldFft::planFlags());
    EXPECT_EQ (child.output, "with HOLD off: 0\n"
                             "HOLD on: planned, plan r2c 8192 "
                                 + flags + ", plan c2r 8192 " + flags + "\n");
}
} // namespace
