#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

// A torture run of one processor, as hostile hosts drive it: random automation of every
// parameter at random block sizes, rates, layouts and precisions, with state saved and restored
// mid-stream, resets and re-prepares. The processor is any juce::AudioProcessor: a hosted bundle
// or the plug-in's own class.
namespace zefthost
{
struct TortureOptions
{
    std::uint64_t seed = 1;

    // Audio to push through, in samples per channel summed over all runs: the work the run does,
    // whatever rates it draws and however busy the machine is.
    std::int64_t samples = 30'000'000;

    // Runs `block` as the audio thread would and gives the number of allocations it made. Empty:
    // the block just runs and nothing is counted.
    std::function<std::size_t (const std::function<void()>& block)> onAudioThread;

    // Called between blocks on the torturing thread, e.g. to let the message thread catch up.
    std::function<void()> betweenBlocks;

    // One line per run.
    std::function<void (const juce::String&)> log;
};

struct TortureResult
{
    bool passed = true;
    juce::String failure;
    int runs = 0;
    std::int64_t blocks = 0;
    std::int64_t samples = 0;
    double audioSeconds = 0.0;

    // The largest output sample seen, as a fraction of the bound it is checked against.
    double largestOutputOfBound = 0.0;
};

// Every output sample must stay within this factor of the input's peak. The input gain (+24 dB)
// feeds the converter, whose filters may overshoot their input by the headroom factor; the mix
// blends that with the dry signal, and the output gain (+24 dB) scales the blend. Bypass passes the
// dry signal at unity.
constexpr double tortureInputGainMax = 15.848931924611133;  // +24 dB
constexpr double tortureOutputGainMax = 15.848931924611133; // +24 dB
constexpr double tortureConverterHeadroom = 2.0;            // +6 dB of filter overshoot

double tortureOutputBound (double inputPeak);

TortureResult runTorture (juce::AudioProcessor& processor, const TortureOptions& options);
} // namespace zefthost
