#include "engine/HoldBins.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#include <emmintrin.h>

#if defined(__GNUC__) && defined(__x86_64__)
 #include <immintrin.h>
 #define ZEFT_HOLD_WIDE_FORM 1
#endif

namespace
{
// A hop at a bin's true frequency turns its phase by exactly the phase difference of the two
// frames (the deviation from the bin's own frequency is wrapped into ±π, which a rotation does by
// itself): e^(i (φB − φA)), with no angle ever computed. Written out in real arithmetic, the same
// operations as x · conj (y) / (|x| |y|) on complex numbers.
inline void hopRotation (double xr, double xi, double yr, double yi, double& turnR, double& turnI) noexcept
{
    const double normX = xr * xr + xi * xi;
    const double normY = yr * yr + yi * yi;
    const double product = normX * normY;
    const double re = xr * yr + xi * yi;
    const double im = xi * yr - xr * yi;

    if (product >= std::numeric_limits<double>::min())
    {
        const double scale = 1.0 / std::sqrt (product);
        turnR = re * scale;
        turnI = im * scale;
    }
    else
    {
        // Very quiet bins: the same turn without underflowing the product.
        const std::complex<double> x (xr, xi), y (yr, yi);
        std::complex<double> turn (1.0, 0.0);

        if (normX > 0.0)
            turn = normY > 0.0 ? x * std::conj (y) / (std::sqrt (normX) * std::sqrt (normY)) : x / std::sqrt (normX);

        turnR = turn.real();
        turnI = turn.imag();
    }
}

// The shares of frames 1 to 3 in the hop where all three first sound, at four bins b .. b + 3 with
// b a multiple of 4 (p1 .. p3 point at bin b). Frame k's samples from (3 − k) hops on are the frame
// shifted by (3 − k) quarter frames, i^(b (3 − k)) in bin b; windowing them with a Hann window is a
// convolution with (−1/4, 1/2, −1/4) in the spectrum. The three shares then sum to one spectrum.
inline std::complex<double> windowed (const std::complex<double>* p, int b) noexcept
{
    return 0.5 * p[b] - 0.25 * (p[b - 1] + p[b + 1]);
}

inline std::complex<double> firstHopBin (const std::complex<double>* p1, const std::complex<double>* p2,
                                         const std::complex<double>* p3, int b) noexcept
{
    const auto w1 = windowed (p1, b);
    const auto w2 = windowed (p2, b);
    const auto w3 = windowed (p3, b);

    // w3 + i^b w2 + (−1)^b w1
    switch (b & 3)
    {
        case 1: return { w3.real() - w2.imag() - w1.real(), w3.imag() + w2.real() - w1.imag() };
        case 2: return { w3.real() - w2.real() + w1.real(), w3.imag() - w2.imag() + w1.imag() };
        case 3: return { w3.real() + w2.imag() - w1.real(), w3.imag() - w2.real() - w1.imag() };
        default: return { w3.real() + w2.real() + w1.real(), w3.imag() + w2.imag() + w1.imag() };
    }
}
struct FirstFrames
{
    std::complex<double>* p1;
    std::complex<double>* p2;
    std::complex<double>* p3;
};

// Frames 1 to 3 of one channel's freeze, with a bin of room on either side.
FirstFrames firstFramesOf (const HoldBins::Frames& f) noexcept
{
    const int stride = f.bins + 2;
    std::complex<double>* p1 = f.firstFrames + 1;
    return { p1, p1 + stride, p1 + 2 * stride };
}

// Each bin's rotation, and frames 1 to 3: the same products, in the same order, as when the
// frames are made one by one.
inline void analyseOneBin (const HoldBins::Frames& f, const FirstFrames& p, int b) noexcept
{
    const double xr = f.spectrum[b].real(), xi = f.spectrum[b].imag();
    double tr, ti;
    hopRotation (xr, xi, f.earlier[b].real(), f.earlier[b].imag(), tr, ti);
    f.frame[b] = { xr, xi };
    f.rotation[b] = { tr, ti };

    const double zr = xr * tr - xi * ti, zi = xr * ti + xi * tr;
    p.p1[b] = { zr, zi };
    const double z2r = zr * tr - zi * ti, z2i = zr * ti + zi * tr;
    p.p2[b] = { z2r, z2i };
    p.p3[b] = { z2r * tr - z2i * ti, z2r * ti + z2i * tr };
}

// Below bin 0 and above bin N/2 the spectrum of a real frame mirrors.
inline void mirrorEdges (const FirstFrames& p, int bins) noexcept
{
    for (auto* frameK : { p.p1, p.p2, p.p3 })
    {
        frameK[-1] = std::conj (frameK[1]);
        frameK[bins] = std::conj (frameK[bins - 2]);
    }
}

void analyseNarrow (const HoldBins::Frames& f) noexcept
{
    const int bins = f.bins;
    std::complex<double>* const spectrum = f.spectrum;
    const std::complex<double>* const earlier = f.earlier;
    std::complex<double>* const frame = f.frame;
    std::complex<double>* const rotation = f.rotation;
    const FirstFrames p = firstFramesOf (f);
    std::complex<double>* const p1 = p.p1;
    std::complex<double>* const p2 = p.p2;
    std::complex<double>* const p3 = p.p3;
    const auto oneBin = [&] (int b) { analyseOneBin (f, p, b); };

    // Two bins at a time in one register per part (real, imaginary), the same operations as one
    // at a time.

    const double* x = reinterpret_cast<const double*> (spectrum);
    const double* y = reinterpret_cast<const double*> (earlier);
    const __m128d smallest = _mm_set1_pd (std::numeric_limits<double>::min());
    const __m128d one = _mm_set1_pd (1.0);
    const auto store = [] (std::complex<double>* to, __m128d re, __m128d im)
    {
        _mm_storeu_pd (reinterpret_cast<double*> (to), _mm_unpacklo_pd (re, im));
        _mm_storeu_pd (reinterpret_cast<double*> (to + 1), _mm_unpackhi_pd (re, im));
    };
    int b = 0;

    for (; b + 1 < bins; b += 2)
    {
        const __m128d x0 = _mm_loadu_pd (x + 2 * b), x1 = _mm_loadu_pd (x + 2 * b + 2);
        const __m128d y0 = _mm_loadu_pd (y + 2 * b), y1 = _mm_loadu_pd (y + 2 * b + 2);
        const __m128d xr = _mm_unpacklo_pd (x0, x1), xi = _mm_unpackhi_pd (x0, x1);
        const __m128d yr = _mm_unpacklo_pd (y0, y1), yi = _mm_unpackhi_pd (y0, y1);
        const __m128d normX = _mm_add_pd (_mm_mul_pd (xr, xr), _mm_mul_pd (xi, xi));
        const __m128d normY = _mm_add_pd (_mm_mul_pd (yr, yr), _mm_mul_pd (yi, yi));
        const __m128d product = _mm_mul_pd (normX, normY);

        if (_mm_movemask_pd (_mm_cmpge_pd (product, smallest)) != 3)
        {
            // A very quiet bin among the two.
            oneBin (b);
            oneBin (b + 1);
            continue;
        }

        const __m128d re = _mm_add_pd (_mm_mul_pd (xr, yr), _mm_mul_pd (xi, yi));
        const __m128d im = _mm_sub_pd (_mm_mul_pd (xi, yr), _mm_mul_pd (xr, yi));
        const __m128d scale = _mm_div_pd (one, _mm_sqrt_pd (product));
        const __m128d tr = _mm_mul_pd (re, scale), ti = _mm_mul_pd (im, scale);
        _mm_storeu_pd (reinterpret_cast<double*> (frame + b), x0);
        _mm_storeu_pd (reinterpret_cast<double*> (frame + b + 1), x1);
        store (rotation + b, tr, ti);

        __m128d zr = xr, zi = xi;

        for (auto* frameK : { p1, p2, p3 })
        {
            const __m128d nextR = _mm_sub_pd (_mm_mul_pd (zr, tr), _mm_mul_pd (zi, ti));
            const __m128d nextI = _mm_add_pd (_mm_mul_pd (zr, ti), _mm_mul_pd (zi, tr));
            zr = nextR;
            zi = nextI;
            store (frameK + b, zr, zi);
        }
    }

    for (; b < bins; ++b)
        oneBin (b);

    mirrorEdges (p, bins);

    // Four bins at a time, one complex number per register, the same operations as firstHopBin.
    const __m128d half = _mm_set1_pd (0.5), quarter = _mm_set1_pd (0.25);
    const __m128d negateReal = _mm_set_pd (0.0, -0.0);
    const auto load = [] (const std::complex<double>* z) { return _mm_loadu_pd (reinterpret_cast<const double*> (z)); };
    const auto windowedAt = [&] (const std::complex<double>* p, int bin)
    {
        return _mm_sub_pd (_mm_mul_pd (half, load (p + bin)),
                           _mm_mul_pd (quarter, _mm_add_pd (load (p + bin - 1), load (p + bin + 1))));
    };
    // i z
    const auto turned = [&] (__m128d z) { return _mm_xor_pd (_mm_shuffle_pd (z, z, 1), negateReal); };
    double* out = reinterpret_cast<double*> (spectrum);
    b = 0;

    for (; b + 3 < bins; b += 4)
    {
        __m128d w1 = windowedAt (p1, b), w2 = windowedAt (p2, b), w3 = windowedAt (p3, b);
        _mm_storeu_pd (out + 2 * b, _mm_add_pd (_mm_add_pd (w3, w2), w1));

        w1 = windowedAt (p1, b + 1), w2 = windowedAt (p2, b + 1), w3 = windowedAt (p3, b + 1);
        _mm_storeu_pd (out + 2 * b + 2, _mm_sub_pd (_mm_add_pd (w3, turned (w2)), w1));

        w1 = windowedAt (p1, b + 2), w2 = windowedAt (p2, b + 2), w3 = windowedAt (p3, b + 2);
        _mm_storeu_pd (out + 2 * b + 4, _mm_add_pd (_mm_sub_pd (w3, w2), w1));

        w1 = windowedAt (p1, b + 3), w2 = windowedAt (p2, b + 3), w3 = windowedAt (p3, b + 3);
        _mm_storeu_pd (out + 2 * b + 6, _mm_sub_pd (_mm_sub_pd (w3, turned (w2)), w1));
    }

    for (; b < bins; ++b)
        spectrum[b] = firstHopBin (p1, p2, p3, b);
}

#if ZEFT_HOLD_WIDE_FORM
 #define ZEFT_WIDE __attribute__ ((target ("avx512f")))

ZEFT_WIDE inline __m512d loadPairs (const std::complex<double>* z) noexcept
{
    return _mm512_loadu_pd (reinterpret_cast<const double*> (z));
}

// Eight bins' real and imaginary parts back to four complex numbers at `to` and four at `to + 4`.
ZEFT_WIDE inline void storeEight (std::complex<double>* to, __m512d re, __m512d im) noexcept
{
    const __m512i lowerHalf = _mm512_set_epi64 (11, 3, 10, 2, 9, 1, 8, 0);
    const __m512i upperHalf = _mm512_set_epi64 (15, 7, 14, 6, 13, 5, 12, 4);
    _mm512_storeu_pd (reinterpret_cast<double*> (to), _mm512_permutex2var_pd (re, lowerHalf, im));
    _mm512_storeu_pd (reinterpret_cast<double*> (to + 4), _mm512_permutex2var_pd (re, upperHalf, im));
}

ZEFT_WIDE inline __m512d withSigns (__m512d v, __m512i signs) noexcept
{
    return _mm512_castsi512_pd (_mm512_xor_si512 (_mm512_castpd_si512 (v), signs));
}

// Eight bins of a frame, real and imaginary parts in a register each.
struct Eight
{
    __m512d re, im;
};

ZEFT_WIDE inline Eight loadEight (const std::complex<double>* from) noexcept
{
    const __m512i reals = _mm512_set_epi64 (14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i imaginaries = _mm512_set_epi64 (15, 13, 11, 9, 7, 5, 3, 1);
    const __m512d a = loadPairs (from), b = loadPairs (from + 4);
    return { _mm512_permutex2var_pd (a, reals, b), _mm512_permutex2var_pd (a, imaginaries, b) };
}

// windowed () on eight bins, from the eight before, these and the eight after.
ZEFT_WIDE inline Eight windowedEight (const Eight& before, const Eight& these, const Eight& after) noexcept
{
    // Lane i of `left` is bin i − 1, of `right` bin i + 1.
    const __m512i leftIndex = _mm512_set_epi64 (6, 5, 4, 3, 2, 1, 0, 15);
    const __m512i rightIndex = _mm512_set_epi64 (8, 7, 6, 5, 4, 3, 2, 1);
    const __m512d half = _mm512_set1_pd (0.5), quarter = _mm512_set1_pd (0.25);
    const auto part = [&] (__m512d b, __m512d t, __m512d a) ZEFT_WIDE
    {
        const __m512d left = _mm512_permutex2var_pd (t, leftIndex, b);
        const __m512d right = _mm512_permutex2var_pd (t, rightIndex, a);
        return _mm512_sub_pd (_mm512_mul_pd (half, t), _mm512_mul_pd (quarter, _mm512_add_pd (left, right)));
    };
    return { part (before.re, these.re, after.re), part (before.im, these.im, after.im) };
}

// The first hop's spectrum at eight bins b .. b + 7 (b a multiple of 8): w3 + i^b w2 + (−1)^b w1,
// added as firstHopBin adds them (a − c and a + (−c) are the same sum).
ZEFT_WIDE inline void storeFirstHop (std::complex<double>* to, const Eight& w1, const Eight& w2,
                                     const Eight& w3) noexcept
{
    constexpr long long m = std::numeric_limits<long long>::min();
    // Lanes 7 .. 0; bin b + j is lane j, and i^j w2 is w2, (−im, re), −w2, (im, −re).
    const __m512i secondRealSigns = _mm512_set_epi64 (0, m, m, 0, 0, m, m, 0);
    const __m512i secondImaginarySigns = _mm512_set_epi64 (m, m, 0, 0, m, m, 0, 0);
    const __m512i firstSigns = _mm512_set_epi64 (m, 0, m, 0, m, 0, m, 0);
    constexpr __mmask8 turned = 0xaa; // odd bins take the other part of w2
    const __m512d secondRe = withSigns (_mm512_mask_blend_pd (turned, w2.re, w2.im), secondRealSigns);
    const __m512d secondIm = withSigns (_mm512_mask_blend_pd (turned, w2.im, w2.re), secondImaginarySigns);
    const __m512d re = _mm512_add_pd (_mm512_add_pd (w3.re, secondRe), withSigns (w1.re, firstSigns));
    const __m512d im = _mm512_add_pd (_mm512_add_pd (w3.im, secondIm), withSigns (w1.im, firstSigns));
    storeEight (to, re, im);
}

// The same operations as the narrow form on eight bins at a time, in one pass: frames 1 to 3 stay
// in registers until the first hop's bins a block behind have used them. Built for AVX-512 and
// chosen at run time; multiplies and adds stay separate instructions, so every value is the
// narrow form's to the bit.
ZEFT_WIDE void analyseWide (const HoldBins::Frames& f) noexcept
{
    const int bins = f.bins;
    const FirstFrames p = firstFramesOf (f);
    const double* x = reinterpret_cast<const double*> (f.spectrum);
    const double* y = reinterpret_cast<const double*> (f.earlier);
    const __m512d smallest = _mm512_set1_pd (std::numeric_limits<double>::min());
    const __m512d one = _mm512_set1_pd (1.0);
    const __m512i reals = _mm512_set_epi64 (14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i imaginaries = _mm512_set_epi64 (15, 13, 11, 9, 7, 5, 3, 1);
    std::array<Eight, 3> twoBack {}, previous {}, current {};
    int b = 0;

    for (; b + 7 < bins; b += 8)
    {
        const __m512d x0 = _mm512_loadu_pd (x + 2 * b), x1 = _mm512_loadu_pd (x + 2 * b + 8);
        const __m512d y0 = _mm512_loadu_pd (y + 2 * b), y1 = _mm512_loadu_pd (y + 2 * b + 8);
        const __m512d xr = _mm512_permutex2var_pd (x0, reals, x1), xi = _mm512_permutex2var_pd (x0, imaginaries, x1);
        const __m512d yr = _mm512_permutex2var_pd (y0, reals, y1), yi = _mm512_permutex2var_pd (y0, imaginaries, y1);
        const __m512d normX = _mm512_add_pd (_mm512_mul_pd (xr, xr), _mm512_mul_pd (xi, xi));
        const __m512d normY = _mm512_add_pd (_mm512_mul_pd (yr, yr), _mm512_mul_pd (yi, yi));
        const __m512d product = _mm512_mul_pd (normX, normY);

        if (_mm512_cmp_pd_mask (product, smallest, _CMP_GE_OQ) != 0xff)
        {
            // A very quiet bin among the eight: these go the narrow way, through memory.
            for (int i = 0; i < 8; ++i)
                analyseOneBin (f, p, b + i);

            current = { loadEight (p.p1 + b), loadEight (p.p2 + b), loadEight (p.p3 + b) };
        }
        else
        {
            const __m512d re = _mm512_add_pd (_mm512_mul_pd (xr, yr), _mm512_mul_pd (xi, yi));
            const __m512d im = _mm512_sub_pd (_mm512_mul_pd (xi, yr), _mm512_mul_pd (xr, yi));
            const __m512d scale = _mm512_div_pd (one, _mm512_maskz_sqrt_pd (0xff, product));
            const __m512d tr = _mm512_mul_pd (re, scale), ti = _mm512_mul_pd (im, scale);
            _mm512_storeu_pd (reinterpret_cast<double*> (f.frame + b), x0);
            _mm512_storeu_pd (reinterpret_cast<double*> (f.frame + b + 4), x1);
            storeEight (f.rotation + b, tr, ti);

            __m512d zr = xr, zi = xi;

            for (auto& frameK : current)
            {
                const __m512d nextR = _mm512_sub_pd (_mm512_mul_pd (zr, tr), _mm512_mul_pd (zi, ti));
                const __m512d nextI = _mm512_add_pd (_mm512_mul_pd (zr, ti), _mm512_mul_pd (zi, tr));
                zr = nextR;
                zi = nextI;
                frameK = { zr, zi };
            }
        }

        if (b == 0)
        {
            // Below bin 0 the spectrum of a real frame mirrors: bin −1 is conj (bin 1).
            const __m512i secondLane = _mm512_set1_epi64 (1);
            const __m512i negative = _mm512_set1_epi64 (std::numeric_limits<long long>::min());

            for (size_t k = 0; k < 3; ++k)
                twoBack[k] = { _mm512_maskz_permutexvar_pd (0xff, secondLane, current[k].re),
                               withSigns (_mm512_maskz_permutexvar_pd (0xff, secondLane, current[k].im), negative) };
        }
        else
        {
            storeFirstHop (f.spectrum + b - 8, windowedEight (twoBack[0], previous[0], current[0]),
                           windowedEight (twoBack[1], previous[1], current[1]),
                           windowedEight (twoBack[2], previous[2], current[2]));
            twoBack = previous;
        }

        previous = current;
    }

    // The last whole eight, the bins after them and the mirror above bin N/2 go the narrow way:
    // frames 1 to 3 there are put where it reads them.
    const int lastEight = b - 8;
    const FirstFrames frames = p;
    const auto keep = [&] (std::complex<double>* to, const Eight& e) ZEFT_WIDE { storeEight (to, e.re, e.im); };
    keep (frames.p1 + lastEight, previous[0]);
    keep (frames.p2 + lastEight, previous[1]);
    keep (frames.p3 + lastEight, previous[2]);
    keep (frames.p1 + lastEight - 8, twoBack[0]);
    keep (frames.p2 + lastEight - 8, twoBack[1]);
    keep (frames.p3 + lastEight - 8, twoBack[2]);

    for (; b < bins; ++b)
        analyseOneBin (f, p, b);

    mirrorEdges (p, bins);

    for (int bin = lastEight; bin < bins; ++bin)
        f.spectrum[bin] = firstHopBin (p.p1, p.p2, p.p3, bin);
}
#endif

std::atomic<bool> wideFormAllowed { true };
} // namespace

namespace HoldBins
{
bool wideFormAvailable() noexcept
{
#if ZEFT_HOLD_WIDE_FORM
    return wideFormAllowed.load() && __builtin_cpu_supports ("avx512f");
#else
    return false;
#endif
}

void allowWideForm (bool allowed) noexcept
{
    wideFormAllowed.store (allowed);
}

void analyseAndShapeFirstHop (const Frames& frames, bool wide) noexcept
{
#if ZEFT_HOLD_WIDE_FORM
    // The wide form needs two whole eights of bins before its last.
    if (wide && frames.bins >= 24)
    {
        analyseWide (frames);
        return;
    }
#endif
    juce::ignoreUnused (wide);
    analyseNarrow (frames);
}
} // namespace HoldBins
