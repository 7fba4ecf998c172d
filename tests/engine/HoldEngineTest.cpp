#include "engine/HoldEngine.h"
#include "core/PluginConstants.h"
#include "engine/ConverterEngine.h"
#include "engine/EngineTestSignals.h"
#include "engine/HoldFft.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
namespace pc = PluginConstants;
using Buffer = juce::AudioBuffer<double>;

constexpr double pi = 3.14159265358979323846;

double toDb (double ratio)
{
    return 20.0 * std::log10 (ratio);
}

Signal sine (int length, double frequency, double sampleRate, double amplitude, int start = 0)
{
    Signal s ((size_t) length);

    for (int i = 0; i < length; ++i)
        s[(size_t) i] = amplitude * std::sin (2.0 * pi * frequency * (start + i) / sampleRate);

    return s;
}

double rms (const Signal& s, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += s[(size_t) i] * s[(size_t) i];

    return std::sqrt (sum / (to - from));
}

// Share of a stretch's energy at one frequency (correlation with a sine and a cosine there).
double energyShareAt (const Signal& s, int from, int to, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0, total = 0.0;

    for (int i = from; i < to; ++i)
    {
        const double w = 2.0 * pi * frequency * i / sampleRate;
        re += s[(size_t) i] * std::cos (w);
        im += s[(size_t) i] * std::sin (w);
        total += s[(size_t) i] * s[(size_t) i];
    }

    return 2.0 * (re * re + im * im) / (to - from) / total;
}

HoldSettings freeSettings (double rate, double segment)
{
    HoldSettings s;
    s.sync = false;
    s.rate = rate;
    s.segment = segment;
    return s;
}

HoldSettings syncSettings (double bpm, double division, double segment, bool playing)
{
    HoldSettings s;
    s.sync = true;
    s.division = division;
    s.segment = segment;
    s.hasBpm = true;
    s.bpm = bpm;
    s.hasPpqPosition = true;
    s.ppqPosition = 0.0;
    s.isPlaying = playing;
    return s;
}

// Runs channels of input through a prepared HoldEngine in blocks of blockSize samples; in Sync
// the position handed over is that of each block's first sample, as a host would give it.
std::vector<Signal> runHold (HoldEngine& hold, const std::vector<Signal>& input, HoldSettings settings,
                             double sampleRate, int blockSize)
{
    const int length = (int) input.front().size();
    const double startPosition = settings.ppqPosition;
    std::vector<Signal> output (input.size(), Signal ((size_t) length));
    Buffer buffer ((int) input.size(), blockSize);

    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);

        for (int k = 0; k < buffer.getNumChannels(); ++k)
            std::copy_n (input[(size_t) k].begin() + start, n, buffer.getWritePointer (k));

        settings.ppqPosition = startPosition + settings.bpm * start / (60.0 * sampleRate);
        hold.process (buffer, n, settings);

        for (int k = 0; k < buffer.getNumChannels(); ++k)
            std::copy_n (buffer.getReadPointer (k), n, output[(size_t) k].begin() + start);
    }

    return output;
}

Signal runHoldMono (const Signal& input, const HoldSettings& settings, double sampleRate, int blockSize = 512)
{
    HoldEngine hold;
    hold.prepare (1, sampleRate);
    return runHold (hold, { input }, settings, sampleRate, blockSize).front();
}

//==============================================================================
TEST (HoldFft, MatchesADirectTransformAndInvertsIt)
{
    for (int size : { 2, 8, 64, 2048 })
    {
        HoldFft fft;
        fft.prepare (size);
        ASSERT_TRUE (fft.isPlanned());

        juce::Random random (size);
        std::vector<double> original ((size_t) size);

        for (int j = 0; j < size; ++j)
            original[(size_t) j] = fft.time()[j] = random.nextDouble() - 0.5;

        fft.forward();

        for (int j = 0; j < size; ++j)
            ASSERT_EQ (fft.time()[j], original[(size_t) j]) << "the forward transform keeps its input";

        for (int b = 0; b <= size / 2; b += std::max (1, size / 16))
        {
            std::complex<double> expected;

            for (int j = 0; j < size; ++j)
                expected += original[(size_t) j] * std::polar (1.0, -2.0 * pi * b * j / size);

            // The direct sum rounds at every term too.
            EXPECT_NEAR (fft.spectrum()[b].real(), expected.real(), 1.0e-13 * size) << "size " << size << " bin " << b;
            EXPECT_NEAR (fft.spectrum()[b].imag(), expected.imag(), 1.0e-13 * size) << "size " << size << " bin " << b;
        }

        fft.inverse();

        for (int j = 0; j < size; ++j)
            ASSERT_NEAR (fft.time()[j] / size, original[(size_t) j], 1.0e-14) << "size " << size << " sample " << j;
    }
}

//==============================================================================
TEST (HoldGrabLength, PowerOfTwoNear43Milliseconds)
{
    EXPECT_EQ (HoldEngine::grabLengthFor (44100.0), 2048);
    EXPECT_EQ (HoldEngine::grabLengthFor (48000.0), 2048);
    EXPECT_EQ (HoldEngine::grabLengthFor (88200.0), 4096);
    EXPECT_EQ (HoldEngine::grabLengthFor (96000.0), 4096);
    EXPECT_EQ (HoldEngine::grabLengthFor (192000.0), 8192);
    EXPECT_EQ (HoldEngine::grabLengthFor (100.0), 64);
}

//==============================================================================
// Noise in, so that the frozen sound can never pass for the input. Output sample s is output time
// s − L, L = F + N/16 (a quarter grab for the fades, and the analysis delay); output time t plays
// input sample t. A grab starting at S plays the input through for output times S .. S+G−F−1
// (with no grab before it, from its lead-in at S−F), fades into the freeze over the grab's last
// F samples, and stays frozen until the next grab's lead-in.
struct TimingCase
{
    const char* name;
    double sampleRate;
    HoldSettings settings;
    std::vector<int> grabStarts;
    int segmentLength;
};

void PrintTo (const TimingCase& c, std::ostream* os)
{
    *os << c.name;
}

class HoldTiming : public ::testing::TestWithParam<TimingCase>
{
};

TEST_P (HoldTiming, PlayThroughAndFreezeFollowTheGrabs)
{
    const auto& c = GetParam();
    const int F = HoldEngine::grabLengthFor (c.sampleRate) / 4;
    const int L = HoldEngine::outputDelayFor (c.sampleRate);
    ASSERT_EQ (L, F + F / 4);
    const int length = c.grabStarts.back() + c.segmentLength + L;

    juce::Random random (4);
    const auto x = noise (length, random);
    const auto y = runHoldMono (x, c.settings, c.sampleRate);

    for (int s = 0; s < L; ++s)
        ASSERT_EQ (y[(size_t) s], 0.0) << "sample " << s;

    auto inputAt = [&] (int t) { return x[(size_t) t]; };
    auto outputAt = [&] (int t) { return y[(size_t) (t + L)]; };

    // Until the first grab's fade into its freeze the output is the input delayed by L.
    for (int t = 0; t < c.grabStarts.front() + c.segmentLength - F; ++t)
        ASSERT_NEAR (outputAt (t), inputAt (t), 1.0e-12) << "output time " << t;

    // The fade into the freeze starts right there: the frozen share is already in its first sample.
    const int firstFade = c.grabStarts.front() + c.segmentLength - F;
    EXPECT_GT (std::abs (outputAt (firstFade + 1) - inputAt (firstFade + 1)), 0.0) << "fade start";

    for (size_t g = 0; g + 1 < c.grabStarts.size(); ++g)
    {
        const int start = c.grabStarts[g];
        const int next = c.grabStarts[g + 1];

        // Frozen: unlike the input at any sample of the stretch.
        double largestDifference = 0.0;

        for (int t = start + c.segmentLength; t < next - F; ++t)
            largestDifference = std::max (largestDifference, std::abs (outputAt (t) - inputAt (t)));

        EXPECT_GT (largestDifference, 0.1) << "frozen stretch after the grab at " << start;

        // The next grab plays through from its grab start; just before, its lead-in still
        // carries some of the frozen sound.
        EXPECT_GT (std::abs (outputAt (next - F / 2) - inputAt (next - F / 2)), 1.0e-6) << "lead-in of " << next;

        for (int t = next; t < next + c.segmentLength - F; ++t)
            ASSERT_NEAR (outputAt (t), inputAt (t), 1.0e-12)
                << "play-through of the grab at " << next << ", time " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (
    , HoldTiming,
    ::testing::Values (
        // Period 5512.5 samples, segment 2756: the first grab once the capture holds N + H.
        TimingCase { "Free8HzHalf", 44100.0, freeSettings (8.0, 0.5), { 2560, 8073, 13585, 19098 }, 2756 },
        // Twice the grab length at twice the rate.
        TimingCase { "Free8HzHalfAt96k", 96000.0, freeSettings (8.0, 0.5), { 5120, 17120, 29120 }, 6000 },
        // A 10 % segment of 2756 samples is shorter than a fade and is raised to it.
        TimingCase { "Free16HzShortSegment", 44100.0, freeSettings (16.0, 0.1), { 2560, 5317, 8073, 10829 }, 512 },
        // 100 Hz asks for a grab every 441 samples; grabs closer than half a grab are dropped.
        TimingCase { "Free100HzDropsCloseGrabs", 44100.0, freeSettings (100.0, 0.5), { 2646, 3969, 5292, 6615 }, 512 },
        // Beats at 22050 samples, the one at 0 too early for a full analysis.
        TimingCase {
            "Sync120QuarterPlaying", 44100.0, syncSettings (120.0, 1.0, 0.5, true), { 22050, 44100, 66150 }, 11025 },
        // Stopped host: the grid runs on at the tempo from position 0.
        TimingCase {
            "Sync120QuarterStopped", 44100.0, syncSettings (120.0, 1.0, 0.3, false), { 22050, 44100, 66150 }, 6615 },
        TimingCase { "Sync150EighthTriplet",
                     44100.0,
                     syncSettings (150.0, 1.0 / 3.0, 0.5, true),
                     { 5880, 11760, 17640 },
                     2940 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A steady sine, grabbed and frozen: the frozen stretches keep the input's level and pitch.
struct SineCase
{
    double sampleRate;
    double frequency;
};

void PrintTo (const SineCase& c, std::ostream* os)
{
    *os << c.frequency << " Hz at " << c.sampleRate;
}

class HoldSine : public ::testing::TestWithParam<SineCase>
{
};

TEST_P (HoldSine, FrozenStretchKeepsLevelWithinOneDecibel)
{
    const auto& c = GetParam();
    const int F = HoldEngine::grabLengthFor (c.sampleRate) / 4;
    const int L = HoldEngine::outputDelayFor (c.sampleRate);
    const double period = c.sampleRate / 4.0;
    const int segment = (int) std::llround (0.3 * period);
    const int first = HoldEngine::grabLengthFor (c.sampleRate) + F;
    const int length = first + 4 * (int) period + L;

    const auto x = sine (length, c.frequency, c.sampleRate, 0.5);
    const auto y = runHoldMono (x, freeSettings (4.0, 0.3), c.sampleRate);
    const double inputRms = rms (x, 0, length);

    for (int g = 0; g < 3; ++g)
    {
        // Output samples from the end of the fade to the next lead-in (output time + L), in
        // 20 ms pieces.
        const int from = first + (int) std::ceil (g * period) + segment + L;
        const int to = first + (int) std::ceil ((g + 1) * period) - F + L;
        const int piece = (int) (0.02 * c.sampleRate);

        for (int start = from; start + piece <= to; start += piece)
        {
            EXPECT_NEAR (toDb (rms (y, start, start + piece) / inputRms), 0.0, 1.0)
                << "grab " << g << ", output samples " << start << " to " << start + piece;
        }

        EXPECT_GT (energyShareAt (y, from, to, c.frequency, c.sampleRate), 0.95) << "grab " << g;
    }
}

INSTANTIATE_TEST_SUITE_P (, HoldSine,
                          ::testing::Values (SineCase { 44100.0, 97.0 }, SineCase { 44100.0, 1000.0 },
                                             SineCase { 44100.0, 5123.0 }, SineCase { 96000.0, 440.0 }));

// What freezes is the end of the grab, not whatever comes in afterwards.
TEST (HoldFreeze, HoldsTheGrabEndWhileTheInputMovesOn)
{
    constexpr double sr = 44100.0;
    constexpr int F = 512;
    // Free 8 Hz, 50 %: the first grab runs from input sample 2560 to 5316, the next starts at 8073.
    const int grabEnd = 2560 + 2756;
    const int length = 9000;

    auto x = sine (grabEnd, 440.0, sr, 0.5);
    const auto later = sine (length - grabEnd, 3000.0, sr, 0.5, grabEnd);
    x.insert (x.end(), later.begin(), later.end());

    const auto y = runHoldMono (x, freeSettings (8.0, 0.5), sr);

    // Output sample s is output time s − L: the frozen stretch is output times 5316 to 7561.
    const int L = HoldEngine::outputDelayFor (sr);
    const int from = grabEnd + L, to = 8073 - F + L;
    EXPECT_GT (energyShareAt (y, from, to, 440.0, sr), 0.95);
    EXPECT_LT (energyShareAt (y, from, to, 3000.0, sr), 0.01);
    EXPECT_NEAR (toDb (rms (y, from, to) / rms (x, 0, grabEnd)), 0.0, 1.0);

    // The next grab plays the new input through.
    for (int s = 8073 + L; s < length; ++s)
        ASSERT_NEAR (y[(size_t) s], x[(size_t) (s - L)], 1.0e-12) << "sample " << s;
}

// The freeze as a phase vocoder is plainly written: an angle per bin from atan2, the true
// frequency from the wrapped phase difference, the phase advanced and wrapped at every hop and
// turned into a frame by cos and sin, and a textbook transform, with the fade into the freeze over
// the grab's last quarter. The engine's form (a rotation per hop, real transforms, its analysis
// spread over the analysis delay) may differ from it at rounding level only, over a whole 10 s
// freeze, at the same positions.
void textbookFft (std::vector<std::complex<double>>& x, bool inverse)
{
    const int n = (int) x.size();

    for (int j = 1, r = 0; j < n; ++j)
    {
        int bit = n >> 1;

        for (; r & bit; bit >>= 1)
            r ^= bit;

        r ^= bit;

        if (j < r)
            std::swap (x[(size_t) j], x[(size_t) r]);
    }

    for (int span = 1; span < n; span <<= 1)
        for (int k = 0; k < span; ++k)
        {
            const auto w = std::polar (1.0, (inverse ? pi : -pi) * k / span);

            for (int a = k; a < n; a += 2 * span)
            {
                const auto t = x[(size_t) (a + span)] * w;
                x[(size_t) (a + span)] = x[(size_t) a] - t;
                x[(size_t) a] += t;
            }
        }
}

// One grab, frozen for ten seconds: Free at 0.1 Hz, or Sync on a quarter at 6 BPM with the
// transport placed so that a beat falls just after the capture holds a full analysis.
struct TextbookCase
{
    double sampleRate;
    bool sync;
};

void PrintTo (const TextbookCase& c, std::ostream* os)
{
    *os << c.sampleRate << (c.sync ? " Hz, Sync" : " Hz, Free");
}

class HoldTextbook : public ::testing::TestWithParam<TextbookCase>
{
};

TEST_P (HoldTextbook, TenSecondsFrozenMatchTheTextbookPhaseVocoderAtRoundingLevel)
{
    const auto& c = GetParam();
    const double sr = c.sampleRate;
    const int N = HoldEngine::grabLengthFor (sr), H = N / 4, F = N / 4;
    const int L = HoldEngine::outputDelayFor (sr);
    // Segment 10 % of a ten-second period. Free grabs first once the capture holds N + H; Sync
    // on the beat between input samples 2N and 2N + 1.
    const int period = (int) (10.0 * sr), G = (int) std::llround (0.1 * period);
    const int grabStart = c.sync ? 2 * N + 1 : N + H;
    const int length = grabStart + period + L;

    auto settings = freeSettings (0.1, 0.1);

    if (c.sync)
    {
        settings = syncSettings (6.0, 1.0, 0.1, true);
        settings.ppqPosition = 1.0 - (2.0 * N + 0.5) / period;
    }

    juce::Random random (11);
    auto x = sine (length, 220.0, sr, 0.3);
    const auto more = sine (length, 1234.5, sr, 0.2);

    for (int i = 0; i < length; ++i)
        x[(size_t) i] += more[(size_t) i] + 0.05 * (random.nextDouble() - 0.5);

    const auto y = runHoldMono (x, settings, sr);

    std::vector<double> w ((size_t) N);

    for (int j = 0; j < N; ++j)
        w[(size_t) j] = 0.5 - 0.5 * std::cos (2.0 * pi * j / N);

    const int a = grabStart + G - N;
    std::vector<std::complex<double>> frameA ((size_t) N), frameB ((size_t) N);

    for (int j = 0; j < N; ++j)
    {
        frameA[(size_t) j] = x[(size_t) (a - H + j)] * w[(size_t) j];
        frameB[(size_t) j] = x[(size_t) (a + j)] * w[(size_t) j];
    }

    textbookFft (frameA, false);
    textbookFft (frameB, false);

    std::vector<double> magnitude ((size_t) N / 2 + 1), frequency ((size_t) N / 2 + 1), phase ((size_t) N / 2 + 1);

    for (int b = 0; b <= N / 2; ++b)
    {
        const double phaseA = std::arg (frameA[(size_t) b]), phaseB = std::arg (frameB[(size_t) b]);
        const double omega = 2.0 * pi * b / N;
        double delta = phaseB - phaseA - H * omega;
        delta -= 2.0 * pi * std::floor ((delta + pi) / (2.0 * pi));
        frequency[(size_t) b] = delta / H + omega;
        magnitude[(size_t) b] = std::abs (frameB[(size_t) b]);
        phase[(size_t) b] = phaseB;
    }

    const int frozenFrom = grabStart + G, frozenTo = grabStart + period - F;
    std::vector<double> expected ((size_t) (length + N), 0.0);

    for (int start = a, frame = 0; start < frozenTo; start += H, ++frame)
    {
        std::vector<std::complex<double>> spectrum ((size_t) N);

        for (int b = 0; b <= N / 2; ++b)
        {
            if (frame > 0)
            {
                phase[(size_t) b] += H * frequency[(size_t) b];
                phase[(size_t) b] -= 2.0 * pi * std::floor (phase[(size_t) b] / (2.0 * pi));
            }

            spectrum[(size_t) b] = std::polar (magnitude[(size_t) b], phase[(size_t) b]);
        }

        spectrum[0].imag (0.0);
        spectrum[(size_t) N / 2].imag (0.0);

        for (int b = 1; b < N / 2; ++b)
            spectrum[(size_t) (N - b)] = std::conj (spectrum[(size_t) b]);

        textbookFft (spectrum, true);

        for (int j = 0; j < N; ++j)
            expected[(size_t) (start + j)] += 2.0 / 3.0 * w[(size_t) j] * spectrum[(size_t) j].real() / N;
    }

    // Output sample s is output time s − L. The fade into the freeze (sin² over the grab's last F
    // samples) is held to the same bound.
    double worst = 0.0, energy = 0.0;

    for (int t = frozenFrom - F; t < frozenTo; ++t)
    {
        const double s = std::sin (0.5 * pi * (t - (frozenFrom - F)) / F);
        const double f = t < frozenFrom ? s * s : 1.0;
        const double wanted = (1.0 - f) * x[(size_t) t] + f * expected[(size_t) t];
        worst = std::max (worst, std::abs (y[(size_t) (t + L)] - wanted));
        energy += expected[(size_t) t] * expected[(size_t) t];
    }

    const double level = std::sqrt (energy / (frozenTo - frozenFrom));
    ASSERT_GT (level, 0.1);
    // Measured over these six cases: −209 dB (192 kHz) to −222 dB (44.1 kHz, Sync).
    EXPECT_LT (toDb (worst / level), -205.0) << "worst difference " << worst;
}

INSTANTIATE_TEST_SUITE_P (, HoldTextbook,
                          ::testing::Values (TextbookCase { 44100.0, false }, TextbookCase { 44100.0, true },
                                             TextbookCase { 96000.0, false }, TextbookCase { 96000.0, true },
                                             TextbookCase { 192000.0, false }, TextbookCase { 192000.0, true }),
                          [] (const auto& info) {
    return std::to_string ((int) info.param.sampleRate) + (info.param.sync ? "Hz_Sync" : "Hz_Free");
});

// At 192 kHz a transform of a grab is a good part of a 32-sample callback: the channels take
// turns, so that no call carries more than one channel's analysis (a forward and an inverse
// transform) or one frame's resynthesis (an inverse per channel). Calls of 256 samples are what
// the engine's warm-up hands over per callback of 32.
TEST (HoldFreeze, NoCallCarriesMoreThanOneChannelsAnalysisAt192k)
{
    constexpr double sr = 192000.0;
    const int length = (int) (1.2 * sr);
    juce::Random random (3);
    std::vector<Signal> input { noise (length, random), noise (length, random) };

    for (const int callLength : { 32, 256 })
    {
        for (const auto& settings : { freeSettings (8.0, 0.5), freeSettings (100.0, 0.9), freeSettings (3.0, 0.1) })
        {
            HoldEngine hold;
            hold.prepare (2, sr);
            Buffer buffer (2, callLength);
            int64_t most = 0, total = 0;

            for (int start = 0; start + callLength <= length; start += callLength)
            {
                for (int k = 0; k < 2; ++k)
                    std::copy_n (input[(size_t) k].begin() + start, callLength, buffer.getWritePointer (k));

                const auto before = hold.getTransformCount();
                hold.process (buffer, callLength, settings);
                most = std::max (most, hold.getTransformCount() - before);
            }

            total = hold.getTransformCount();
            EXPECT_GT (total, 20) << "calls of " << callLength << " at " << settings.rate << " Hz";
            EXPECT_LE (most, 2) << "calls of " << callLength << " at " << settings.rate << " Hz";
        }
    }
}

// Stereo: each channel freezes its own grab, and the newest output is what readTail gives.
TEST (HoldFreeze, ChannelsFreezeSeparatelyAndTailIsTheNewestOutput)
{
    constexpr double sr = 48000.0;
    const int length = 12000;
    HoldEngine hold;
    hold.prepare (2, sr);
    const auto out = runHold (hold, { sine (length, 440.0, sr, 0.5), sine (length, 2000.0, sr, 0.25) },
                              freeSettings (8.0, 0.5), sr, 300);

    // First grab at 2560, segment 3000: frozen from output time 5560 to the next lead-in at 8048,
    // output samples 640 later.
    const int from = 6200, to = 8688;
    EXPECT_GT (energyShareAt (out[0], from, to, 440.0, sr), 0.95);
    EXPECT_GT (energyShareAt (out[1], from, to, 2000.0, sr), 0.95);
    EXPECT_NEAR (toDb (rms (out[1], from, to) / 0.25 * std::sqrt (2.0)), 0.0, 1.0);

    Buffer tail (2, 2000);
    tail.clear();
    hold.readTail (tail, 2000); // at most 1024

    for (int k = 0; k < 2; ++k)
    {
        for (int j = 0; j < 1024; ++j)
            ASSERT_EQ (tail.getSample (k, j), out[(size_t) k][(size_t) (length - 1024 + j)]) << "channel " << k;

        EXPECT_EQ (tail.getSample (k, 1024), 0.0);
    }
}

TEST (HoldFreeze, ResetStartsOverWithSilenceAndAFullCapture)
{
    constexpr double sr = 44100.0;
    juce::Random random (8);
    const auto x = noise (6000, random);

    HoldEngine hold;
    hold.prepare (1, sr);
    const auto first = runHold (hold, { x }, freeSettings (8.0, 0.5), sr, 512).front();
    hold.reset();
    const auto second = runHold (hold, { x }, freeSettings (8.0, 0.5), sr, 512).front();

    EXPECT_EQ (first, second);
}

//==============================================================================
// The output depends on the audio and the transport only, not on where the blocks are cut.
struct BlockCase
{
    const char* name;
    HoldSettings settings;
};

void PrintTo (const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class HoldBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (HoldBlocks, OutputDoesNotDependOnBlockSize)
{
    constexpr double sr = 44100.0;
    juce::Random random (21);
    const std::vector<Signal> input { noise (50000, random), noise (50000, random) };

    std::vector<Signal> reference;

    for (int blockSize : { 4096, 1, 37, 512, 1000 })
    {
        HoldEngine hold;
        hold.prepare (2, sr);
        const auto out = runHold (hold, input, GetParam().settings, sr, blockSize);

        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ (out, reference) << "blocks of " << blockSize;
    }
}

INSTANTIATE_TEST_SUITE_P (, HoldBlocks,
                          ::testing::Values (BlockCase { "Free", freeSettings (7.3, 0.42) },
                                             BlockCase { "SyncPlaying", syncSettings (133.0, 0.25, 0.6, true) },
                                             BlockCase { "SyncStopped", syncSettings (97.0, 0.75, 0.2, false) }),
                          [] (const auto& info) { return std::string (info.param.name); });

// Through the engine: HOLD switched on mid-stream (priming and cross-fade), Sync on the host's
// transport, the engine's prepared block size deciding how the host blocks are cut.
TEST (HoldThroughEngine, OutputDoesNotDependOnPreparedBlockSize)
{
    constexpr double sr = 44100.0;
    constexpr double bpm = 126.0;
    constexpr int hostBlock = 1000;
    juce::Random random (33);
    const auto x = noise (40000, random);

    std::vector<Signal> results;

    for (int prepared : { 1000, 64, 333 })
    {
        ConverterEngine engine;
        engine.setParameter (pc::holdId, 0.0f);
        engine.setParameter (pc::divisionId, 3.0f); // 1/8
        engine.setParameter (pc::holdSegmentId, 35.0f);
        engine.prepare ({ sr, (juce::uint32) prepared, 1 });

        Signal out;
        Buffer buffer (1, hostBlock);

        for (int start = 0; start < (int) x.size(); start += hostBlock)
        {
            if (start == 5000)
                engine.setParameter (pc::holdId, 2.0f);

            std::copy_n (x.begin() + start, hostBlock, buffer.getWritePointer (0));
            engine.setPlayHead ({ true, bpm, true, bpm * start / (60.0 * sr), true }, 0);
            engine.process (buffer);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + hostBlock);
        }

        results.push_back (out);
    }

    for (size_t r = 1; r < results.size(); ++r)
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (results[r][i], results[0][i], 1.0e-12) << "run " << r << ", sample " << i;
}

//==============================================================================
// Clicks of 0.8 on every beat at 120 BPM (22050 samples at 44.1 kHz), with the division a quarter:
// each hit lies at the start of its period and is stored 30 ms plus one fade (1323 + 512 samples)
// later, as a share of the period.
class HoldHits : public ::testing::Test
{
protected:
    static constexpr double sr = 44100.0;
    static constexpr int beat = 22050;
    static constexpr double storedBeatHit = (1323.0 + 512.0) / 22050.0;

    void SetUp() override
    {
        engine.setParameter (pc::holdId, 2.0f);
        engine.setParameter (pc::divisionId, 0.0f); // 1/4
        engine.prepare ({ sr, 512, 2 });
    }

    // Runs length samples with the given clicks (input sample times) from sample position on.
    void run (int length, const std::vector<int>& clicks, double bpm = 120.0, bool playing = true)
    {
        Buffer buffer (2, 441);

        for (int start = 0; start < length; start += 441)
        {
            buffer.clear();

            for (int click : clicks)
                if (click >= position + start && click < position + start + 441)
                    buffer.setSample (0, click - position - start, 0.8);

            engine.setPlayHead ({ true, bpm, true, bpm * (position + start) / (60.0 * sr), playing }, 0);
            engine.process (buffer);
        }

        position += length;
    }

    static std::vector<int> beatClicks (int first, int last, int delay = 0)
    {
        std::vector<int> clicks;

        for (int k = first; k <= last; ++k)
            clicks.push_back (beat * k + delay);

        return clicks;
    }

    ConverterEngine engine;
    int position = 0;
};

TEST_F (HoldHits, ClickOnEveryBeatIsStoredAtItsPlayThroughLength)
{
    run (beat * 11, beatClicks (1, 10));

    ASSERT_EQ (engine.getHoldHitCount(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (engine.getHoldHit (i), 0.08321995, 1.0e-6) << "hit " << i;
}

TEST_F (HoldHits, SecondClickWithinFiftyMillisecondsIsNoHit)
{
    auto clicks = beatClicks (1, 10);
    const auto echoes = beatClicks (1, 10, 1323); // 30 ms later
    clicks.insert (clicks.end(), echoes.begin(), echoes.end());
    run (beat * 11, clicks);

    ASSERT_EQ (engine.getHoldHitCount(), 10);

    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR (engine.getHoldHit (i), 0.08321995, 1.0e-6) << "hit " << i;

    EXPECT_EQ (engine.getHoldHit (10), 0.0f);
}

TEST_F (HoldHits, PositionInThePeriodIsAddedAndOnlyTheNewest64AreRead)
{
    // Hit k lies 200·k samples into its beat; 70 of them wrap the ring.
    std::vector<int> clicks;

    for (int k = 1; k <= 70; ++k)
        clicks.push_back (beat * k + 200 * k);

    run (beat * 71, clicks);

    const int count = engine.getHoldHitCount();
    ASSERT_EQ (count, 70);

    for (int i = count - 64; i < count; ++i)
        EXPECT_NEAR (engine.getHoldHit (i), storedBeatHit + 200.0 * (i + 1) / beat, 1.0e-6) << "hit " << i;
}

struct TempoCase
{
    double bpm;
    int countAfter;
};

void PrintTo (const TempoCase& c, std::ostream* os)
{
    *os << c.bpm << " BPM";
}

class HoldHitsTempo : public HoldHits, public ::testing::WithParamInterface<TempoCase>
{
};

TEST_P (HoldHitsTempo, TempoChangeAboveHalfAPercentClearsTheCount)
{
    run (beat * 11, beatClicks (1, 10));
    ASSERT_EQ (engine.getHoldHitCount(), 10);

    run (441, {}, GetParam().bpm);
    EXPECT_EQ (engine.getHoldHitCount(), GetParam().countAfter);
}

INSTANTIATE_TEST_SUITE_P (, HoldHitsTempo,
                          ::testing::Values (TempoCase { 121.2, 0 }, TempoCase { 118.8, 0 }, TempoCase { 120.48, 10 },
                                             TempoCase { 119.52, 10 }));

// A tempo or position that is not a number is none: the grid runs on at the last tempo.
TEST (HoldTempo, NotANumberIsNoTempo)
{
    constexpr double sr = 44100.0;
    juce::Random random (21);
    const auto x = noise (30000, random);

    // From sample 10000 on the host reports nothing, or NaN for its tempo and position.
    auto run = [&] (bool reportNaN)
    {
        HoldEngine hold;
        hold.prepare (1, sr);
        Signal out;
        Buffer buffer (1, 500);

        for (int start = 0; start < (int) x.size(); start += 500)
        {
            auto settings = syncSettings (140.0, 0.5, 0.5, true);
            settings.ppqPosition = 140.0 * start / (60.0 * sr);

            if (start >= 10000)
            {
                settings.hasBpm = settings.hasPpqPosition = reportNaN;
                settings.bpm = settings.ppqPosition = reportNaN ? std::numeric_limits<double>::quiet_NaN() : 0.0;
            }

            std::copy_n (x.begin() + start, 500, buffer.getWritePointer (0));
            hold.process (buffer, 500, settings);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 500);
        }

        return out;
    };

    const auto withoutTempo = run (false);
    const auto withNaN = run (true);

    for (size_t i = 0; i < withNaN.size(); ++i)
        ASSERT_EQ (withNaN[i], withoutTempo[i]) << "sample " << i;
}

TEST_F (HoldHits, FreeModeDetectsNothingAndKeepsTheCount)
{
    run (beat * 4, beatClicks (1, 3));
    ASSERT_EQ (engine.getHoldHitCount(), 3);

    // Switching to Free is a HOLD setting change only; the converter and the hit ring stay.
    engine.setParameter (pc::holdId, 1.0f);
    run (beat * 4, beatClicks (4, 7));
    EXPECT_EQ (engine.getHoldHitCount(), 3);
}

TEST_F (HoldHits, StoppedHostKeepsTheGridRunningAtTheLastTempo)
{
    run (beat * 6, beatClicks (1, 5), 120.0, false);
    ASSERT_EQ (engine.getHoldHitCount(), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (engine.getHoldHit (i), storedBeatHit, 1.0e-6) << "hit " << i;
}

//==============================================================================
TEST (HoldAllocation, ProcessingNeverAllocates)
{
    HoldEngine hold;
    hold.prepare (2, 44100.0);

    juce::Random random (2);
    Buffer buffer (2, 700);
    Buffer tail (2, 256);
    const HoldSettings settings[] { freeSettings (16.0, 0.1), syncSettings (180.0, 0.25, 0.9, true),
                                    freeSettings (100.0, 0.5), syncSettings (60.0, 1.0, 0.5, false) };

    AllocationCounter counter;

    for (int round = 0; round < 120; ++round)
    {
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (k, i, random.nextDouble() - 0.5);

        hold.process (buffer, buffer.getNumSamples(), settings[(round / 20) % 4]);
        hold.readTail (tail, 256);
        juce::ignoreUnused (hold.getHitCount(), hold.getHit (round));

        if (round == 70)
            hold.reset();
    }

    EXPECT_EQ (counter.count(), 0u);
}
} // namespace

namespace
{
//==============================================================================
// Before the first grab HOLD is a delay of a quarter grab, and the engine adds it to the dry path:
// an impulse comes out of the wet and of the dry path at the reported latency.
class HoldThroughEngineLatency : public ::testing::TestWithParam<double>
{
};

TEST_P (HoldThroughEngineLatency, WetAndDryImpulsesArriveTogether)
{
    const double sr = GetParam();
    constexpr int at = 100;

    for (float mix : { 0.0f, 100.0f })
    {
        ConverterEngine engine;
        engine.setParameter (pc::holdId, 1.0f);
        engine.setParameter (pc::bitsId, 0.0f); // 24 bit
        engine.setParameter (pc::mixId, mix);
        engine.prepare ({ sr, 512, 1 });

        Buffer buffer (1, 2000);
        buffer.clear();
        buffer.setSample (0, at, 0.5);
        engine.setPlayHead ({}, 0);
        engine.process (buffer);

        int peak = 0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, peak)))
                peak = i;

        EXPECT_GE (engine.getLatencySamples(), HoldEngine::outputDelayFor (sr));
        EXPECT_NEAR (peak - at, engine.getLatencySamples(), mix > 50.0f ? 0 : 1) << "mix " << mix;
    }
}

INSTANTIATE_TEST_SUITE_P (, HoldThroughEngineLatency, ::testing::Values (44100.0, 96000.0));
} // namespace
