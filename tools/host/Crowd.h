#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

// Many instances in one process, as a busy host makes them: each created and set on the message
// thread, then prepared and run on a thread of its own while others prepare at other rates, a
// few at a time. Every instance's output is folded into one number, to be held against a lone
// instance of the same configuration rendered in a quiet process. The instances are any
// juce::AudioProcessor: hosted bundles or the plug-in's own class.
namespace zefthost
{
// One instance's settings, rate and host. An instance is only ever compared with a lone one of
// the same configuration, so every field is free to vary.
struct CrowdConfiguration
{
    double rate = 48000.0;
    int block = 512;
    int channels = 2;
    bool doublePrecision = false;
    // Prepared and run at this rate first, as a host that changes its rate does (0: not).
    double earlierRate = 0.0;
    // Prepared on a thread that flushes denormals to zero, as a host's audio thread does.
    bool flushToZeroWhilePreparing = false;

    // Plain parameter values, as the parameters take them.
    int hold = 1; // Off, Free, Sync
    float holdRate = 8.0f;
    float segment = 50.0f;
    int division = 6;
    int model = 0; // Linear, SP-1200, M.93, ZX Spectrum 128
    int bits = 2;
    int linearRate = 0;
    int multiply = 0;
    int zxChannels = 0;

    std::uint64_t inputSeed = 1;

    juce::String describe() const;
};

// Every rate the instances are drawn from.
const std::vector<double>& crowdRates();

// `count` configurations drawn from `seed`, at the given rates only (all of them when empty). The
// same arguments give the same list in every process.
std::vector<CrowdConfiguration> drawCrowdConfigurations (std::uint64_t seed, int count,
                                                         const std::vector<double>& rates = {});

// Rates from a list such as "44100,176400"; empty for an empty text.
std::vector<double> parseRates (const juce::String& text);

// Sets one parameter to a plain value (a choice index or a value in the parameter's unit).
using SetPlainParameter = std::function<bool (juce::AudioProcessor&, const juce::String& id, float plain)>;

// The layout and the parameters of the configuration, on the message thread.
bool setUpForCrowd (juce::AudioProcessor& processor, const CrowdConfiguration& configuration,
                    const SetPlainParameter& setPlain);

struct CrowdRender
{
    std::uint64_t digest = 0; // the output's bytes folded into one number
    int latency = -1;         // what the host reads right after preparing
    bool finite = true;

    bool operator== (const CrowdRender& other) const noexcept
    {
        return digest == other.digest && latency == other.latency && finite == other.finite;
    }
    bool operator!= (const CrowdRender& other) const noexcept { return ! operator== (other); }
};

// Prepares the processor for the configuration on this thread and runs `seconds` of its seeded
// noise through it in host blocks of the configured size. `preparing`, when given, is held while
// the processor is prepared or released.
CrowdRender renderForCrowd (juce::AudioProcessor& processor, const CrowdConfiguration& configuration, double seconds,
                            std::mutex* preparing = nullptr);

struct CrowdOptions
{
    std::uint64_t seed = 1; // which configuration each instance takes
    int instances = 64;     // in all
    int perCycle = 4;       // made, run together and destroyed together
    double seconds = 0.7;   // of input per instance
    std::vector<CrowdConfiguration> configurations;

    // Makes instance `index` on the message thread (null when it cannot be made).
    std::function<std::unique_ptr<juce::AudioProcessor> (int index)> makeInstance;

    // Instances that must be prepared and released in turn. LV2 forbids a host to call two of a
    // plug-in's instantiation functions (instantiate, cleanup, activate, deactivate) at once, even
    // for different instances, and the framework's LV2 host calls all four in every prepare, on a
    // lilv world its instances share: two LV2 prepares at once corrupt the host's heap. These take
    // turns, as the rule asks. (Its VST 3 host prepares under the message-manager lock anyway, so
    // only the plug-in's own class prepares on several threads at once in one copy of its code.)
    std::function<bool (int index)> preparesInTurn;
    SetPlainParameter setPlain;

    // Runs the message thread's loop until the condition holds.
    std::function<void (const std::function<bool()>& done)> runMessagesUntil;
};

struct CrowdOutcome
{
    int instance = 0;
    int configuration = 0;
    bool made = false;
    CrowdRender render;
};

// Cycle after cycle: perCycle instances made and set on this (the message) thread, each prepared
// and run on a thread of its own, all at once, while this thread runs the message loop; each
// destroyed here, some as soon as they have finished (while the others still run), the rest when
// all have. The outcomes in instance order.
std::vector<CrowdOutcome> runCrowd (const CrowdOptions& options);

// Lines of "index digest latency finite", one per render, and their reading.
juce::String crowdLine (int index, const CrowdRender& render);
bool parseCrowdLine (const juce::String& line, int& index, CrowdRender& render);
} // namespace zefthost
