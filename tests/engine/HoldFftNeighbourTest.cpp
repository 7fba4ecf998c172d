// HOLD's transforms next to the host's: this program also links the system's shared FFTW, as a
// host or another plug-in does, and uses it the way they may while the plug-in runs on its own
// private copy. Each case runs in a process of its own, where both libraries start fresh.
#include "core/PluginConstants.h"
#include "engine/HoldEngine.h"
#include "engine/HoldFft.h"
#include "host/FftwNeighbour.h"
#include "processor/PluginProcessor.h"
#include "support/ChildRoles.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
namespace pc = PluginConstants;

// What the system's FFTW knows, as it can write it out.
std::string systemWisdom()
{
    char* text = fftw_export_wisdom_to_string();
    std::string wisdom = text != nullptr ? text : "";
    std::free (text);
    return wisdom;
}

//==============================================================================
// The host's own transform and what FFTW knows, from before the plug-in planned until after the
// plug-in's code has been torn down at exit: the plug-in releases its copy of FFTW then, never
// the library the host uses.
fftw_plan hostPlan = nullptr;
fftw_complex* hostData = nullptr;
std::string wisdomBefore;

void checkTheHostsFftwAfterTeardown()
{
    // Runs after every destructor of statics made later than its registration, the plug-in's
    // plans and its copy's planner among them.
    const bool kept = systemWisdom() == wisdomBefore;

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
    wisdomBefore = systemWisdom();

    // An instance of the plug-in uses HOLD and goes.
    {
        HoldFft fft;
        fft.prepare (2048);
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
// HOLD's plans are FFTW's estimate with our two restrictions, made in a copy of FFTW of our own:
// planning them teaches the system's library nothing, and the transforms give, bit for bit, what
// that library's estimate with the same flags gives (the same release: HOLD sounds as it did when
// it ran on the shared library).
const bool privateRole = registerChildRole ("private-transforms",
                                            [] (const std::vector<std::string>&)
                                            {
    const std::vector<int> sizes { 64, 2048, 4096, 8192, 16384 };
    std::vector<std::unique_ptr<HoldFft>> ours;
    const auto before = systemWisdom();

    for (int n : sizes)
    {
        ours.push_back (std::make_unique<HoldFft>());
        ours.back()->prepare (n);
    }

    if (systemWisdom() != before)
        std::printf ("the system's FFTW learnt from our planning\n");

    constexpr unsigned flags = FFTW_ESTIMATE | FFTW_CONSERVE_MEMORY | FFTW_NO_BUFFERING;

    for (size_t s = 0; s < sizes.size(); ++s)
    {
        const int n = sizes[s];
        auto& fft = *ours[s];
        auto* time = fftw_alloc_real ((size_t) n);
        auto* spectrum = fftw_alloc_complex ((size_t) n / 2 + 1);
        auto* forward = fftw_plan_dft_r2c_1d (n, time, spectrum, flags);
        auto* inverse = fftw_plan_dft_c2r_1d (n, spectrum, time, flags);

        juce::Random random (n);

        for (int j = 0; j < n; ++j)
            time[j] = fft.time()[j] = random.nextDouble() - 0.5;

        fft.forward();
        fftw_execute (forward);

        if (std::memcmp (fft.spectrum(), spectrum, sizeof (fftw_complex) * (size_t) (n / 2 + 1)) != 0)
            std::printf ("size %d: another forward transform\n", n);

        for (int b = 0; b <= n / 2; ++b)
            fft.spectrum()[b] = { spectrum[b][0], spectrum[b][1] };

        fft.inverse();
        fftw_execute (inverse);

        if (std::memcmp (fft.time(), time, sizeof (double) * (size_t) n) != 0)
            std::printf ("size %d: another inverse transform\n", n);

        fftw_destroy_plan (forward);
        fftw_destroy_plan (inverse);
        fftw_free (time);
        fftw_free (spectrum);
    }

    std::printf ("done\n");
    return 0;
});

TEST (HoldFftNeighbour, OurPlansAreOursAloneAndGiveWhatTheEstimateWithOurFlagsGives)
{
    EXPECT_EQ (HoldFft::planFlags(), (unsigned) (FFTW_ESTIMATE | FFTW_CONSERVE_MEMORY | FFTW_NO_BUFFERING));

    const auto child = runAsChild ("private-transforms");
    EXPECT_EQ (child.status, 0);
    EXPECT_EQ (child.output, "done\n");
}

//==============================================================================
// HOLD Free 16 Hz, Segment 10 % at 44.1 kHz over two seconds of noise: the bytes of its output,
// folded into one number.
std::string holdRenderDigest()
{
    HoldEngine hold;
    hold.prepare (2, 44100.0);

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
// A host thread keeps FFTW's shared planner busy with measured plans, from before the first
// instance exists until the last is gone, while instances with HOLD on are created, prepared two
// at a time on two host threads (a rate of their own each, so that several sizes are planned)
// and run. Nothing may corrupt the heap, and every render at a rate is the same bytes.
constexpr int neighbourRounds = 20;

// An instance with HOLD Free, prepared at the rate on this thread, run over 0.4 s of noise: its
// output folded into one number, or "" when a sample is not finite.
std::string renderOnThisThread (PluginProcessor& processor, double rate)
{
    constexpr int block = 512;
    processor.prepareToPlay (rate, block);

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::uint64_t digest = 1469598103934665603ull;

    for (int done = 0; done < (int) (0.4 * rate); done += block)
    {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < block; ++i)
                buffer.setSample (k, i, (float) (random.nextDouble() - 0.5));

        processor.processBlock (buffer, midi);

        for (int k = 0; k < 2; ++k)
        {
            for (int i = 0; i < block; ++i)
            {
                const float y = buffer.getSample (k, i);

                if (! std::isfinite (y))
                    return {};

                std::uint32_t bits;
                std::memcpy (&bits, &y, sizeof (bits));
                digest = (digest ^ bits) * 1099511628211ull;
            }
        }
    }

    return std::to_string (digest);
}

const bool neighbourRole = registerChildRole ("hold-beside-a-planning-host",
                                              [] (const std::vector<std::string>&)
                                              {
    juce::ScopedJuceInitialiser_GUI juce;
    const double rates[] { 44100.0, 96000.0, 192000.0, 22050.0, 48000.0, 8000.0, 384000.0, 88200.0 };
    std::map<double, std::string> renders;
    int clean = 0;

    {
        FftwNeighbour host;

        for (int round = 0; round < neighbourRounds; ++round)
        {
            const double rateOf[2] { rates[(2 * round) % 8], rates[(2 * round + 3) % 8] };
            std::unique_ptr<PluginProcessor> instances[2];
            std::string outputs[2];

            for (auto& instance : instances)
            {
                instance = std::make_unique<PluginProcessor>();
                auto* hold = instance->getValueTreeState().getParameter (pc::holdId);
                hold->setValueNotifyingHost (hold->convertTo0to1 (1.0f));
            }

            std::thread second ([&] { outputs[1] = renderOnThisThread (*instances[1], rateOf[1]); });
            outputs[0] = renderOnThisThread (*instances[0], rateOf[0]);
            second.join();

            bool same = true;

            for (int i = 0; i < 2; ++i)
            {
                auto& first = renders[rateOf[i]];

                if (first.empty())
                    first = outputs[i];

                same = same && ! outputs[i].empty() && outputs[i] == first;
            }

            if (same)
                ++clean;
            else
                std::printf ("round %d: a render at %g or %g Hz differs\n", round, rateOf[0], rateOf[1]);
        }
    }

    std::printf ("%d of %d rounds clean\n", clean, neighbourRounds);
    return 0;
});

TEST (HoldFftNeighbour, InstancesPlanAndRunWhileTheHostPlansOnAnotherThread)
{
    const auto child = runAsChild ("hold-beside-a-planning-host");
    EXPECT_EQ (child.status, 0);
    EXPECT_EQ (child.output,
               std::to_string (neighbourRounds) + " of " + std::to_string (neighbourRounds) + " rounds clean\n");
}
} // namespace
