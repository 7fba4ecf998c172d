#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// The 256-bit form is compiled for AVX alone and chosen at run time. Never "fma" among the
// targets, and every file that runs these is built without contraction: a fused multiply-add
// rounds once where the plain form rounds twice.
#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define ZEFT_WIDE_FILTERS 1
#else
 #define ZEFT_WIDE_FILTERS 0
#endif

// The converter model's inner loops: the filter chains over a pass, the two chains that share one
// register, and the Linear quantiser on a pair. Each has a plain form, one sample and one lane at
// a time, and wide forms that do the plain form's operations lane by lane in its order, so that
// every form gives the same bits.
namespace ModelKernels
{
// A second-order section normalised by a0 (a first-order one has b2 = a2 = 0), run in transposed
// direct form II exactly as the framework's filter runs it.
struct Section
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// One sample through one section: out = b0 x + s0; s0 = b1 x − a1 out + s1; s1 = b2 x − a2 out,
// in the framework filter's own order of operations.
inline double runSection (const Section& c, double* s0, double* s1, double x) noexcept
{
    const double out = (c.b0 * x) + *s0;
    *s0 = (c.b1 * x) - (c.a1 * out) + *s1;
    *s1 = (c.b2 * x) - (c.a2 * out);
    return out;
}

// One sample of channel k through the first `count` sections of a chain whose state is laid out
// [section][value][channel] with the given stride.
inline double runChain (const Section* sections, double* state, int stride, int k, int count, double x) noexcept
{
    for (int s = 0; s < count; ++s)
        x = runSection (sections[s], state + (2 * s) * stride + k, state + (2 * s + 1) * stride + k, x);

    return x;
}

//==============================================================================
// A pass: both lanes of an interleaved pair stream through `Count` sections, sample by sample.
// The state is laid out [section][value][lane], two lanes wide.
template <int Count>
void runPairsPlain (const Section* sections, double* state, double* pairs, int steps) noexcept
{
    for (int t = 0; t < steps; ++t)
        for (int k = 0; k < 2; ++k)
            pairs[2 * t + k] = runChain (sections, state, 2, k, Count, pairs[2 * t + k]);
}

#if defined(__SSE2__)
// The sections of one sample depend on each other, consecutive samples overlap in the processor,
// and the two lanes share every instruction.
template <int Count>
void runPairsSse2 (const Section* sections, double* state, double* pairs, int steps) noexcept
{
    __m128d s0[Count > 0 ? Count : 1], s1[Count > 0 ? Count : 1];

    for (int s = 0; s < Count; ++s)
    {
        s0[s] = _mm_loadu_pd (state + 4 * s);
        s1[s] = _mm_loadu_pd (state + 4 * s + 2);
    }

    for (int t = 0; t < steps; ++t)
    {
        __m128d x = _mm_loadu_pd (pairs + 2 * t);

        for (int s = 0; s < Count; ++s)
        {
            const auto& c = sections[s];
            const __m128d out = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (c.b0), x), s0[s]);
            s0[s] = _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c.b1), x), _mm_mul_pd (_mm_set1_pd (c.a1), out)),
                                s1[s]);
            s1[s] = _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (c.b2), x), _mm_mul_pd (_mm_set1_pd (c.a2), out));
            x = out;
        }

        _mm_storeu_pd (pairs + 2 * t, x);
    }

    for (int s = 0; s < Count; ++s)
    {
        _mm_storeu_pd (state + 4 * s, s0[s]);
        _mm_storeu_pd (state + 4 * s + 2, s1[s]);
    }
}
#endif

template <int Count>
void runPairs (const Section* sections, double* state, double* pairs, int steps) noexcept
{
#if defined(__SSE2__)
    runPairsSse2<Count> (sections, state, pairs, steps);
#else
    runPairsPlain<Count> (sections, state, pairs, steps);
#endif
}

// The section count is a run-time value of up to six; each count gets its own unrolled form.
template <template <int> class Form, typename... Args>
void withSectionCount (int count, Args... args) noexcept
{
    switch (count)
    {
        case 1: Form<1>::run (args...); break;
        case 2: Form<2>::run (args...); break;
        case 3: Form<3>::run (args...); break;
        case 4: Form<4>::run (args...); break;
        case 5: Form<5>::run (args...); break;
        case 6: Form<6>::run (args...); break;
        default: break;
    }
}

template <int Count>
struct PairsPlain
{
    static void run (const Section* c, double* s, double* p, int n) noexcept { runPairsPlain<Count> (c, s, p, n); }
};

template <int Count>
struct Pairs
{
    static void run (const Section* c, double* s, double* p, int n) noexcept { runPairs<Count> (c, s, p, n); }
};

inline void runPairsPlain (int count, const Section* sections, double* state, double* pairs, int steps) noexcept
{
    withSectionCount<PairsPlain> (count, sections, state, pairs, steps);
}

#if defined(__SSE2__)
template <int Count>
struct PairsSse2
{
    static void run (const Section* c, double* s, double* p, int n) noexcept { runPairsSse2<Count> (c, s, p, n); }
};

inline void runPairsSse2 (int count, const Section* sections, double* state, double* pairs, int steps) noexcept
{
    withSectionCount<PairsSse2> (count, sections, state, pairs, steps);
}
#endif

inline void runPairs (int count, const Section* sections, double* state, double* pairs, int steps) noexcept
{
    withSectionCount<Pairs> (count, sections, state, pairs, steps);
}

//==============================================================================
// Two chains over the same sections, each an interleaved pair with a state of its own. Plain: one
// after the other.
inline void runTwoChainsPlain (int count, const Section* sections, double* stateA, double* pairsA, double* stateB,
                               double* pairsB, int steps) noexcept
{
    runPairsPlain (count, sections, stateA, pairsA, steps);
    runPairsPlain (count, sections, stateB, pairsB, steps);
}

#if ZEFT_WIDE_FILTERS
// Both chains in one 256-bit register: lanes 0-1 chain A, lanes 2-3 chain B. Lane by lane the
// operations of runSection, in its order. Only for a processor with AVX.
__attribute__ ((target ("avx"))) inline __m256d join (const double* low, const double* high) noexcept
{
    return _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_loadu_pd (low)), _mm_loadu_pd (high), 1);
}

template <int Count>
__attribute__ ((target ("avx"))) void runTwoChainsAvx (const Section* sections, double* stateA, double* pairsA,
                                                       double* stateB, double* pairsB, int steps) noexcept
{
    __m256d s0[Count], s1[Count];

    for (int s = 0; s < Count; ++s)
    {
        s0[s] = join (stateA + 4 * s, stateB + 4 * s);
        s1[s] = join (stateA + 4 * s + 2, stateB + 4 * s + 2);
    }

    for (int t = 0; t < steps; ++t)
    {
        __m256d x = join (pairsA + 2 * t, pairsB + 2 * t);

        for (int s = 0; s < Count; ++s)
        {
            const auto& c = sections[s];
            const __m256d out = _mm256_add_pd (_mm256_mul_pd (_mm256_broadcast_sd (&c.b0), x), s0[s]);
            s0[s] = _mm256_add_pd (_mm256_sub_pd (_mm256_mul_pd (_mm256_broadcast_sd (&c.b1), x),
                                                  _mm256_mul_pd (_mm256_broadcast_sd (&c.a1), out)),
                                   s1[s]);
            s1[s] = _mm256_sub_pd (_mm256_mul_pd (_mm256_broadcast_sd (&c.b2), x),
                                   _mm256_mul_pd (_mm256_broadcast_sd (&c.a2), out));
            x = out;
        }

        _mm_storeu_pd (pairsA + 2 * t, _mm256_castpd256_pd128 (x));
        _mm_storeu_pd (pairsB + 2 * t, _mm256_extractf128_pd (x, 1));
    }

    for (int s = 0; s < Count; ++s)
    {
        _mm_storeu_pd (stateA + 4 * s, _mm256_castpd256_pd128 (s0[s]));
        _mm_storeu_pd (stateB + 4 * s, _mm256_extractf128_pd (s0[s], 1));
        _mm_storeu_pd (stateA + 4 * s + 2, _mm256_castpd256_pd128 (s1[s]));
        _mm_storeu_pd (stateB + 4 * s + 2, _mm256_extractf128_pd (s1[s], 1));
    }
}

template <int Count>
struct TwoChainsAvx
{
    static void run (const Section* c, double* sa, double* pa, double* sb, double* pb, int n) noexcept
    {
        runTwoChainsAvx<Count> (c, sa, pa, sb, pb, n);
    }
};

inline void runTwoChainsAvx (int count, const Section* sections, double* stateA, double* pairsA, double* stateB,
                             double* pairsB, int steps) noexcept
{
    withSectionCount<TwoChainsAvx> (count, sections, stateA, pairsA, stateB, pairsB, steps);
}
#endif

// Chain A over stepsA pairs and chain B over stepsB, both on the same sections, sharing a 256-bit
// register while both run. Only called where the processor has that register.
inline void runChainPair (int count, const Section* sections, double* stateA, double* pairsA, int stepsA,
                          double* stateB, double* pairsB, int stepsB) noexcept
{
    int together = 0;

#if ZEFT_WIDE_FILTERS
    together = juce::jmin (stepsA, stepsB);
    runTwoChainsAvx (count, sections, stateA, pairsA, stateB, pairsB, together);
#endif

    runPairs (count, sections, stateA, pairsA + 2 * together, stepsA - together);
    runPairs (count, sections, stateB, pairsB + 2 * together, stepsB - together);
}

//==============================================================================
// std::round (halves away from zero) without the library call: the same result for every input.
inline double roundHalfAway (double x) noexcept
{
    constexpr double exactAbove = 4503599627370496.0; // 2^52: every double from here is whole

    if (! (std::abs (x) < exactAbove))
        return std::round (x);

    // On the magnitude, without branches: with dither the rounding direction is random, and a
    // mispredicted branch costs more than the quantiser's arithmetic.
    const double magnitude = std::abs (x);
    const auto whole = (double) (std::int64_t) magnitude; // truncates
    const double rest = magnitude - whole;                // exact
    return std::copysign (whole + (double) (rest >= 0.5), x);
}

// The Linear converter's quantiser with its auto-gain on: the input scaled up into the converter's
// range (at most by gainLimit, never past the headroom), quantised to `levels` steps per unit, and
// scaled back.
struct LinearQuantiser
{
    double levels = 32768.0;
    double inverseLevels = 1.0 / 32768.0;
    double topLevel = 32767.0 / 32768.0;
    double headroomLevel = 0.99 * 32767.0 / 32768.0;
    bool dithered = false;
};

inline double quantiseLinear (const LinearQuantiser& q, double value, double gainLimit, double dither) noexcept
{
    const double v = std::isnan (value) ? 0.0 : value;
    const double L = q.levels;
    const double f = v < -1.0 ? -1.0 : juce::jmin (q.topLevel, v);
    const double p = v < -1.0 ? 1.0 : juce::jmax (1.0e-12, std::abs (f));
    const double divisor = juce::jmin (q.headroomLevel / p, gainLimit);
    double s = f * divisor;

    s *= L;

    if (q.dithered)
        s += dither;

    const double level = juce::jlimit (-L, L - 1.0, roundHalfAway (s));
    // L is a power of two: multiplying by its inverse is the exact division.
    return level * q.inverseLevels / divisor;
}

#if defined(__SSE2__)
// roundHalfAway on two lanes whose magnitudes lie below 2^31: the same steps.
inline __m128d roundHalfAwayPair (__m128d x) noexcept
{
    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d magnitude = _mm_andnot_pd (signBit, x);
    const __m128d whole = _mm_cvtepi32_pd (_mm_cvttpd_epi32 (magnitude));
    const __m128d rest = _mm_sub_pd (magnitude, whole);
    const __m128d up = _mm_and_pd (_mm_cmpge_pd (rest, _mm_set1_pd (0.5)), _mm_set1_pd (1.0));
    return _mm_or_pd (_mm_add_pd (whole, up), _mm_and_pd (x, signBit));
}

inline __m128d quantiseLinearPair (const LinearQuantiser& q, __m128d v, double gainLimit, __m128d ditherPair) noexcept
{
    v = _mm_and_pd (v, _mm_cmpord_pd (v, v)); // not a number: 0

    const __m128d signBit = _mm_set1_pd (-0.0);
    const __m128d f = _mm_max_pd (_mm_min_pd (v, _mm_set1_pd (q.topLevel)), _mm_set1_pd (-1.0));
    const __m128d p = _mm_max_pd (_mm_andnot_pd (signBit, f), _mm_set1_pd (1.0e-12));
    const __m128d divisor = _mm_min_pd (_mm_div_pd (_mm_set1_pd (q.headroomLevel), p), _mm_set1_pd (gainLimit));
    const __m128d L = _mm_set1_pd (q.levels);
    __m128d s = _mm_mul_pd (_mm_mul_pd (f, divisor), L);

    if (q.dithered)
        s = _mm_add_pd (s, ditherPair);

    __m128d rounded;

    if (_mm_movemask_pd (_mm_cmplt_pd (_mm_andnot_pd (signBit, s), _mm_set1_pd (2147483648.0))) == 3)
    {
        rounded = roundHalfAwayPair (s);
    }
    else
    {
        alignas (16) double lanes[2];
        _mm_store_pd (lanes, s);
        rounded = _mm_set_pd (roundHalfAway (lanes[1]), roundHalfAway (lanes[0]));
    }

    const __m128d level =
        _mm_max_pd (_mm_min_pd (rounded, _mm_sub_pd (L, _mm_set1_pd (1.0))), _mm_sub_pd (_mm_setzero_pd(), L));
    return _mm_div_pd (_mm_mul_pd (level, _mm_set1_pd (q.inverseLevels)), divisor);
}
#endif
} // namespace ModelKernels
