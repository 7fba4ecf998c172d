#pragma once

#include "engine/HoldFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

// Everything one HOLD call needs, built by the engine from its slots and the host's transport.
struct HoldSettings
{
    bool sync = false;      // Hold is Sync
    double rate = 8.0;      // grabs per second in Free
    double division = 0.25; // period in quarter notes in Sync
    double segment = 0.5;   // share of the period that plays through
    bool hasBpm = false;
    double bpm = 120.0;
    bool hasPpqPosition = false;
    double ppqPosition = 0.0; // at the start of the sub-block
    bool isPlaying = false;
};

// The HOLD grabber in front of the converter.
//
// Once per period a grab starts: the input plays through for the segment share of the period,
// then the grab's last frames are analysed and resynthesised by a phase vocoder as a sustained
// sound until the next grab takes over. Transitions are sin² fades a quarter grab long, and the
// output runs behind the input by that quarter grab, so that a grab's lead-in fade can begin
// before the grab itself, plus the analysis delay (N/16), so that a grab's analysis can be spread
// over several callbacks and still be ready where its fade into the freeze begins. In Sync mode
// the input is also watched for hits, whose place in the period is kept in a lock-free ring for
// the control panel.
class HoldEngine
{
public:
    HoldEngine();

    // Grab length N in samples: a power of two near 42.7 ms (2048 at 44.1 and 48 kHz).
    static int grabLengthFor (double sampleRate) noexcept;

    // How long after a grab's end its analysis may come, in samples (N / 16, 2.7 ms at 48 kHz and
    // its multiples): the channels' analyses take turns within it, so that at high rates and
    // small host blocks no callback carries a whole grab's transforms, not even while HOLD is
    // warmed up at eight times the pace. The output is delayed by as much, so the fades and the
    // freeze still sound exactly where the grab puts them.
    static int analysisDelayFor (int grabLength) noexcept;

    // How far HOLD's output runs behind its input: a quarter grab plus the analysis delay. This
    // is what HOLD adds to the latency.
    static int outputDelayFor (double sampleRate) noexcept;

    // Sizes everything for this rate and plans the transforms (see HoldFft), whether HOLD is on
    // or not: switched on later, it needs nothing the audio thread cannot do.
    void prepare (int numChannels, double sampleRate);
    // Any thread: false only before prepare, or when FFTW found no plan for the rate's size (the
    // engine then keeps HOLD off).
    bool isPlanned() const noexcept { return fft.isPlanned(); }
    void reset() noexcept;

    // Replaces numSamples samples of each channel with the HOLD output. Does nothing unless planned.
    void process (juce::AudioBuffer<double>& buffer, int numSamples, const HoldSettings& settings) noexcept;

    // Copies the newest numSamples output samples (at most 1024) to the start of the buffer.
    void readTail (juce::AudioBuffer<double>& buffer, int numSamples) const noexcept;

    // Hits written since the last reset or tempo change, and their positions as shares of the
    // period (slot index modulo 64). Read on the message thread without a lock.
    int getHitCount() const noexcept;
    float getHit (int index) const noexcept;

    // Transforms run since prepare: the costly part of HOLD, which the engine spreads over calls.
    int64_t getTransformCount() const noexcept { return transformCount; }

private:
    static constexpr int outputRingSize = 1024;
    static constexpr int onsetRingSize = 64;
    static constexpr int hitRingSize = 64;

    struct Voice
    {
        bool armed = false;
        bool analysed = false;           // every channel: the freeze may start
        int32_t earlierChannelsDone = 0; // channels whose frame a hop before the grab's end is analysed
        int32_t channelsDone = 0;        // channels whose last frame is analysed
        // Output times before this one already hold frames 1 to 3 of the freeze: the first hop
        // they sound in is made in one transform with the analysis.
        int64_t firstFramesUntil = 0;
        int64_t grabStart = 0;
        int64_t grabLength = 0;
        int64_t nextSynthesisTime = 0;
        int32_t frameCount = 0;
        // Output times whose ring cells may hold samples not yet played: [playedUntil, writtenUntil).
        int64_t playedUntil = 0;
        int64_t writtenUntil = 0;
    };

    // A frame is synthesised at the latest when its first sample is due, and up to this many
    // samples earlier when the call has transformed nothing yet: a frozen voice's hops then fall
    // into other callbacks than a grab's analysis.
    int64_t synthesisLookahead() const noexcept { return 2 * (int64_t) hop; }

    // The timing of one call: Free or Sync, the period in samples, the Sync division and the
    // quarter notes per sample, and the segment length of the grabs it starts.
    struct Period
    {
        bool sync;
        double length;
        double division;
        double beatsPerSample;
        int64_t segmentLength;
    };

    // The steps of one input sample, in order.
    void markPeriodStart (const Period& timing) noexcept;
    double captureInput (double* const* io, int channels, int sample) noexcept;
    void analyseDueGrabs() noexcept;
    void startDueVoices (int64_t outputTime) noexcept;
    void synthesiseDueFrames (int64_t outputTime, int64_t transformsBefore) noexcept;
    void mixOutput (double* const* io, int channels, int sample, int64_t outputTime) noexcept;
    void emptyPlayedCells (int64_t outputTime) noexcept;

    void appendOnset (double time, int64_t length) noexcept;
    void startVoice (int voice, int64_t outputTime) noexcept;
    void clearUnplayedCells (int voice) noexcept;
    // When channel k's frames are analysed, in samples after they are complete.
    int64_t channelTurn (int k) const noexcept;
    void analyseEarlierFrame (int voice, int channel) noexcept;
    void analyseGrab (int voice, int channel) noexcept;
    void startFreezing (int voice) noexcept;
    void synthesiseHop (int voice, int64_t outputTime) noexcept;
    void analyseBinsAndShapeFirstHop (int voice, int channel) noexcept;
    void addFirstFrozenHop (int voice, int channel, int64_t start) noexcept;
    // Where the grab's last frame, the one its freeze is made from, starts: N before the grab's end.
    int64_t lastFrameStart (const Voice& voice) const noexcept
    {
        return voice.grabStart + voice.grabLength - grabLength;
    }
    // When the voice's next frame must be in its ring at the latest.
    int64_t nextFrameDue (const Voice& voice) const noexcept;
    void trackTransient (double peak, double period) noexcept;
    void loadWindowedFrame (int channel, int64_t start) noexcept;
    // Calls run (ringIndex, j, count) for the runs of frame samples j in [from, to) starting at
    // time start that lie contiguous in the capture-sized rings (at most two).
    template <typename Run>
    void forEachRingRun (int64_t start, int from, int to, Run&& run) const noexcept
    {
        const int ringSize = captureMask + 1;
        int j = from;

        while (j < to)
        {
            const int ringIndex = (int) ((start + j) & captureMask);
            const int count = juce::jmin (to - j, ringSize - ringIndex);
            run (ringIndex, j, count);
            j += count;
        }
    }
    std::complex<double>* spectrumOf (std::vector<std::complex<double>>& store, int voice, int channel) noexcept
    {
        return store.data() + (size_t) ((voice * numChannels + channel) * (grabLength / 2 + 1));
    }

    // Lead-in, play-through, fade and frozen gains of a voice at output time t: the output is
    // inputGain × x + frozenGain × Z.
    struct Gains
    {
        double input;
        double frozen;
    };
    Gains voiceGains (int voice, int64_t t) const noexcept;

    double sampleRate = 44100.0;
    int32_t numChannels = 2;

    int32_t grabLength = 2048;
    int32_t hop = 512;
    int32_t fadeLength = 512;
    int32_t analysisDelay = 128;
    int32_t outputDelay = 512 + 128;
    int32_t captureMask = 4 * 2048 - 1;
    int32_t outputMask = outputRingSize - 1;

    std::vector<double> window, fadeTable;
    std::vector<double> windowSquared;   // the first frame of a freeze is the grab's own windowed frame
    std::vector<double> synthesisWindow; // the window divided by N: the inverse transform does not scale
    HoldFft fft;
    bool wideBins = false; // the per-bin analysis in AVX-512
    int64_t transformCount = 0;

    juce::AudioBuffer<double> captureRing;
    juce::AudioBuffer<double> outputRing;
    juce::AudioBuffer<double> voiceRings; // channel = voice × channels + k

    // Per voice and channel (voice × channels + k), N/2 + 1 bins each: the spectrum of the frame a
    // hop before the grab's end, the spectrum of the last synthesised frame, and the rotation that
    // advances every bin's phase by one hop at its true frequency.
    std::vector<std::complex<double>> earlierSpectra, frameSpectra, rotations;
    // Frames 1 to 3 of one channel's freeze, with a bin of room on either side.
    std::vector<std::complex<double>> firstFrames;

    int64_t sampleCounter = 0;
    int32_t outputPosition = 0;

    std::array<double, onsetRingSize> onsetTimes {};
    std::array<int64_t, onsetRingSize> onsetLengths {};
    int32_t onsetReadIndex = 0;
    int32_t onsetCount = 0;

    std::array<Voice, 2> voices;
    int32_t currentVoice = -1;
    int32_t previousVoice = -1;

    double quarterNotePosition = 0.0;
    double tempo = 120.0;
    double freeCountdown = 0.0;
    double lastGridIndex = -1.0e18;

    // Hit detection.
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double fastCoefficient = 0.0;
    double slowCoefficient = 0.0;
    int64_t lastHitTime = -1000000;
    double gridStart = -1.0;
    double storedSyncPeriod = 0.0;
    std::array<std::atomic<float>, hitRingSize> hitRing;
    std::atomic<int32_t> hitCount { 0 };

    double lastOnsetTime = -1.0e18;

    JUCE_DECLARE_NON_COPYABLE (HoldEngine)
};
