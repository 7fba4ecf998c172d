/*
 * Checks the converter model's filter designs against their specifications. Each design function
 * is asked for sections at a range of host rates, and the tests multiply the per-section
 * magnitudes to judge the whole cascade in decibels. Stability is read from each section's
 * feedback pair, and band edges from sampled responses. The last test checks that ConverterModel
 * designs from a constants block only when prepare runs, so setModelConstants must come before
 * prepare to take effect.
 */
#include "engine/ModelFilters.h"
#include "engine/ConverterModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using ModelFilters::Coefficients;
using ModelFilters::SectionSet;

// Common host rates from 11025 to 192000 Hz; every loop over them wraps each pass in SCOPED_TRACE,
// so a failure names its rate.
const double hostRates[] { 11025.0, 12000.0, 16000.0, 22050.0, 24000.0,  32000.0, 44100.0,
                           48000.0, 64000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

double magnitude (const SectionSet& set, double frequency, double rate)
{
    // A cascade's response is the product of its sections' magnitudes; an empty set gives 1, i.e.
    // 0 dB.
    double m = 1.0;

    for (const auto& s : set)
        m *= s->getMagnitudeForFrequency (frequency, rate);

    return m;
}

double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// Stored as b0, b1, b2, a1, a2; stable when both poles lie inside the unit circle.
void expectStableSecondOrderSection (const Coefficients& s)
{
    ASSERT_EQ (s.getFilterOrder(), 2u);

    for (const double c : s.coefficients)
        ASSERT_TRUE (std::isfinite (c));

    // These inequalities are the stability triangle. For example, a1 = −1.8 and a2 = 0.81 put a
    // double pole at 0.9, and |a1| = 1.8 < 1.81 passes, while a2 = 1 would put the poles on the
    // circle and fail.
    const double a1 = s.coefficients[3], a2 = s.coefficients[4];
    EXPECT_LT (std::abs (a2), 1.0);
    EXPECT_LT (std::abs (a1), 1.0 + a2);
}

std::vector<SectionSet> everySet (const ModelConstants& block, double rate)
{
    // Seven sets per rate: the linear and Sp1200 designs, the four M93 steps, and the emphasis
    // pair checked as one two-section set.
    std::vector<SectionSet> sets { ModelFilters::designLinear (block, rate), ModelFilters::designSp1200 (block, rate) };

    for (int step = 0; step < 4; ++step)
        sets.push_back (ModelFilters::designM93 (block, rate, step));

    const auto emphasis = ModelFilters::designEmphasis (block, rate);
    sets.push_back ({ emphasis.pre, emphasis.de });
    return sets;
}

//==============================================================================
TEST (ModelFilterDesigns, BuiltInBlockIsStableAtEveryHostRate)
{
    const auto block = ModelConstants::builtIn();
    EXPECT_LT (block.values[3], 0.0);
    EXPECT_GT (block.values[3], -20.0);
    EXPECT_LT (block.values[4], -20.0);
    EXPECT_GT (block.values[4], -300.0);

    for (const double rate : hostRates)
    {
        SCOPED_TRACE (rate);

        for (const auto& set : everySet (block, rate))
        {
            // An empty set would pass the section loop below without checking anything, so
            // emptiness fails first.
            ASSERT_FALSE (set.isEmpty());

            for (const auto& section : set)
                expectStableSecondOrderSection (*section);
        }
    }
}

// The model runs at most six sections of a set; a longer design would silently lose its tail.
TEST (ModelFilterDesigns, LinearNeverNeedsMoreThanSixSectionsFrom11025To192000Hz)
{
    const auto block = ModelConstants::builtIn();
    int most = 0;

    // Sweeps every integer rate, not just the host rates, since the section count can change
    // between them; most keeps the largest count seen.
    for (int rate = 11025; rate <= 192000; ++rate)
    {
        const auto set = ModelFilters::designLinear (block, (double) rate);
        most = std::max (most, set.size());
        ASSERT_LE (set.size(), 6) << rate << " Hz";
    }

    for (const double rate : hostRates)
        EXPECT_LE (ModelFilters::designLinear (block, rate).size(), 6) << rate;

    EXPECT_GE (most, 5);
}

TEST (ModelFilterDesigns, LinearPassesTheBandAndStopsAtTheHostNyquist)
{
    const auto block = ModelConstants::builtIn();

    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const auto set = ModelFilters::designLinear (block, rate);
        const double designRate = ModelFilters::linearDesignRate (rate);
        // Edges come from the host rate, but responses are read at the design rate the filter runs
        // at. At 44100 Hz, hi is 22050 and lo is 19050; at 96000 Hz, hi is capped at 24000 and lo
        // at 20000.
        const double hi = std::min (0.5 * rate, 24000.0);
        const double lo = std::min (hi - 3000.0, 20000.0);

        for (double f = 20.0; f <= lo; f += lo / 50.0)
            ASSERT_GT (toDb (magnitude (set, f, designRate)), -0.1 - 1.0e-6) << f;

        for (double f = hi; f <= designRate / 2; f += designRate / 400.0)
            ASSERT_LT (toDb (magnitude (set, f, designRate)), -90.0 + 1.0e-3) << f;
    }
}

TEST (ModelFilterDesigns, LinearEdgesFollowTheHostRate)
{
    EXPECT_EQ (ModelFilters::linearDesignRate (10000.0), 0.0);
    // At 11025 Hz the design runs at eight times the rate, at 32000 Hz at four times, and at 88000
    // Hz at the rate itself. 10000 Hz gets 0, for which designLinear returns an empty set.
    EXPECT_EQ (ModelFilters::linearDesignRate (11025.0), 88200.0);
    EXPECT_EQ (ModelFilters::linearDesignRate (32000.0), 128000.0);
    EXPECT_EQ (ModelFilters::linearDesignRate (88000.0), 88000.0);
    EXPECT_TRUE (ModelFilters::designLinear (ModelConstants::builtIn(), 10000.0).isEmpty());

    // A stopband edge above the host's Nyquist is pulled down to it, and the passband edge to
    // that edge minus the least transition width.
    auto block = ModelConstants::builtIn();
    // Both edges lie above the host's 22050 Hz Nyquist, so the stopband lands at 22050 and the
    // passband at 22050 − 4000 = 18050 Hz. 18049 Hz must pass, 22050 Hz must be stopped, and 18300
    // Hz must already be more than 1 dB down.
    block.values[0] = 30000.0;
    block.values[1] = 50000.0;
    block.values[2] = 4000.0;
    const auto set = ModelFilters::designLinear (block, 44100.0);
    EXPECT_GT (toDb (magnitude (set, 18050.0 - 1.0, 88200.0)), -0.1 - 1.0e-6);
    EXPECT_LT (toDb (magnitude (set, 22050.0, 88200.0)), -90.0 + 1.0e-3);
    EXPECT_LT (toDb (magnitude (set, 18300.0, 88200.0)), -1.0);
}

TEST (ModelFilterDesigns, Sp1200IsASeventhOrderButterworthAtItsCorner)
{
    const auto block = ModelConstants::builtIn();

    // At 22050 Hz the expected corner is 0.45 × 22050 = 9922.5 Hz. −3.0103 dB is the half-power
    // level a Butterworth response has at its corner. Seventh order is three second-order sections
    // plus one first-order section, hence four.
    for (const auto& [rate, corner] : { std::pair { 48000.0, 13020.155 }, std::pair { 22050.0, 0.45 * 22050.0 } })
    {
        SCOPED_TRACE (rate);
        const auto set = ModelFilters::designSp1200 (block, rate);
        ASSERT_EQ (set.size(), 4);
        EXPECT_EQ (set[0]->coefficients[2], 0.0); // the first-order section in second-order form
        EXPECT_EQ (set[0]->coefficients[4], 0.0);
        EXPECT_NEAR (toDb (magnitude (set, corner, rate)), -3.0103, 0.01);
        EXPECT_NEAR (toDb (magnitude (set, 10.0, rate)), 0.0, 1.0e-6);
    }
}

TEST (ModelFilterDesigns, M93SectionsHaveUnityGainAtDcAndTheSetKeepsItsRippleAndStopband)
{
    const auto block = ModelConstants::builtIn();
    const double k = ModelFilters::m93Selectivity (block.values[10], block.values[11]);

    for (const double rate : hostRates)
    {
        for (int step = 0; step < 4; ++step)
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, step " + juce::String (step));
            const auto set = ModelFilters::designM93 (block, rate, step);
            ASSERT_EQ (set.size(), 3);

            for (const auto& s : set)
                EXPECT_NEAR (s->getMagnitudeForFrequency (0.0, rate), 1.0, 1.0e-9);

            // Each step takes its edge from entries 6 to 9, capped at 0.4 of the rate. The cascade
            // must sit at minus entry 10 there and never drop below that further down.
            const double fp = std::min (0.4 * rate, block.values[6 + step]);
            EXPECT_NEAR (toDb (magnitude (set, fp, rate)), -block.values[10], 0.01);

            for (double f = 0.0; f < fp; f += fp / 40.0)
                ASSERT_GT (toDb (magnitude (set, f, rate)), -block.values[10] - 1.0e-6) << f;

            // The stopband starts where the warped passband edge divided by the selectivity maps back.
            const double pi = juce::MathConstants<double>::pi;
            // The passband edge is warped through tan(π·fp/rate), divided by k and mapped back
            // through atan. The result is the frequency above which the response must be at least
            // entry 11 down.
            const double fs = std::atan (std::tan (pi * fp / rate) / k) * rate / pi;

            for (double f = fs; f < rate / 2; f += (rate / 2 - fs) / 40.0)
                ASSERT_LT (toDb (magnitude (set, f, rate)), -block.values[11] + 0.01) << f;
        }
    }
}

TEST (ModelFilterDesigns, EmphasisPairCancelsAtEveryFrequency)
{
    const auto block = ModelConstants::builtIn();

    for (const double rate : hostRates)
    {
        SCOPED_TRACE (rate);
        const auto pair = ModelFilters::designEmphasis (block, rate);

        // Sampled at 101 points from DC to Nyquist, the pre- and de-emphasis magnitudes must
        // multiply to 1 within 1e-9.
        for (double f = 0.0; f <= rate / 2; f += rate / 100.0)
            ASSERT_NEAR (pair.pre->getMagnitudeForFrequency (f, rate) * pair.de->getMagnitudeForFrequency (f, rate),
                         1.0, 1.0e-9)
                << f;

        EXPECT_NEAR (pair.pre->getMagnitudeForFrequency (0.0, rate), 1.0, 1.0e-12);
        // The pre-emphasis shape is pinned in three places: unity at DC, entry 14 in dB at
        // Nyquist, and entry 13 in dB at the corner from entry 12, capped at 0.4 of the rate.
        EXPECT_NEAR (toDb (pair.pre->getMagnitudeForFrequency (rate / 2, rate)), block.values[14], 1.0e-6);
        const double fc = std::min (0.4 * rate, block.values[12]);
        EXPECT_NEAR (toDb (pair.pre->getMagnitudeForFrequency (fc, rate)), block.values[13], 1.0e-6);
    }
}

TEST (ModelFilterDesigns, ZxTableMapsTheEndsToZeroAndOneAndTiesPickTheLowerCode)
{
    const auto table = ModelFilters::makeZxTable (ModelConstants::builtIn());
    EXPECT_EQ (table.levels[0], 0.0);
    EXPECT_EQ (table.levels[15], 1.0);
    EXPECT_EQ (table.driveGain, 1.0);
    EXPECT_DOUBLE_EQ (table.midLevel, 0.4499);

    ModelConstants block;

    for (int j = 0; j < 16; ++j)
        block.values[15 + j] = 10.0 + 2.0 * j; // any scale: 10 ... 40

    block.values[31] = -6.0;
    const auto linear = ModelFilters::makeZxTable (block);
    EXPECT_EQ (linear.levels[0], 0.0);
    EXPECT_EQ (linear.levels[15], 1.0);
    // 7/15 and 8/15 lie equally far from 0.5: the lower code wins.
    EXPECT_DOUBLE_EQ (linear.midLevel, 7.0 / 15.0);
    // Entry 31 set to −6 gives a drive gain of 10^(−6/20) ≈ 0.501187.
    EXPECT_NEAR (linear.driveGain, 0.501187, 1.0e-6);
}

TEST (ModelFilterDesigns, ModelUsesTheBlockInstalledBeforePrepare)
{
    auto block = ModelConstants::builtIn();
    block.values[6] = 4000.0;

    ConverterModel model;
    model.setModelConstants (block);
    model.prepare (1, 48000.0);
    // Entry 6 moves the first M93 step's edge to 4000 Hz, under the 19200 Hz cap at 48 kHz. The
    // response there is therefore minus entry 10, and the accessor reports 4000.
    EXPECT_NEAR (toDb (magnitude (model.getM93Set (0), 4000.0, 48000.0)), -block.values[10], 0.01);
    EXPECT_EQ (model.getModelConstants().multiplyFilterFrequencies()[0], 4000.0);

    // Installing a block designs nothing until the next prepare.
    model.setModelConstants (ModelConstants::builtIn());
    EXPECT_NEAR (toDb (magnitude (model.getM93Set (0), 4000.0, 48000.0)), -block.values[10], 0.01);
}
} // namespace
