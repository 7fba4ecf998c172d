/*
 * Runs each vectorised kernel of the converter model against its plain form and compares the
 * results bit for bit. Seeded sections, interleaved sample pairs and filter state are copied, run
 * through both forms, and compared with memcmp, including the final state. The SSE2 tests are
 * compiled only for SSE2 targets. The AVX tests are compiled only with ZEFT_WIDE_FILTERS, and at
 * run time they skip on processors without wide registers.
 */
#include "engine/ModelKernels.h"
#include "engine/ConverterModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

// Every wide form of the model's inner loops against the plain form, bit for bit, over lengths
// that start, end and straddle the vector width and the unrolled section counts.
namespace
{
using ModelKernels::Section;

// The lengths cover zero, single values, counts just below, at and above 4, 8, 16 and 32, and long
// runs, so every head and tail path of an unrolled or vector loop is reached.
constexpr int lengths[] { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 127, 1000, 4097 };

// A generator whose doubles do not depend on the standard library's distributions.
struct Noise
{
    // Counter state, seeded from each case's parameters, so a case draws the same inputs on every
    // run and platform.
    std::uint64_t z;

    std::uint64_t next() noexcept
    {
        // Each call advances the counter by a fixed odd step and mixes the result with xor-shifts
        // and multiplies, so consecutive outputs look unrelated while the state only counts.
        z += 0x9e3779b97f4a7c15ull;
        auto x = z;
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

    // Uniform in [-1, 1).
    double bipolar() noexcept { return (double) (next() >> 11) * (2.0 / 9007199254740992.0) - 1.0; }
};

// Stable sections with poles at a random radius and angle, and random zeros.
std::vector<Section> sections (int count, Noise& noise)
{
    std::vector<Section> s ((size_t) count);

    for (auto& c : s)
    {
        // bipolar takes the top 53 bits of next(), scales them by 2/2^53 and subtracts 1, so its
        // size is below 1 and r lies in [0.5, 0.99).
        const double r = 0.5 + 0.49 * std::abs (noise.bipolar());
        const double angle = 3.1 * std::abs (noise.bipolar());
        // After three random terms come −2r·cos(angle) and r², the feedback pair of conjugate
        // poles at radius r. With r below 1 every section is stable, and angles up to 3.1 span
        // nearly the whole upper half-plane.
        c = { noise.bipolar(), noise.bipolar(), noise.bipolar(), -2.0 * r * std::cos (angle), r * r };
    }

    return s;
}

// A stream of interleaved pairs: loud and quiet stretches, zero-stuffed gaps, and values that
// reach the subnormal range.
std::vector<double> pairs (int length, Noise& noise)
{
    std::vector<double> p ((size_t) (2 * length));

    for (size_t i = 0; i < p.size(); ++i)
    {
        // Blocks of 16 values cycle through four scales. Indices 0–15 get 16, indices 32–63 get 1,
        // and indices 16–31 get 1e-300, so a draw below about 2.2e-8 in size lands in the
        // subnormal range.
        const double scale = (i / 16) % 4 == 0 ? 16.0 : (i / 16) % 4 == 1 ? 1.0e-300 : 1.0;
        // Indices 2, 5, 8 and so on are zeroed, which alternates between left and right samples
        // and leaves zero-stuffed gaps in both channels.
        p[i] = (i % 3 == 2) ? 0.0 : noise.bipolar() * scale;
    }

    return p;
}

std::vector<double> state (int count, Noise& noise)
{
    // Four state values per section, random rather than zero, so a kernel must carry in existing
    // state correctly.
    std::vector<double> s ((size_t) (4 * count));
    for (auto& v : s)
        v = noise.bipolar();
    return s;
}

// Bit for bit: == would take −0 for +0 and miss a NaN.
testing::AssertionResult sameBits (const std::vector<double>& expected, const std::vector<double>& actual)
{
    if (expected.size() != actual.size())
        return testing::AssertionFailure() << "sizes " << expected.size() << " and " << actual.size();

    // Stops at the first differing double and prints both values. memcmp also separates values
    // that print alike, such as two NaNs with different payloads.
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp (&expected[i], &actual[i], sizeof (double)) != 0)
            return testing::AssertionFailure()
                   << "first difference at " << i << ": " << expected[i] << " against " << actual[i];

    return testing::AssertionSuccess();
}

bool hasAvx()
{
    return ConverterModel::processorHasWideRegisters();
}
} // namespace

#if defined(__SSE2__)
TEST (ModelKernels, Sse2PassesGiveThePlainPassesBits)
{
    for (int count = 1; count <= ConverterModel::maxSections; ++count)
    {
        for (const int length : lengths)
        {
            SCOPED_TRACE (testing::Message() << count << " sections, " << length << " pairs");
            // Chain, pairs and state are drawn from one generator in that order and then copied,
            // so both forms start from identical bytes.
            Noise noise { (std::uint64_t) (count * 1000 + length) };
            const auto chain = sections (count, noise);
            auto plainPairs = pairs (length, noise), widePairs = plainPairs;
            auto plainState = state (count, noise), wideState = plainState;

            // Both forms overwrite their pairs and state in place; the copies keep the plain and
            // wide runs independent.
            ModelKernels::runPairsPlain (count, chain.data(), plainState.data(), plainPairs.data(), length);
            ModelKernels::runPairsSse2 (count, chain.data(), wideState.data(), widePairs.data(), length);

            EXPECT_TRUE (sameBits (plainPairs, widePairs));
            EXPECT_TRUE (sameBits (plainState, wideState));
        }
    }
}
#endif

#if ZEFT_WIDE_FILTERS
TEST (ModelKernels, AvxTwoChainsGiveThePlainChainsBits)
{
    if (! hasAvx())
        GTEST_SKIP() << "this processor has no AVX: only the narrow forms run here";

    for (int count = 1; count <= ConverterModel::maxSections; ++count)
    {
        for (const int length : lengths)
        {
            SCOPED_TRACE (testing::Message() << count << " sections, " << length << " pairs");
            Noise noise { (std::uint64_t) (count * 7000 + length) };
            const auto chain = sections (count, noise);
            // Two independent streams with their own states share one set of sections; the plain
            // two-chain form is the reference for running them together.
            auto plainA = pairs (length, noise), plainB = pairs (length, noise);
            auto plainStateA = state (count, noise), plainStateB = state (count, noise);
            auto wideA = plainA, wideB = plainB, wideStateA = plainStateA, wideStateB = plainStateB;

            ModelKernels::runTwoChainsPlain (count, chain.data(), plainStateA.data(), plainA.data(), plainStateB.data(),
                                             plainB.data(), length);
            ModelKernels::runTwoChainsAvx (count, chain.data(), wideStateA.data(), wideA.data(), wideStateB.data(),
                                           wideB.data(), length);

            EXPECT_TRUE (sameBits (plainA, wideA));
            EXPECT_TRUE (sameBits (plainB, wideB));
            EXPECT_TRUE (sameBits (plainStateA, wideStateA));
            EXPECT_TRUE (sameBits (plainStateB, wideStateB));
        }
    }
}

TEST (ModelKernels, ChainPairOfUnequalLengthsGivesThePlainChainsBits)
{
    if (! hasAvx())
        GTEST_SKIP() << "this processor has no AVX: only the narrow forms run here";

    for (const int lengthA : lengths)
    {
        for (const int lengthB : { 0, 1, 7, 32, 33, 256 })
        {
            SCOPED_TRACE (testing::Message() << lengthA << " and " << lengthB << " pairs");
            // The section count cycles with the lengths, so unequal lengths meet different chain
            // depths, always between 1 and maxSections.
            const int count = 1 + (lengthA + lengthB) % ConverterModel::maxSections;
            Noise noise { (std::uint64_t) (lengthA * 131 + lengthB) };
            const auto chain = sections (count, noise);
            auto plainA = pairs (lengthA, noise), plainB = pairs (lengthB, noise);
            auto plainStateA = state (count, noise), plainStateB = state (count, noise);
            auto wideA = plainA, wideB = plainB, wideStateA = plainStateA, wideStateB = plainStateB;

            // The reference runs each chain alone. runChainPair must match running them
            // separately, including when one side has no pairs and the other continues.
            ModelKernels::runPairsPlain (count, chain.data(), plainStateA.data(), plainA.data(), lengthA);
            ModelKernels::runPairsPlain (count, chain.data(), plainStateB.data(), plainB.data(), lengthB);
            ModelKernels::runChainPair (count, chain.data(), wideStateA.data(), wideA.data(), lengthA,
                                        wideStateB.data(), wideB.data(), lengthB);

            EXPECT_TRUE (sameBits (plainA, wideA));
            EXPECT_TRUE (sameBits (plainB, wideB));
            EXPECT_TRUE (sameBits (plainStateA, wideStateA));
            EXPECT_TRUE (sameBits (plainStateB, wideStateB));
        }
    }
}
#endif

#if defined(__SSE2__)
TEST (ModelKernels, Sse2QuantiserPairGivesThePlainQuantisersBits)
{
    // Values around and beyond the clip points, ties, magnitudes past the pair's integer range
    // once scaled, and the ones the plain form repairs.
    const double specials[] { 0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              -1.5,
                              2.0,
                              0.5,
                              -0.5,
                              1.0e-12,
                              -1.0e-300,
                              1.0e-310,
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              0.999,
                              -0.999999 };
    // The converter's word lengths, and two beyond them whose scaled values leave the pair's
    // integer range.
    constexpr double wordLevels[] { 8388608.0, 32768.0, 2048.0, 512.0, 8.0, 2.0, 4294967296.0, 1099511627776.0 };
    // Tie pairs force a limit of 1, since ties are placed for unit gain; the other pairs cycle
    // through these limits.
    constexpr double gainLimits[] { 1.0, 3.5, 1.0e6, 1.0e12 };

    for (const int length : lengths)
    {
        for (const double levels : wordLevels)
        {
            for (const bool dithered : { false, true })
            {
                SCOPED_TRACE (testing::Message() << length << " pairs, " << levels << " levels, dither " << dithered);
                ModelKernels::LinearQuantiser q;
                q.levels = levels;
                q.inverseLevels = 1.0 / levels;
                // With 8 levels, inverseLevels is 0.125, topLevel is 7/8 = 0.875 and headroomLevel
                // is 0.99 × 0.875 = 0.86625.
                q.topLevel = (levels - 1.0) / levels;
                q.headroomLevel = 0.99 * q.topLevel;
                q.dithered = dithered;

                Noise noise { (std::uint64_t) (length * 17) + (std::uint64_t) levels + (dithered ? 1u : 0u) };
                std::vector<double> plain ((size_t) (2 * length)), wide ((size_t) (2 * length));

                for (int t = 0; t < length; ++t)
                {
                    // Every fourth pair sits on rounding ties: halfway between two levels at unit gain.
                    const bool ties = t % 4 == 3 && ! dithered;
                    const double gainLimit = ties ? 1.0 : gainLimits[t % std::size (gainLimits)];
                    double in[2], dither[2];
                    for (int k = 0; k < 2; ++k)
                    {
                        const auto pick = noise.next() % 4;
                        const double sign = pick % 2 == 0 ? 1.0 : -1.0;
                        // Odd multiples of 1/(2·levels) lie halfway between levels: with 8 levels
                        // and a draw of 0, tie is ±1/16, midway between 0 and 1/8. It is drawn on
                        // every pass, so the sequence does not depend on which pairs are ties.
                        const double tie = sign * (double) (2 * (noise.next() % 64) + 1) / (2.0 * levels);
                        // Outside tie pairs, pick 0 takes a value from the special list, pick 1 a
                        // value below 1e-6 in size, and picks 2 and 3 values up to ±1.2, past the
                        // clip points.
                        in[k] = ties        ? tie
                                : pick == 0 ? specials[noise.next() % std::size (specials)]
                                            : noise.bipolar() * (pick == 1 ? 1.0e-6 : 1.2);
                        dither[k] = noise.bipolar();
                    }

                    // The plain form quantises each value alone. The pair form takes both values
                    // and both dithers through unaligned loads and stores its result at the same
                    // interleaved position.
                    for (int k = 0; k < 2; ++k)
                        plain[(size_t) (2 * t + k)] = ModelKernels::quantiseLinear (q, in[k], gainLimit, dither[k]);

                    _mm_storeu_pd (wide.data() + 2 * t, ModelKernels::quantiseLinearPair (
                                                            q, _mm_loadu_pd (in), gainLimit, _mm_loadu_pd (dither)));
                }

                EXPECT_TRUE (sameBits (plain, wide));
            }
        }
    }
}
#endif
