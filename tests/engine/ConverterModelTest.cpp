#include "engine/ConverterModel.h"
#include "core/PluginConstants.h"
#include "support/ConverterConfigurations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace
{
using Buffer = juce::AudioBuffer<double>;

// Bits indices into bitsValues and rate indices into rateValues used below.
constexpr int bits4 = 9, bits16 = 2, bits24 = 0;
constexpr int rateHost = 0, rate6k = 8, rate8k = 7;

Buffer sine (int channels, int length, double sampleRate, double frequency, double amplitude)
{
    Buffer b (channels, length);

    for (int k = 0; k < channels; ++k)
        for (int i = 0; i < length; ++i)
            b.setSample (k, i,
                         amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate + k));

    return b;
}

std::set<double> distinctValues (const Buffer& b, int channel, int from = 0)
{
    std::set<double> values;

    for (int i = from; i < b.getNumSamples(); ++i)
        values.insert (b.getSample (channel, i));

    return values;
}

//==============================================================================
struct DitherCase
{
    juce::int64 counter;
    int subStep, factor, channel;
    double expected;
};

TEST (ModelDither, ReferenceValues)
{
    const DitherCase cases[] { { 0, 0, 1, 0, -0.2158571849577129 },
                               { 0, 0, 1, 1, -0.4533094980288297 },
                               { 1, 0, 1, 0, -0.2440115143544972 },
                               { 0, 1, 2, 0, -0.12907866458408535 },
                               { 12345, 3, 8, 1, -0.11148446495644748 } };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (ConverterModel::ditherValue (c.counter, c.subStep, c.factor, c.channel), c.expected)
            << "t(" << c.counter << ", " << c.subStep << ", " << c.factor << ", " << c.channel << ")";
}

TEST (ModelDither, TriangularWithZeroMeanAndVarianceOfASixth)
{
    constexpr int count = 400000;
    double sum = 0.0, squares = 0.0, lowest = 0.0, highest = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const double t = ConverterModel::ditherValue (i / 2, 0, 1, i % 2);
        sum += t;
        squares += t * t;
        lowest = std::min (lowest, t);
        highest = std::max (highest, t);
    }

    EXPECT_NEAR (sum / count, 0.0, 0.003);
    EXPECT_NEAR (squares / count, 1.0 / 6.0, 0.002);
    EXPECT_GT (lowest, -1.0);
    EXPECT_LT (highest, 1.0);
    // A negative counter (a standby model primed from before zero) still gives values in range.
    EXPECT_LT (std::abs (ConverterModel::ditherValue (-300, 1, 2, 0)), 1.0);
}

TEST (ModelRounding, MatchesTheLibraryRoundEverywhere)
{
    const double values[] { 0.5,
                            -0.5,
                            1.5,
                            -2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            2.4999999999999996,
                            1.0e15 + 0.5,
                            4503599627370497.0,
                            -9.1e18,
                            0.0,
                            -0.0,
                            1.0e-300,
                            123456.5000001 };

    for (const double x : values)
    {
        EXPECT_EQ (ConverterModel::roundHalfAway (x), std::round (x)) << x;
        EXPECT_EQ (std::signbit (ConverterModel::roundHalfAway (x)), std::signbit (std::round (x))) << x;
    }
}

//==============================================================================
TEST (ModelQuantisers, FourBitLinearAtEightKilohertzGivesSixteenLevels)
{
    // At 8 kHz there is no Linear filter and no oversampling: the quantiser alone.
    ConverterModel model;
    model.prepare (1, 8000.0);
    model.configure (ConverterModel::linear, bits4, rateHost, 0, 1);
    ASSERT_EQ (model.getOversamplingFactor(), 1);
    ASSERT_FALSE (model.isPostFilterOn());

    auto b = sine (1, 8000, 8000.0, 123.0, 1.2);
    model.process (b, b.getNumSamples());

    const auto values = distinctValues (b, 0);
    EXPECT_EQ (values.size(), 16u);

    for (const double v : values)
        EXPECT_EQ (v * 8.0, std::round (v * 8.0)) << v;

    EXPECT_EQ (*values.begin(), -1.0);
    EXPECT_EQ (*values.rbegin(), 0.875);
}

TEST (ModelQuantisers, EverySp1200SampleIsOnTheTwelveBitGrid)
{
    ConverterModel model;
    model.prepare (2, 48000.0);
    model.configure (ConverterModel::sp1200, 0, 0, 0, 1);
    EXPECT_TRUE (model.isDecimating());
    EXPECT_NEAR (model.getTargetRate(), 26040.31, 0.01);

    auto b = sine (2, 9600, 48000.0, 440.0, 0.7);
    model.process (b, b.getNumSamples());

    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (k, i) * 2048.0, std::round (b.getSample (k, i) * 2048.0)) << i;

    // The sample-and-hold at 26.04 kHz repeats some 48 kHz samples and no more than two in a row.
    int repeats = 0;

    for (int i = 1; i < b.getNumSamples(); ++i)
        repeats += b.getSample (0, i) == b.getSample (0, i - 1) ? 1 : 0;

    EXPECT_NEAR (repeats, 9600 - 9600 * 26040.31 / 48000.0, 30.0);
}

TEST (ModelQuantisers, Sp1200BelowItsOwnRateOnlyFiltersAndQuantises)
{
    ConverterModel model;
    model.prepare (1, 22050.0);
    model.configure (ConverterModel::sp1200, 0, 0, 0, 1);
    EXPECT_FALSE (model.isDecimating());
    EXPECT_EQ (model.getTargetRate(), 22050.0);
}

TEST (ModelQuantisers, ZxMonoIsOneChipForBothSidesAndStereoOnePerSide)
{
    for (const int channelsIndex : { 0, 1 })
    {
        SCOPED_TRACE (channelsIndex == 0 ? "Mono" : "Stereo");
        ConverterModel model;
        model.prepare (2, 44100.0);
        model.configure (ConverterModel::zxSpectrum128, channelsIndex, 0, 0, 1);

        Buffer b (2, 4410);

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            b.setSample (0, i, 0.9 * std::sin (i * 0.01));
            b.setSample (1, i, -0.5 * std::cos (i * 0.037));
        }

        model.process (b, b.getNumSamples());

        bool identical = true;

        for (int i = 0; i < b.getNumSamples(); ++i)
            identical = identical && b.getSample (0, i) == b.getSample (1, i);

        EXPECT_EQ (identical, channelsIndex == 0);
    }
}

// The chip itself has 16 levels; the machine's output behind its coupling capacitor is no longer
// on them, carries no offset, and gives a small sine back with both half-waves.
TEST (ModelQuantisers, ZxChipHasSixteenLevelsAndItsCoupledOutputNoOffset)
{
    constexpr double sr = 44100.0;
    ConverterModel model;
    model.prepare (1, sr);
    model.configure (ConverterModel::zxSpectrum128, 0, 0, 0, 1);

    std::set<double> chipLevels;

    for (double v = -1.5; v <= 1.5; v += 0.001)
        chipLevels.insert (model.quantiseLevelTable (v));

    EXPECT_EQ (chipLevels.size(), 16u);

    // Full scale, and a sine at -20 dBFS.
    for (const double amplitude : { 1.0, 0.1 })
    {
        SCOPED_TRACE (amplitude);
        model.configure (ConverterModel::zxSpectrum128, 0, 0, 0, 1);
        const int length = (int) (2.0 * sr);
        Buffer b (1, length);

        for (int i = 0; i < length; ++i)
            b.setSample (0, i, amplitude * std::sin (juce::MathConstants<double>::twoPi * 441.0 * i / sr));

        model.process (b, length);

        // The second second: 441 whole periods.
        double sum = 0.0, positive = 0.0, negative = 0.0;

        for (int i = length / 2; i < length; ++i)
        {
            const double y = b.getSample (0, i);
            sum += y;
            positive = std::max (positive, y);
            negative = std::min (negative, y);
        }

        EXPECT_LT (std::abs (sum / (length / 2)), 1.0e-4 * amplitude) << "offset";
        EXPECT_GT (distinctValues (b, 0).size(), 16u);
        EXPECT_NEAR (-negative / positive, 1.0, 0.35) << "half-waves " << positive << " " << negative;
        EXPECT_LT (positive, 1.05) << "peaks near full scale, not 1.1 (+0.83 dBFS)";
    }
}

TEST (ModelQuantisers, NanInputGivesTheQuantisedZero)
{
    for (int type = 0; type < 4; ++type)
    {
        SCOPED_TRACE (type);
        ConverterModel model;
        model.prepare (1, 48000.0);
        model.configure (type, bits16, rateHost, 0, 1);

        Buffer b (1, 512);
        b.clear();
        b.setSample (0, 100, std::numeric_limits<double>::quiet_NaN());
        b.setSample (0, 300, std::numeric_limits<double>::infinity());
        model.process (b, b.getNumSamples());

        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (0, i))) << i;

        // Dither aside (Linear), silence with a NaN in it stays silent up to the infinity.
        for (int i = 0; i < 300; ++i)
            ASSERT_LE (std::abs (b.getSample (0, i)), 2.0 / 32768.0) << i;
    }
}

//==============================================================================
// Linear at 6 kHz on an 8 kHz host, no filters: every take reads the input at the instant the phase
// wrapped, interpolated between two input samples, and holds it. On a ramp the output tells the
// instant of the last take: 1/3, 5/3, 3, 13/3 ... input samples.
TEST (ModelSampleAndHold, TakesTheInterpolatedInputWhenThePhaseWraps)
{
    ConverterModel model;
    model.prepare (1, 8000.0);
    model.configure (ConverterModel::linear, bits24, rate6k, 0, 0);
    EXPECT_DOUBLE_EQ (model.getTargetRate(), 6000.0);

    constexpr double step = 1.0e-3;
    Buffer b (1, 24);

    for (int i = 0; i < 24; ++i)
        b.setSample (0, i, step * i);

    model.process (b, 24);

    const double instants[] { 0.0, 1.0 / 3, 5.0 / 3, 3.0, 3.0, 13.0 / 3, 17.0 / 3, 7.0, 7.0, 25.0 / 3 };

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (b.getSample (0, i) / step, instants[i], 1.0e-3) << "sample " << i;
}

struct OversamplingCase
{
    double hostRate;
    int rateIndex;
    int factor;
    double processingRate;
    bool decimating;
    bool preFilter;
};

TEST (ModelOversampling, FactorsRatesAndFilters)
{
    const OversamplingCase cases[] {
        { 44100.0, rateHost, 2, 88200.0, false, true },  { 48000.0, rate8k, 2, 96000.0, true, true },
        { 22050.0, rateHost, 4, 88200.0, false, true },  { 11025.0, rateHost, 8, 88200.0, false, true },
        { 96000.0, rateHost, 1, 96000.0, false, false }, { 10000.0, rateHost, 1, 10000.0, false, false }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hostRate);
        ConverterModel model;
        model.prepare (1, c.hostRate);
        model.configure (ConverterModel::linear, bits16, c.rateIndex, 0, 1);
        EXPECT_EQ (model.getOversamplingFactor(), c.factor);
        EXPECT_EQ (model.getProcessingRate(), c.processingRate);
        EXPECT_EQ (model.isDecimating(), c.decimating);
        EXPECT_EQ (model.isPreFilterOn(), c.preFilter);
        EXPECT_EQ (model.isPostFilterOn(), c.hostRate >= 11000.0);
    }

    ConverterModel model;
    model.prepare (1, 48000.0);
    model.configure (ConverterModel::linear, bits16, rate8k, 0, 1);
    EXPECT_DOUBLE_EQ (model.getTargetRate() / model.getProcessingRate(), 1.0 / 12.0);
}

// A 24-bit Linear converter at its host rate is transparent in the audio band: the zero-stuffed
// oversampling keeps the level (the stuffed sample carries the factor) and the filters add no
// audible error.
TEST (ModelOversampling, TwentyFourBitLinearIsTransparentAtEveryFactor)
{
    for (const double rate : { 11025.0, 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        ConverterModel model;
        model.prepare (1, rate);
        model.configure (ConverterModel::linear, bits24, rateHost, 0, 1);

        const int length = (int) rate;
        auto b = sine (1, length, rate, 1000.0, 0.5);
        model.process (b, length);

        // Least-squares fit of a 1 kHz sine over the second half; what is left is the converter's error.
        const double w = juce::MathConstants<double>::twoPi * 1000.0 / rate;
        double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;

        for (int i = length / 2; i < length; ++i)
        {
            const double si = std::sin (w * i), ci = std::cos (w * i), y = b.getSample (0, i);
            ss += si * si;
            cc += ci * ci;
            sc += si * ci;
            ys += y * si;
            yc += y * ci;
        }

        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, c = (yc * ss - ys * sc) / det;
        // The passband ripple of the filter before and after the quantiser.
        EXPECT_NEAR (20.0 * std::log10 (std::hypot (a, c) / 0.5), 0.0, 0.2);

        double error = 0.0;

        for (int i = length / 2; i < length; ++i)
            error += std::pow (b.getSample (0, i) - (a * std::sin (w * i) + c * std::cos (w * i)), 2.0);

        EXPECT_LT (10.0 * std::log10 (error / (length / 2) / 0.125), -90.0);
    }
}

TEST (ModelLifecycle, ConfigureClearsTheTimelineAndProcessCountsInputSamples)
{
    ConverterModel model;
    model.prepare (2, 44100.0);
    model.configure (ConverterModel::linear, bits16, rateHost, 0, 1);

    auto b = sine (2, 300, 44100.0, 440.0, 0.5);
    model.process (b, 300);
    EXPECT_EQ (model.getSampleCounter(), 300);

    model.configure (ConverterModel::m93, 0, 0, 3, 1);
    EXPECT_EQ (model.getSampleCounter(), 0);
    EXPECT_EQ (model.getModelType(), ConverterModel::m93);
    EXPECT_EQ (model.getGainRangeHoldCount(), 100);
}

// The same input at the same counter gives the same output, whatever came before.
TEST (ModelLifecycle, OutputIsAPureFunctionOfTheTimeline)
{
    auto run = [] (bool warmUp)
    {
        ConverterModel model;
        model.prepare (2, 44100.0);

        if (warmUp)
        {
            model.configure (ConverterModel::sp1200, 0, 0, 0, 1);
            auto noise = sine (2, 1000, 44100.0, 9000.0, 0.9);
            model.process (noise, 1000);
        }

        model.configure (ConverterModel::linear, 7, 7, 0, 1);
        auto b = sine (2, 2000, 44100.0, 300.0, 0.4);
        model.process (b, 2000);
        return b;
    };

    const auto a = run (false), b = run (true);

    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (a.getSample (k, i), b.getSample (k, i)) << k << ", " << i;
}
} // namespace

namespace
{
//==============================================================================
// The block form (passes over the block, both channels in one register) against the plain form
// (every stage one sample and one sub-step at a time): bit for bit, for every converter
// configuration, mono and stereo, at host rates that oversample Linear by 8, 2 and 1, over blocks
// of every size across the filters' flush grid, with NaNs, overloads and silence in the input.
struct FormCase
{
    int type, index, rate, multiply;
};

std::vector<FormCase> everyConverter()
{
    std::vector<FormCase> list;

    // Linear at three word lengths, the ZX with one chip and with one per side.
    for (const auto& c : everyConverterConfiguration())
    {
        if (c.model == ConverterModel::linear)
            for (const int bits : { bits24, bits16, bits4 })
                list.push_back ({ c.model, bits, c.rate, 0 });
        else if (c.model == ConverterModel::zxSpectrum128)
            for (const int chips : { 0, 1 })
                list.push_back ({ c.model, chips, 0, 0 });
        else
            list.push_back ({ c.model, 0, 0, c.multiply });
    }

    return list;
}

TEST (ModelForms, BlockFormEqualsThePlainFormBitForBit)
{
    // Wide: the overlapped passes in 256-bit registers where the processor has them; narrow: the
    // path of every other processor. Cut at random, and in blocks of 512 that end on the flush grid.
    for (const bool wide : { true, false })
    {
        for (const bool randomCuts : { true, false })
        {
            for (const double sr : { 11025.0, 44100.0, 96000.0 })
            {
                for (const int channels : { 1, 2 })
                {
                    for (const auto& c : everyConverter())
                    {
                        SCOPED_TRACE (juce::String (sr) + " Hz, " + juce::String (channels) + " ch, type "
                                      + juce::String (c.type) + ", index " + juce::String (c.index) + ", rate "
                                      + juce::String (c.rate) + ", multiply " + juce::String (c.multiply)
                                      + (wide ? ", wide" : ", narrow")
                                      + (randomCuts ? ", random cuts" : ", cuts of 512"));

                        ConverterModel block, plain;

                        for (auto* model : { &block, &plain })
                        {
                            model->prepare (channels, sr);
                            model->configure (c.type, c.index, c.rate, c.multiply, 1);
                            model->setEnvelope (100.0, 10.0, 50.0);
                        }

                        block.setWideRegistersAllowed (wide);

                        juce::Random random (c.type * 100 + c.rate * 10 + c.index);
                        const int length = 9000;
                        Buffer input (channels, length);

                        for (int k = 0; k < channels; ++k)
                        {
                            for (int i = 0; i < length; ++i)
                            {
                                double x = 0.6 * std::sin (0.013 * (k + 1) * i) * (i < 3000 ? 0.01 : 1.0)
                                           + 0.1 * (random.nextDouble() - 0.5);

                                if (i % 1001 == 7)
                                    x = std::numeric_limits<double>::quiet_NaN();
                                else if (i % 777 == 5)
                                    x = 40.0;
                                else if (i > 7000)
                                    x = 0.0;

                                input.setSample (k, i, x);
                            }
                        }

                        Buffer a (input), b (input);

                        for (int start = 0; start < length;)
                        {
                            const int n = juce::jmin (length - start, randomCuts ? 1 + random.nextInt (700) : 512);
                            Buffer viewA (a.getArrayOfWritePointers(), channels, start, n);
                            Buffer viewB (b.getArrayOfWritePointers(), channels, start, n);
                            block.setEnvelope (100.0, 10.0, 50.0);
                            plain.setEnvelope (100.0, 10.0, 50.0);
                            block.process (viewA, n);
                            plain.processSampleBySample (viewB, n);
                            start += n;
                        }

                        for (int k = 0; k < channels; ++k)
                            for (int i = 0; i < length; ++i)
                                ASSERT_EQ (a.getSample (k, i), b.getSample (k, i))
                                    << "channel " << k << ", sample " << i;

                        ASSERT_EQ (block.getSampleCounter(), plain.getSampleCounter());
                    }
                }
            }
        }
    }
}
} // namespace
