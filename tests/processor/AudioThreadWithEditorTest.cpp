#include "core/PluginConstants.h"
#include "editor/PluginEditor.h"
#include "editor/PluginGUI.h"
#include "gui/X11Window.h"
#include "processor/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "tools/host/X11Tolerance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

namespace pc = PluginConstants;

namespace
{
void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// A prepared processor with its editor showing in a real window, and an audio thread that counts
// what it allocates while the message thread runs the panel's timers as fast as they will go.
class AudioCallbackWithEditor : public ::testing::Test
{
protected:
    static constexpr int blockSize = 256;
    // At least this many blocks, and on in whole cycles of this many until the panel has ticked
    // often enough to have run alongside (a sanitizer build slows the message thread down).
    static constexpr int minBlocks = 600, blockCycle = 50, minTicks = 30;

    void SetUp() override
    {
        tolerateMissingX11Atoms();
        processor.prepareToPlay (48000.0, blockSize);
        editor = std::make_unique<PluginEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        for (auto* child : editor->getChildren())
            if (auto* p = dynamic_cast<PluginGUI*> (child))
                panel = p;
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (pumpMessagesUntil ([this] { return isX11WindowViewable (panel); }, std::chrono::seconds (60)));
    }

    void TearDown() override { editor = nullptr; }

    // Runs `block` (given the block number) on the audio thread. Every third panel tick also runs
    // `onThirdTick` on the message thread. Returns the audio thread's allocations.
    std::size_t runAudioThread (const std::function<void (int)>& block, const std::function<void (int)>& onThirdTick)
    {
        std::atomic<bool> done { false };
        std::atomic<std::size_t> allocations { 0 }, probed { 0 };
        std::thread audio (
            [&]
            {
            {
                // The counter must see an allocation on this thread, or a zero proves nothing.
                AllocationCounter probe;
                auto* grown = new std::vector<int> (64);
                probed.store (probe.count());
                delete grown;
            }
            AllocationCounter counter;
            for (int n = 0; n < minBlocks || ticks.load() < minTicks || n % blockCycle != 0; ++n)
            {
                block (n);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
            allocations.store (counter.count());
            done.store (true);
        });

        while (! done.load())
        {
            panel->timerCallback (2);
            if (++ticks % 3 == 0)
            {
                panel->timerCallback (0);
                if (onThirdTick)
                    onThirdTick (ticks);
            }
            // The editor's own timers, the panel's real timers and repaints.
            pumpMessagesFor (std::chrono::milliseconds (2));
        }
        audio.join();

        EXPECT_GE (probed.load(), 1u);
        EXPECT_GE (ticks.load(), minTicks);
        return allocations.load();
    }

    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
    PluginGUI* panel = nullptr;
    std::atomic<int> ticks { 0 };
};
} // namespace

// The open editor reads the engine's scope rings, peaks and hit ring while audio runs; none of
// that may make the audio thread allocate, in single or double precision.
TEST_F (AudioCallbackWithEditor, TheAudioThreadNeverAllocatesWhileThePanelReadsIt)
{
    setPlain (processor, pc::holdId, 2);
    juce::AudioBuffer<float> floatAudio (2, blockSize);
    juce::AudioBuffer<double> doubleAudio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    double phase = 0.0;

    const auto allocations = runAudioThread (
        [&] (int block)
        {
        // Clicks every 4800 samples over a tone, so the hold counts hits for the arc.
        for (int i = 0; i < blockSize; ++i)
        {
            const int n = block * blockSize + i;
            const double tone = 0.3 * std::sin (phase);
            phase += 0.05;
            const double click = (n % 4800) < 40 ? 0.9 : 0.0;
            for (int c = 0; c < 2; ++c)
            {
                floatAudio.setSample (c, i, (float) (tone + click));
                doubleAudio.setSample (c, i, tone + click);
            }
        }
        if (block % 2 == 0)
            processor.processBlock (floatAudio, midi);
        else
            processor.processBlock (doubleAudio, midi);
        },
        [this] (int tick)
        {
        // Changes from the window (message thread) reach the engine's slots while it runs.
        setPlain (processor, pc::modelId, (float) ((tick / 3) % 4));
        setPlain (processor, pc::mixId, (float) (tick % 100));
    });

    EXPECT_TRUE (panel->getScope().hasLevels);
    EXPECT_GT (panel->getScope().inputDb, -40.0f); // the scope saw the audio
    EXPECT_EQ (allocations, 0u);
}

// A VST 3 host hands its automation to the plug-in on the audio thread, so parameter listeners
// run there. With the editor open, the panel's controls must still follow every automated value,
// without the audio thread allocating (or posting to the message thread) to tell them.
TEST_F (AudioCallbackWithEditor, AutomationOnTheAudioThreadNeverAllocates)
{
    // Each lane sweeps from `from` to `to` every cycle, so the last block leaves every `to`.
    struct Lane
    {
        const juce::String* id;
        float from, to;
        juce::RangedAudioParameter* parameter = nullptr;
    };
    Lane lanes[] = {
        { &pc::mixId, 100.0f, 42.0f },        { &pc::inputId, -12.0f, 6.0f }, { &pc::outputId, 3.0f, -4.0f },
        { &pc::modelId, 0.0f, 3.0f },         { &pc::bypassId, 0.0f, 1.0f },  { &pc::holdId, 0.0f, 2.0f },
        { &pc::holdSegmentId, 20.0f, 70.0f }, { &pc::bitsId, 0.0f, 7.0f },
    };
    for (auto& lane : lanes)
    {
        lane.parameter = processor.getValueTreeState().getParameter (*lane.id);
        ASSERT_NE (lane.parameter, nullptr) << *lane.id;
    }

    juce::AudioBuffer<float> audio (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    double phase = 0.0;

    const auto allocations = runAudioThread (
        [&] (int block)
        {
        const float t = (float) (block % blockCycle) / (float) (blockCycle - 1);
        for (auto& lane : lanes)
            lane.parameter->setValueNotifyingHost (
                lane.parameter->convertTo0to1 (lane.from + (lane.to - lane.from) * t));

        for (int i = 0; i < blockSize; ++i, phase += 0.05)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, i, (float) (0.3 * std::sin (phase)));
        processor.processBlock (audio, midi);
        },
        {});

    EXPECT_EQ (allocations, 0u);

    // The message thread's own timers bring the controls to the last automated values.
    auto& mix = dynamic_cast<juce::Slider&> (*panel->getControl (pc::mixId));
    auto& input = dynamic_cast<juce::Slider&> (*panel->getControl (pc::inputId));
    auto& model = dynamic_cast<juce::ComboBox&> (*panel->getControl (pc::modelId));
    auto& bypass = dynamic_cast<juce::Button&> (*panel->getControl (pc::bypassId));
    EXPECT_TRUE (pumpMessagesUntil (
        [&]
        {
        return std::abs (mix.getValue() - 42.0) < 1e-3 && std::abs (input.getValue() - 6.0) < 1e-3
               && model.getSelectedItemIndex() == 3 && bypass.getToggleState();
        },
        std::chrono::seconds (60)));
    EXPECT_NEAR (mix.getValue(), 42.0, 1e-3);
    EXPECT_NEAR (input.getValue(), 6.0, 1e-3);
    EXPECT_EQ (model.getSelectedItemIndex(), 3);
    EXPECT_TRUE (bypass.getToggleState());
}
