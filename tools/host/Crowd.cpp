/*
 * Draws crowd configurations from a seed, sets an instance up for one through its published
 * parameters, renders seeded noise through it into an FNV-1a digest, and runs a crowd of instances
 * cycle by cycle. Draw makes every choice, so one seed gives the same configurations, input noise
 * and crowd on any machine. runCrowd makes each cycle's instances on the calling thread, renders
 * each on a thread of its own through renderForCrowd, and closes them on the calling thread while
 * the caller's runMessagesUntil pumps messages. crowdLine and parseCrowdLine carry a render
 * between processes as one line of text.
 */
#include "host/Crowd.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

namespace zefthost
{
namespace
{
// The plug-in's parameter IDs and the sizes of its choice lists: the host knows the plug-in only
// through what it publishes.
const juce::String holdId { "vt_zeft_hold_s" }, holdRateId { "vt_zeft_holdrate_s" },
    holdSegmentId { "vt_zeft_holdsegment_s" }, divisionId { "vt_zeft_division_s" }, modelId { "vt_zeft_model_s" },
    bitsId { "vt_zeft_bits_s" }, rateId { "vt_zeft_rate_s" }, multiplyId { "vt_zeft_multiply_s" },
    zxChannelsId { "vt_zeft_zxchannels_s" };
// Each count is the exclusive bound of a draw, so a drawn index runs from 0 to count minus one,
// e.g. division 0 to 10.
constexpr int divisionChoices = 11, bitsChoices = 12, rateChoices = 11, multiplyChoices = 4;

// splitmix64: the same numbers from the same seed on every machine and library.
struct Draw
{
    std::uint64_t state;

    // The state only ever advances by the fixed increment; the shifts and multiplies mix a copy of
    // it into the returned number.
    std::uint64_t next() noexcept
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

    // n must be above zero, since the result is a remainder after dividing by n.
    int below (int n) noexcept { return (int) (next() % (std::uint64_t) n); }

    // A value in [-0.5, 0.5) on a grid a float holds exactly.
    float noise() noexcept { return (float) ((double) (next() >> 40) / 16777216.0 - 0.5); }
};

// The digest's starting value; renderForCrowd sets it before any sample is folded in.
constexpr std::uint64_t fnvOffset = 1469598103934665603ull;
constexpr std::uint64_t fnvPrime = 1099511628211ull;

// Folds every byte of each sample, in memory order, into the digest by xor then multiply, so the
// digest compares exact bit patterns: a float and a double render of the same audio differ. Any
// NaN or infinity clears finite, and nothing here sets it back.
template <typename Sample>
void fold (std::uint64_t& digest, bool& finite, const Sample* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        if (! std::isfinite (samples[i]))
            finite = false;

        unsigned char bytes[sizeof (Sample)];
        std::memcpy (bytes, samples + i, sizeof (Sample));

        for (auto b : bytes)
            digest = (digest ^ b) * fnvPrime;
    }
}

// Input channel k of the configuration's noise, sample by sample: the same in every process.
std::vector<std::vector<float>> noiseFor (std::uint64_t seed, int channels, int total)
{
    // Channels are filled one after another from one generator, so channel 1 starts where channel
    // 0's draws end, and a mono and a stereo run of the same seed share channel 0.
    std::vector<std::vector<float>> noise ((size_t) channels);
    Draw draw { seed };

    for (auto& channel : noise)
    {
        channel.resize ((size_t) total);

        for (auto& x : channel)
            x = draw.noise();
    }

    return noise;
}

// Feeds total samples of noise through processBlock in blocks of c.block, the last one shorter:
// 33600 samples at block 1024 give 32 full blocks and one of 832. Only the first c.channels output
// channels are folded.
template <typename Sample>
void runBlocks (juce::AudioProcessor& processor, const CrowdConfiguration& c, int total, std::uint64_t seed,
                std::uint64_t* digest, bool* finite)
{
    const auto input = noiseFor (seed, c.channels, total);
    // As wide as the widest of the noise, the processor's inputs and its outputs, so processBlock
    // finds every channel it expects.
    const int bufferChannels =
        juce::jmax (c.channels, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<Sample> buffer (bufferChannels, c.block);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += c.block)
    {
        const int n = juce::jmin (c.block, total - start);
        // Shrinks to n for the last block while keeping the allocation made for the first size.
        buffer.setSize (bufferChannels, n, false, false, true);
        // Cleared each block, so channels beyond the noise carry zeros rather than the previous
        // block's output.
        buffer.clear();

        for (int k = 0; k < c.channels; ++k)
            for (int i = 0; i < n; ++i)
                buffer.setSample (k, i, (Sample) input[(size_t) k][(size_t) (start + i)]);

        processor.processBlock (buffer, midi);
        midi.clear();

        // A null digest marks a warm-up run whose output is thrown away.
        if (digest != nullptr)
            for (int k = 0; k < c.channels; ++k)
                fold (*digest, *finite, buffer.getReadPointer (k), n);
    }
}
} // namespace

juce::String CrowdConfiguration::describe() const
{
    // jlimit keeps any hold value inside these three names.
    static const char* holds[] { "Off", "Free", "Sync" };
    juce::String text;
    text << rate << " Hz, block " << block << ", " << (channels == 1 ? "mono" : "stereo") << ", "
         << (doublePrecision ? "double" : "float") << ", HOLD " << holds[juce::jlimit (0, 2, hold)] << " (rate "
         << holdRate << ", segment " << segment << ", division " << division << "), model " << model << " (bits "
         << bits << ", rate " << linearRate << ", multiply " << multiply << ", ZX " << zxChannels << "), input "
         << (juce::int64) inputSeed;

    if (earlierRate > 0.0)
        text << ", prepared at " << earlierRate << " Hz first";

    if (flushToZeroWhilePreparing)
        text << ", prepared with denormals flushed";

    return text;
}

const std::vector<double>& crowdRates()
{
    static const std::vector<double> rates { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    return rates;
}

std::vector<CrowdConfiguration> drawCrowdConfigurations (std::uint64_t seed, int count,
                                                         const std::vector<double>& rates)
{
    // An empty list, as parseRates gives for an empty --rates, falls back to every rate of
    // crowdRates.
    const auto& from = rates.empty() ? crowdRates() : rates;
    const int blocks[] { 64, 256, 512, 1024 };
    // The seed is mixed first, so seed 0 still starts the generator at 17.
    Draw draw { seed * 0x2545f4914f6cdd1dull + 17 };
    std::vector<CrowdConfiguration> list;

    for (int i = 0; i < count; ++i)
    {
        // With 8 rates and 20 configurations, configuration 9 takes from[1], 32000 Hz with the
        // default list.
        CrowdConfiguration c;
        // Each rate in turn, so that a short list still holds every one.
        c.rate = from[(size_t) i % from.size()];
        // One draw per choice in a fixed order: moving or adding a draw changes every
        // configuration after it for the same seed.
        c.block = blocks[draw.below (4)];
        c.channels = draw.below (4) == 0 ? 1 : 2;
        c.doublePrecision = draw.below (4) == 0;
        // The rate draw happens only when the first draw is 0, so about a quarter of
        // configurations prepare at another rate first, which may equal c.rate.
        c.earlierRate = draw.below (4) == 0 ? crowdRates()[(size_t) draw.below ((int) crowdRates().size())] : 0.0;
        c.flushToZeroWhilePreparing = draw.below (4) == 0;

        // HOLD Free most of all, as the busiest path; Sync and Off beside it.
        const int hold = draw.below (4);
        c.hold = hold <= 1 ? 1 : hold - 1;
        c.holdRate = (float) (1 + draw.below (16));
        c.segment = (float) (10 + 10 * draw.below (9));
        c.division = draw.below (divisionChoices);

        // Linear, the default model, half the time.
        const int model = draw.below (6);
        // Draws 0 to 2 give model 0, and draws 3 to 5 give models 1 to 3, each a sixth of the
        // time.
        c.model = model <= 2 ? 0 : model - 2;
        c.bits = draw.below (bitsChoices);
        // Index 0 half the time, otherwise any of the 11 including 0 again, so index 0 comes up 12
        // times in 22.
        c.linearRate = draw.below (2) == 0 ? 0 : draw.below (rateChoices);
        c.multiply = draw.below (multiplyChoices);
        c.zxChannels = draw.below (2);

        // A whole 64-bit draw seeds this configuration's input noise; renderForCrowd warms up with
        // its bitwise complement.
        c.inputSeed = draw.next();
        list.push_back (c);
    }

    return list;
}

// Keeps each comma-separated word that reads as a positive number: "44100, x,-1,96000" gives 44100
// and 96000, and an empty or all-unreadable text gives an empty list.
std::vector<double> parseRates (const juce::String& text)
{
    std::vector<double> rates;

    for (const auto& word : juce::StringArray::fromTokens (text, ",", ""))
        if (word.trim().getDoubleValue() > 0.0)
            rates.push_back (word.trim().getDoubleValue());

    return rates;
}

// Asks for a mono or stereo main bus in and out, then sets every parameter through setPlain in
// list order, returning false at the first that fails.
bool setUpForCrowd (juce::AudioProcessor& processor, const CrowdConfiguration& c, const SetPlainParameter& setPlain)
{
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    // A bundle that offers stereo only (the LV2 one) stays stereo; its lone instance too.
    if (! processor.setBusesLayout (layout) && c.channels == 2)
        return false;

    const std::pair<const juce::String*, float> values[] {
        { &holdId, (float) c.hold },
        { &holdRateId, c.holdRate },
        { &holdSegmentId, c.segment },
        { &divisionId, (float) c.division },
        { &modelId, (float) c.model },
        { &bitsId, (float) c.bits },
        { &rateId, (float) c.linearRate },
        { &multiplyId, (float) c.multiply },
        { &zxChannelsId, (float) c.zxChannels },
    };

    for (const auto& [id, value] : values)
        if (! setPlain (processor, *id, value))
            return false;

    return true;
}

// Prepares, optionally after a short run at another rate, renders seconds of seeded noise into a
// digest, then releases. With preparing given, each prepare and release holds that mutex, so
// instances sharing it never prepare or release at once; the audio itself runs outside it.
CrowdRender renderForCrowd (juce::AudioProcessor& processor, const CrowdConfiguration& configuration, double seconds,
                            std::mutex* preparing)
{
    const auto inTurn = [preparing] (auto&& step)
    {
        std::unique_lock<std::mutex> turn;

        if (preparing != nullptr)
            turn = std::unique_lock<std::mutex> (*preparing);

        step();
    };

    // A format that carries no double-precision audio gets single precision, the lone instance of
    // the same format too.
    auto c = configuration;
    // Taken from the bus the processor kept, not the configuration: a stereo-only bundle asked for
    // mono renders two channels.
    c.channels = juce::jmax (1, processor.getMainBusNumInputChannels());
    c.doublePrecision = c.doublePrecision && processor.supportsDoublePrecisionProcessing();
    processor.setProcessingPrecision (c.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                        : juce::AudioProcessor::singlePrecision);
    CrowdRender render;

    if (c.earlierRate > 0.0)
    {
        // A host that ran the instance at another rate a moment ago.
        inTurn ([&] { processor.prepareToPlay (c.earlierRate, c.block); });
        // A warm-up of 0.05 s at the earlier rate, 2205 samples at 44100 Hz, on noise from the
        // complemented seed; its output is not digested.
        const int earlier = (int) (0.05 * c.earlierRate);

        if (c.doublePrecision)
            runBlocks<double> (processor, c, earlier, ~c.inputSeed, nullptr, nullptr);
        else
            runBlocks<float> (processor, c, earlier, ~c.inputSeed, nullptr, nullptr);

        inTurn ([&] { processor.releaseResources(); });
    }

    {
        // Denormals are flushed only while this prepare runs; the render below runs in the
        // thread's own mode.
        std::optional<juce::ScopedNoDenormals> flushed;

        if (c.flushToZeroWhilePreparing)
            flushed.emplace();

        inTurn ([&] { processor.prepareToPlay (c.rate, c.block); });
    }

    // Latency is read right after the prepare, before any block runs.
    render.latency = processor.getLatencySamples();
    render.digest = fnvOffset;

    // Rounded to whole samples: 0.7 s at 22050 Hz gives 15435.
    const int total = (int) std::lround (seconds * c.rate);

    if (c.doublePrecision)
        runBlocks<double> (processor, c, total, c.inputSeed, &render.digest, &render.finite);
    else
        runBlocks<float> (processor, c, total, c.inputSeed, &render.digest, &render.finite);

    inTurn ([&] { processor.releaseResources(); });
    return render;
}

// Runs options.instances instances in cycles of perCycle: 10 at 4 per cycle make cycles of 4, 4
// and 2. Outcomes keep instance order; an instance that makeInstance could not give or that failed
// setup is marked not made, never rendered, but still listed.
std::vector<CrowdOutcome> runCrowd (const CrowdOptions& options)
{
    std::vector<CrowdOutcome> outcomes;
    // Configuration picks and early closes come from this one generator in cycle order, so one
    // seed repeats the same crowd.
    Draw draw { options.seed };
    std::mutex preparing;
    const int perCycle = juce::jmax (1, options.perCycle);
    const int configurations = (int) options.configurations.size();

    // Without configurations there is nothing to draw from, so the crowd gives no outcomes.
    if (configurations == 0)
        return outcomes;

    for (int first = 0; first < options.instances; first += perCycle)
    {
        const int count = juce::jmin (perCycle, options.instances - first);
        std::vector<std::unique_ptr<juce::AudioProcessor>> instances ((size_t) count);
        std::vector<CrowdOutcome> cycle ((size_t) count);

        for (int i = 0; i < count; ++i)
        {
            auto& outcome = cycle[(size_t) i];
            outcome.instance = first + i;
            outcome.configuration = draw.below (configurations);
            instances[(size_t) i] = options.makeInstance (outcome.instance);
            outcome.made = instances[(size_t) i] != nullptr
                           && setUpForCrowd (*instances[(size_t) i],
                                             options.configurations[(size_t) outcome.configuration], options.setPlain);
        }

        // An empty preparesInTurn means no instance takes turns.
        const auto inTurn = [&] (int i)
        { return options.preparesInTurn && options.preparesInTurn (cycle[(size_t) i].instance); };

        // Half of them are closed as soon as they have finished, while the others still prepare or
        // run; the rest when the cycle ends.
        std::vector<char> closeEarly ((size_t) count);

        for (auto& early : closeEarly)
            early = draw.below (2) == 0;

        // Set by the render threads while the message loop below reads them, to close finished
        // instances early.
        std::unique_ptr<std::atomic<bool>[]> finished (new std::atomic<bool>[(size_t) count]);
        std::atomic<int> running { count };
        std::vector<std::thread> threads;

        for (int i = 0; i < count; ++i)
        {
            finished[(size_t) i] = false;
            threads.emplace_back (
                [&, i]
                {
                auto& outcome = cycle[(size_t) i];

                if (outcome.made)
                    outcome.render =
                        renderForCrowd (*instances[(size_t) i], options.configurations[(size_t) outcome.configuration],
                                        options.seconds, inTurn (i) ? &preparing : nullptr);

                // Raised only after the render, so close never destroys an instance a thread still
                // uses.
                finished[(size_t) i] = true;
                --running;
            });
        }

        // Closed on this thread, where they were made; one whose prepares take turns closes in turn too.
        const auto close = [&] (int i)
        {
            std::unique_lock<std::mutex> turn;

            // Destroying an in-turn instance holds the same mutex as its prepares, so it never
            // overlaps another in-turn prepare or release.
            if (inTurn (i))
                turn = std::unique_lock<std::mutex> (preparing);

            // Resetting an already closed instance does nothing, so the final loop can close every
            // instance, early ones included.
            instances[(size_t) i].reset();
        };

        // Pumps messages until every thread has finished, closing each early-close instance as
        // soon as its flag is up while the others still render.
        options.runMessagesUntil (
            [&]
            {
            for (int i = 0; i < count; ++i)
                if (closeEarly[(size_t) i] && finished[(size_t) i] && instances[(size_t) i] != nullptr)
                    close (i);

            return running.load() == 0;
        });

        // Each thread decrements running as its last step, so these joins wait only for the
        // threads to return.
        for (auto& thread : threads)
            thread.join();

        for (int i = 0; i < count; ++i)
            close (i);

        outcomes.insert (outcomes.end(), cycle.begin(), cycle.end());
    }

    return outcomes;
}

juce::String crowdLine (int index, const CrowdRender& render)
{
    // Four words separated by spaces, the digest in hex, e.g. "3 1a2b 512 finite"; parseCrowdLine
    // reads them back.
    return juce::String (index) + " " + juce::String::toHexString ((juce::int64) render.digest) + " "
           + juce::String (render.latency) + " " + (render.finite ? "finite" : "NOT-FINITE");
}

bool parseCrowdLine (const juce::String& line, int& index, CrowdRender& render)
{
    const auto words = juce::StringArray::fromTokens (line.trim(), " ", "");

    // Any line of another shape, such as other output of the process, is refused.
    if (words.size() != 4)
        return false;

    index = words[0].getIntValue();
    render.digest = (std::uint64_t) words[1].getHexValue64();
    render.latency = words[2].getIntValue();
    // Any fourth word other than finite, such as NOT-FINITE, reads as not finite.
    render.finite = words[3] == "finite";
    return true;
}
} // namespace zefthost
