/*
 * Derives, for one host rate, the converter models' filter sections and ZX level table from a
 * model-constant block. The Linear and SP-1200 filters come from the framework's elliptic and
 * Butterworth designers and are recast in second-order form. The M.93 fifth-order elliptic is
 * built directly by the bilinear transform from Jacobi elliptic functions, and the emphasis as two
 * first-order shelves, each the inverse of the other.
 */
#include "engine/ModelFilters.h"

#include <cmath>
#include <complex>

namespace ModelFilters
{
namespace
{
using Complex = std::complex<double>;

double decibelsToGainOrZero (double decibels) noexcept
{
    // Gains at or below -100 dB become exactly 0; 0 dB gives 1, and 10.4576 dB about 3.333.
    return decibels > -100.0 ? std::pow (10.0, decibels * 0.05) : 0.0;
}

Coefficients::Ptr makeSection (double b0, double b1, double b2, double a1, double a2)
{
    return new Coefficients (b0, b1, b2, 1.0, a1, a2);
}

SectionSet fromDesign (const juce::ReferenceCountedArray<Coefficients>& designed)
{
    SectionSet set;

    for (auto* section : designed)
        set.add (toSecondOrder (*section));

    return set;
}
} // namespace

Coefficients::Ptr toSecondOrder (const Coefficients& section)
{
    // The framework stores the coefficients normalised by a0 and without it:
    // b0, b1, a1 for first order; b0, b1, b2, a1, a2 for second order.
    const auto& c = section.coefficients;

    // A first-order section holds only b0, b1 and a1; b2 and a2 become 0.
    if (section.getFilterOrder() == 1)
        return makeSection (c[0], c[1], 0.0, c[2], 0.0);

    jassert (section.getFilterOrder() == 2);
    return makeSection (c[0], c[1], c[2], c[3], c[4]);
}

double linearDesignRate (double hostRate) noexcept
{
    constexpr double leastRate = 88000.0;

    // 44100 Hz gives 88200, 48000 gives 96000, and 11025 needs the factor 8 (88200). Anything
    // below 11000 Hz gives 0.
    for (const double factor : { 1.0, 2.0, 4.0, 8.0 })
        if (hostRate * factor >= leastRate)
            return hostRate * factor;

    return 0.0;
}

SectionSet designLinear (const ModelConstants& block, double hostRate)
{
    const double designRate = linearDesignRate (hostRate);

    if (designRate <= 0.0)
        return {};

    const double* c = block.values;
    // At 44100 Hz, hi = 22050 and lo = min (19050, 20000) = 19050, so the design is centred at
    // 20550 Hz with a transition of 3000/88200 of the design rate.
    const double hi = juce::jmin (0.5 * hostRate, c[1]);
    const double lo = juce::jmin (hi - c[2], c[0]);

    return fromDesign (juce::dsp::FilterDesign<double>::designIIRLowpassHighOrderEllipticMethod (
        (lo + hi) / 2.0, designRate, (hi - lo) / designRate, c[3], c[4]));
}

SectionSet designSp1200 (const ModelConstants& block, double hostRate)
{
    // At 44100 Hz the corner is half the sampler rate, about 13020 Hz; the 0.45 cap only bites
    // below about 28.9 kHz.
    const double frequency = juce::jmin (0.45 * hostRate, sp1200Rate * block.values[5]);
    return fromDesign (
        juce::dsp::FilterDesign<double>::designIIRLowpassHighOrderButterworthMethod (frequency, hostRate, 7));
}

double m93Selectivity (double rippleDb, double attenuationDb) noexcept
{
    using juce::dsp::SpecialFunctions;

    const double epsP = std::sqrt (std::pow (10.0, rippleDb / 10.0) - 1.0);
    const double epsS = std::sqrt (std::pow (10.0, attenuationDb / 10.0) - 1.0);
    const double k1 = epsP / epsS;

    double K1 = 0.0, K1p = 0.0;
    SpecialFunctions::ellipticIntegralK (k1, K1, K1p);

    // The degree equation solved for the selectivity at the fixed order.
    double lo = 1.0e-9, hi = 0.999999999999;

    // The degree ratio grows with mid, so the bisection closes in on the selectivity where it
    // equals the order.
    for (int i = 0; i < 200; ++i)
    {
        const double mid = (lo + hi) / 2.0;
        double K = 0.0, Kp = 0.0;
        SpecialFunctions::ellipticIntegralK (mid, K, Kp);

        if (K * K1p / (Kp * K1) < (double) m93Order)
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) / 2.0;
}

SectionSet designM93 (const ModelConstants& block, double hostRate, int step)
{
    using juce::dsp::SpecialFunctions;

    const double* c = block.values;
    const double fp = juce::jmin (0.4 * hostRate, c[6 + juce::jlimit (0, 3, step)]);

    const double epsP = std::sqrt (std::pow (10.0, c[10] / 10.0) - 1.0);
    const double epsS = std::sqrt (std::pow (10.0, c[11] / 10.0) - 1.0);
    const double k1 = epsP / epsS;
    const double k = m93Selectivity (c[10], c[11]);

    const Complex j (0.0, 1.0);
    const double Wp = std::tan (juce::MathConstants<double>::pi * fp / hostRate);
    const Complex w0 = -j * SpecialFunctions::asne (j / epsP, k1) / (double) m93Order;

    SectionSet set;

    const Complex pa0 = Wp * j * SpecialFunctions::sne (j * w0, k);
    // The real pole gives a first-order section with its zero at Nyquist; b0 = b1 = (1 − p0)/2
    // sets its DC gain to 1.
    const double p0 = std::real ((1.0 + pa0) / (1.0 - pa0));
    set.add (makeSection ((1.0 - p0) / 2.0, (1.0 - p0) / 2.0, 0.0, -p0, 0.0));

    for (int i = 1; i <= 2; ++i)
    {
        const double u = (2.0 * i - 1.0) / (double) m93Order;
        const Complex za = Wp * j / (k * SpecialFunctions::cde (u, k));
        const Complex pa = Wp * j * SpecialFunctions::cde (u - j * w0, k);
        const Complex z = (1.0 + za) / (1.0 - za);
        const Complex p = (1.0 + pa) / (1.0 - pa);
        // The ratio |1 − p|² / |1 − z|² sets each section's DC gain to 1, so all three sections
        // (orders 1 + 2 + 2) pass DC unchanged.
        const double gain = std::norm ((1.0 - p) / (1.0 - z));

        set.add (makeSection (gain, -2.0 * z.real() * gain, std::norm (z) * gain, -2.0 * p.real(), std::norm (p)));
    }

    return set;
}

EmphasisPair designEmphasis (const ModelConstants& block, double hostRate)
{
    const double* c = block.values;
    const double G = decibelsToGainOrZero (c[14]);
    const double P = std::pow (10.0, c[13] / 10.0);
    const double fc = juce::jmin (0.4 * hostRate, c[12]);
    const double N = std::tan (juce::MathConstants<double>::pi * fc / hostRate);

    // q places the shelf so that its power gain at fc is P; pre then has gain 1 at DC and G at
    // Nyquist.
    const double q = std::sqrt ((P - 1.0) / (1.0 - P / (G * G)));
    const double A = q / N;
    const double B = q / (N * G);

    // de swaps pre's numerator and denominator, so in exact arithmetic the pair multiplies to 1 at
    // every frequency.
    return { makeSection ((1.0 + A) / (1.0 + B), (1.0 - A) / (1.0 + B), 0.0, (1.0 - B) / (1.0 + B), 0.0),
             makeSection ((1.0 + B) / (1.0 + A), (1.0 - B) / (1.0 + A), 0.0, (1.0 - A) / (1.0 + A), 0.0) };
}

ZxTable makeZxTable (const ModelConstants& block) noexcept
{
    const double* c = block.values;
    ZxTable table;

    for (int j = 0; j < 16; ++j)
        table.levels[(size_t) j] = (c[15 + j] - c[15]) / (c[30] - c[15]);

    table.driveGain = decibelsToGainOrZero (c[31]);

    table.midLevel = table.levels[0];

    // The strict comparison keeps the earlier level on a tie.
    for (const double level : table.levels)
        if (std::abs (level - 0.5) < std::abs (table.midLevel - 0.5))
            table.midLevel = level;

    return table;
}
} // namespace ModelFilters
