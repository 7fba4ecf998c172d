/*
 * Checks that the wide (AVX-512) and narrow forms of HoldBins produce bit-identical results. The
 * check runs on random spectra fed straight to analyseAndShapeFirstHop, and on the output of a
 * whole stereo HoldEngine. analyse runs one form over copies of the inputs, and sameBits compares
 * each result byte by byte. Both tests skip when the processor lacks the wide form. The engine
 * test switches the global allowWideForm setting before each run.
 */
#include "engine/HoldBins.h"
#include "engine/EngineTestSignals.h"
#include "engine/HoldEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
using Spectrum = std::vector<std::complex<double>>;

struct Analysis
{
    Spectrum firstHop, frame, rotation;
};

// firstHop starts as a copy of last and is written in place, while frame and rotation start
// zeroed. The scratch buffer holds 3·(bins+2) values, so 33 bins give 105.
Analysis analyse (const Spectrum& last, const Spectrum& earlier, bool wide)
{
    const int bins = (int) last.size();
    Analysis a { last, Spectrum (last.size()), Spectrum (last.size()) };
    Spectrum firstFrames ((size_t) (3 * (bins + 2)));
    HoldBins::analyseAndShapeFirstHop (
        { bins, a.firstHop.data(), earlier.data(), a.frame.data(), a.rotation.data(), firstFrames.data() }, wide);
    return a;
}

// Bit for bit: == would take −0 for +0 and miss a NaN.
bool sameBits (const Spectrum& a, const Spectrum& b, int& firstDifference)
{
    for (size_t i = 0; i < a.size(); ++i)
    {
        // memcmp over the whole complex value covers the bits of both the real and imaginary
        // parts, so a differing sign of zero or NaN payload counts as a difference.
        if (std::memcmp (&a[i], &b[i], sizeof (a[i])) != 0)
        {
            firstDifference = (int) i;
            return false;
        }
    }

    return true;
}

struct SpectrumCase
{
    const char* name;
    int bins;
    // Which bins are silent or far below the rest (the narrow per-bin path inside the wide form).
    bool quietStretches;
};

void PrintTo (const SpectrumCase& c, std::ostream* os)
{
    *os << c.name;
}

class HoldBinsForms : public testing::TestWithParam<SpectrumCase>
{
};

TEST_P (HoldBinsForms, WideFormGivesTheNarrowFormsBits)
{
    if (! HoldBins::wideFormAvailable())
        GTEST_SKIP() << "this processor has no AVX-512: only the narrow form runs here";

    const auto& c = GetParam();
    // Seeding with the bin count gives each case its own data, and the same data on every run.
    juce::Random random (c.bins);
    Spectrum last ((size_t) c.bins), earlier ((size_t) c.bins);

    for (int b = 0; b < c.bins; ++b)
    {
        // Each bin's scale is 10^(−6…2), so neighbouring bins can differ by up to eight decades.
        const double scale = std::pow (10.0, random.nextDouble() * 8.0 - 6.0);
        last[(size_t) b] = { scale * (random.nextDouble() - 0.5), scale * (random.nextDouble() - 0.5) };
        earlier[(size_t) b] = { scale * (random.nextDouble() - 0.5), scale * (random.nextDouble() - 0.5) };

        // The quiet bins are those with b % 37 == 3 (3, 40, 77, …), bins 16 to 23, and the last
        // two bins.
        if (c.quietStretches && (b % 37 == 3 || (b >= 16 && b < 24) || b >= c.bins - 2))
        {
            // Silence, a bin below the smallest normal product, and one silent frame of two.
            last[(size_t) b] = b % 3 == 0 ? std::complex<double> {} : std::complex<double> (1.0e-160, -2.0e-170);
            earlier[(size_t) b] = b % 2 == 0 ? std::complex<double> {} : earlier[(size_t) b];
        }
    }

    const auto narrow = analyse (last, earlier, false);
    const auto wide = analyse (last, earlier, true);
    int at = -1;
    EXPECT_TRUE (sameBits (narrow.firstHop, wide.firstHop, at)) << "first hop differs at bin " << at;
    EXPECT_TRUE (sameBits (narrow.frame, wide.frame, at)) << "frame differs at bin " << at;
    EXPECT_TRUE (sameBits (narrow.rotation, wide.rotation, at)) << "rotation differs at bin " << at;
}

// Each bin count is half a grab plus one; for example 64 samples give 33 bins and 16384 give 8193.
INSTANTIATE_TEST_SUITE_P (
    Sizes, HoldBinsForms,
    testing::Values (SpectrumCase { "Grab64", 33, false }, SpectrumCase { "Grab2048", 1025, false },
                     SpectrumCase { "Grab8192", 4097, false }, SpectrumCase { "Grab64Quiet", 33, true },
                     SpectrumCase { "Grab2048Quiet", 1025, true }, SpectrumCase { "Grab16384Quiet", 8193, true }),
    [] (const auto& info) { return std::string (info.param.name); });

// Through the whole grabber, stereo, over many grabs, with silence between phrases: the engine
// that analyses with the wide form plays the same samples as one that may not.
TEST (HoldBinsForms, HoldOutputIsTheSameWithEitherForm)
{
    if (! HoldBins::wideFormAvailable())
        GTEST_SKIP() << "this processor has no AVX-512: only the narrow form runs here";

    for (const double rate : { 44100.0, 192000.0 })
    {
        // This is 1.5 seconds of audio, e.g. 66150 samples at 44.1 kHz.
        const int length = (int) (1.5 * rate);
        juce::Random random (7);
        std::vector<Signal> input (2, Signal ((size_t) length));

        for (int i = 0; i < length; ++i)
        {
            // Phrases last 0.2 s and every third one is silent. At 44.1 kHz that is 8820 samples
            // each, so samples 17640 to 26459 are silence.
            const bool phrase = (i / (int) (0.2 * rate)) % 3 != 2;
            const double tone = std::sin (2.0 * 3.141592653589793 * 331.0 * i / rate);
            input[0][(size_t) i] = phrase ? 0.4 * tone + 0.1 * (random.nextDouble() - 0.5) : 0.0;
            input[1][(size_t) i] = phrase ? -0.3 * tone : 0.0;
        }

        HoldSettings settings;
        settings.rate = 7.0;
        settings.segment = 0.4;

        std::vector<Signal> outputs[2];

        for (const bool wide : { false, true })
        {
            HoldBins::allowWideForm (wide);
            HoldEngine hold;
            hold.prepare (2, rate);
            juce::AudioBuffer<double> buffer (2, 64);
            auto& out = outputs[wide ? 1 : 0];
            out.assign (2, Signal ((size_t) length));

            // Only whole blocks of 64 are processed. At 44.1 kHz that is 1033 blocks, or 66112
            // samples, so the last 38 output samples stay zero in both runs alike.
            for (int start = 0; start + 64 <= length; start += 64)
            {
                for (int k = 0; k < 2; ++k)
                    std::copy_n (input[(size_t) k].begin() + start, 64, buffer.getWritePointer (k));

                hold.process (buffer, 64, settings);

                for (int k = 0; k < 2; ++k)
                    std::copy_n (buffer.getReadPointer (k), 64, out[(size_t) k].begin() + start);
            }
        }

        // The wide form is allowed again before asserting, so an early failure still leaves the
        // setting as later tests expect it.
        HoldBins::allowWideForm (true);

        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (outputs[0][(size_t) k][(size_t) i], outputs[1][(size_t) k][(size_t) i])
                    << "rate " << rate << ", channel " << k << ", sample " << i;
    }
}
} // namespace
