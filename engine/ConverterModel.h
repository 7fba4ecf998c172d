#pragma once

#include "engine/ModelConstants.h"
#include "engine/ModelFilters.h"
#include "engine/ModelKernels.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// What one converter makes of a block of samples: input filters, a sample-and-hold at the
// converter's rate, the converter's quantiser, and the output filters on the held staircase. The
// engine owns two (the active one and the one being faded in) and builds a third to measure
// latencies. Everything after prepare runs on the audio thread without allocating.
class ConverterModel
{
public:
    enum Type : int
    {
        linear = 0,
        sp1200 = 1,
        m93 = 2,
        zxSpectrum128 = 3
    };

    static constexpr int maxSections = 6;

    ConverterModel();

    // Copies the whole block; the filters and the ZX levels follow it at the next prepare.
    void setModelConstants (const ModelConstants& block) noexcept;
    const ModelConstants& getModelConstants() const noexcept { return modelConstants; }

    // Designs the filters for this rate. Must be followed by configure before the model is used.
    void prepare (int numChannels, double sampleRate);

    // index: the word-length index for Linear, the channels index for ZX Spectrum 128 (0 Mono).
    // dither: 1 = on (Linear only).
    void configure (int type, int index, int rateIndex, int multiplyIndex, int dither) noexcept;

    // In place, numSamples samples of every channel the model was prepared for and the buffer has.
    // Mono and stereo run in passes over the block with both channels in one register; the result
    // is bit for bit that of processSampleBySample.
    void process (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    // The same, one sample and one sub-step at a time through every stage: the plain form that the
    // passes are held to, and the path for buffers whose channels differ from the prepared ones.
    void processSampleBySample (juce::AudioBuffer<double>& buffer, int numSamples) noexcept;

    int getModelType() const noexcept { return modelType; }

    // The 256-bit path is taken where the processor has it (its results are the same); tests turn
    // it off to hold the other path to the plain form as well.
    void setWideRegistersAllowed (bool allowed) noexcept { wideRegisters = allowed && processorHasWideRegisters(); }
    static bool processorHasWideRegisters() noexcept;

    void setSampleCounter (juce::int64 newCounter) noexcept { sampleCounter = newCounter; }
    juce::int64 getSampleCounter() const noexcept { return sampleCounter; }

    // Auto-gain amount in percent, attack and release in milliseconds.
    void setEnvelope (double amountPercent, double attackMs, double releaseMs) noexcept;
    void copyEnvelopeFrom (const ConverterModel& other) noexcept;

    // The quantisers, one value of channel k at a time (they keep per-channel state).
    double quantiseUniform (int channel, double value) noexcept;
    double quantiseGainRanged (int channel, double value) noexcept;
    double quantiseLevelTable (double value) const noexcept;

    // The ZX output's coupling capacitor: a high-pass at this corner.
    static constexpr double zxCouplingHz = 3.0;

    // Leaves the ZX coupling out, for the latency measurement only: at the test tone the
    // capacitor leads the phase, which would read as less delay than the chain has where the
    // music is.
    void setOutputCouplingForMeasurement (bool on) noexcept { outputCoupling = on; }

    // std::round (halves away from zero) without the library call: the same result for every input.
    static double roundHalfAway (double x) noexcept { return ModelKernels::roundHalfAway (x); }

    // Triangular dither of +-1 step: a pure function of time, sub-step and channel.
    static double ditherValue (juce::int64 counter, int subStep, int factor, int channel) noexcept;

    // Read-outs of the configuration, for the engine's tests and the bench.
    int getOversamplingFactor() const noexcept { return factor; }
    double getProcessingRate() const noexcept { return processingRate; }
    double getTargetRate() const noexcept { return targetRate; }
    double getLevels() const noexcept { return levels; }
    bool isDecimating() const noexcept { return decimating; }
    bool isPreFilterOn() const noexcept { return preFilterOn; }
    bool isPostFilterOn() const noexcept { return postFilterOn; }
    int getSectionCount() const noexcept { return sectionCount; }
    int getGainRangeHoldCount() const noexcept { return gainRangeHoldCount; }
    int getGainIndex (int channel) const noexcept;
    double getEnvelope() const noexcept { return envelope; }
    double getAutoGain() const noexcept { return autoGain; }

    const ModelFilters::SectionSet& getLinearSet() const noexcept { return linearSet; }
    const ModelFilters::SectionSet& getSp1200Set() const noexcept { return sp1200Set; }
    const ModelFilters::SectionSet& getM93Set (int step) const noexcept;
    const ModelFilters::EmphasisPair& getEmphasis() const noexcept { return emphasis; }
    const ModelFilters::ZxTable& getZxTable() const noexcept { return zx; }

private:
    // A power of two: the filters' tiny state is flushed every this many samples of the counter.
    static constexpr juce::int64 filterFlushInterval = 4096;
    void flushTinyFilterState (int channels, int sections) noexcept;
    // The same, split by the side of the quantiser: the overlapped passes reach the grid with the
    // input side one pass ahead of the output side.
    void flushTinyInputState (int channels, int sections) noexcept;
    void flushTinyOutputState (int channels, int sections) noexcept;

public:
    using Section = ModelKernels::Section;

private:
    // Both the passes and the sample-by-sample form take their input through these.
    static constexpr double inputLimit = 16.0;
    static double finiteOrZero (double x) noexcept { return std::isnan (x) ? 0.0 : x; }

    static Section sectionFrom (const ModelFilters::Coefficients& coefficients) noexcept;

    // Input samples per pass: the pass buffer holds this many times the oversampling factor.
    // Overlapped passes are shorter: the first pre-chain and the last post-chain of a block run
    // alone, so more passes per block share more of the filtering.
    static constexpr int passLength = 128;
    static constexpr int overlappedPassLength = 32;
    static constexpr int maxFactor = 8;

    // The stages of one pass, in order: input, pre-filters and pre-emphasis, the converter's
    // sub-steps, de-emphasis and post-filters, the ZX coupling, output.
    void processPass (double* const* data, int channels, int offset, int length) noexcept;
    // The passes of a block with a pre- and a post-chain and nothing else around the quantiser,
    // overlapped: the pre-chain of one pass runs in the same register as the post-chain of the
    // pass before, the two chains' states staying apart.
    bool canOverlapPasses() const noexcept;
    void processOverlappedPasses (double* const* data, int channels, int numSamples) noexcept;
    void stuffInput (double* w, double* const* data, int channels, int offset, int length) noexcept;
    void convertSubSteps (double* w, int channels, int total) noexcept;
    void acCouple (double* w, int channels, int total) noexcept;
    void takeOutput (const double* w, double* const* data, int channels, int offset, int length) const noexcept;
    int nextPassLength (int remaining, int longest) const noexcept;
    double quantise (int channel, double value) noexcept;
    // A sub-step of a Linear converter with its auto-gain on, both channels at once: samples
    // holds the two channels' values and gets the held ones.
    void holdLinearPair (double* samples, bool take, double fraction) noexcept;
    // quantiseUniform's arithmetic with the auto-gain on, at the current word length and dither.
    ModelKernels::LinearQuantiser linearQuantiser() const noexcept;
    // The sub-steps of a pass when each takes a sample, the pair at once and the amount steady.
    void quantiseEveryLinearSubStep (double* w, int total) noexcept;

    void designFilters();
    void setSectionSet (const ModelFilters::SectionSet& set) noexcept;
    void resetState() noexcept;
    void updateCoefficients() noexcept;
    double autoGainFor (double envelopeValue) const noexcept;
    void advanceAmount() noexcept;
    bool advanceDecimator (double& fraction) noexcept;
    static void mixToMean (double* samples, int channels) noexcept;
    double envelopeAfter (double previous, const double* samples, int channels) const noexcept;
    void trackEnvelope (const double* samples, int channels) noexcept;
    // autoGainFor at an amount of 100 % is this over the envelope (at least 0.001).
    double autoGainNumeratorAtFullAmount() const noexcept { return (levels - 1.0) * 0.99 / levels; }

    // 1. The installed block.
    ModelConstants modelConstants;

    // 2.-4. Rates and channels.
    double hostRate = 44100.0;
    double processingRate = 44100.0;
    int factor = 1;
    bool oversamplingAllowed = true;
    int numChannels = 2;

    // 5.-10. Configuration.
    int modelType = linear;
    int dither = 0;
    double levels = 32768.0;
    // Derived from levels by configure, in the order the quantisers evaluate them:
    // (L - 1) / L, 0.99 * (L - 1) / L and 1 / L.
    double topLevel = 32767.0 / 32768.0;
    double headroomLevel = 0.99 * 32767.0 / 32768.0;
    double inverseLevels = 1.0 / 32768.0;
    double targetRate = 44100.0;
    bool decimating = false;
    int gainRangeHoldCount = 1103;

    // 11. Auto-gain.
    double amount = 0.0;
    double attack = 10.0;
    double release = 50.0;
    double amountTarget = 0.0;
    int amountCountdown = 0;
    double amountStep = 0.0;
    int amountSteps = 0;
    double attackCoefficient = 0.0;
    double releaseCoefficient = 0.0;
    double envelope = 0.0;
    double autoGain = 1.0;

    // 12.-13.
    double wordLength = 16.0;
    double phase = 0.0;
    double phaseIncrement = 1.0;

    // 14. Per channel.
    std::vector<double> previousInput, heldValue, scratch;

    // 15. ZX Spectrum 128.
    ModelFilters::ZxTable zx;
    bool zxMono = true;
    // The machine's output is AC-coupled: the chip's levels are all positive, and a capacitor
    // takes the offset away. A first-order high-pass after the chip, per channel.
    double couplingPole = 1.0;
    std::vector<double> couplingInput, couplingOutput;
    bool outputCoupling = true;

    // 16.
    juce::int64 sampleCounter = 0;
    int subStepIndex = 0;

    // 17. M.93 gain ranging, per channel.
    std::vector<int> gainIndex, overloadFlag, quietCounter;

    // 18.
    bool preFilterOn = false;
    bool postFilterOn = false;
    int sectionCount = 0;

    // 20. Designed for the host rate by prepare.
    ModelFilters::SectionSet sp1200Set;
    ModelFilters::SectionSet linearSet;
    std::array<ModelFilters::SectionSet, 4> m93Sets;

    // 21. The chains' sections (the same set before and after the quantiser) and their state: two
    // values per section and channel, channels innermost and padded to an even count, so that a
    // pair of channels loads as one register: [section][value][channel].
    std::array<Section, maxSections> chainSections {};
    int stateStride = 2;
    std::vector<double> preState, postState;

    // 22. M.93 emphasis, with its state laid out like a one-section chain.
    bool emphasisOn = false;
    ModelFilters::EmphasisPair emphasis;
    Section preEmphasisSection, deEmphasisSection;
    std::vector<double> preEmphasisState, deEmphasisState;

    // Interleaved channel pairs of one pass, sub-step by sub-step; two such passes, as the
    // overlapped passes keep the one before while the next is filled.
    std::vector<double> passBuffer;
    // The envelope after every sub-step of a pass.
    std::vector<double> passEnvelopes;
    bool wideRegisters = processorHasWideRegisters();
};
