#include "engine/ConverterModel.h"

#include "processor/PluginConstants.h"

#include <cmath>

namespace
{
constexpr double zxRate = 8000.0;
constexpr double inputLimit = 16.0;

template <typename Table>
auto clampedEntry (const Table& table, int index) noexcept
{
    return table.getUnchecked (juce::jlimit (0, table.size() - 1, index));
}

double finiteOrZero (double x) noexcept
{
    return std::isnan (x) ? 0.0 : x;
}


// Flattened: the framework's per-sample filter call is otherwise left out of line, and the call
// costs more than a section's arithmetic.
#if defined(__GNUC__)
__attribute__ ((flatten))
#endif
double runChain (juce::dsp::IIR::Filter<double>* chain, int count, double x) noexcept
{
    for (int s = 0; s < count; ++s)
        x = chain[s].processSample (x);

    return x;
}

} // namespace

ConverterModel::ConverterModel()
    // Never without a usable block: the engine installs its own before preparing.
    : modelConstants (ModelConstants::builtIn()),
      identity (new ModelFilters::Coefficients (1.0, 0.0, 0.0, 1.0, 0.0, 0.0))
{
}

void ConverterModel::setModelConstants (const ModelConstants& block) noexcept
{
    modelConstants = block;
}

void ConverterModel::prepare (int channels, double sampleRate)
{
    numChannels = juce::jmax (0, channels);
    hostRate = sampleRate;
    processingRate = sampleRate;
    factor = 1;

    zx = ModelFilters::makeZxTable (modelConstants);

    const auto perChannel = (size_t) numChannels;
    previousInput.assign (perChannel, 0.0);
    heldValue.assign (perChannel, 0.0);
    scratch.assign (perChannel, 0.0);
    couplingInput.assign (perChannel, 0.0);
    couplingOutput.assign (perChannel, 0.0);
    couplingPole = std::exp (-juce::MathConstants<double>::twoPi * zxCouplingHz / sampleRate);
    gainIndex.assign (perChannel, 0);
    overloadFlag.assign (perChannel, 0);
    quietCounter.assign (perChannel, 0);

    auto makeFilters = [this] (std::vector<Filter>& filters, size_t count)
    {
        filters.clear();
        filters.reserve (count);

        for (size_t i = 0; i < count; ++i)
            filters.emplace_back (identity);
    };

    makeFilters (preFilters, perChannel * (size_t) maxSections);
    makeFilters (postFilters, perChannel * (size_t) maxSections);
    makeFilters (preEmphasis, perChannel);
    makeFilters (deEmphasis, perChannel);

    // The chains now start from the identity; a configuration must install sections again.
    preFilterOn = postFilterOn = emphasisOn = false;
    sectionCount = 0;

    designFilters();
}

void ConverterModel::designFilters()
{
    sp1200Set = ModelFilters::designSp1200 (modelConstants, hostRate);
    linearSet = ModelFilters::designLinear (modelConstants, hostRate);

    for (int step = 0; step < (int) m93Sets.size(); ++step)
        m93Sets[(size_t) step] = ModelFilters::designM93 (modelConstants, hostRate, step);

    emphasis = ModelFilters::designEmphasis (modelConstants, hostRate);
}

const ModelFilters::SectionSet& ConverterModel::getM93Set (int step) const noexcept
{
    return m93Sets[(size_t) juce::jlimit (0, (int) m93Sets.size() - 1, step)];
}

int ConverterModel::getGainIndex (int channel) const noexcept
{
    return juce::isPositiveAndBelow (channel, (int) gainIndex.size()) ? gainIndex[(size_t) channel] : 0;
}

void ConverterModel::configure (int type, int index, int rateIndex, int multiplyIndex, int ditherFlag) noexcept
{
    using namespace PluginConstants;

    modelType = juce::jlimit ((int) linear, (int) zxSpectrum128, type);

    emphasisOn = false;
    preFilterOn = false;
    postFilterOn = false;
    sectionCount = 0;
    dither = 0;
    factor = 1;
    processingRate = hostRate;

    switch (modelType)
    {
        case linear:
        {
            if (! linearSet.isEmpty() && oversamplingAllowed)
            {
                for (factor = 1; factor < 8 && hostRate * factor < 88000.0; factor *= 2) {}
                processingRate = hostRate * factor;
            }

            wordLength = (double) clampedEntry (bitsValues, index);
            levels = std::pow (2.0, wordLength - 1.0);
            dither = ditherFlag == 1 ? 1 : 0;
            targetRate = clampedEntry (rateValues, rateIndex);

            if (targetRate <= 0.0)
                targetRate = processingRate;

            if (! linearSet.isEmpty())
            {
                postFilterOn = true;
                preFilterOn = factor != 1;
                setSectionSet (linearSet);
            }
            break;
        }

        case sp1200:
            wordLength = 12.0;
            levels = 2048.0;
            targetRate = ModelFilters::sp1200Rate;
            preFilterOn = true;
            setSectionSet (sp1200Set);
            break;

        case m93:
        {
            const int step = juce::jlimit (0, (int) m93Sets.size() - 1, multiplyIndex);
            wordLength = 10.0;
            levels = 512.0;
            targetRate = clampedEntry (multiplyRates, step);
            preFilterOn = true;
            postFilterOn = true;
            setSectionSet (m93Sets[(size_t) step]);
            emphasisOn = true;

            for (auto& f : preEmphasis)
                f.coefficients = emphasis.pre;

            for (auto& f : deEmphasis)
                f.coefficients = emphasis.de;
            break;
        }

        case zxSpectrum128:
        default:
            zxMono = index == 0;
            targetRate = zxRate;
            break;
    }

    topLevel = (levels - 1.0) / levels;
    headroomLevel = 0.99 * (levels - 1.0) / levels;
    inverseLevels = 1.0 / levels;

    decimating = targetRate < processingRate;

    if (! decimating)
        targetRate = processingRate;

    phaseIncrement = targetRate / processingRate;
    gainRangeHoldCount = juce::jmax (1, (int) std::round (0.025 * targetRate));

    amountSteps = (int) std::floor (0.01 * processingRate);
    amount = amountTarget;
    amountCountdown = 0;

    updateCoefficients();
    resetState();
}

void ConverterModel::setSectionSet (const ModelFilters::SectionSet& set) noexcept
{
    sectionCount = juce::jmin (set.size(), maxSections);

    for (int k = 0; k < numChannels; ++k)
    {
        for (int s = 0; s < sectionCount; ++s)
        {
            // Only reference counts change: every set lives until the next prepare.
            preFilters[(size_t) (k * maxSections + s)].coefficients = set.getUnchecked (s);
            postFilters[(size_t) (k * maxSections + s)].coefficients = set.getUnchecked (s);
        }
    }
}

void ConverterModel::resetState() noexcept
{
    phase = 0.0;
    envelope = 0.0;
    autoGain = 1.0;
    sampleCounter = 0;
    subStepIndex = 0;

    std::fill (previousInput.begin(), previousInput.end(), 0.0);
    std::fill (heldValue.begin(), heldValue.end(), 0.0);
    std::fill (scratch.begin(), scratch.end(), 0.0);
    std::fill (gainIndex.begin(), gainIndex.end(), 0);
    std::fill (overloadFlag.begin(), overloadFlag.end(), 0);
    std::fill (quietCounter.begin(), quietCounter.end(), 0);
    std::fill (couplingInput.begin(), couplingInput.end(), 0.0);
    std::fill (couplingOutput.begin(), couplingOutput.end(), 0.0);

    // Every section is second order, so clearing never reallocates a filter's state.
    for (auto* filters : { &preFilters, &postFilters, &preEmphasis, &deEmphasis })
        for (auto& f : *filters)
            f.reset();
}

void ConverterModel::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    const int c = juce::jmin (numChannels, buffer.getNumChannels(), (int) scratch.size());
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    if (n <= 0)
        return;

    double* const* data = buffer.getArrayOfWritePointers();
    double* const scr = scratch.data();
    double* const prev = previousInput.data();
    double* const held = heldValue.data();
    Filter* const pre = preFilters.data();
    Filter* const post = postFilters.data();
    Filter* const preEmph = preEmphasis.data();
    Filter* const deEmph = deEmphasis.data();

    const int sections = sectionCount;
    const int preSections = preFilterOn ? sections : 0;
    const int postSections = postFilterOn ? sections : 0;
    const bool emphasise = emphasisOn;
    const int steps = factor;
    const double stuffGain = (double) factor;
    const bool mixToMono = modelType == zxSpectrum128 && zxMono && c > 1;
    const bool acCoupled = modelType == zxSpectrum128;
    double* const couplingIn = couplingInput.data();
    double* const couplingOut = couplingOutput.data();
    const bool followEnvelope = modelType == linear;

    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < steps; ++j)
        {
            subStepIndex = j;
            advanceAmount();

            bool take = true;
            double fraction = 1.0;

            if (decimating)
            {
                const double newPhase = phase + phaseIncrement;

                if (newPhase >= 1.0)
                {
                    fraction = (1.0 - phase) / phaseIncrement;
                    phase = newPhase - 1.0;
                }
                else
                {
                    take = false;
                    phase = newPhase;
                }
            }

            for (int k = 0; k < c; ++k)
            {
                double x = 0.0;

                // Zero-stuffing: the one real sample carries the energy of the whole group.
                if (j == 0)
                    x = juce::jlimit (-inputLimit, inputLimit, finiteOrZero (data[k][i])) * (steps > 1 ? stuffGain : 1.0);

                x = runChain (pre + k * maxSections, preSections, x);

                if (emphasise)
                    x = preEmph[k].processSample (x);

                scr[k] = x;
            }

            if (mixToMono)
            {
                double sum = 0.0;

                for (int k = 0; k < c; ++k)
                    sum += scr[k];

                const double mean = sum / c;

                for (int k = 0; k < c; ++k)
                    scr[k] = mean;
            }

            if (followEnvelope && amount > 0.0)
            {
                double u = 0.0;

                for (int k = 0; k < c; ++k)
                    u = juce::jmax (u, std::abs (scr[k]));

                envelope = (envelope - u) * (u > envelope ? attackCoefficient : releaseCoefficient) + u;
                autoGain = autoGainFor (envelope);
            }

            const bool lastStep = j == steps - 1;

            for (int k = 0; k < c; ++k)
            {
                const double w = scr[k];

                if (take)
                {
                    const double v = decimating ? prev[k] + (w - prev[k]) * fraction : w;

                    switch (modelType)
                    {
                        case m93:           held[k] = quantiseGainRanged (k, v); break;
                        case zxSpectrum128: held[k] = quantiseLevelTable (v); break;
                        default:            held[k] = quantiseUniform (k, v); break;
                    }
                }

                prev[k] = w;
                double y = held[k];

                if (emphasise)
                    y = deEmph[k].processSample (y);

                y = runChain (post + k * maxSections, postSections, y);

                if (acCoupled)
                {
                    const double coupled = y - couplingIn[k] + couplingPole * couplingOut[k];
                    couplingIn[k] = y;
                    couplingOut[k] = coupled;
                    y = coupled;
                }

                if (lastStep)
                    data[k][i] = y;
            }
        }

        ++sampleCounter;

        // The filters run sample by sample and never flush their own state, so a decaying tail
        // would sink into subnormals during silence. Flushing on the sample counter's grid, not at
        // the end of each call, keeps the output independent of how the host cuts its blocks.
        if ((sampleCounter & (filterFlushInterval - 1)) == 0)
            flushTinyFilterState (c, sections);
    }
}

void ConverterModel::flushTinyFilterState (int channels, int sections) noexcept
{
    for (int k = 0; k < channels; ++k)
    {
        for (int s = 0; s < sections; ++s)
        {
            preFilters[(size_t) (k * maxSections + s)].snapToZero();
            postFilters[(size_t) (k * maxSections + s)].snapToZero();
        }

        preEmphasis[(size_t) k].snapToZero();
        deEmphasis[(size_t) k].snapToZero();

        if (std::abs (couplingOutput[(size_t) k]) < 1.0e-15)
            couplingOutput[(size_t) k] = 0.0;
    }
}

double ConverterModel::quantiseUniform (int channel, double value) noexcept
{
    const double v = finiteOrZero (value);
    const double L = levels;
    double s = v;
    double divisor = 1.0;

    if (modelType == linear && amount > 0.0)
    {
        const double f = v < -1.0 ? -1.0 : juce::jmin (topLevel, v);
        const double p = v < -1.0 ? 1.0 : juce::jmax (1.0e-12, std::abs (f));
        divisor = juce::jmin (headroomLevel / p, autoGain);
        s = f * divisor;
    }

    s *= L;

    if (dither == 1)
        s += ditherValue (sampleCounter, subStepIndex, factor, channel);

    const double q = juce::jlimit (-L, L - 1.0, roundHalfAway (s));
    // L is a power of two: multiplying by its inverse is the exact division.
    return q * inverseLevels / divisor;
}

double ConverterModel::quantiseLevelTable (double value) const noexcept
{
    double position = 0.5;

    if (! std::isnan (value))
    {
        const double g = value * zx.driveGain;
        position = g < -1.0 ? 0.0 : (juce::jmin (1.0, g) + 1.0) * 0.5;
    }

    // Ties keep the lower code.
    double level = zx.levels[0];

    for (const double candidate : zx.levels)
        if (std::abs (candidate - position) < std::abs (level - position))
            level = candidate;

    return (level - zx.midLevel) * 2.0 / zx.driveGain;
}

double ConverterModel::ditherValue (juce::int64 counter, int subStep, int factor, int channel) noexcept
{
    // Unsigned arithmetic throughout: the counter may be negative while a standby model is primed,
    // and the hash wraps modulo 2^64 by design.
    const auto step = (std::uint64_t) juce::jmax (2, factor) * (std::uint64_t) counter + (std::uint64_t) (std::int64_t) subStep;
    std::uint64_t z = ((step << 6) | ((std::uint64_t) channel & 63u)) ^ 0x5eed2026u;

    z -= 0x61c8864680b583ebull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;

    // Two independent uniform halves: their difference is triangular over -1..1.
    const auto upper = (std::int64_t) (z >> 32);
    const auto lower = (std::int64_t) (z & 0xffffffffu);
    return (double) (upper - lower) * (1.0 / 4294967296.0);
}
