#pragma once

#include "engine/ModelConstants.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// Filter designs and the ZX level table of the converter models, computed from a model-constant
// block for one host sample rate. Everything here allocates: call it when preparing, never while
// audio runs.
namespace ModelFilters
{
using Coefficients = juce::dsp::IIR::Coefficients<double>;

// Every section is held in second-order form (b2 = a2 = 0 for a first-order one): a filter
// object reallocates its state whenever the order of its coefficients changes, and sections are
// swapped between models on the audio thread.
using SectionSet = juce::Array<Coefficients::Ptr>;

constexpr double sp1200Rate = 26040.310400499973;
constexpr int m93Order = 5;

// The section in second-order form, whatever order it was designed with (at most 2).
Coefficients::Ptr toSecondOrder (const Coefficients& section);

// The rate at which the Linear filter is designed and run: the host rate, or the first of its 2, 4
// or 8 multiples that reaches 88 kHz; 0 when even 8 times the host rate stays below.
double linearDesignRate (double hostRate) noexcept;

SectionSet designLinear (const ModelConstants& block, double hostRate);
SectionSet designSp1200 (const ModelConstants& block, double hostRate);

// step: the Delay Multiply index, 0 to 3.
SectionSet designM93 (const ModelConstants& block, double hostRate, int step);

// The selectivity of a fifth-order elliptic lowpass with this ripple and attenuation (dB).
double m93Selectivity (double rippleDb, double attenuationDb) noexcept;

struct EmphasisPair
{
    Coefficients::Ptr pre;
    Coefficients::Ptr de;
};

EmphasisPair designEmphasis (const ModelConstants& block, double hostRate);

struct ZxTable
{
    std::array<double, 16> levels {};
    double midLevel = 0.5;
    double driveGain = 1.0;
};

ZxTable makeZxTable (const ModelConstants& block) noexcept;
} // namespace ModelFilters
