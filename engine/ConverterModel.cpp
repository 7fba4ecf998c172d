/*
 * Models one converter, sample rate reduction and quantisation included, over up to two
 * interleaved channel lanes. prepare sizes the per-channel state and designs every filter set at
 * the host rate, and configure then picks from those sets, so prepare must come first; configure
 * also fixes the model type, the oversampling factor, the quantiser levels and the decimation
 * ratio, and resets the running state. process cuts the block into passes. Each pass zero-stuffs
 * the input to factor sub-steps per sample, runs the pre-chain and the optional emphasis, runs
 * convertSubSteps (a sample-and-hold decimator feeding a quantiser), then the de-emphasis and the
 * post-chain, and keeps the last sub-step of each sample. Filter states are flushed of tiny values
 * on a fixed grid of input samples, which both pass forms and the sample-by-sample form share.
 */
#include "engine/ConverterModel.h"

#include "core/PluginConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
// Target rate of the zxSpectrum128 case; above it the decimator runs, e.g. at a 48000 Hz host rate
// phaseIncrement is 1/6.
constexpr double zxRate = 8000.0;

// Out-of-range indices pick the nearest end: -1 gives entry 0, and 9 in a five-entry table gives
// entry 4.
template <typename Table>
auto clampedEntry (const Table& table, int index) noexcept
{
    return table.getUnchecked (juce::jlimit (0, table.size() - 1, index));
}

} // namespace

namespace
{
using ModelKernels::runChainPair;
using ModelKernels::runPairs;

// Magnitudes up to 1e-8 become exact zero so decaying recursive states settle; a NaN also fails
// both comparisons and is zeroed.
void snapTiny (double& x) noexcept
{
    // The framework's filters flush their state in the same way.
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0;
}
} // namespace

ConverterModel::ConverterModel()
    // Never without a usable block: the engine installs its own before preparing.
    : modelConstants (ModelConstants::builtIn())
{
}

ConverterModel::Section ConverterModel::sectionFrom (const ModelFilters::Coefficients& coefficients) noexcept
{
    // Second order, normalised by a0 and stored without it: b0, b1, b2, a1, a2.
    const auto& c = coefficients.coefficients;
    return { c[0], c[1], c[2], c[3], c[4] };
}

void ConverterModel::setModelConstants (const ModelConstants& block) noexcept
{
    modelConstants = block;
}

// Resets the processing rate to the host rate and the factor to 1, so any earlier configure is
// void until configure runs again. Allocates, so it must not run on the audio thread.
void ConverterModel::prepare (int channels, double sampleRate)
{
    numChannels = juce::jmax (0, channels);
    hostRate = sampleRate;
    processingRate = sampleRate;
    factor = 1;

    // Built from the block held now: setModelConstants takes effect only at the next prepare.
    zx = ModelFilters::makeZxTable (modelConstants);

    const auto perChannel = (size_t) numChannels;
    previousInput.assign (perChannel, 0.0);
    heldValue.assign (perChannel, 0.0);
    scratch.assign (perChannel, 0.0);
    couplingInput.assign (perChannel, 0.0);
    couplingOutput.assign (perChannel, 0.0);
    // Pole of the one-pole AC coupling high-pass, exp(-2π f / fs); it moves closer to 1 as the
    // rate rises.
    couplingPole = std::exp (-juce::MathConstants<double>::twoPi * zxCouplingHz / sampleRate);
    gainIndex.assign (perChannel, 0);
    overloadFlag.assign (perChannel, 0);
    quietCounter.assign (perChannel, 0);

    // Rounds the lane count up to even, e.g. 1 → 2, 3 → 4; each state value is a row of
    // stateStride lanes.
    stateStride = (numChannels + 1) / 2 * 2;
    preState.assign ((size_t) (2 * maxSections * stateStride), 0.0);
    postState.assign (preState.size(), 0.0);
    preEmphasisState.assign ((size_t) (2 * stateStride), 0.0);
    deEmphasisState.assign (preEmphasisState.size(), 0.0);
    // Two halves for the overlapped form, each two interleaved lanes of the longest pass at the
    // largest factor.
    passBuffer.assign ((size_t) (2 * 2 * passLength * maxFactor), 0.0);
    passEnvelopes.assign ((size_t) (passLength * maxFactor), 0.0);
    chainSections.fill ({});
    preEmphasisSection = deEmphasisSection = {};

    // The chains now start from the identity; a configuration must install sections again.
    preFilterOn = postFilterOn = emphasisOn = false;
    sectionCount = 0;

    designFilters();
}

// Every m93 step gets its set here, so configure switches steps without designing anything.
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

    // Every flag and the factor are cleared first, so each case turns on only what it uses;
    // ditherFlag matters only for linear.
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
                // Smallest power of two, at most 8, bringing the rate to 88000 Hz or more: 44100 →
                // 2 (88200), 48000 → 2, 96000 → 1, 22050 → 4, 8000 → 8 (64000, capped).
                for (factor = 1; factor < 8 && hostRate * factor < 88000.0; factor *= 2)
                {
                }
                processingRate = hostRate * factor;
            }

            wordLength = (double) clampedEntry (bitsValues, index);
            // Levels per polarity: 16 bits give 32768, and quantiseUniform clamps codes to
            // -32768..32767.
            levels = std::pow (2.0, wordLength - 1.0);
            dither = ditherFlag == 1 ? 1 : 0;
            targetRate = clampedEntry (rateValues, rateIndex);

            // A rate entry of zero or less means no rate reduction.
            if (targetRate <= 0.0)
                targetRate = processingRate;

            if (! linearSet.isEmpty())
            {
                postFilterOn = true;
                // The pre-chain runs only when zero-stuffing has added sub-steps.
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
            // The step is clamped to the filter sets; the rate table is clamped on its own by
            // clampedEntry.
            const int step = juce::jlimit (0, (int) m93Sets.size() - 1, multiplyIndex);
            wordLength = 10.0;
            levels = 512.0;
            targetRate = clampedEntry (multiplyRates, step);
            preFilterOn = true;
            postFilterOn = true;
            setSectionSet (m93Sets[(size_t) step]);
            emphasisOn = true;

            preEmphasisSection = sectionFrom (*emphasis.pre);
            deEmphasisSection = sectionFrom (*emphasis.de);
            break;
        }

        case zxSpectrum128:
        default:
            // Index 0 is mono, any other index stereo.
            zxMono = index == 0;
            targetRate = zxRate;
            break;
    }

    // E.g. levels 2048: topLevel 2047/2048, headroomLevel 0.99 of that, inverseLevels 1/2048.
    topLevel = (levels - 1.0) / levels;
    headroomLevel = 0.99 * (levels - 1.0) / levels;
    inverseLevels = 1.0 / levels;

    // When the target is not below the processing rate, phaseIncrement becomes 1 and every
    // sub-step takes a sample. E.g. linear at 22050 Hz on a 44100 Hz host (factor 2, 88200 Hz):
    // increment 0.25, a new held value every fourth sub-step, gainRangeHoldCount round(551.25) =
    // 551.
    decimating = targetRate < processingRate;

    if (! decimating)
        targetRate = processingRate;

    phaseIncrement = targetRate / processingRate;
    gainRangeHoldCount = juce::jmax (1, (int) std::round (0.025 * targetRate));

    // The amount ramp spans 10 ms of sub-steps (882 at 88200 Hz); configure itself jumps straight
    // to the target.
    amountSteps = (int) std::floor (0.01 * processingRate);
    amount = amountTarget;
    amountCountdown = 0;

    updateCoefficients();
    resetState();
}

void ConverterModel::setSectionSet (const ModelFilters::SectionSet& set) noexcept
{
    // Sets longer than maxSections are cut at maxSections.
    sectionCount = juce::jmin (set.size(), maxSections);

    for (int s = 0; s < sectionCount; ++s)
        chainSections[(size_t) s] = sectionFrom (*set.getUnchecked (s));
}

// Clears everything carried from sample to sample; the factor, sections and coefficients stay.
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

    for (auto* state : { &preState, &postState, &preEmphasisState, &deEmphasisState })
        std::fill (state->begin(), state->end(), 0.0);
}

void ConverterModel::process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    // Fewer channels than prepared, more than two lanes, or no pass buffer (no prepare yet) take
    // the sample-by-sample form.
    const int c = juce::jmin (numChannels, buffer.getNumChannels(), (int) scratch.size());
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    if (n <= 0)
        return;

    // The passes run every prepared channel; a buffer with fewer must leave the others' state alone.
    if (c != numChannels || c > 2 || passBuffer.empty())
    {
        processSampleBySample (buffer, n);
        return;
    }

    double* const* data = buffer.getArrayOfWritePointers();

    if (canOverlapPasses())
    {
        processOverlappedPasses (data, c, n);
        return;
    }

    for (int done = 0; done < n;)
    {
        const int length = nextPassLength (n - done, passLength);
        processPass (data, c, done, length);
        done += length;

        // The mask works as a modulo only while filterFlushInterval is a power of two;
        // nextPassLength makes passes end exactly on it.
        if ((sampleCounter & (filterFlushInterval - 1)) == 0)
            flushTinyFilterState (c, sectionCount);
    }
}

// E.g. with an interval of 64 and sampleCounter 100, toGrid is 28, so the pass stops where the
// counter reaches 128.
int ConverterModel::nextPassLength (int remaining, int longest) const noexcept
{
    // Passes end on the flush grid, where the sample-by-sample form flushes too.
    const auto toGrid = filterFlushInterval - (sampleCounter & (filterFlushInterval - 1));
    return (int) juce::jmin ((juce::int64) remaining, (juce::int64) longest, toGrid);
}

bool ConverterModel::canOverlapPasses() const noexcept
{
    // Only where two chains share a register is there anything to gain.
    return wideRegisters && preFilterOn && postFilterOn && ! emphasisOn && modelType != zxSpectrum128;
}

// The two halves alternate: each turn pre-filters and converts the new pass while post-filtering
// the one before in the same chain call. The first turn post-filters zero samples, and the last
// pass is finished after the loop, so every sample is written back before the call returns.
void ConverterModel::processOverlappedPasses (double* const* data, int c, int n) noexcept
{
    double* buffers[2] { passBuffer.data(), passBuffer.data() + passBuffer.size() / 2 };
    const Section* sections = chainSections.data();
    const int count = sectionCount;

    // The pass whose quantised staircase still waits for the post-chain.
    int waiting = 0, waitingOffset = 0;
    bool waitingEndsOnGrid = false;
    double* waitingBuffer = buffers[1];

    for (int done = 0; done < n;)
    {
        const int length = nextPassLength (n - done, overlappedPassLength);
        const int total = length * factor;
        double* const w = waitingBuffer == buffers[0] ? buffers[1] : buffers[0];

        // The input of this pass is already copied into w, so writing the previous pass's output
        // into data next cannot disturb it.
        stuffInput (w, data, c, done, length);
        runChainPair (count, sections, preState.data(), w, total, postState.data(), waitingBuffer, waiting * factor);

        // Each chain is flushed where its own stream reaches the grid: the post-chain one pass later.
        if (waitingEndsOnGrid)
            flushTinyOutputState (c, count);

        takeOutput (waitingBuffer, data, c, waitingOffset, waiting);
        // convertSubSteps advances sampleCounter, so the grid test after it looks at the end of
        // this pass.
        convertSubSteps (w, c, total);

        waitingEndsOnGrid = (sampleCounter & (filterFlushInterval - 1)) == 0;

        // The pre-chain is flushed now; this pass's post-chain state is flushed next turn, once
        // its post-chain has run, at the same sample as in processPass.
        if (waitingEndsOnGrid)
            flushTinyInputState (c, count);

        waiting = length;
        waitingOffset = done;
        waitingBuffer = w;
        done += length;
    }

    runPairs (count, sections, postState.data(), waitingBuffer, waiting * factor);

    if (waitingEndsOnGrid)
        flushTinyOutputState (c, count);

    takeOutput (waitingBuffer, data, c, waitingOffset, waiting);
}

// m93 quantises per channel with gain ranging, zxSpectrum128 through its level table, every other
// type uniformly.
double ConverterModel::quantise (int k, double v) noexcept
{
    switch (modelType)
    {
        case m93: return quantiseGainRanged (k, v);
        case zxSpectrum128: return quantiseLevelTable (v);
        default: return quantiseUniform (k, v);
    }
}

void ConverterModel::processPass (double* const* data, int c, int offset, int length) noexcept
{
    const int total = length * factor;
    double* const w = passBuffer.data();

    stuffInput (w, data, c, offset, length);

    if (preFilterOn)
        runPairs (sectionCount, chainSections.data(), preState.data(), w, total);

    if (emphasisOn)
        runPairs (1, &preEmphasisSection, preEmphasisState.data(), w, total);

    convertSubSteps (w, c, total);

    if (emphasisOn)
        runPairs (1, &deEmphasisSection, deEmphasisState.data(), w, total);

    if (postFilterOn)
        runPairs (sectionCount, chainSections.data(), postState.data(), w, total);

    // The coupling runs only for zxSpectrum128 and only when outputCoupling is set.
    if (modelType == zxSpectrum128 && outputCoupling)
        acCouple (w, c, total);

    takeOutput (w, data, c, offset, length);
}

// E.g. factor 2, sample 3: sub-step 7, interleaved at 14 + k; the layout is two lanes whatever c
// is.
void ConverterModel::takeOutput (const double* w, double* const* data, int c, int offset, int length) const noexcept
{
    // Decimation after oversampling keeps the last sub-step of every input sample.
    for (int k = 0; k < c; ++k)
        for (int i = 0; i < length; ++i)
            data[k][offset + i] = w[2 * (i * factor + factor - 1) + k];
}

void ConverterModel::stuffInput (double* w, double* const* data, int c, int offset, int length) noexcept
{
    // Zero-stuffing: the one real sample carries the energy of the whole group.
    const int steps = factor;
    // E.g. factor 4: the sample times 4 on the first sub-step, then three zeros. Non-finite input
    // becomes zero and all input is clamped to ±inputLimit first.
    const double stuffGain = steps > 1 ? (double) steps : 1.0;

    std::fill (w, w + 2 * length * steps, 0.0);

    for (int k = 0; k < c; ++k)
        for (int i = 0; i < length; ++i)
            w[2 * i * steps + k] =
                juce::jlimit (-inputLimit, inputLimit, finiteOrZero (data[k][offset + i])) * stuffGain;
}

void ConverterModel::mixToMean (double* samples, int channels) noexcept
{
    double sum = 0.0;

    for (int k = 0; k < channels; ++k)
        sum += samples[k];

    const double mean = sum / channels;

    for (int k = 0; k < channels; ++k)
        samples[k] = mean;
}

double ConverterModel::envelopeAfter (double previous, const double* samples, int channels) const noexcept
{
    // The louder channel drives one envelope, so auto-gain never pulls the channels apart.
    double u = 0.0;

    for (int k = 0; k < channels; ++k)
        u = juce::jmax (u, std::abs (samples[k]));

    // One-pole follower, attack coefficient while rising: previous 0.2, peak 0.5 give 0.5 -
    // 0.3·attackCoefficient.
    return (previous - u) * (u > previous ? attackCoefficient : releaseCoefficient) + u;
}

void ConverterModel::trackEnvelope (const double* samples, int channels) noexcept
{
    envelope = envelopeAfter (envelope, samples, channels);
}

// E.g. phase 0.8, increment 0.25: new phase 1.05, fraction 0.2/0.25 = 0.8 of the way from the
// previous sub-step, phase 0.05.
bool ConverterModel::advanceDecimator (double& fraction) noexcept
{
    // Whether this sub-step takes a new sample, and where between the sub-steps it falls.
    if (! decimating)
        return true;

    const double newPhase = phase + phaseIncrement;

    if (newPhase >= 1.0)
    {
        fraction = (1.0 - phase) / phaseIncrement;
        phase = newPhase - 1.0;
        return true;
    }

    phase = newPhase;
    return false;
}

// j counts sub-steps inside one input sample; sampleCounter rises once per factor sub-steps, and
// subStepIndex keeps j for the dither.
void ConverterModel::convertSubSteps (double* w, int c, int total) noexcept
{
    // The converter itself, sub-step by sub-step: its rate, envelope and ranges are one timeline.
    double* const scr = scratch.data();
    double* const prev = previousInput.data();
    double* const held = heldValue.data();
    const int steps = factor;
    const bool mixToMono = modelType == zxSpectrum128 && zxMono && c > 1;
    const bool followEnvelope = modelType == linear;
    [[maybe_unused]] const bool pairedLinear = modelType == linear && c == 2;
    const double autoGainNumerator = autoGainNumeratorAtFullAmount();

#if defined(__SSE2__)
    // Stereo linear with every sub-step taking a sample and the amount ramp finished goes to the
    // split form below.
    if (pairedLinear && ! decimating && amount == 1.0 && amountCountdown <= 0)
    {
        quantiseEveryLinearSubStep (w, total);
        return;
    }
#endif

    for (int t = 0, j = 0; t < total; ++t)
    {
        subStepIndex = j;
        advanceAmount();

        double fraction = 1.0;
        const bool take = advanceDecimator (fraction);

        for (int k = 0; k < c; ++k)
            scr[k] = w[2 * t + k];

        if (mixToMono)
            mixToMean (scr, c);

        if (followEnvelope && amount > 0.0)
        {
            trackEnvelope (scr, c);
            // autoGainFor at the engine's amount, its constant part worked out once per pass.
            autoGain = amount == 1.0 ? autoGainNumerator / juce::jmax (0.001, envelope) : autoGainFor (envelope);
        }

#if defined(__SSE2__)
        // Sub-steps that only repeat the held value also go through the pair form; a taken sample
        // with amount 0 falls to the scalar path.
        if (pairedLinear && (amount > 0.0 || ! take))
        {
            holdLinearPair (w + 2 * t, take, fraction);

            if (++j == steps)
            {
                j = 0;
                ++sampleCounter;
            }

            continue;
        }
#endif

        for (int k = 0; k < c; ++k)
        {
            const double x = scr[k];

            // Only a taken sub-step changes the held value; when decimating it is read between the
            // previous and current input at fraction.
            if (take)
                held[k] = quantise (k, decimating ? prev[k] + (x - prev[k]) * fraction : x);

            prev[k] = x;
            w[2 * t + k] = held[k];
        }

        if (++j == steps)
        {
            j = 0;
            ++sampleCounter;
        }
    }
}

// First-order high-pass y = x - x_prev + pole·y_prev, which removes any constant offset from the
// output.
void ConverterModel::acCouple (double* w, int c, int total) noexcept
{
    for (int t = 0; t < total; ++t)
    {
        for (int k = 0; k < c; ++k)
        {
            const double y = w[2 * t + k];
            const double coupled = y - couplingInput[(size_t) k] + couplingPole * couplingOutput[(size_t) k];
            couplingInput[(size_t) k] = y;
            couplingOutput[(size_t) k] = coupled;
            w[2 * t + k] = coupled;
        }
    }
}

void ConverterModel::flushTinyFilterState (int channels, int sections) noexcept
{
    flushTinyInputState (channels, sections);
    flushTinyOutputState (channels, sections);
}

// State index (2·section + value)·stateStride + lane: two values per section, each a row of lanes.
void ConverterModel::flushTinyInputState (int channels, int sections) noexcept
{
    for (int k = 0; k < channels; ++k)
    {
        for (int value = 0; value < 2; ++value)
        {
            for (int s = 0; s < sections; ++s)
                snapTiny (preState[(size_t) ((2 * s + value) * stateStride + k)]);

            snapTiny (preEmphasisState[(size_t) (value * stateStride + k)]);
        }
    }
}

void ConverterModel::flushTinyOutputState (int channels, int sections) noexcept
{
    for (int k = 0; k < channels; ++k)
    {
        for (int value = 0; value < 2; ++value)
        {
            for (int s = 0; s < sections; ++s)
                snapTiny (postState[(size_t) ((2 * s + value) * stateStride + k)]);

            snapTiny (deEmphasisState[(size_t) (value * stateStride + k)]);
        }

        // The coupling output has its own, lower flush threshold.
        if (std::abs (couplingOutput[(size_t) k]) < 1.0e-15)
            couplingOutput[(size_t) k] = 0.0;
    }
}

// Without linear auto-gain: scale by levels, add dither, round half away, clamp to -L..L-1. E.g. L
// 2048: 0.5 stays 0.5, 1.0 becomes 2047/2048.
double ConverterModel::quantiseUniform (int channel, double value) noexcept
{
    const double d = dither == 1 ? ditherValue (sampleCounter, subStepIndex, factor, channel) : 0.0;

    if (modelType == linear && amount > 0.0)
        return ModelKernels::quantiseLinear (linearQuantiser(), value, autoGain, d);

    const double L = levels;
    double s = finiteOrZero (value) * L;

    if (dither == 1)
        s += d;

    const double q = juce::jlimit (-L, L - 1.0, roundHalfAway (s));
    // L is a power of two: multiplying by its inverse is the exact division.
    return q * inverseLevels;
}

ModelKernels::LinearQuantiser ConverterModel::linearQuantiser() const noexcept
{
    ModelKernels::LinearQuantiser q;
    q.levels = levels;
    q.inverseLevels = inverseLevels;
    q.topLevel = topLevel;
    q.headroomLevel = headroomLevel;
    q.dithered = dither == 1;
    return q;
}

#if defined(__SSE2__)
// _mm_set_pd takes the high lane first, so channel 1 lands above channel 0, matching the
// interleaved memory.
void ConverterModel::holdLinearPair (double* samples, bool take, double fraction) noexcept
{
    // One sub-step of a Linear converter with its auto-gain on, both channels in one register.
    // The held and previous values go to memory whole, as they are read back.
    double* const prev = previousInput.data();
    double* const held = heldValue.data();
    const __m128d x = _mm_loadu_pd (samples);

    if (take)
    {
        const __m128d before = _mm_loadu_pd (prev);
        const __m128d v =
            decimating ? _mm_add_pd (before, _mm_mul_pd (_mm_sub_pd (x, before), _mm_set1_pd (fraction))) : x;
        const __m128d ditherPair = dither == 1 ? _mm_set_pd (ditherValue (sampleCounter, subStepIndex, factor, 1),
                                                             ditherValue (sampleCounter, subStepIndex, factor, 0))
                                               : _mm_setzero_pd();
        _mm_storeu_pd (held, ModelKernels::quantiseLinearPair (linearQuantiser(), v, autoGain, ditherPair));
    }

    _mm_storeu_pd (prev, x);
    _mm_storeu_pd (samples, _mm_loadu_pd (held));
}

// The envelopes are kept per sub-step in passEnvelopes, sized for one pass at the largest factor.
// Afterwards autoGain, the counter, the previous input and the held pair are stored, so the
// general form goes on from the same state.
void ConverterModel::quantiseEveryLinearSubStep (double* w, int total) noexcept
{
    // Every sub-step takes a sample and the auto-gain's amount stands still: the envelope is then
    // the only thing carried from one sub-step to the next. It runs first, on its own, and the
    // rest of every sub-step after it, free to overlap with its neighbours.
    double* const envelopes = passEnvelopes.data();
    double e = envelope;

    for (int t = 0; t < total; ++t)
        envelopes[t] = e = envelopeAfter (e, w + 2 * t, 2);

    envelope = e;

    const double autoGainNumerator = autoGainNumeratorAtFullAmount();
    const auto quantiser = linearQuantiser();
    const int steps = factor;
    juce::int64 counter = sampleCounter;
    int j = 0;
    double gain = autoGain;
    __m128d x = _mm_loadu_pd (previousInput.data());
    __m128d held = _mm_loadu_pd (heldValue.data());

    for (int t = 0; t < total; ++t)
    {
        gain = autoGainNumerator / juce::jmax (0.001, envelopes[t]);
        x = _mm_loadu_pd (w + 2 * t);
        const __m128d ditherPair =
            dither == 1 ? _mm_set_pd (ditherValue (counter, j, steps, 1), ditherValue (counter, j, steps, 0))
                        : _mm_setzero_pd();
        held = ModelKernels::quantiseLinearPair (quantiser, x, gain, ditherPair);
        _mm_storeu_pd (w + 2 * t, held);
        subStepIndex = j;

        if (++j == steps)
        {
            j = 0;
            ++counter;
        }
    }

    autoGain = gain;
    sampleCounter = counter;
    _mm_storeu_pd (previousInput.data(), x);
    _mm_storeu_pd (heldValue.data(), held);
}
#endif

double ConverterModel::quantiseLevelTable (double value) const noexcept
{
    double position = 0.5;

    if (! std::isnan (value))
    {
        const double g = value * zx.driveGain;
        // Drive maps -1..1 to position 0..1 with clipping at both ends; NaN sits at the middle,
        // 0.5. E.g. driveGain 1, value 0.3 → 0.65.
        position = g < -1.0 ? 0.0 : (juce::jmin (1.0, g) + 1.0) * 0.5;
    }

    // Ties keep the lower code.
    double level = zx.levels[0];

    for (const double candidate : zx.levels)
        if (std::abs (candidate - position) < std::abs (level - position))
            level = candidate;

    // The nearest level is mapped back around midLevel and divided by the drive, undoing the
    // scaling above.
    return (level - zx.midLevel) * 2.0 / zx.driveGain;
}

bool ConverterModel::processorHasWideRegisters() noexcept
{
#if ZEFT_WIDE_FILTERS
    // The check includes whether the system saves the upper halves of the registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
#else
    return false;
#endif
}

// Each sub-step of each channel gets its own value, computed from counter, subStep and channel
// alone, so the same position always yields the same dither. The multiplier is at least 2 even at
// factor 1.
double ConverterModel::ditherValue (juce::int64 counter, int subStep, int factor, int channel) noexcept
{
    // Unsigned arithmetic throughout: the counter may be negative while a standby model is primed,
    // and the hash wraps modulo 2^64 by design.
    const auto step =
        (std::uint64_t) juce::jmax (2, factor) * (std::uint64_t) counter + (std::uint64_t) (std::int64_t) subStep;
    // The channel takes the low six bits, below the shifted step.
    std::uint64_t z = ((step << 6) | ((std::uint64_t) channel & 63u)) ^ 0x5eed2026u;

    z -= 0x61c8864680b583ebull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;

    // Two independent uniform halves: their difference is triangular over -1..1.
    const auto upper = (std::int64_t) (z >> 32);
    const auto lower = (std::int64_t) (z & 0xffffffffu);
    // Both halves lie in 0..2^32-1, so the result lies strictly inside -1..1.
    return (double) (upper - lower) * (1.0 / 4294967296.0);
}
