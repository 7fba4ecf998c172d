/*
 * Tests two level-dependent stages of ConverterModel on channel 0. The first is M93 gain ranging:
 * quiet input raises the range after a hold count of samples, and overloaded input lowers it one
 * range per sample. The second is Linear auto-gain: an envelope follows the input with set attack
 * and release times and gives a gain scaled to the word length. Tests call quantiseGainRanged
 * directly, or call process on short blocks.
 */
#include "engine/ConverterModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Buffer = juce::AudioBuffer<double>;

// Returns a one-channel M93 model at the given host rate, configured with the given multiply
// index.
ConverterModel makeM93 (int multiplyIndex, double hostRate = 48000.0)
{
    ConverterModel model;
    model.prepare (1, hostRate);
    model.configure (ConverterModel::m93, 0, 0, multiplyIndex, 1);
    return model;
}

//==============================================================================
TEST (M93GainRanging, QuietInputClimbsOneRangePerHoldCount)
{
    auto model = makeM93 (0);
    // With multiply index 0 the hold count is 800 samples; index 3 gives 100.
    ASSERT_EQ (model.getGainRangeHoldCount(), 800);

    for (int i = 0; i < 800; ++i)
        ASSERT_EQ (model.quantiseGainRanged (0, 0.05), 0.05078125) << i;

    for (int i = 0; i < 800; ++i)
        ASSERT_DOUBLE_EQ (model.quantiseGainRanged (0, 0.05), 0.05002822079563256) << i;

    // Range 2 (+20 dB) puts 0.05 at 0.5: no longer quiet, so it stays there.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (model.quantiseGainRanged (0, 0.05), 0.05) << i;

    EXPECT_EQ (model.getGainIndex (0), 2);
}

TEST (M93GainRanging, OverloadDropsOneRangeAtEachFollowingSample)
{
    auto model = makeM93 (3);
    ASSERT_EQ (model.getGainRangeHoldCount(), 100); // 25 ms at 4 kHz

    // 300 quiet samples are three holds of 100, which climb from range 0 to range 3.
    for (int i = 0; i < 300; ++i)
        model.quantiseGainRanged (0, 0.001);

    ASSERT_EQ (model.getGainIndex (0), 3);
    // The range at the top stays there while the input stays quiet.
    for (int i = 0; i < 250; ++i)
        model.quantiseGainRanged (0, 0.001);

    EXPECT_EQ (model.getGainIndex (0), 3);

    // A peak is taken at the current range (clipped), and each further overloaded sample one lower.
    EXPECT_NEAR (model.quantiseGainRanged (0, 0.9), 511.0 / 512.0 / 31.622776601683793, 1.0e-15);
    // The first overloaded sample is quantised at range 3 and clipped to the top code 511/512,
    // then divided by 31.62. The range does not drop on this sample.
    EXPECT_EQ (model.getGainIndex (0), 3);
    // Each later overloaded sample drops one range before it is quantised, so this one is 511/512
    // divided by 10 at range 2.
    EXPECT_NEAR (model.quantiseGainRanged (0, 0.9), 511.0 / 512.0 / 10.0, 1.0e-15);
    EXPECT_EQ (model.getGainIndex (0), 2);
    model.quantiseGainRanged (0, 0.9);
    EXPECT_EQ (model.getGainIndex (0), 1);
    // At range 0, 0.9 is no longer an overload: 0.9 × 512 = 460.8 rounds to 461.
    EXPECT_NEAR (model.quantiseGainRanged (0, 0.9), 461.0 / 512.0, 1.0e-15);
    EXPECT_EQ (model.getGainIndex (0), 0);
    // Range 0 is the floor, so the same value comes back and the index stays at 0.
    EXPECT_NEAR (model.quantiseGainRanged (0, 0.9), 461.0 / 512.0, 1.0e-15);
    EXPECT_EQ (model.getGainIndex (0), 0);
}

TEST (M93GainRanging, SteadySineSettlesTwoRangesUpThroughTheWholeModel)
{
    auto model = makeM93 (0, 48000.0);
    Buffer b (1, 480);
    int sample = 0;

    // Feeds a 100 Hz sine at 0.05 in 480-sample blocks, 10 ms each at 48 kHz. The sample index
    // carries the phase across blocks, and ms is cut down to whole 10 ms blocks.
    auto runMs = [&] (int ms)
    {
        for (int block = 0; block < ms / 10; ++block)
        {
            for (int i = 0; i < 480; ++i, ++sample)
                b.setSample (0, i, 0.05 * std::sin (juce::MathConstants<double>::twoPi * 100.0 * sample / 48000.0));

            model.process (b, 480);
        }
    };

    runMs (20);
    EXPECT_EQ (model.getGainIndex (0), 0);
    runMs (10); // 30 ms
    EXPECT_EQ (model.getGainIndex (0), 1);
    runMs (30); // 60 ms
    // At range 2 the 0.05 peak sits at 0.5, no longer quiet, so the range stays there for the next
    // second.
    EXPECT_EQ (model.getGainIndex (0), 2);
    runMs (1000);
    EXPECT_EQ (model.getGainIndex (0), 2);
}

//==============================================================================
// Linear at 8 kHz: no filters, no oversampling, so the auto-gain acts on the input itself.
ConverterModel makeLinear8k (int bitsIndex, double amountPercent)
{
    ConverterModel model;
    model.prepare (1, 8000.0);
    model.configure (ConverterModel::linear, bitsIndex, 0, 0, 0);
    // Attack of 10 ms and release of 50 ms, as the envelope timing test below checks.
    model.setEnvelope (amountPercent, 10.0, 50.0);
    return model;
}

TEST (LinearAutoGain, QuietSignalKeepsTheResolutionOfTheWordLength)
{
    for (const double amount : { 100.0, 0.0 })
    {
        SCOPED_TRACE (amount);
        auto model = makeLinear8k (6, amount); // 8 bit
        Buffer b (1, 4000);

        for (int i = 0; i < 4000; ++i)
            b.setSample (0, i, 0.01);

        model.process (b, 4000);
        const double error = std::abs (b.getSample (0, 3999) - 0.01) / 0.01;

        if (amount > 0.0)
        {
            EXPECT_NEAR (model.getEnvelope(), 0.01, 1.0e-9);
            EXPECT_LT (error, 0.5 / 126.0); // scaled to just under full scale: 256 steps
        }
        else
        {
            // With no auto-gain, 0.01 × 128 = 1.28 rounds to 1, giving 1/128 = 0.0078125, a
            // relative error of 0.21875.
            EXPECT_NEAR (error, 0.21875, 1.0e-9); // 0.01 on the 8-bit grid is 1/128
        }
    }
}

TEST (LinearAutoGain, EnvelopeTimesCountProcessingRateSamples)
{
    auto model = makeLinear8k (2, 100.0);
    Buffer b (1, 80);

    for (int i = 0; i < 80; ++i)
        b.setSample (0, i, 0.5);

    model.process (b, 80); // 10 ms of attack at 8 kHz
    // 80 samples at 8 kHz is one 10 ms attack time constant, so the envelope reaches 0.5 × (1 −
    // e^−1), about 0.316.
    EXPECT_NEAR (model.getEnvelope(), 0.5 * (1.0 - std::exp (-1.0)), 2.0e-3);

    b.clear();
    const double peak = model.getEnvelope();
    model.process (b, 80);
    model.process (b, 80);
    model.process (b, 80);
    model.process (b, 80);
    model.process (b, 80); // 50 ms of release
    // Five silent blocks make 50 ms, one release time constant, so the envelope falls to peak ×
    // e^−1.
    EXPECT_NEAR (model.getEnvelope(), peak * std::exp (-1.0), 1.0e-3);
}

TEST (LinearAutoGain, BelowMinusOneIsTreatedAsMinusOneAtFullScale)
{
    auto model = makeLinear8k (2, 100.0);
    Buffer b (1, 400);

    for (int i = 0; i < 400; ++i)
        b.setSample (0, i, i < 399 ? 0.001 : -3.0);

    model.process (b, 400);
    // 399 quiet samples leave a small envelope and a large gain, yet the −3.0 sample still comes
    // out at −1.0.
    EXPECT_NEAR (b.getSample (0, 399), -1.0, 1.0e-4);
}

TEST (LinearAutoGain, CopiedEnvelopeGivesTheSameGainForTheSameWordLength)
{
    auto source = makeLinear8k (2, 100.0);
    Buffer b (1, 800);

    for (int i = 0; i < 800; ++i)
        b.setSample (0, i, 0.2 * std::sin (i * 0.05));

    source.process (b, 800);

    auto same = makeLinear8k (2, 100.0);
    same.copyEnvelopeFrom (source);
    EXPECT_EQ (same.getEnvelope(), source.getEnvelope());
    EXPECT_EQ (same.getAutoGain(), source.getAutoGain());

    auto other = makeLinear8k (11, 100.0); // 2 bit: L = 2
    other.copyEnvelopeFrom (source);
    // The copied envelope gives a gain recomputed for the receiving word length: 0.99 / L /
    // envelope, with L = 2 for 2 bits.
    EXPECT_DOUBLE_EQ (other.getAutoGain(), 1.0 * 0.99 / 2.0 / source.getEnvelope());
}
} // namespace
