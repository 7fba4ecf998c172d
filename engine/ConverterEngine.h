#pragma once

#include "core/PlayHeadSnapshot.h"
#include "engine/ConverterModel.h"
#include "engine/HoldEngine.h"
#include "engine/ModelConstants.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

// The whole effect of one plug-in instance: parameter slots, the latency-matched dry path, input
// gain, HOLD, the two converter models with their cross-fade, the dry/wet blend, output gain and
// bypass, plus the read-outs (peaks, scope rings, hold hits, latency) for the processor and editor.
class ConverterEngine
{
public:
    // Slot numbers. Slots not named here carry no behaviour; they only keep the numbering.
    enum Slot : int
    {
        slotBypass = 0,
        slotMix = 1,             // share of the dry signal in percent
        slotOutput = 2,          // dB
        slotInput = 3,           // dB
        slotAutoGainAmount = 4,  // fixed converter setting, percent
        slotAutoGainAttack = 5,  // fixed converter setting, ms
        slotAutoGainRelease = 6, // fixed converter setting, ms
        slotHold = 16,           // 0 Off, 1 Free, 2 Sync
        slotHoldRate = 17,       // grabs per second
        slotDivision = 18,       // index into divisionBeats
        slotHoldSegment = 19,    // percent of the period
        slotInputPeak = 22,      // read-out: take it by exchange with 0
        slotOutputPeak = 23,     // read-out: take it by exchange with 0
        slotModel = 24,          // 0 Linear, 1 SP-1200, 2 M.93, 3 ZX Spectrum 128
        slotBits = 25,           // index into bitsValues
        slotRate = 26,           // index into rateValues
        slotMultiply = 27,       // index into multiplyRates
        slotZxChannels = 28,     // 0 Mono, 1 Stereo
        numSlots = 31
    };

    static constexpr int scopeRingSize = 8192;
    static constexpr int maxScopeCopy = 4096;
    static constexpr int latencyTableSize = 17;
    // Sub-block views keep their channel list in the framework buffer's own fixed space up to this
    // many channels; more would make it allocate on the audio thread.
    static constexpr int maxViewChannels = 31;

    ConverterEngine();

    // The processor's parameter layout reads a slot for the parameter's default and hands it to
    // finiteOnly; the read-outs take the peak slots by exchange with 0.
    juce::Atomic<float>& slot (int index) noexcept;
    const juce::Atomic<float>& slot (int index) const noexcept;

    // Any thread. An ID that names no parameter changes nothing.
    // The slot a parameter of the plug-in drives, by the parameter's id; -1 for any other id.
    static int slotOf (const juce::String& parameterId) noexcept;
    void setParameter (const juce::String& parameterId, float value) noexcept;

    // Not while a block is processed; the models follow the block at the next prepare.
    void loadModelConstants (const ModelConstants& block) noexcept;

    // Under the framework's callback lock. Sizes every buffer the audio path uses.
    void prepare (const juce::dsp::ProcessSpec& newSpec);

    // Ramps jump to the slots, the cross-fade stops and the active model is configured afresh.
    void resetToParameters() noexcept;

    // The host's reset: like resetToParameters but the ramps keep their state, and the dry path is
    // emptied.
    void reset() noexcept;

    // Audio thread, before each process call: the block's transport and the chunk's offset in it.
    void setPlayHead (const PlayHeadSnapshot& snapshot, int chunkSampleOffset) noexcept;
    void setHostBypass (bool shouldBypass) noexcept { hostBypass = shouldBypass; }

    // In place. Does nothing before the first prepare.
    void process (juce::AudioBuffer<double>& buffer) noexcept;

    // Message thread. The newest count (at most 4096) samples of the converter's output, and its
    // input as many samples earlier as the converter delays, so that the two line up.
    void copyScopeData (float* inputDestination, float* outputDestination, int count) const noexcept;

    int getHoldHitCount() const noexcept;
    float getHoldHit (int index) const noexcept;
    // The block the first converter instance designs its filters from (the editor's help texts
    // name the M.93 filter edges).
    const ModelConstants& getModelConstants() const noexcept { return modelA.getModelConstants(); }

    // Any thread: the latency that the settings in the slots give, for the host.
    int getLatencySamples() const noexcept;

    // True when the slots describe another converter configuration than the configured one.
    // HOLD's transforms are planned in prepare, so HOLD switched on is a change at the very block
    // that sees it; only a rate FFTW found no plan for keeps HOLD off (and out of the latency).
    bool modelSettingsChanged() const noexcept;

    // The rate whose latencies the host is told before the first prepare: the most common one.
    static constexpr double latencyRateBeforePrepare = 48000.0;

    // Latency-table lookup. index: word length (Linear) or channels (ZX); rateOrMultiplyIndex: the
    // rate index for Linear, the multiply index for M.93.
    int latencyFor (int model, int index, int rateOrMultiplyIndex) const noexcept;

    // Delay in samples of the configured model at angular frequency omega, measured over
    // measureLength samples after settleLength samples of settling.
    static double measureFilterDelay (ConverterModel& model, juce::AudioBuffer<double>& testBuffer, int settleLength,
                                      int measureLength, double omega) noexcept;

    HoldSettings makeHoldSettings (int sampleOffset) const noexcept;

    // Samples from the sub-block in which HOLD is switched on to the start of its cross-fade:
    // HOLD first runs over the last three grab lengths, eight samples for every one that arrives,
    // until it has caught up with the input (3/7 of a grab length, about 18 ms).
    static int holdWarmUpDelay (double sampleRate) noexcept
    {
        const int length = 3 * HoldEngine::grabLengthFor (sampleRate);
        return (int) ((length + primeSpeed - 2) / (primeSpeed - 1));
    }

    // For tests only: lets the scope counter start anywhere, such as just below its wrap.
    void setScopePositionForTesting (std::uint32_t position) noexcept { scopePosition.store (position); }
    // For tests only: the instance making the sound, and the one being faded in.
    const ConverterModel& getActiveModelForTesting() const noexcept { return activeModelIndex == 0 ? modelA : modelB; }
    const ConverterModel& getStandbyModelForTesting() const noexcept { return activeModelIndex == 0 ? modelB : modelA; }

private:
    // The steps of one sub-block, in order.
    void processSubBlock (juce::AudioBuffer<double>& view, int sampleOffset) noexcept;
    void followSlots() noexcept;
    void writeDryInput (double* const* samples, int c, int n) noexcept;
    void applyInputGain (double* const* samples, int c, int n) noexcept;
    void meterPeak (int peakSlot, const juce::AudioBuffer<double>& view, int c, int n) noexcept;
    void runHoldStage (const juce::AudioBuffer<double>& view, juce::AudioBuffer<double>& holdView,
                       juce::AudioBuffer<double>& standbyView, int c, int n, int sampleOffset) noexcept;
    void runConverters (juce::AudioBuffer<double>& view, juce::AudioBuffer<double>& converterInput,
                        juce::AudioBuffer<double>& standbyView, int c, int n) noexcept;
    void blend (double* const* samples, const juce::AudioBuffer<double>& standbyView, int c, int n, int base) noexcept;
    void blendSteady (double* const* samples, const double* const* dry, int c, int n, int base) noexcept;

    void configureModel (ConverterModel& model) noexcept;
    // Stops any cross-fade and configures the active model from the slots at once.
    void restartActiveConfiguration() noexcept;
    void startModelChange() noexcept;
    void beginCrossfade (int startInSubBlock) noexcept;
    void finishModelChange() noexcept;
    void primeStandbyModel() noexcept;
    void beginHoldPriming() noexcept;
    void continuePriming (int subBlockSamples) noexcept;
    void buildLatencyTable (double sampleRate);
    bool holdChoiceIsOn() const noexcept;
    bool holdIsAvailable() const noexcept;

    ConverterModel& activeModel() noexcept { return activeModelIndex == 0 ? modelA : modelB; }
    ConverterModel& standbyModel() noexcept { return activeModelIndex == 0 ? modelB : modelA; }

    int choiceFromSlot (int slotIndex, int tableSize) const noexcept;
    double mixWeightFromSlots() const noexcept;
    double bypassWeightFromSlots() const noexcept;
    int configuredLatency() const noexcept;
    int currentHoldLatency() const noexcept { return holdLatency.load (std::memory_order_relaxed); }
    int dryIndex (int position) const noexcept { return (int) ((unsigned) position & (unsigned) dryMask); }

    std::array<juce::Atomic<float>, numSlots> slots;

    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };

    juce::AudioBuffer<double> standbyInput;
    juce::AudioBuffer<double> primeBuffer;
    juce::AudioBuffer<double> holdBuffer;

    HoldEngine holdEngine;

    bool holdActive = false;
    bool holdPending = false;
    bool configuredHold = false;
    // Read by getLatencySamples from the processor's timer while prepare may change it.
    std::atomic<int> holdLatency { HoldEngine::outputDelayFor (latencyRateBeforePrepare) };

    PlayHeadSnapshot playHead;
    int chunkOffset = 0;
    int subBlockOffset = 0;

    int subBlockLength = 0;

    juce::AudioBuffer<double> dryRing;
    int dryMask = 0;
    int dryWritePosition = 0;
    int64_t dryTime = 0; // samples written since prepare; the ring index is this & dryMask
    // The gained input, kept only while HOLD is warmed up on the past; same indexing as dryRing.
    juce::AudioBuffer<double> gainedRing;

    // Fixed size and atomic entries so that the host-facing latency can be read from any thread
    // while prepare measures the table again.
    std::array<std::atomic<int>, latencyTableSize> latencyTable {};
    int currentLatency = 0;
    int targetLatency = 0;

    // Written by the audio thread, copied by the message thread; no lock on either side. The write
    // position wraps at 2^32, a multiple of the ring size, so the ring index stays continuous.
    std::array<std::atomic<float>, scopeRingSize> inputScope {};
    std::array<std::atomic<float>, scopeRingSize> outputScope {};
    std::atomic<std::uint32_t> scopePosition { 0 };
    std::atomic<int> scopeLatency { 0 };

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> mixRamp;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> outputRamp;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> inputRamp;
    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> bypassRamp;

    ConverterModel modelA;
    ConverterModel modelB;

    ModelConstants modelConstants;

    // Model-switch state. activeModelIndex: the instance making the sound. primeRunning: HOLD
    // is being switched on and is run, with the standby instance behind it, over the recent past
    // a slice per sub-block (primeNext is the next input time it takes, primeFrom the time of the
    // change); the cross-fade starts once it has caught up, at primeEnd. crossfadeRunning: both instances sound,
    // the standby one fading in by crossfadePosition. holdActive: HOLD feeds the active instance;
    // holdPending: HOLD feeds the standby one. configured*: the settings last given to an instance
    // (the standby one from the start of a change on). envelopeHandOverPending: the standby Linear
    // instance still has to take the active one's envelope where the fade starts.
    static constexpr int64_t primeSpeed = 8; // warm-up samples per input sample
    bool primeRunning = false;
    int64_t primeNext = 0;
    int64_t primeFrom = 0;
    int64_t primeEnd = 0; // where the warm-up meets the input and the cross-fade starts
    double primeGain = 1.0;
    int crossfadeFrom = 0; // the sample of the current sub-block where the cross-fade starts
    bool envelopeHandOverPending = false;
    int activeModelIndex = 0;
    bool crossfadeRunning = false;
    double crossfadePosition = 0.0;
    double crossfadeStep = 0.01;
    bool resetPending = false;
    bool hostBypass = false;
    int configuredModel = -1;
    int configuredIndex = -1;
    int configuredRate = -1;
    int configuredMultiply = -1;

    static_assert (std::atomic<float>::is_always_lock_free, "scope cells must never block");
    static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the scope position must never block");

    JUCE_DECLARE_NON_COPYABLE (ConverterEngine)
};
