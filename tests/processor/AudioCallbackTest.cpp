#include "core/PluginConstants.h"
#include "engine/ConverterEngine.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "support/ReportedLatency.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

namespace pc = PluginConstants;

namespace
{
// Counts the parameter announcements that reach the processor's listeners (the LV2 wrapper's
// parameter store is one), and the threads they arrive on.
class AnnouncementCounter : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
    {
        ++count;
        offThisThread = offThisThread || std::this_thread::get_id() != owner;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count = 0;
    bool offThisThread = false;
    std::thread::id owner = std::this_thread::get_id();
};

// A processor made under the given wrapper, prepared, and given its own state back.
void restoreUnder (juce::AudioProcessor::WrapperType type, std::unique_ptr<PluginProcessor>& processor)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    processor = std::make_unique<PluginProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor->prepareToPlay (44100.0, 64);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->setStateInformation (state.getData(), (int) state.getSize());
}

class FixedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

template <typename T>
juce::AudioBuffer<T> noise (int channels, int samples, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-0.5, 0.5);
    juce::AudioBuffer<T> buffer (channels, samples);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, (T) dist (rng));

    return buffer;
}

// Settings whose ramps and delay make the result depend on every sample's position.
void useBusySettings (PluginProcessor& p)
{
    setPlain (p, pc::mixId, 30.0f);
    setPlain (p, pc::inputId, -6.0f);
    setPlain (p, pc::outputId, 3.0f);
}

template <typename T>
juce::AudioBuffer<T> renderInBlocks (juce::AudioBuffer<T> audio, int prepareSize, int hostBlock, bool changeMidway)
{
    PluginProcessor processor;
    processor.prepareToPlay (44100.0, prepareSize);
    useBusySettings (processor);
    juce::MidiBuffer midi;

    for (int start = 0; start < audio.getNumSamples(); start += hostBlock)
    {
        const auto n = juce::jmin (hostBlock, audio.getNumSamples() - start);

        if (changeMidway && start >= 1000 && start - hostBlock < 1000)
            setPlain (processor, pc::mixId, 80.0f);

        juce::AudioBuffer<T> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (view, midi);
    }

    return audio;
}

TEST (AudioCallback, FloatChunksAndWholeDoubleBlocksGiveTheSameSamples)
{
    // Float-representable input, so both precisions start from the same numbers.
    const auto floatInput = noise<float> (2, 4000);
    juce::AudioBuffer<double> input (2, 4000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4000; ++i)
            input.setSample (c, i, (double) floatInput.getSample (c, i));

    // One host block of 1000 after preparing 256: the float path works in chunks of 256.
    const auto floatOut = renderInBlocks (floatInput, 256, 1000, false);
    const auto doubleOut = renderInBlocks (input, 256, 1000, false);
    const auto doubleSmallBlocks = renderInBlocks (input, 256, 37, false);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4000; ++i)
        {
            ASSERT_EQ (floatOut.getSample (c, i), (float) doubleOut.getSample (c, i)) << c << ":" << i;
            ASSERT_EQ (doubleSmallBlocks.getSample (c, i), doubleOut.getSample (c, i)) << c << ":" << i;
        }
}

TEST (AudioCallback, NonFiniteSamplesBecomeZeroAndTheRestIsUntouched)
{
    for (const bool useDouble : { false, true })
    {
        SCOPED_TRACE (useDouble ? "double" : "float");
        auto clean = noise<double> (2, 512, 7);
        clean.setSample (0, 10, 0.0);
        clean.setSample (1, 300, 0.0);
        clean.setSample (0, 511, 0.0);

        auto dirty = clean;
        dirty.setSample (0, 10, std::numeric_limits<double>::quiet_NaN());
        dirty.setSample (1, 300, std::numeric_limits<double>::infinity());
        dirty.setSample (0, 511, -std::numeric_limits<double>::infinity());

        auto run = [useDouble] (const juce::AudioBuffer<double>& in)
        {
            PluginProcessor processor;
            processor.prepareToPlay (48000.0, 512);
            useBusySettings (processor);
            juce::MidiBuffer midi;
            juce::AudioBuffer<double> out (in);

            if (useDouble)
            {
                processor.processBlock (out, midi);
            }
            else
            {
                juce::AudioBuffer<float> f (2, in.getNumSamples());
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < in.getNumSamples(); ++i)
                        f.setSample (c, i, (float) in.getSample (c, i));
                processor.processBlock (f, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < in.getNumSamples(); ++i)
                        out.setSample (c, i, f.getSample (c, i));
            }
            return out;
        };

        const auto expected = run (clean);
        const auto actual = run (dirty);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << c << ":" << i;
    }
}

TEST (AudioCallback, BeforePrepareFloatAudioPassesUnchanged)
{
    PluginProcessor processor;
    auto audio = noise<float> (2, 300);
    const auto original = audio;
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (audio.getSample (c, i), original.getSample (c, i));
}

TEST (AudioCallback, PlayHeadIsCopiedOncePerBlockWithDefaultsWhenAbsent)
{
    PluginProcessor processor;
    processor.prepareToPlay (44100.0, 64);
    juce::AudioBuffer<double> audio (2, 64);
    juce::MidiBuffer midi;

    processor.processBlock (audio, midi);
    auto snap = processor.getPlayHeadSnapshot();
    EXPECT_FALSE (snap.hasBpm);
    EXPECT_EQ (snap.bpm, 120.0);
    EXPECT_FALSE (snap.hasPpqPosition);
    EXPECT_EQ (snap.ppqPosition, 0.0);
    EXPECT_FALSE (snap.isPlaying);

    FixedPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (93.0);
    info.setPpqPosition (17.25);
    info.setIsPlaying (true);
    head.position = info;
    processor.setPlayHead (&head);

    // A zero-length block still takes the transport.
    juce::AudioBuffer<double> empty (2, 0);
    processor.processBlock (empty, midi);
    snap = processor.getPlayHeadSnapshot();
    EXPECT_TRUE (snap.hasBpm);
    EXPECT_EQ (snap.bpm, 93.0);
    EXPECT_TRUE (snap.hasPpqPosition);
    EXPECT_EQ (snap.ppqPosition, 17.25);
    EXPECT_TRUE (snap.isPlaying);

    head.position = juce::AudioPlayHead::PositionInfo {};
    processor.processBlock (audio, midi);
    snap = processor.getPlayHeadSnapshot();
    EXPECT_FALSE (snap.hasBpm);
    EXPECT_EQ (snap.bpm, 120.0);
    processor.setPlayHead (nullptr);
}

TEST (AudioCallback, BypassedCallbackFadesToDryAndClearsTheHostFlagAfterwards)
{
    PluginProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    setPlain (processor, pc::outputId, -24.0f);
    // All dry, so the level after the bypass is the output gain alone.
    setPlain (processor, pc::mixId, 100.0f);
    juce::MidiBuffer midi;

    // Reach the steady state first, then let the bypass ramp (5 ms) complete.
    juce::AudioBuffer<float> warm (2, 4096);
    processor.processBlock (warm, midi);

    auto input = noise<float> (2, 2048, 3);
    auto bypassed = input;
    processor.processBlockBypassed (bypassed, midi);

    // The dry signal is the input delayed by the reported latency, at unity whatever the output gain.
    const auto latency = reportedLatency (processor);
    ASSERT_LT (latency, 1024);
    for (int i = 1024; i < 2048; ++i)
        ASSERT_NEAR (bypassed.getSample (0, i), input.getSample (0, i - latency), 1.0e-6f) << i;

    // Afterwards the output gain applies again: the next normal block ramps back to -24 dB.
    auto after = input;
    processor.processBlock (after, midi);
    const auto ratio = after.getRMSLevel (0, 1500, 500) / input.getRMSLevel (0, 1500 - latency, 500);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (ratio), -24.0f, 0.1f);
}

// The fourth block after an LV2 restore announces every parameter again, itself: the LV2
// wrapper's parameter store is not safe against announcements from another thread while it
// applies the host's messages on the audio thread. Timer 1 announces nothing.
TEST (AudioCallback, Lv2RestoreAnnouncesEveryParameterInTheFourthBlockOnItsThread)
{
    std::unique_ptr<PluginProcessor> processor;
    restoreUnder (juce::AudioProcessor::wrapperType_LV2, processor);
    AnnouncementCounter announcements;
    processor->addListener (&announcements);

    juce::AudioBuffer<float> audio (2, 64);
    juce::AudioBuffer<double> doubleAudio (2, 64);
    juce::MidiBuffer midi;

    processor->processBlock (audio, midi);
    processor->processBlockBypassed (doubleAudio, midi);
    processor->processBlock (audio, midi);
    processor->timerCallback (1);
    EXPECT_EQ (announcements.count, 0);

    processor->processBlockBypassed (audio, midi);
    EXPECT_EQ (announcements.count, processor->getParameters().size());
    EXPECT_FALSE (announcements.offThisThread);

    processor->processBlock (audio, midi);
    processor->timerCallback (1);
    EXPECT_EQ (announcements.count, processor->getParameters().size());
    processor->removeListener (&announcements);
}

TEST (AudioCallback, Vst3RestoreNeverAnnouncesAgain)
{
    std::unique_ptr<PluginProcessor> processor;
    restoreUnder (juce::AudioProcessor::wrapperType_VST3, processor);
    AnnouncementCounter announcements;
    processor->addListener (&announcements);

    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 6; ++i)
        processor->processBlock (audio, midi);

    processor->timerCallback (1);
    EXPECT_EQ (announcements.count, 0);
    processor->removeListener (&announcements);
}

// The LV2 wrapper reads the reported latency on the audio thread after every block, under no lock:
// under LV2 a latency changed by a parameter is handed over by the next block, never by timer 1
// from the message thread. Under VST 3 timer 1 reports it.
TEST (AudioCallback, Lv2LatencyChangesReachTheHostThroughTheNextBlock)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_VST3 })
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        PluginProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        processor.prepareToPlay (48000.0, 64);

        const auto before = processor.getLatencySamples();
        setPlain (processor, pc::holdId, 1.0f); // Free: HOLD's quarter grab joins the latency
        const auto after = processor.getEngine().getLatencySamples();
        ASSERT_NE (after, before);

        processor.timerCallback (1);
        const auto lv2 = type == juce::AudioProcessor::wrapperType_LV2;
        EXPECT_EQ (processor.getLatencySamples(), lv2 ? before : after) << (lv2 ? "LV2" : "VST 3");

        juce::AudioBuffer<float> audio (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (audio, midi);
        EXPECT_EQ (processor.getLatencySamples(), after) << (lv2 ? "LV2" : "VST 3");
    }
}

// A host deactivates the plug-in before it terminates the VST 3 edit controller on a thread of its
// own; a latency report from timer 1 meanwhile would call into that controller as it goes. From
// releaseResources to the next prepare timer 1 reports nothing, and that prepare reports.
TEST (AudioCallback, NoLatencyReportFromTheTimerBetweenReleaseAndTheNextPrepare)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    const auto prepared = processor.getLatencySamples();
    processor.releaseResources();

    setPlain (processor, pc::holdId, 1.0f);
    const auto withHold = processor.getEngine().getLatencySamples();
    ASSERT_NE (withHold, prepared);
    processor.timerCallback (1);
    EXPECT_EQ (processor.getLatencySamples(), prepared);

    processor.prepareToPlay (48000.0, 64);
    EXPECT_EQ (processor.getLatencySamples(), withHold);

    // Prepared again, timer 1 reports the changes parameters make.
    setPlain (processor, pc::holdId, 0.0f);
    processor.timerCallback (1);
    EXPECT_EQ (processor.getLatencySamples(), prepared);
}

// Keeps the compiler from removing an allocation whose result is otherwise unused.
float* volatile escape = nullptr;

// ZEFT produces no MIDI. The LV2 wrapper writes whatever a block leaves in the buffer into the
// plug-in's output port, which carries no MIDI, and a full port ends in a cut-off event.
TEST (AudioCallback, NoMidiComesBackOutOfAnyBlock)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    auto floatAudio = noise<float> (2, 64);
    auto doubleAudio = noise<double> (2, 64);
    juce::AudioBuffer<float> empty (2, 0);

    const std::pair<const char*, std::function<void (juce::MidiBuffer&)>> blocks[] = {
        { "float", [&] (juce::MidiBuffer& m) { processor.processBlock (floatAudio, m); } },
        { "double", [&] (juce::MidiBuffer& m) { processor.processBlock (doubleAudio, m); } },
        { "float bypassed", [&] (juce::MidiBuffer& m) { processor.processBlockBypassed (floatAudio, m); } },
        { "double bypassed", [&] (juce::MidiBuffer& m) { processor.processBlockBypassed (doubleAudio, m); } },
        { "no samples", [&] (juce::MidiBuffer& m) { processor.processBlock (empty, m); } },
    };

    for (const auto& [name, run] : blocks)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 5);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 40);
        run (midi);
        EXPECT_TRUE (midi.isEmpty()) << name << ": " << midi.getNumEvents() << " events left";
    }
}

TEST (AudioCallback, TheAudioThreadNeverAllocates)
{
    PluginProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    auto floatAudio = noise<float> (2, 1000);
    auto doubleAudio = noise<double> (2, 1000);
    juce::AudioBuffer<float> mono (1, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (64);

    auto* bypass = processor.getValueTreeState().getParameter (pc::bypassId);
    auto* mix = processor.getValueTreeState().getParameter (pc::mixId);
    auto* model = processor.getValueTreeState().getParameter (pc::modelId);
    auto* hold = processor.getValueTreeState().getParameter (pc::holdId);

    {
        // The counter itself must see an allocation, or a zero below would prove nothing.
        AllocationCounter probe;
        juce::AudioBuffer<float> grown (1, 8);
        grown.setSize (2, 4096);
        escape = grown.getWritePointer (1);
        ASSERT_GE (probe.count(), 1u);
    }

    AllocationCounter counter;

    for (int round = 0; round < 8; ++round)
    {
        // Automation arrives on the audio thread between blocks.
        mix->setValueNotifyingHost ((float) round / 8.0f);
        bypass->setValueNotifyingHost (round % 3 == 0 ? 1.0f : 0.0f);
        model->setValueNotifyingHost ((float) (round % 4) / 3.0f);
        hold->setValueNotifyingHost ((float) (round % 3) / 2.0f);

        floatAudio.setSample (0, 17, std::numeric_limits<float>::quiet_NaN());
        processor.processBlock (floatAudio, midi);
        processor.processBlock (doubleAudio, midi);
        processor.processBlockBypassed (floatAudio, midi);
        processor.processBlockBypassed (doubleAudio, midi);
        processor.processBlock (mono, midi);

        if (round == 4)
            processor.reset();
    }

    EXPECT_EQ (counter.count(), 0u);
}

// The processor runs every block with the CPU flushing subnormals to zero, which would hide any
// the engine made. Here the engine runs as the processor drives it, with that flushing off, so
// what is tested is the engine's own flushing of its decaying filter states, for every model.
TEST (AudioCallback, NoSubnormalsAfterNoiseFallsSilentEvenWhereTheCpuKeepsThem)
{
    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());

    for (int model = 0; model < 4; ++model)
    {
        SCOPED_TRACE ("model " + juce::String (model));
        ConverterEngine engine;
        engine.setParameter (pc::modelId, (float) model);
        engine.setParameter (pc::mixId, 30.0f);
        engine.setParameter (pc::inputId, -6.0f);
        engine.setParameter (pc::outputId, 3.0f);
        engine.prepare ({ 44100.0, 512, 2 });
        engine.resetToParameters();

        auto loud = noise<double> (2, 44100, 11);
        for (int start = 0; start < loud.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<double> view (loud.getArrayOfWritePointers(), 2, start,
                                            juce::jmin (512, loud.getNumSamples() - start));
            engine.process (view);
        }

        juce::AudioBuffer<double> silence (2, 512);
        for (int block = 0; block < 400; ++block)
        {
            silence.clear();
            engine.process (silence);

            // The float path narrows the engine's doubles: a double below the smallest normal
            // float becomes a subnormal float there.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                {
                    const auto x = silence.getSample (c, i);
                    ASSERT_NE (std::fpclassify (x), FP_SUBNORMAL) << "block " << block;
                    ASSERT_NE (std::fpclassify ((float) x), FP_SUBNORMAL) << "block " << block;
                }
        }
    }
}
// HOLD switched on by the host at a given sample starts at the block that sample falls in: its
// warm-up, then its cross-fade, begin there whether the host feeds blocks in real time, as fast as
// it can without rendering offline, or offline (the processor's non-realtime flag). prepareToPlay
// leaves nothing for another thread to do, so the three are the same bytes. The real-time run
// comes first, in a process where HOLD has not run before.
enum class Pace
{
    realTime,
    asFastAsItCan,
    offline
};

constexpr double holdSwitchRate = 44100.0;
constexpr int holdSwitchBlock = 256;

juce::AudioBuffer<float> renderWithHoldSwitchedOnAt (int switchBlock, Pace pace)
{
    PluginProcessor processor;
    processor.setNonRealtime (pace == Pace::offline);
    processor.prepareToPlay (holdSwitchRate, holdSwitchBlock);

    auto audio = noise<float> (2, 96 * holdSwitchBlock, 5);
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();

    for (int b = 0; b * holdSwitchBlock < audio.getNumSamples(); ++b)
    {
        if (pace == Pace::realTime)
        {
            // Paced by the clock, as an audio device paces its host: a block is due once the
            // blocks before it have played. The message thread runs meanwhile.
            const auto due = start
                             + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                 std::chrono::duration<double> (b * holdSwitchBlock / holdSwitchRate));
            pumpMessagesUntil ([&] { return std::chrono::steady_clock::now() >= due; }, std::chrono::seconds (60));
        }

        if (b == switchBlock)
            setPlain (processor, pc::holdId, 1.0f);

        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, b * holdSwitchBlock, holdSwitchBlock);
        processor.processBlock (view, midi);
    }

    return audio;
}

TEST (AudioCallback, HoldSwitchedOnStartsAtItsBlockInRealTimeFasterAndOffline)
{
    constexpr int switchBlock = 40;
    const auto realTime = renderWithHoldSwitchedOnAt (switchBlock, Pace::realTime);
    const auto fast = renderWithHoldSwitchedOnAt (switchBlock, Pace::asFastAsItCan);
    const auto offline = renderWithHoldSwitchedOnAt (switchBlock, Pace::offline);
    const auto never = renderWithHoldSwitchedOnAt (-1, Pace::asFastAsItCan);

    for (int k = 0; k < 2; ++k)
    {
        for (int i = 0; i < offline.getNumSamples(); ++i)
        {
            ASSERT_EQ (realTime.getSample (k, i), offline.getSample (k, i))
                << "real time, channel " << k << ", sample " << i;
            ASSERT_EQ (fast.getSample (k, i), offline.getSample (k, i)) << "faster, channel " << k << ", sample " << i;
        }
    }

    // The cross-fade's first sample is all the old sound; the next one differs.
    int firstDifference = 0;
    while (firstDifference < offline.getNumSamples()
           && offline.getSample (0, firstDifference) == never.getSample (0, firstDifference))
        ++firstDifference;

    EXPECT_EQ (firstDifference, switchBlock * holdSwitchBlock + ConverterEngine::holdWarmUpDelay (holdSwitchRate) + 1);
}
} // namespace
