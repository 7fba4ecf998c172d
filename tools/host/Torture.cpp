/*
 * Stress-tests an audio processor with randomized runs and reports the first bad output. Torturer
 * picks a Run (channel count, precision, rate, largest block, input peak, length), prepares the
 * processor for it, and feeds SignalGenerator samples through blocks of random size. Between
 * blocks it automates parameters, bypasses, saves and restores state and resets. Every output
 * sample is checked for NaN, infinity, subnormals and values beyond tortureOutputBound. Runs
 * repeat until a check fails or the sample budget in the options is spent, and everything
 * accumulates in one TortureResult; the same seed gives the same sequence of random choices.
 */
#include "host/Torture.h"

#include <cmath>
#include <vector>

namespace zefthost
{
// The bound scales the input peak by the converter headroom and the largest input gain, takes the
// larger of that and the dry peak, and scales it by the largest output gain. The outer jmax keeps
// the bound at no less than the input peak itself, even if the gain maxima were below one.
double tortureOutputBound (double inputPeak)
{
    const auto wet = tortureConverterHeadroom * tortureInputGainMax * inputPeak;
    return juce::jmax (tortureOutputGainMax * juce::jmax (wet, inputPeak), inputPeak);
}

namespace
{
// Rates hosts offer, and the two odd ones plug-in validators try.
constexpr double commonRates[] = { 8000.0,  11025.0, 16000.0,  22050.0,  32000.0,  44100.0, 48000.0,
                                   88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr double oddLowRate = 1234.5678;
constexpr double oddHighRate = 1234567.8;

// The test signal: stretches of sine, noise, a full-scale square, clicks and silence (silence
// lets tails decay towards the subnormal range), all within the run's peak.
class SignalGenerator
{
public:
    SignalGenerator (juce::Random& r, double rate, double peakToUse)
        : random (r),
          sampleRate (rate),
          peak (peakToUse)
    {
    }

    // left starts at 0 and kind at 4, so the first call already starts a stretch. Kinds: 0 sine, 1
    // uniform noise, 2 square taken from the sine's sign, 3 clicks with a 1-in-500 chance per
    // sample, 4 silence.
    double next()
    {
        if (--left <= 0)
            startStretch();

        switch (kind)
        {
            case 0: phase += phaseStep; return peak * std::sin (phase);
            case 1: return peak * (2.0 * random.nextDouble() - 1.0);
            case 2: phase += phaseStep; return std::sin (phase) >= 0.0 ? peak : -peak;
            case 3: return random.nextInt (500) == 0 ? (random.nextBool() ? peak : -peak) : 0.0;
            default: return 0.0;
        }
    }

private:
    void startStretch()
    {
        kind = random.nextInt (5);
        // A stretch lasts from 1 sample to half a second; at 44100 Hz nextInt(22050) gives 1 to
        // 22050 samples. The jmax keeps the nextInt range at 2 or more at tiny rates.
        left = 1 + random.nextInt (juce::jmax (2, (int) (sampleRate * 0.5)));
        const auto frequency = 20.0 * std::pow (1000.0, random.nextDouble()); // 20 Hz to 20 kHz
        // The frequency is log-uniform from 20 Hz to 20 kHz, capped at 0.49 of the rate to stay
        // below Nyquist; at 8000 Hz a 20 kHz pick becomes 3920 Hz.
        phaseStep = juce::MathConstants<double>::twoPi * juce::jmin (frequency, sampleRate * 0.49) / sampleRate;
    }

    juce::Random& random;
    double sampleRate, peak;
    int kind = 4, left = 0;
    double phase = 0.0, phaseStep = 0.0;
};

juce::String describeValue (double x)
{
    // NaN and infinities get readable labels; any other value is printed with 12 decimal places so
    // tiny values stay visible in failure messages.
    return std::isnan (x)   ? juce::String ("NaN")
           : std::isinf (x) ? juce::String (x > 0 ? "+inf" : "-inf")
                            : juce::String (x, 12);
}

struct Run
{
    int channels = 2;
    bool doublePrecision = false;
    double sampleRate = 44100.0;
    int maxBlock = 512;
    double peak = 1.0;
    std::int64_t samples = 44100;

    juce::String describe() const
    {
        return juce::String (channels) + " ch, " + (doublePrecision ? "double" : "float") + ", "
               + juce::String (sampleRate, 4) + " Hz, max block " + juce::String (maxBlock) + ", input peak "
               + juce::String (peak);
    }
};

class Torturer
{
public:
    Torturer (juce::AudioProcessor& p, const TortureOptions& o)
        : processor (p),
          options (o),
          random ((juce::int64) o.seed),
          parameters (p.getParameters())
    {
    }

    // A refused layout ends the loop with the failure already recorded. Resources are released on
    // every exit path.
    TortureResult run()
    {
        while (result.passed && result.samples < options.samples)
        {
            const auto settings = chooseRun();

            if (! prepare (settings))
                break;

            if (settings.doublePrecision)
                runBlocks<double> (settings);
            else
                runBlocks<float> (settings);

            ++result.runs;

            if (options.log)
                options.log ("run " + juce::String (result.runs) + ": " + settings.describe() + ": "
                             + juce::String (settings.samples) + " samples" + (result.passed ? "" : " FAILED"));
        }

        processor.releaseResources();
        return result;
    }

private:
    Run chooseRun()
    {
        Run r;
        r.channels = random.nextBool() ? 2 : 1;
        r.doublePrecision = processor.supportsDoublePrecisionProcessing() && random.nextBool();

        // Rate odds out of 20: 1 the odd low rate, 1 the odd high rate, 3 a uniform rate from 8
        // kHz to 384 kHz, 15 one of the common rates.
        const auto pick = random.nextInt (20);
        r.sampleRate = pick == 0   ? oddLowRate
                       : pick == 1 ? oddHighRate
                       : pick < 5  ? 8000.0 + random.nextDouble() * (384000.0 - 8000.0)
                                   : commonRates[random.nextInt ((int) std::size (commonRates))];

        const auto blockPick = random.nextInt (6);
        // Block odds out of 6: 1 the maximum of 4096, 1 a tiny block of 1 to 16, 4 a log-uniform
        // size, since 4096 to the power of a uniform fraction spans 1 to 4096.
        r.maxBlock = blockPick == 0   ? 4096
                     : blockPick == 1 ? 1 + random.nextInt (16)
                                      : (int) std::round (std::pow (4096.0, random.nextDouble()));
        r.maxBlock = juce::jlimit (1, 4096, r.maxBlock);

        // 1.0 is listed twice, so a full-scale peak comes up two times in five.
        const double peaks[] = { 1.0, 1.0, 0.5, 0.1, 0.001 };
        r.peak = peaks[random.nextInt ((int) std::size (peaks))];

        // A stretch of a quarter second to six seconds at the run's rate. The odd high rate proves
        // itself in a short stretch; tiny blocks cost per block, not per sample: short stretches.
        double seconds = r.sampleRate > 400000.0 ? 0.05 : 0.25 + random.nextDouble() * 6.0;

        if (r.maxBlock < 64)
            seconds = juce::jmin (seconds, 0.1 + r.maxBlock / 64.0);

        // The length is capped at what is left of the budget and kept at 1 or more: with 1000
        // samples left, 2 seconds at 48000 Hz becomes 1000.
        r.samples = juce::jlimit ((std::int64_t) 1, juce::jmax ((std::int64_t) 1, options.samples - result.samples),
                                  (std::int64_t) std::ceil (seconds * r.sampleRate));
        return r;
    }

    bool prepare (const Run& r)
    {
        // Resources are released before the layout changes, and the rate and block size are set
        // before prepareToPlay so the processor sees them while preparing.
        processor.releaseResources();

        // Input and output get the same canonical mono or stereo set.
        const auto set = juce::AudioChannelSet::canonicalChannelSet (r.channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);

        if (! processor.setBusesLayout (layout))
            return fail ("the processor refused a " + juce::String (r.channels) + " channel layout");

        processor.setProcessingPrecision (r.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                            : juce::AudioProcessor::singlePrecision);
        processor.setNonRealtime (random.nextBool());
        processor.setRateAndBufferSizeDetails (r.sampleRate, r.maxBlock);
        processor.prepareToPlay (r.sampleRate, r.maxBlock);
        return true;
    }

    bool fail (const juce::String& message)
    {
        // Returns false so callers such as prepare can return its result directly.
        result.passed = false;
        result.failure = message;
        return false;
    }

    void automate()
    {
        for (auto* parameter : parameters)
        {
            // Switches and choices (model, Multiply, HOLD, bypass) change far more often than a
            // host's automation would, since each change starts a cross-fade or a new latency.
            const bool discrete = parameter->isDiscrete() || parameter->isBoolean();

            // Each parameter changes in 12% of blocks if discrete or boolean, 25% otherwise; one
            // change in eight lands on an extreme normalized value, 0 or 1, rather than a uniform
            // one.
            if (random.nextInt (100) < (discrete ? 12 : 25))
                parameter->setValueNotifyingHost (random.nextInt (8) == 0 ? (float) random.nextInt (2)
                                                                          : random.nextFloat());
        }
    }

    void betweenBlocks()
    {
        // Odds per 1000 blocks: 6 save, 4 restore, 2 reset. With nothing saved yet, picks 6 to 9
        // fall through to the reset branch, so resets then come up 6 times in 1000.
        const auto pick = random.nextInt (1000);

        if (pick < 6)
        {
            saved.emplace_back();
            processor.getStateInformation (saved.back());

            // Only the 8 newest states are kept; the oldest is dropped first.
            if (saved.size() > 8)
                saved.erase (saved.begin());
        }
        else if (pick < 10 && ! saved.empty())
        {
            const auto& state = saved[(size_t) random.nextInt ((int) saved.size())];
            processor.setStateInformation (state.getData(), (int) state.getSize());
        }
        else if (pick < 12)
        {
            processor.reset();
        }

        if (options.betweenBlocks)
            options.betweenBlocks();
    }

    template <typename Sample>
    void runBlocks (const Run& r)
    {
        // The buffer is allocated at the run's largest block once; setSize with avoidReallocating
        // only shrinks its view for smaller blocks, so no memory is reallocated per block.
        juce::AudioBuffer<Sample> buffer (r.channels, r.maxBlock);
        juce::MidiBuffer midi;
        SignalGenerator generator (random, r.sampleRate, r.peak);
        const auto bound = tortureOutputBound (r.peak);
        const auto total = r.samples;

        for (std::int64_t done = 0; done < total && result.passed;)
        {
            const auto pick = random.nextInt (10);
            // Block-size odds out of 10: 1 the full maximum, 1 a tiny block of at most 8, 8 any
            // size up to the maximum. The last block is clipped to what the run has left.
            int n = pick == 0   ? r.maxBlock
                    : pick == 1 ? 1 + random.nextInt (juce::jmin (8, r.maxBlock))
                                : 1 + random.nextInt (r.maxBlock);
            n = (int) juce::jmin ((std::int64_t) n, total - done);

            buffer.setSize (r.channels, n, false, false, true);

            for (int i = 0; i < n; ++i)
            {
                const auto x = generator.next();

                for (int c = 0; c < r.channels; ++c)
                    buffer.setSample (c, i, (Sample) (c == 0 ? x : -0.5 * x));
            }

            const bool hostBypass = random.nextInt (50) == 0;
            // Automation is inside the lambda so parameter changes happen within the same
            // audio-thread call that onAudioThread counts allocations for.
            const auto block = [&]
            {
                automate();

                if (hostBypass)
                    processor.processBlockBypassed (buffer, midi);
                else
                    processor.processBlock (buffer, midi);
            };

            if (options.onAudioThread)
            {
                // onAudioThread runs the block and returns the number of allocations it saw; any
                // nonzero count fails the run.
                if (const auto allocations = options.onAudioThread (block); allocations != 0)
                    fail (juce::String (allocations) + " allocations on the audio thread in a block of "
                          + juce::String (n) + " (" + r.describe() + ")");
            }
            else
            {
                block();
            }

            check (buffer, n, bound, r);
            done += n;
            result.samples += n;
            result.audioSeconds += n / r.sampleRate;
            ++result.blocks;
            betweenBlocks();
        }
    }

    template <typename Sample>
    void check (const juce::AudioBuffer<Sample>& buffer, int n, double bound, const Run& r)
    {
        // The first failing sample stops the check; largestOutputOfBound records the worst ratio
        // to the bound over all checked samples, so it reaches past 1.0 only on the failing
        // sample.
        for (int c = 0; c < buffer.getNumChannels() && result.passed; ++c)
        {
            const auto* data = buffer.getReadPointer (c);

            for (int i = 0; i < n; ++i)
            {
                const auto x = data[i];
                const auto where = " at channel " + juce::String (c) + ", sample " + juce::String (i) + " of a "
                                   + juce::String (n) + "-sample block, block " + juce::String (result.blocks) + " ("
                                   + r.describe() + ")";

                if (! std::isfinite (x))
                {
                    fail ("output " + describeValue ((double) x) + where);
                    return;
                }

                // Subnormal output counts as a failure because subnormals slow processing; the
                // silent stretches give tails time to decay into that range.
                if (std::fpclassify (x) == FP_SUBNORMAL)
                {
                    fail ("subnormal output " + describeValue ((double) x) + where);
                    return;
                }

                const auto ratio = std::abs ((double) x) / bound;
                result.largestOutputOfBound = juce::jmax (result.largestOutputOfBound, ratio);

                if (ratio > 1.0)
                {
                    fail ("output " + describeValue ((double) x) + " beyond the bound " + juce::String (bound) + where);
                    return;
                }
            }
        }
    }

    juce::AudioProcessor& processor;
    // Held by reference, so the options must outlive the Torturer; runTorture keeps them alive for
    // the whole call.
    const TortureOptions& options;
    juce::Random random;
    // Parameters are captured once at construction, so automation only touches those the processor
    // reported then.
    juce::Array<juce::AudioProcessorParameter*> parameters;
    std::vector<juce::MemoryBlock> saved;
    TortureResult result;
};
} // namespace

TortureResult runTorture (juce::AudioProcessor& processor, const TortureOptions& options)
{
    // Each call builds a new Torturer, so the random sequence restarts from the seed and no saved
    // states carry over.
    return Torturer (processor, options).run();
}
} // namespace zefthost
