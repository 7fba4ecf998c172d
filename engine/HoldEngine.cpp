#include "engine/HoldEngine.h"

#include "engine/HoldBins.h"
#include "engine/HoldFft.h"

#include <cmath>

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Four Hann-windowed frames at a quarter-frame hop, windowed again at synthesis, sum to 3/2.
constexpr double overlapNormalisation = 2.0 / 3.0;
} // namespace

HoldEngine::HoldEngine()
{
    for (auto& hit : hitRing)
        hit.store (0.0f, std::memory_order_relaxed);
}

int HoldEngine::grabLengthFor (double rate) noexcept
{
    const double exponent = std::round (std::log2 (juce::jmax (64.0, 0.0427 * rate)));
    return 1 << (int) exponent;
}

int HoldEngine::analysisDelayFor (int grabLength) noexcept
{
    return grabLength / 16;
}

int HoldEngine::outputDelayFor (double rate) noexcept
{
    const int length = grabLengthFor (rate);
    return length / 4 + analysisDelayFor (length);
}

int64_t HoldEngine::channelTurn (int k) const noexcept
{
    return numChannels > 0 ? (int64_t) k * analysisDelay / numChannels : 0;
}

void HoldEngine::prepare (int channels, double rate)
{
    numChannels = juce::jmax (0, channels);
    sampleRate = rate;

    grabLength = grabLengthFor (rate);
    hop = grabLength / 4;
    fadeLength = grabLength / 4;
    analysisDelay = analysisDelayFor (grabLength);
    outputDelay = fadeLength + analysisDelay;
    captureMask = 4 * grabLength - 1;
    outputMask = outputRingSize - 1;

    const int bins = grabLength / 2 + 1;
    captureRing.setSize (numChannels, 4 * grabLength);
    outputRing.setSize (numChannels, outputRingSize);
    voiceRings.setSize (2 * numChannels, 4 * grabLength);
    captureRing.clear();
    voiceRings.clear();

    for (auto* store : { &earlierSpectra, &frameSpectra, &rotations })
        store->assign ((size_t) (2 * numChannels * bins), {});

    firstFrames.assign ((size_t) (3 * (bins + 2)), {});

    window.assign ((size_t) grabLength, 0.0);
    windowSquared.assign ((size_t) grabLength, 0.0);
    synthesisWindow.assign ((size_t) grabLength, 0.0);

    for (int j = 0; j < grabLength; ++j)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * j / grabLength);
        window[(size_t) j] = w;
        windowSquared[(size_t) j] = w * w;
        synthesisWindow[(size_t) j] = w / grabLength;
    }

    fadeTable.assign ((size_t) fadeLength, 0.0);

    for (int j = 0; j < fadeLength; ++j)
    {
        const double s = std::sin (j * (juce::MathConstants<double>::halfPi) / fadeLength);
        fadeTable[(size_t) j] = s * s;
    }

    fft.prepare (grabLength);
    wideBins = HoldBins::wideFormAvailable();

    fastCoefficient = std::exp (-1.0 / (0.005 * rate));
    slowCoefficient = std::exp (-1.0 / (0.03 * rate));
    onsetTimes.fill (0.0);
    onsetLengths.fill (0);

    for (auto& voice : voices)
        voice = Voice {};

    reset();
}

void HoldEngine::reset() noexcept
{
    // The capture ring is only ever read where it was written since the reset, so it keeps its
    // old samples; of the voice rings only the cells a voice may still hold are cleared. A reset
    // on the audio thread (HOLD being switched on) then costs little at any rate.
    for (int v = 0; v < 2; ++v)
    {
        clearUnplayedCells (v);
        voices[(size_t) v] = Voice {};
    }

    outputRing.clear();

    sampleCounter = 0;
    outputPosition = 0;
    onsetReadIndex = 0;
    onsetCount = 0;

    currentVoice = -1;
    previousVoice = -1;
    quarterNotePosition = 0.0;
    freeCountdown = (double) (grabLength + hop);
    lastGridIndex = -1.0e18;
    lastOnsetTime = -1.0e18;

    fastEnvelope = 0.0;
    slowEnvelope = 0.0;
    lastHitTime = -1000000;
    gridStart = -1.0;
    storedSyncPeriod = 0.0;
    hitCount.exchange (0);
}

void HoldEngine::clearUnplayedCells (int v) noexcept
{
    auto& voice = voices[(size_t) v];
    const int64_t from = voice.playedUntil;
    const int64_t to = juce::jmin (voice.writtenUntil, from + (int64_t) captureMask + 1);

    if (to > from && voiceRings.getNumChannels() >= 2 * numChannels)
    {
        for (int k = 0; k < numChannels; ++k)
        {
            double* ring = voiceRings.getWritePointer (v * numChannels + k);

            for (int64_t i = from; i < to; ++i)
                ring[i & captureMask] = 0.0;
        }
    }

    voice.playedUntil = voice.writtenUntil = 0;
}

void HoldEngine::startVoice (int v, int64_t t) noexcept
{
    clearUnplayedCells (v);

    auto& voice = voices[(size_t) v];
    voice.armed = true;
    voice.analysed = false;
    voice.earlierChannelsDone = 0;
    voice.channelsDone = 0;
    voice.grabStart = (int64_t) std::llround (onsetTimes[(size_t) onsetReadIndex]);
    voice.grabLength = onsetLengths[(size_t) onsetReadIndex];
    voice.nextSynthesisTime = voice.grabStart;
    voice.firstFramesUntil = 0;
    voice.frameCount = 0;
    voice.playedUntil = voice.writtenUntil = t;
}

void HoldEngine::process (juce::AudioBuffer<double>& buffer, int numSamples, const HoldSettings& settings) noexcept
{
    if (window.empty() || ! fft.isPlanned())
        return; // not prepared, or FFTW found no plan

    const int c = juce::jmin ((int) numChannels, buffer.getNumChannels());
    const int n = juce::jmin (juce::jmax (0, numSamples), buffer.getNumSamples());

    // A tempo that is not a number is no tempo: the last one goes on.
    if (settings.hasBpm && std::isfinite (settings.bpm))
        tempo = juce::jlimit (1.0, 999.0, settings.bpm);

    double period = 0.0;
    double division = 0.0;

    if (settings.sync)
    {
        if (settings.hasPpqPosition && settings.isPlaying && std::isfinite (settings.ppqPosition))
            quarterNotePosition = settings.ppqPosition;

        division = settings.division > 0.0001 ? settings.division : 0.0001;
        period = division * 60.0 / tempo * sampleRate;
    }
    else
    {
        period = sampleRate / juce::jlimit (0.1, 100.0, settings.rate);
        freeCountdown = juce::jmin (freeCountdown, period);
    }

    const int64_t segmentLength =
        juce::jmax ((int64_t) fadeLength, (int64_t) std::llround (juce::jlimit (0.1, 0.9, settings.segment) * period));

    if (settings.sync && std::abs (period - storedSyncPeriod) > 0.005 * storedSyncPeriod)
    {
        // Hit positions are shares of the period, so those of another tempo no longer fit.
        hitCount.exchange (0);
        storedSyncPeriod = period;
    }

    const Period timing { settings.sync, period, division, tempo / (sampleRate * 60.0), segmentLength };
    double* const* io = buffer.getArrayOfWritePointers();
    const int64_t transformsBefore = transformCount;

    for (int s = 0; s < n; ++s)
    {
        markPeriodStart (timing);
        const double peak = captureInput (io, c, s);

        if (settings.sync)
            trackTransient (peak, period);

        ++sampleCounter;
        analyseDueGrabs();

        const int64_t t = sampleCounter - 1 - outputDelay;

        if (t >= 0)
        {
            startDueVoices (t);
            synthesiseDueFrames (t, transformsBefore);
            mixOutput (io, c, s, t);
            emptyPlayedCells (t);
        }
        else
        {
            // The first output delay after a reset: nothing has been captured that long ago.
            for (int k = 0; k < c; ++k)
                io[k][s] = outputRing.getWritePointer (k)[outputPosition] = 0.0;
        }

        outputPosition = (outputPosition + 1) & outputMask;
    }
}

void HoldEngine::markPeriodStart (const Period& timing) noexcept
{
    if (timing.sync)
    {
        const double g = std::floor (quarterNotePosition / timing.division + 1.0e-9);

        if (g != lastGridIndex)
        {
            gridStart = (double) sampleCounter;
            appendOnset ((double) sampleCounter, timing.segmentLength);
            lastGridIndex = g;
        }

        quarterNotePosition += timing.beatsPerSample;
        return;
    }

    if (freeCountdown <= 0.0)
    {
        gridStart = (double) sampleCounter;
        appendOnset ((double) sampleCounter, timing.segmentLength);
        freeCountdown += timing.length;
    }

    freeCountdown -= 1.0;
}

double HoldEngine::captureInput (double* const* io, int c, int s) noexcept
{
    const int captureIndex = (int) (sampleCounter & captureMask);
    double peak = 0.0;

    for (int k = 0; k < c; ++k)
    {
        const double x = io[k][s];
        captureRing.getWritePointer (k)[captureIndex] = x;
        peak = juce::jmax (peak, std::abs (x));
    }

    return peak;
}

void HoldEngine::analyseDueGrabs() noexcept
{
    // A voice that is neither current nor previous is never heard again: it is armed afresh
    // before it sounds, so it is not analysed.
    for (int v = 0; v < 2; ++v)
    {
        auto& voice = voices[(size_t) v];

        if (! voice.armed || voice.analysed || (v != currentVoice && v != previousVoice))
            continue;

        const int64_t grabEnd = voice.grabStart + voice.grabLength;

        // Each frame is analysed as soon as it is complete, a channel at a time: the frame a hop
        // before the grab's end a hop early, the last frame once the grab has ended. The
        // channels' turns lie spread over the freeze's delay, so that no callback carries two.
        while (voice.earlierChannelsDone < numChannels
               && sampleCounter >= grabEnd - hop + channelTurn (voice.earlierChannelsDone))
            analyseEarlierFrame (v, voice.earlierChannelsDone++);

        while (voice.channelsDone < numChannels && sampleCounter >= grabEnd + channelTurn (voice.channelsDone))
            analyseGrab (v, voice.channelsDone++);

        if (sampleCounter >= grabEnd && voice.channelsDone == numChannels)
            startFreezing (v);
    }
}

void HoldEngine::startDueVoices (int64_t t) noexcept
{
    // The voices whose lead-in begins now.
    while (onsetCount > 0 && onsetTimes[(size_t) onsetReadIndex] - (double) fadeLength <= (double) t)
    {
        const int next = currentVoice == 0 ? 1 : 0;
        previousVoice = currentVoice;
        currentVoice = next;
        startVoice (next, t);

        onsetReadIndex = (onsetReadIndex + 1) % onsetRingSize;
        --onsetCount;
    }

    if (previousVoice >= 0 && currentVoice >= 0 && t >= voices[(size_t) currentVoice].grabStart)
        previousVoice = -1;
}

void HoldEngine::synthesiseDueFrames (int64_t t, int64_t transformsBefore) noexcept
{
    for (int v = 0; v < 2; ++v)
    {
        auto& voice = voices[(size_t) v];

        if (! voice.armed || ! voice.analysed || (v != currentVoice && v != previousVoice))
            continue;

        while (nextFrameDue (voice) <= t)
            synthesiseHop (v, t);

        // The next frame depends on nothing but the analysis: made ahead while this call has
        // transformed nothing, it never meets a grab's analysis in one callback.
        if (transformCount == transformsBefore && nextFrameDue (voice) <= t + synthesisLookahead())
            synthesiseHop (v, t);
    }
}

void HoldEngine::mixOutput (double* const* io, int c, int s, int64_t t) noexcept
{
    // y = inputGain × x + the two voices' frozen shares.
    const int64_t F = fadeLength;
    const int ringIndex = (int) (t & captureMask);
    double inputGain = 1.0, currentShare = 0.0, previousShare = 0.0;

    if (currentVoice >= 0)
    {
        const auto& voice = voices[(size_t) currentVoice];
        const int64_t d = t - voice.grabStart;

        if (d < 0)
        {
            // Lead-in: fading from whatever the previous voice gives towards the input.
            const double f = fadeTable[(size_t) juce::jlimit ((int64_t) 0, F - 1, F + d)];
            const auto q = previousVoice >= 0 ? voiceGains (previousVoice, t) : Gains { 1.0, 0.0 };
            inputGain = f + (1.0 - f) * q.input;
            previousShare = (1.0 - f) * q.frozen;
        }
        else
        {
            const auto gains = voiceGains (currentVoice, t);
            inputGain = gains.input;
            currentShare = gains.frozen;
        }
    }

    double* const* rings = voiceRings.getArrayOfWritePointers();

    for (int k = 0; k < c; ++k)
    {
        const double x = captureRing.getReadPointer (k)[ringIndex];
        double y = inputGain * x;

        if (currentShare != 0.0)
            y += currentShare * (overlapNormalisation * rings[currentVoice * numChannels + k][ringIndex]);

        if (previousShare != 0.0)
            y += previousShare * (overlapNormalisation * rings[previousVoice * numChannels + k][ringIndex]);

        outputRing.getWritePointer (k)[outputPosition] = y;
        io[k][s] = y;
    }
}

void HoldEngine::emptyPlayedCells (int64_t t) noexcept
{
    // Played cells are emptied so that the ring can take the frames four grabs on.
    const int ringIndex = (int) (t & captureMask);

    for (int v = 0; v < 2; ++v)
    {
        auto& voice = voices[(size_t) v];

        if (voice.armed && (v == currentVoice || v == previousVoice))
        {
            for (int k = 0; k < numChannels; ++k)
                voiceRings.getWritePointer (v * numChannels + k)[ringIndex] = 0.0;

            voice.playedUntil = t + 1;
        }
    }
}

HoldEngine::Gains HoldEngine::voiceGains (int v, int64_t t) const noexcept
{
    const auto& voice = voices[(size_t) v];
    const int64_t F = fadeLength;
    const int64_t frozenFrom = voice.grabLength;
    const int64_t d = t - voice.grabStart;

    if (d < 0)
        return { fadeTable[(size_t) juce::jlimit ((int64_t) 0, F - 1, F + d)], 0.0 };

    if (d < frozenFrom - F)
        return { 1.0, 0.0 };

    if (d < frozenFrom)
    {
        const double f = fadeTable[(size_t) juce::jlimit ((int64_t) 0, F - 1, F - frozenFrom + d)];
        return { 1.0 - f, f };
    }

    return { 0.0, 1.0 };
}

void HoldEngine::appendOnset (double time, int64_t length) noexcept
{
    // Until the capture ring holds a full analysis, and for grabs closer than half a grab, no
    // grab can be frozen cleanly.
    if (time < (double) (hop + grabLength) || time < lastOnsetTime + 2.0 * fadeLength)
        return;

    lastOnsetTime = time;

    if (onsetCount < onsetRingSize)
    {
        const int slot = (onsetReadIndex + onsetCount) % onsetRingSize;
        onsetTimes[(size_t) slot] = time;
        onsetLengths[(size_t) slot] = length;
        ++onsetCount;
    }
    else
    {
        onsetReadIndex = (onsetReadIndex + 1) % onsetRingSize;
        const int slot = (onsetReadIndex + onsetRingSize - 1) % onsetRingSize;
        onsetTimes[(size_t) slot] = time;
        onsetLengths[(size_t) slot] = length;
    }
}

void HoldEngine::loadWindowedFrame (int k, int64_t start) noexcept
{
    const double* capture = captureRing.getReadPointer (k);
    const double* w = window.data();
    double* frame = fft.time();

    forEachRingRun (start, 0, grabLength,
                    [&] (int ringFrom, int j0, int count)
                    {
        for (int j = 0; j < count; ++j)
            frame[j0 + j] = capture[ringFrom + j] * w[j0 + j];
    });
}

void HoldEngine::analyseEarlierFrame (int v, int k) noexcept
{
    auto& voice = voices[(size_t) v];
    const int64_t a = lastFrameStart (voice);

    loadWindowedFrame (k, a - hop);
    fft.forward();
    ++transformCount;
    std::copy_n (fft.spectrum(), grabLength / 2 + 1, spectrumOf (earlierSpectra, v, k));
}

void HoldEngine::analyseGrab (int v, int k) noexcept
{
    auto& voice = voices[(size_t) v];

    // A voice armed late (just after a reset) finds its earlier frame not yet analysed.
    while (voice.earlierChannelsDone <= k)
        analyseEarlierFrame (v, voice.earlierChannelsDone++);

    const int64_t a = lastFrameStart (voice);

    // The freeze's first hop ends with the grab, which has only just arrived: it is made here,
    // with the analysis, and its frames follow in later callbacks. It is the stretch of the fade
    // into the freeze, which the output, running the analysis delay behind, has yet to play.
    const int64_t firstHopStart = a + 3 * (int64_t) hop;

    loadWindowedFrame (k, a);
    fft.forward();
    ++transformCount;

    analyseBinsAndShapeFirstHop (v, k);
    fft.inverse();
    ++transformCount;

    addFirstFrozenHop (v, k, firstHopStart);
    // Known at once, so that a voice dropped before its other channels' turns still has these
    // cells cleared when it is armed again.
    voice.writtenUntil = juce::jmax (voice.writtenUntil, firstHopStart + hop);
}

void HoldEngine::startFreezing (int v) noexcept
{
    auto& voice = voices[(size_t) v];
    const int64_t a = lastFrameStart (voice);
    const int64_t firstHopStart = a + 3 * (int64_t) hop;

    voice.analysed = true;
    voice.nextSynthesisTime = a;
    voice.frameCount = 0;
    voice.writtenUntil = juce::jmax (voice.writtenUntil, firstHopStart + hop);
    voice.firstFramesUntil = firstHopStart + hop;
}

int64_t HoldEngine::nextFrameDue (const Voice& voice) const noexcept
{
    // Frames 1 to 3 are needed only from where the first frozen hop ends.
    if (voice.frameCount >= 1 && voice.frameCount <= 3)
        return juce::jmax (voice.nextSynthesisTime, voice.firstFramesUntil);

    return voice.nextSynthesisTime;
}

void HoldEngine::analyseBinsAndShapeFirstHop (int v, int k) noexcept
{
    const HoldBins::Frames frames { grabLength / 2 + 1,
                                    fft.spectrum(),
                                    spectrumOf (earlierSpectra, v, k),
                                    spectrumOf (frameSpectra, v, k),
                                    spectrumOf (rotations, v, k),
                                    firstFrames.data() };
    HoldBins::analyseAndShapeFirstHop (frames, wideBins);
}

void HoldEngine::addFirstFrozenHop (int v, int k, int64_t start) noexcept
{
    const double* r = fft.time();
    double* ring = voiceRings.getWritePointer (v * numChannels + k);
    const double scale = 1.0 / grabLength;

    forEachRingRun (start, 0, hop,
                    [&] (int ringFrom, int j0, int count)
                    {
        for (int j = 0; j < count; ++j)
            ring[ringFrom + j] += scale * r[j0 + j];
    });
}

void HoldEngine::synthesiseHop (int v, int64_t t) noexcept
{
    auto& voice = voices[(size_t) v];
    const int N = grabLength;
    const int bins = N / 2 + 1;
    const int64_t start = voice.nextSynthesisTime;
    // Cells before t have been played already; frames 1 to 3 have their first frozen hop there.
    const int64_t writeFrom = voice.frameCount >= 1 ? juce::jmax (t, voice.firstFramesUntil) : t;
    const int from = (int) juce::jlimit ((int64_t) 0, (int64_t) N, writeFrom - start);

    for (int k = 0; k < numChannels; ++k)
    {
        double* ring = voiceRings.getWritePointer (v * numChannels + k);

        if (voice.frameCount == 0)
        {
            // The first frame has the grab's last frame's own spectrum: its inverse is that
            // windowed frame, read straight from the capture.
            const double* capture = captureRing.getReadPointer (k);
            const double* w = windowSquared.data();

            forEachRingRun (start, from, N,
                            [&] (int ringFrom, int j0, int count)
                            {
                for (int j = 0; j < count; ++j)
                    ring[ringFrom + j] += w[j0 + j] * capture[ringFrom + j];
            });

            continue;
        }

        std::complex<double>* frame = spectrumOf (frameSpectra, v, k);
        const std::complex<double>* rotation = spectrumOf (rotations, v, k);
        std::complex<double>* spectrum = fft.spectrum();

        for (int b = 0; b < bins; ++b)
        {
            frame[b] *= rotation[b];
            spectrum[b] = frame[b];
        }

        fft.inverse();
        ++transformCount;

        const double* r = fft.time();
        const double* w = synthesisWindow.data();

        forEachRingRun (start, from, N,
                        [&] (int ringFrom, int j0, int count)
                        {
            for (int j = 0; j < count; ++j)
                ring[ringFrom + j] += w[j0 + j] * r[j0 + j];
        });
    }

    voice.writtenUntil = juce::jmax (voice.writtenUntil, start + N);
    voice.nextSynthesisTime += hop;
    voice.frameCount += 1;
}

void HoldEngine::trackTransient (double peak, double period) noexcept
{
    fastEnvelope = juce::jmax (fastEnvelope * fastCoefficient, peak);

    if (fastEnvelope > 4.0 * slowEnvelope && fastEnvelope > 0.01 && gridStart >= 0.0
        && sampleCounter - lastHitTime > (int64_t) (0.05 * sampleRate))
    {
        const double position = ((double) sampleCounter - gridStart) / period;

        if (position < 1.0)
        {
            // Placed 30 ms plus a fade later, so that a segment reaching it lets the hit through.
            const double value = (0.03 * sampleRate + fadeLength) / period + position;
            const int count = hitCount.load();
            hitRing[(size_t) ((unsigned) count % hitRingSize)].exchange ((float) value);
            hitCount.exchange (count + 1);
        }

        lastHitTime = sampleCounter;
    }

    slowEnvelope = (slowEnvelope - fastEnvelope) * slowCoefficient + fastEnvelope;
}

int HoldEngine::getHitCount() const noexcept
{
    return hitCount.load();
}

float HoldEngine::getHit (int index) const noexcept
{
    return hitRing[(size_t) ((unsigned) index % hitRingSize)].load();
}

void HoldEngine::readTail (juce::AudioBuffer<double>& buffer, int numSamples) const noexcept
{
    const int channels = juce::jmin ((int) numChannels, buffer.getNumChannels(), outputRing.getNumChannels());
    const int n = juce::jmin (juce::jmax (0, numSamples), outputRingSize, buffer.getNumSamples());

    for (int k = 0; k < channels; ++k)
    {
        const double* ring = outputRing.getReadPointer (k);
        double* out = buffer.getWritePointer (k);

        for (int j = 0; j < n; ++j)
            out[j] = ring[(outputPosition - n + j) & outputMask];
    }
}
