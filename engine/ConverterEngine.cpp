#include "engine/ConverterEngine.h"

#include "core/PluginConstants.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// The converter's auto-gain settings are fixed: no parameter, preset or state reaches them.
constexpr double autoGainAmount = 100.0;
constexpr double autoGainAttackMs = 10.0;
constexpr double autoGainReleaseMs = 50.0;

constexpr std::uint32_t scopeMask = (std::uint32_t) ConverterEngine::scopeRingSize - 1u;

double decibelsToGain (double decibels) noexcept
{
    if (decibels >= -1.0e-6 && decibels <= 1.0e-6)
        return 1.0;

    if (decibels <= -100.0)
        return 0.0;

    return std::pow (10.0, decibels * 0.05);
}

// Relative to the larger magnitude, with an absolute floor for values near zero.
bool nearlyEqual (double a, double b) noexcept
{
    const double difference = std::abs (a - b);
    return difference < std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}

// The framework restarts a ramp for any target that is not exactly the old one; a target that
// differs only by rounding must leave a running ramp alone.
void setRampTarget (juce::SmoothedValue<double>& ramp, double target) noexcept
{
    if (! nearlyEqual (ramp.getTargetValue(), target))
        ramp.setTargetValue (target);
}

// The audio thread's side of a peak read-out; the message thread takes it by exchange with 0.
void raisePeak (juce::Atomic<float>& peakSlot, double level) noexcept
{
    const float candidate = (float) level;

    if (candidate > peakSlot.get())
        peakSlot.exchange (candidate);
}

double averageMagnitude (const juce::AudioBuffer<double>& buffer, int channels, int numSamples) noexcept
{
    double sum = 0.0;

    for (int k = 0; k < channels; ++k)
        sum += buffer.getMagnitude (k, 0, numSamples);

    return sum / channels;
}
} // namespace

ConverterEngine::ConverterEngine()
{
    for (auto& s : slots)
        s.set (0.0f);

    slots[(size_t) slotAutoGainAmount].set ((float) autoGainAmount);
    slots[(size_t) slotAutoGainAttack].set ((float) autoGainAttackMs);
    slots[(size_t) slotAutoGainRelease].set ((float) autoGainReleaseMs);
    slots[(size_t) slotHoldRate].set (8.0f);
    slots[(size_t) slotDivision].set (6.0f); // 1/16
    slots[(size_t) slotHoldSegment].set (50.0f);
    slots[(size_t) slotBits].set (2.0f); // 16 bit

    for (auto& entry : latencyTable)
        entry.store (0);

    for (int i = 0; i < scopeRingSize; ++i)
    {
        inputScope[(size_t) i].store (0.0f, std::memory_order_relaxed);
        outputScope[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }

    // The filters, the ZX levels and the latency table all follow this block from the first prepare.
    loadModelConstants (ModelConstants::builtIn());

    // The host reads the latency before it prepares: it is that of the most common rate, so that
    // a host preparing at that rate never sees it change.
    buildLatencyTable (latencyRateBeforePrepare);
}

juce::Atomic<float>& ConverterEngine::slot (int index) noexcept
{
    jassert (juce::isPositiveAndBelow (index, (int) numSlots));
    return slots[(size_t) juce::jlimit (0, numSlots - 1, index)];
}

const juce::Atomic<float>& ConverterEngine::slot (int index) const noexcept
{
    jassert (juce::isPositiveAndBelow (index, (int) numSlots));
    return slots[(size_t) juce::jlimit (0, numSlots - 1, index)];
}

int ConverterEngine::slotOf (const juce::String& parameterId) noexcept
{
    using namespace PluginConstants;

    struct ParameterSlot
    {
        const juce::String* id;
        Slot slot;
    };

    // The one pairing of the plug-in's parameters with the slots they drive.
    static const ParameterSlot parameterSlots[] = {
        { &bypassId, slotBypass },
        { &mixId, slotMix },
        { &outputId, slotOutput },
        { &inputId, slotInput },
        { &holdId, slotHold },
        { &holdRateId, slotHoldRate },
        { &divisionId, slotDivision },
        { &holdSegmentId, slotHoldSegment },
        { &modelId, slotModel },
        { &bitsId, slotBits },
        { &rateId, slotRate },
        { &multiplyId, slotMultiply },
        { &zxChannelsId, slotZxChannels },
    };

    for (const auto& entry : parameterSlots)
        if (parameterId == *entry.id)
            return entry.slot;

    return -1;
}

void ConverterEngine::setParameter (const juce::String& parameterId, float value) noexcept
{
    if (const int target = slotOf (parameterId); target >= 0)
        slots[(size_t) target].exchange (value);
}

void ConverterEngine::loadModelConstants (const ModelConstants& block) noexcept
{
    modelConstants = block;
    modelA.setModelConstants (modelConstants);
    modelB.setModelConstants (modelConstants);
}

void ConverterEngine::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;

    // Filters, grab lengths and ramps all need a real rate: without one the engine runs at the rate
    // it starts with.
    if (! (spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate)))
        spec.sampleRate = 44100.0;

    subBlockLength = (int) spec.maximumBlockSize;

    const int channels = (int) spec.numChannels;
    const int blockSize = (int) spec.maximumBlockSize;

    standbyInput.setSize (channels, blockSize);
    standbyInput.clear();

    const int grabLength = HoldEngine::grabLengthFor (spec.sampleRate);
    holdLatency.store (HoldEngine::outputDelayFor (spec.sampleRate));

    primeBuffer.setSize (channels, juce::jmax (256, 3 * grabLength));
    primeBuffer.clear();
    holdBuffer.setSize (channels, blockSize);
    holdBuffer.clear();

    // Plans HOLD's transforms too, on or off: switched on later, HOLD comes in at the block the
    // switch reaches, whatever pace the host feeds blocks at.
    holdEngine.prepare (channels, spec.sampleRate);

    // Long enough to read the latency plus three grab lengths behind the block being written.
    const int ringSize = juce::nextPowerOfTwo (blockSize + 4 * grabLength + 8191 + 1);
    dryRing.setSize (channels, ringSize);
    gainedRing.setSize (channels, ringSize);
    dryMask = ringSize - 1;
    dryWritePosition = 0;
    dryTime = 0;
    dryRing.clear();
    gainedRing.clear();

    const int gainSteps = (int) std::floor (0.02 * spec.sampleRate);
    mixRamp.reset (gainSteps);
    outputRamp.reset (gainSteps);
    inputRamp.reset (gainSteps);
    bypassRamp.reset ((int) std::floor (0.005 * spec.sampleRate));

    modelA.prepare (channels, spec.sampleRate);
    modelB.prepare (channels, spec.sampleRate);

    crossfadeStep = 1.0 / juce::jmax (0.02 * spec.sampleRate, 1.0);

    buildLatencyTable (spec.sampleRate);
    resetToParameters();

    // The first block starts from the slots as they are then, not as they were at prepare.
    resetPending = true;
}

void ConverterEngine::restartActiveConfiguration() noexcept
{
    crossfadeRunning = false;
    crossfadePosition = 0.0;
    primeRunning = false;

    configureModel (activeModel());
    holdActive = configuredHold;
    holdPending = holdActive;
    holdEngine.reset();
    currentLatency = configuredLatency() + (holdActive ? currentHoldLatency() : 0);
    targetLatency = currentLatency;
}

void ConverterEngine::resetToParameters() noexcept
{
    mixRamp.setCurrentAndTargetValue (mixWeightFromSlots());
    outputRamp.setCurrentAndTargetValue (decibelsToGain (slots[(size_t) slotOutput].get()));
    inputRamp.setCurrentAndTargetValue (decibelsToGain (slots[(size_t) slotInput].get()));
    bypassRamp.setCurrentAndTargetValue (bypassWeightFromSlots());

    restartActiveConfiguration();

    modelA.setEnvelope (autoGainAmount, autoGainAttackMs, autoGainReleaseMs);
    modelB.setEnvelope (autoGainAmount, autoGainAttackMs, autoGainReleaseMs);
}

void ConverterEngine::reset() noexcept
{
    restartActiveConfiguration();

    // The framework skips the work when the ring is already clear.
    dryRing.clear();
    gainedRing.clear();
}

void ConverterEngine::setPlayHead (const PlayHeadSnapshot& snapshot, int chunkSampleOffset) noexcept
{
    playHead = snapshot;

    // A tempo or position that is not a number is none.
    if (! std::isfinite (playHead.bpm))
    {
        playHead.hasBpm = false;
        playHead.bpm = 120.0;
    }

    if (! std::isfinite (playHead.ppqPosition))
    {
        playHead.hasPpqPosition = false;
        playHead.ppqPosition = 0.0;
    }

    chunkOffset = chunkSampleOffset;
}

void ConverterEngine::process (juce::AudioBuffer<double>& buffer) noexcept
{
    if (resetPending)
    {
        resetToParameters();
        resetPending = false;
    }

    if (subBlockLength <= 0)
        return;

    // Channels the engine has no state for are left as they came. Asking for write pointers also
    // tells the host's buffer that it is no longer clear.
    const int numViewChannels = juce::jmin (buffer.getNumChannels(), (int) spec.numChannels, maxViewChannels);
    double* channelData[maxViewChannels] {};

    for (int k = 0; k < numViewChannels; ++k)
        channelData[k] = buffer.getWritePointer (k);

    const int total = buffer.getNumSamples();

    for (int start = 0; start < total; start += subBlockLength)
    {
        const int length = juce::jmin (subBlockLength, total - start);
        // Refers to the host's samples; the channel list lives inside the view, so nothing allocates.
        juce::AudioBuffer<double> view (channelData, numViewChannels, start, length);
        processSubBlock (view, chunkOffset + start);
    }
}

void ConverterEngine::processSubBlock (juce::AudioBuffer<double>& view, int sampleOffset) noexcept
{
    subBlockOffset = sampleOffset;

    const int n = view.getNumSamples();
    const int c = juce::jmin (view.getNumChannels(), (int) spec.numChannels, maxViewChannels);

    double* samples[maxViewChannels] {};

    for (int k = 0; k < c; ++k)
        samples[k] = view.getWritePointer (k);

    // The hold and standby stages see exactly the channels that the block carries.
    juce::AudioBuffer<double> holdView (holdBuffer.getArrayOfWritePointers(), c, n);
    juce::AudioBuffer<double> standbyView (standbyInput.getArrayOfWritePointers(), c, n);

    // The dry signal is the raw input, before the input gain; the blend reads it from here.
    const int base = dryWritePosition;

    followSlots();
    writeDryInput (samples, c, n);

    if (! primeRunning && ! crossfadeRunning && modelSettingsChanged())
        startModelChange();

    applyInputGain (samples, c, n);
    meterPeak (slotInputPeak, view, c, n);

    if (primeRunning)
        continuePriming (n);

    runHoldStage (view, holdView, standbyView, c, n, sampleOffset);

    auto& converterInput = holdActive ? holdView : view;
    runConverters (view, converterInput, standbyView, c, n);
    blend (samples, standbyView, c, n, base);

    dryWritePosition = dryIndex (base + n);
    dryTime += n;
    meterPeak (slotOutputPeak, view, c, n);

    if (crossfadeRunning && crossfadePosition >= 1.0)
        finishModelChange();
}

void ConverterEngine::followSlots() noexcept
{
    setRampTarget (mixRamp, mixWeightFromSlots());
    setRampTarget (outputRamp, decibelsToGain (slots[(size_t) slotOutput].get()));
    setRampTarget (inputRamp, decibelsToGain (slots[(size_t) slotInput].get()));
    setRampTarget (bypassRamp, bypassWeightFromSlots());

    modelA.setEnvelope (autoGainAmount, autoGainAttackMs, autoGainReleaseMs);
    modelB.setEnvelope (autoGainAmount, autoGainAttackMs, autoGainReleaseMs);
}

void ConverterEngine::writeDryInput (double* const* samples, int c, int n) noexcept
{
    const int base = dryWritePosition;

    for (int k = 0; k < (int) spec.numChannels && k < dryRing.getNumChannels(); ++k)
    {
        double* ring = dryRing.getWritePointer (k);

        // A channel the block does not carry was silent: nothing older may come out of it later.
        for (int i = 0; i < n; ++i)
            ring[dryIndex (base + i)] = k < c ? samples[k][i] : 0.0;
    }
}

void ConverterEngine::applyInputGain (double* const* samples, int c, int n) noexcept
{
    if (! inputRamp.isSmoothing())
    {
        // A ramp at rest gives its target for every sample: the same products, a channel at a time.
        const double gain = inputRamp.getTargetValue();

        for (int k = 0; k < c; ++k)
            for (int i = 0; i < n; ++i)
                samples[k][i] *= gain;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const double gain = inputRamp.getNextValue();

            for (int k = 0; k < c; ++k)
                samples[k][i] *= gain;
        }
    }

    // While HOLD is warmed up on the past, the gained input waits here for it to catch up.
    if (primeRunning)
    {
        const int base = dryWritePosition;

        for (int k = 0; k < (int) spec.numChannels && k < gainedRing.getNumChannels(); ++k)
        {
            double* ring = gainedRing.getWritePointer (k);

            for (int i = 0; i < n; ++i)
                ring[dryIndex (base + i)] = k < c ? samples[k][i] : 0.0;
        }
    }
}

void ConverterEngine::meterPeak (int peakSlot, const juce::AudioBuffer<double>& view, int c, int n) noexcept
{
    if (c > 0 && n > 0)
        raisePeak (slots[(size_t) peakSlot], averageMagnitude (view, c, n));
}

void ConverterEngine::runHoldStage (const juce::AudioBuffer<double>& view, juce::AudioBuffer<double>& holdView,
                                    juce::AudioBuffer<double>& standbyView, int c, int n, int sampleOffset) noexcept
{
    // A cross-fade that follows HOLD's warm-up starts where the warm-up caught up with the input;
    // HOLD has run up to there already.
    const int from = crossfadeRunning ? crossfadeFrom : 0;

    if (holdActive || (crossfadeRunning && holdPending))
    {
        const int start = holdActive ? 0 : from;

        for (int k = 0; k < c; ++k)
            holdView.copyFrom (k, start, view, k, start, n - start);

        juce::AudioBuffer<double> part (holdView.getArrayOfWritePointers(), c, start, n - start);
        holdEngine.process (part, n - start, makeHoldSettings (sampleOffset + start));
    }

    if (crossfadeRunning)
    {
        const auto& standbySource = holdPending ? holdView : view;

        for (int k = 0; k < c; ++k)
            standbyView.copyFrom (k, from, standbySource, k, from, n - from);
    }
}

void ConverterEngine::runConverters (juce::AudioBuffer<double>& view, juce::AudioBuffer<double>& converterInput,
                                     juce::AudioBuffer<double>& standbyView, int c, int n) noexcept
{
    const std::uint32_t scopeStart = scopePosition.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
    {
        const float x = c > 0 ? (float) converterInput.getSample (0, i) : 0.0f;
        inputScope[(scopeStart + (std::uint32_t) i) & scopeMask].store (x, std::memory_order_relaxed);
    }

    const int from = crossfadeRunning ? crossfadeFrom : 0;

    if (envelopeHandOverPending)
    {
        // The new instance takes the active one's auto-gain envelope as it is where the fade starts.
        juce::AudioBuffer<double> before (converterInput.getArrayOfWritePointers(), c, 0, from);
        juce::AudioBuffer<double> after (converterInput.getArrayOfWritePointers(), c, from, n - from);
        activeModel().process (before, from);
        standbyModel().copyEnvelopeFrom (activeModel());
        activeModel().process (after, n - from);
        envelopeHandOverPending = false;
    }
    else
    {
        activeModel().process (converterInput, n);
    }

    if (&converterInput != &view)
        for (int k = 0; k < c; ++k)
            view.copyFrom (k, 0, converterInput, k, 0, n);

    for (int i = 0; i < n; ++i)
    {
        const float y = c > 0 ? (float) view.getSample (0, i) : 0.0f;
        outputScope[(scopeStart + (std::uint32_t) i) & scopeMask].store (y, std::memory_order_relaxed);
    }

    scopeLatency.exchange (configuredLatency());
    // Publishes the cells written above to the reader, which loads the position first.
    scopePosition.exchange (scopeStart + (std::uint32_t) n);

    if (crossfadeRunning)
    {
        juce::AudioBuffer<double> part (standbyView.getArrayOfWritePointers(), c, from, n - from);
        standbyModel().process (part, n - from);
    }
}

namespace
{
// The one blend of the converter output with the delayed dry signal: mix weight w (share of the
// wet), output gain g on the blend, bypass weight b towards the dry signal at unity.
inline double blendOne (double wet, double dry, double w, double g, double b) noexcept
{
    return ((wet * w + dry * (1.0 - w)) * g) * (1.0 - b) + dry * b;
}
} // namespace

void ConverterEngine::blend (double* const* samples, const juce::AudioBuffer<double>& standbyView, int c, int n,
                             int base) noexcept
{
    const double* dry[maxViewChannels] {};
    const double* standby[maxViewChannels] {};

    for (int k = 0; k < c; ++k)
    {
        dry[k] = dryRing.getReadPointer (k);
        standby[k] = standbyView.getReadPointer (k);
    }

    const int fadeFrom = crossfadeRunning ? crossfadeFrom : n;

    if (fadeFrom >= n && ! mixRamp.isSmoothing() && ! outputRamp.isSmoothing() && ! bypassRamp.isSmoothing())
    {
        blendSteady (samples, dry, c, n, base);
        return;
    }

    for (int j = 0; j < n; ++j)
    {
        const double w = mixRamp.getNextValue();
        const double g = outputRamp.getNextValue();
        const double b = bypassRamp.getNextValue();
        const int dryAt = dryIndex (base + j - currentLatency);

        if (j < fadeFrom)
        {
            for (int k = 0; k < c; ++k)
                samples[k][j] = blendOne (samples[k][j], dry[k][dryAt], w, g, b);

            continue;
        }

        // Each instance with its own latency: the dry path follows the fade.
        const int dry2At = dryIndex (base + j - targetLatency);
        const double p = crossfadePosition;

        for (int k = 0; k < c; ++k)
        {
            const double out = blendOne (samples[k][j], dry[k][dryAt], w, g, b);
            const double out2 = blendOne (standby[k][j], dry[k][dry2At], w, g, b);
            samples[k][j] = out * (1.0 - p) + out2 * p;
        }

        // Summing the step leaves the position a few ulps short of 1 after exactly
        // max (0.02 x rate, 1) samples (882 * (1/882) < 1); that must not stretch the fade by a
        // sample, nor delay the swap by a whole sub-block when the fade ends on its boundary.
        crossfadePosition += crossfadeStep;

        if (crossfadePosition >= 1.0 - 1.0e-9)
            crossfadePosition = 1.0;
    }

    crossfadeFrom = 0;
}

void ConverterEngine::blendSteady (double* const* samples, const double* const* dry, int c, int n, int base) noexcept
{
    // Ramps at rest give their targets for every sample: the same blend, a channel and a stretch
    // of the dry ring without its wrap at a time.
    const double w = mixRamp.getTargetValue();
    const double g = outputRamp.getTargetValue();
    const double b = bypassRamp.getTargetValue();

    for (int j = 0; j < n;)
    {
        const int dryAt = dryIndex (base + j - currentLatency);
        const int stretch = juce::jmin (n - j, dryMask + 1 - dryAt);

        for (int k = 0; k < c; ++k)
        {
            double* out = samples[k] + j;
            const double* in = dry[k] + dryAt;

            for (int i = 0; i < stretch; ++i)
                out[i] = blendOne (out[i], in[i], w, g, b);
        }

        j += stretch;
    }

    crossfadeFrom = 0;
}

void ConverterEngine::copyScopeData (float* inputDestination, float* outputDestination, int count) const noexcept
{
    if (inputDestination == nullptr || outputDestination == nullptr)
        return;

    const int n = juce::jlimit (0, maxScopeCopy, count);
    const auto latency = (std::uint32_t) juce::jlimit (0, maxScopeCopy, scopeLatency.load());
    // Unsigned arithmetic: the counter wraps and the start may lie "before" zero; both stay
    // continuous modulo the ring size.
    const std::uint32_t start = scopePosition.load() - latency - (std::uint32_t) n;

    for (int i = 0; i < n; ++i)
    {
        const auto offset = start + (std::uint32_t) i;
        inputDestination[i] = inputScope[offset & scopeMask].load (std::memory_order_relaxed);
        outputDestination[i] = outputScope[(offset + latency) & scopeMask].load (std::memory_order_relaxed);
    }
}

int ConverterEngine::getHoldHitCount() const noexcept
{
    return holdEngine.getHitCount();
}

float ConverterEngine::getHoldHit (int index) const noexcept
{
    return holdEngine.getHit (index);
}

int ConverterEngine::getLatencySamples() const noexcept
{
    using namespace PluginConstants;

    const int model = choiceFromSlot (slotModel, modelNames.size());
    const int rateOrMultiply = model == ConverterModel::m93 ? choiceFromSlot (slotMultiply, multiplyRates.size())
                                                            : choiceFromSlot (slotRate, rateValues.size());
    return (holdIsAvailable() ? currentHoldLatency() : 0) + latencyFor (model, 0, rateOrMultiply);
}

bool ConverterEngine::modelSettingsChanged() const noexcept
{
    using namespace PluginConstants;

    const int model = choiceFromSlot (slotModel, modelNames.size());

    if (model != configuredModel)
        return true;

    if (model == ConverterModel::linear
        && (choiceFromSlot (slotBits, bitsValues.size()) != configuredIndex
            || choiceFromSlot (slotRate, rateValues.size()) != configuredRate))
        return true;

    if (model == ConverterModel::zxSpectrum128
        && choiceFromSlot (slotZxChannels, zxChannelChoices.size()) != configuredIndex)
        return true;

    if (model == ConverterModel::m93 && choiceFromSlot (slotMultiply, multiplyRates.size()) != configuredMultiply)
        return true;

    return holdIsAvailable() != configuredHold;
}

bool ConverterEngine::holdChoiceIsOn() const noexcept
{
    return choiceFromSlot (slotHold, PluginConstants::holdModeChoices.size()) > 0;
}

bool ConverterEngine::holdIsAvailable() const noexcept
{
    // Planned in every prepare; only a size FFTW finds no plan for keeps HOLD off.
    return holdChoiceIsOn() && holdEngine.isPlanned();
}

int ConverterEngine::latencyFor (int model, int index, int rateOrMultiplyIndex) const noexcept
{
    juce::ignoreUnused (index);

    int entry = latencyTableSize;

    switch (model)
    {
        case ConverterModel::linear: entry = juce::jlimit (0, 10, rateOrMultiplyIndex); break;
        case ConverterModel::sp1200: entry = 11; break;
        case ConverterModel::m93: entry = 12 + juce::jlimit (0, 3, rateOrMultiplyIndex); break;
        case ConverterModel::zxSpectrum128: entry = 16; break;
        default: break;
    }

    if (entry >= latencyTableSize)
        return 0;

    return latencyTable[(size_t) entry].load (std::memory_order_relaxed);
}

namespace
{
// The 100 Hz test tone and its two references, computed once for all seventeen measurements.
struct TestTone
{
    std::vector<double> tone, sine, cosine;
    int settleLength = 0;
    int total = 0;
    double omega = 0.0;

    TestTone (int settle, int measure, double angularFrequency)
        : settleLength (settle),
          total (settle + measure),
          omega (angularFrequency)
    {
        tone.resize ((size_t) juce::jmax (0, total));
        sine.resize (tone.size());
        cosine.resize (tone.size());

        for (int i = 0; i < total; ++i)
        {
            sine[(size_t) i] = std::sin ((double) i * omega);
            cosine[(size_t) i] = std::cos ((double) i * omega);
            tone[(size_t) i] = 0.3 * sine[(size_t) i];
        }
    }
};

double measureWithTone (ConverterModel& model, juce::AudioBuffer<double>& testBuffer, const TestTone& tone) noexcept
{
    const int total = tone.total;

    if (testBuffer.getNumChannels() < 1 || testBuffer.getNumSamples() < total || total <= 0 || tone.omega <= 0.0)
        return 0.0;

    double* x = testBuffer.getWritePointer (0);
    std::copy (tone.tone.begin(), tone.tone.end(), x);
    model.process (testBuffer, total);

    double inPhase = 0.0;
    double quadrature = 0.0;

    for (int i = tone.settleLength; i < total; ++i)
    {
        inPhase += x[i] * tone.sine[(size_t) i];
        quadrature += x[i] * tone.cosine[(size_t) i];
    }

    const double phase = std::atan2 (quadrature, inPhase);
    const double period = juce::MathConstants<double>::twoPi / tone.omega;
    double delay = -phase / tone.omega;

    // A delay is only known modulo the tone's period; take the one nearest to zero.
    if (delay > period / 2.0)
        delay -= period;

    if (delay < -period / 2.0)
        delay += period;

    return delay;
}

// Tables already measured in this process, by rate and model-constant block: a host that prepares
// again at a rate it used before gets its table at once.
struct MeasuredTable
{
    double sampleRate;
    ModelConstants constants;
    std::array<int, ConverterEngine::latencyTableSize> entries;
};

std::mutex measuredTablesLock;
std::vector<MeasuredTable> measuredTables;
} // namespace

double ConverterEngine::measureFilterDelay (ConverterModel& model, juce::AudioBuffer<double>& testBuffer,
                                            int settleLength, int measureLength, double omega) noexcept
{
    if (settleLength + measureLength <= 0 || omega <= 0.0)
        return 0.0;

    return measureWithTone (model, testBuffer, TestTone (settleLength, measureLength, omega));
}

HoldSettings ConverterEngine::makeHoldSettings (int sampleOffset) const noexcept
{
    using namespace PluginConstants;

    HoldSettings settings;
    settings.sync = choiceFromSlot (slotHold, holdModeChoices.size()) == 2;
    settings.rate = std::round ((double) slots[(size_t) slotHoldRate].get() * 10.0) / 10.0;
    settings.division = divisionBeats[choiceFromSlot (slotDivision, divisionBeats.size())];
    settings.segment = (double) slots[(size_t) slotHoldSegment].get() / 100.0;
    settings.hasBpm = playHead.hasBpm;
    settings.bpm = playHead.bpm;
    settings.hasPpqPosition = playHead.hasPpqPosition;
    settings.ppqPosition = playHead.ppqPosition;
    settings.isPlaying = playHead.isPlaying;

    // The transport is given for the start of the host block; move it on to this sub-block.
    if (playHead.hasBpm && playHead.hasPpqPosition)
        settings.ppqPosition = playHead.ppqPosition + playHead.bpm * sampleOffset / (60.0 * spec.sampleRate);

    return settings;
}

void ConverterEngine::configureModel (ConverterModel& model) noexcept
{
    using namespace PluginConstants;

    configuredModel = choiceFromSlot (slotModel, modelNames.size());

    if (configuredModel == ConverterModel::linear)
        configuredIndex = choiceFromSlot (slotBits, bitsValues.size());
    else if (configuredModel == ConverterModel::zxSpectrum128)
        configuredIndex = choiceFromSlot (slotZxChannels, zxChannelChoices.size());
    else
        configuredIndex = 0;

    configuredRate = configuredModel == ConverterModel::linear ? choiceFromSlot (slotRate, rateValues.size()) : 0;
    configuredMultiply =
        configuredModel == ConverterModel::m93 ? choiceFromSlot (slotMultiply, multiplyRates.size()) : 0;
    configuredHold = holdIsAvailable();

    model.configure (configuredModel, configuredIndex, configuredRate, configuredMultiply, 1);
}

void ConverterEngine::startModelChange() noexcept
{
    configureModel (standbyModel());
    holdPending = configuredHold;

    if (holdPending && ! holdActive)
    {
        beginHoldPriming();
        return;
    }

    primeStandbyModel();
    beginCrossfade (0);
}

void ConverterEngine::beginCrossfade (int startInSubBlock) noexcept
{
    // A Linear converter's auto-gain would otherwise restart from unity in the new instance.
    envelopeHandOverPending = activeModel().getModelType() == ConverterModel::linear;

    targetLatency = configuredLatency() + (holdPending ? currentHoldLatency() : 0);
    crossfadeRunning = true;
    crossfadePosition = 0.0;
    crossfadeFrom = startInSubBlock;
}

void ConverterEngine::finishModelChange() noexcept
{
    crossfadeRunning = false;
    activeModelIndex = 1 - activeModelIndex;
    crossfadePosition = 0.0;
    currentLatency = targetLatency;
    holdActive = holdPending;
}

void ConverterEngine::primeStandbyModel() noexcept
{
    const double gain = inputRamp.getCurrentValue();
    const int channels = juce::jmin (primeBuffer.getNumChannels(), (int) spec.numChannels);
    constexpr int length = 256;

    if (holdPending && holdActive)
    {
        if (channels > 0)
            holdEngine.readTail (primeBuffer, length);
    }
    else
    {
        // The input gain applied to the recent dry history, as the converter would have received it.
        for (int k = 0; k < channels; ++k)
        {
            const double* ring = dryRing.getReadPointer (k);
            double* out = primeBuffer.getWritePointer (k);

            for (int i = 0; i < length; ++i)
                out[i] = ring[dryIndex (dryWritePosition - length + i)] * gain;
        }
    }

    auto& standby = standbyModel();
    // Continues the active instance's dither timeline.
    standby.setSampleCounter (activeModel().getSampleCounter() - length);
    standby.process (primeBuffer, length);
}

void ConverterEngine::beginHoldPriming() noexcept
{
    // HOLD is being switched on: it is run over the last three grab lengths, so that its output
    // is the prime, and then over what comes in meanwhile, primeSpeed samples for every one that
    // arrives. It catches up with the input primeDelay samples after the change, whatever the
    // host's blocks, and the cross-fade starts there.
    const int length = 3 * HoldEngine::grabLengthFor (spec.sampleRate);
    primeFrom = dryTime;
    primeNext = dryTime - length;
    primeEnd = dryTime + holdWarmUpDelay (spec.sampleRate);
    primeGain = inputRamp.getCurrentValue();
    primeRunning = true;

    holdEngine.reset();
    // Continues the active instance's dither timeline.
    standbyModel().setSampleCounter (activeModel().getSampleCounter() - length);
}

void ConverterEngine::continuePriming (int n) noexcept
{
    // The gained input of this sub-block is in the gained ring already.
    const int64_t blockEnd = dryTime + n;
    const int64_t until = juce::jmin (primeEnd, blockEnd,
                                      primeFrom - 3 * (int64_t) HoldEngine::grabLengthFor (spec.sampleRate)
                                          + primeSpeed * (blockEnd - primeFrom));
    const int channels = juce::jmin (primeBuffer.getNumChannels(), (int) spec.numChannels);

    while (primeNext < until)
    {
        const int length = (int) juce::jmin ((int64_t) primeBuffer.getNumSamples(), until - primeNext);

        for (int k = 0; k < channels; ++k)
        {
            const double* dry = dryRing.getReadPointer (k);
            const double* gained = gainedRing.getReadPointer (k);
            double* out = primeBuffer.getWritePointer (k);

            for (int i = 0; i < length; ++i)
            {
                const int64_t time = primeNext + i;
                const int at = (int) ((std::uint64_t) time & (std::uint64_t) dryMask);
                // Before the change the recent dry history at the gain of that moment, as the
                // converter would have received it; after it, the gained input itself.
                out[i] = time < primeFrom ? dry[at] * primeGain : gained[at];
            }
        }

        juce::AudioBuffer<double> slice (primeBuffer.getArrayOfWritePointers(), channels, length);
        holdEngine.process (slice, length, makeHoldSettings (subBlockOffset - (int) (dryTime - primeNext)));
        standbyModel().process (slice, length);
        primeNext += length;
    }

    if (primeNext >= primeEnd)
    {
        primeRunning = false;
        beginCrossfade ((int) (primeEnd - dryTime));
    }
}

void ConverterEngine::buildLatencyTable (double sampleRate)
{
    const std::lock_guard<std::mutex> guard (measuredTablesLock);

    for (const auto& measured : measuredTables)
    {
        if (measured.sampleRate == sampleRate
            && std::memcmp (&measured.constants, &modelConstants, sizeof (ModelConstants)) == 0)
        {
            for (int entry = 0; entry < latencyTableSize; ++entry)
                latencyTable[(size_t) entry].store (measured.entries[(size_t) entry]);

            return;
        }
    }

    ConverterModel probe;
    probe.setModelConstants (modelConstants);
    probe.prepare (1, sampleRate);

    // A tenth of a second lets every filter settle, and ten periods of the tone measure it: a host
    // inserting the plug-in waits for this at each new rate. Seven times as long gives the same
    // table at every rate from 1.2 kHz to 384 kHz.
    const int settle = (int) (0.1 * sampleRate);
    const int measure = (int) (0.1 * sampleRate);
    juce::AudioBuffer<double> testBuffer (1, juce::jmax (1, settle + measure));
    const TestTone tone (settle, measure, 628.3185307179587 / sampleRate); // a 100 Hz tone
    MeasuredTable measured { sampleRate, modelConstants, {} };

    // The ZX chain holds unfiltered samples on an 8 kHz grid and has no filter: its delay, half a
    // held step, is the same at every frequency, and the right one is its measure. A tone that
    // divides 8 kHz, as 100 Hz does, meets the grid at the same few places in every period and
    // reads up to 2.5 samples off at 44.1 kHz; 1009 Hz meets it everywhere. Its coupling
    // capacitor is left out: its phase lead at a low tone is no delay of the music (counted in, it
    // put the wet path up to 12 samples late at 192 kHz).
    const TestTone zxTone (settle, measure, juce::MathConstants<double>::twoPi * 1009.0 / sampleRate);
    probe.setOutputCouplingForMeasurement (false);

    for (int entry = 0; entry < latencyTableSize; ++entry)
    {
        if (entry <= 10)
            probe.configure (ConverterModel::linear, 0, entry, 0, 0);
        else if (entry == 11)
            probe.configure (ConverterModel::sp1200, 0, 0, 0, 0);
        else if (entry <= 15)
            probe.configure (ConverterModel::m93, 0, 0, entry - 12, 0);
        else
            probe.configure (ConverterModel::zxSpectrum128, 0, 0, 0, 0);

        const double delay = measureWithTone (probe, testBuffer, entry == 16 ? zxTone : tone);
        measured.entries[(size_t) entry] = (int) std::round (juce::jmax (0.0, delay));
        latencyTable[(size_t) entry].store (measured.entries[(size_t) entry]);
    }

    measuredTables.push_back (measured);
}

int ConverterEngine::choiceFromSlot (int slotIndex, int tableSize) const noexcept
{
    return PluginConstants::choiceIndex (slots[(size_t) slotIndex].get(), tableSize);
}

double ConverterEngine::mixWeightFromSlots() const noexcept
{
    return juce::jlimit (0.0, 1.0, 1.0 - (double) slots[(size_t) slotMix].get() / 100.0);
}

double ConverterEngine::bypassWeightFromSlots() const noexcept
{
    return (slots[(size_t) slotBypass].get() > 0.5f || hostBypass) ? 1.0 : 0.0;
}

int ConverterEngine::configuredLatency() const noexcept
{
    return latencyFor (configuredModel, configuredIndex,
                       configuredModel == ConverterModel::m93 ? configuredMultiply : configuredRate);
}
