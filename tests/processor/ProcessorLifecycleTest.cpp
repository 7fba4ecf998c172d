/*
 * Checks the processor's parameter list, its plug-in properties, its latency reports and how long
 * destruction waits. A test-access struct reaches the processor's engine and its non-finite flag,
 * so the tests can follow a host parameter change into the engine slots and see the timer reset a
 * non-finite value to its default. The latency tests compare against separately prepared engines
 * and call timer 1 by hand. The destruction tests time reset on the test thread, on a worker while
 * no messages are dispatched, and on a worker while messages are pumped.
 */
#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace pc = PluginConstants;

// Lets the tests read the processor's engine and its flag for a non-finite parameter value
// directly.
struct PluginProcessorTestAccess
{
    static ConverterEngine& engine (PluginProcessor& p) { return p.engine; }
    static bool nonFiniteSeen (PluginProcessor& p) { return p.nonFiniteParameterSeen.load(); }
};

namespace
{
float rawValue (PluginProcessor& p, const juce::String& id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

TEST (ProcessorParameters, ThirteenIdsInCreationOrderWithDefaultsFromTheEngine)
{
    PluginProcessor processor;

    const juce::StringArray expected { pc::bypassId,     pc::modelId, pc::bitsId,     pc::rateId,     pc::multiplyId,
                                       pc::zxChannelsId, pc::holdId,  pc::holdRateId, pc::divisionId, pc::holdSegmentId,
                                       pc::inputId,      pc::mixId,   pc::outputId };
    // The ids come in creation order, and the host's parameter list below must match that order
    // index by index.
    EXPECT_EQ (processor.getParameterIds(), expected);

    // The host's parameter list has the same order.
    ASSERT_EQ (processor.getParameters().size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[i])->paramID,
                   expected[i]);

    // A freshly constructed engine supplies the value each parameter must start at, one engine
    // slot per parameter id.
    const ConverterEngine fresh;
    const std::pair<juce::String, int> slotOf[] = {
        { pc::bypassId, ConverterEngine::slotBypass },     { pc::modelId, ConverterEngine::slotModel },
        { pc::bitsId, ConverterEngine::slotBits },         { pc::rateId, ConverterEngine::slotRate },
        { pc::multiplyId, ConverterEngine::slotMultiply }, { pc::zxChannelsId, ConverterEngine::slotZxChannels },
        { pc::holdId, ConverterEngine::slotHold },         { pc::holdRateId, ConverterEngine::slotHoldRate },
        { pc::divisionId, ConverterEngine::slotDivision }, { pc::holdSegmentId, ConverterEngine::slotHoldSegment },
        { pc::inputId, ConverterEngine::slotInput },       { pc::mixId, ConverterEngine::slotMix },
        { pc::outputId, ConverterEngine::slotOutput },
    };

    for (const auto& [id, slot] : slotOf)
        EXPECT_EQ (rawValue (processor, id), fresh.slot (slot).get()) << id;

    // Fixed numbers as well, so a change to the engine's defaults also shows up here.
    EXPECT_EQ (rawValue (processor, pc::bitsId), 2.0f);
    EXPECT_EQ (rawValue (processor, pc::holdRateId), 8.0f);
    EXPECT_EQ (rawValue (processor, pc::divisionId), 6.0f);
    EXPECT_EQ (rawValue (processor, pc::holdSegmentId), 50.0f);
}

TEST (ProcessorParameters, FiniteOnlyKeepsTheCurrentValueOrFallsBackToZero)
{
    juce::Atomic<float> slot { -3.0f };
    // With no custom parser, text is read as a number: a non-finite result keeps the slot's
    // current value, and text with no number gives 0.
    const auto parse = PluginProcessor::finiteOnly (nullptr, slot);

    EXPECT_EQ (parse ("12.5 dB"), 12.5f);
    EXPECT_EQ (parse ("no number"), 0.0f);
    EXPECT_EQ (parse ("inf"), -3.0f);
    EXPECT_EQ (parse ("nan"), -3.0f);

    // When the current value is itself non-finite it cannot be kept, so the result falls back to
    // 0.
    slot = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (parse ("inf"), 0.0f);

    // A custom parser that returns infinity is treated the same way, so the slot's 7 is returned.
    const auto custom = PluginProcessor::finiteOnly ([] (const juce::String&) { return INFINITY; }, slot);
    slot = 7.0f;
    EXPECT_EQ (custom ("1"), 7.0f);
}

TEST (ProcessorParameters, HostChangesReachTheEngineSlots)
{
    PluginProcessor processor;
    auto& engine = PluginProcessorTestAccess::engine (processor);

    auto* mix = processor.getValueTreeState().getParameter (pc::mixId);
    mix->setValueNotifyingHost (mix->convertTo0to1 (42.0f));
    // The engine slot is updated at once by setValueNotifyingHost, with no timer call or audio
    // block in between.
    EXPECT_FLOAT_EQ (engine.slot (ConverterEngine::slotMix).get(), 42.0f);

    auto* model = processor.getValueTreeState().getParameter (pc::modelId);
    model->setValueNotifyingHost (model->convertTo0to1 (3.0f));
    // Model 3 in plain units reaches the processor as index 3.
    EXPECT_EQ (processor.getModelIndex(), 3);
}

TEST (ProcessorParameters, NonFiniteValueNeverReachesTheEngineAndTimerRepairsIt)
{
    PluginProcessor processor;
    auto& engine = PluginProcessorTestAccess::engine (processor);
    auto* mix = processor.getValueTreeState().getParameter (pc::mixId);

    mix->setValueNotifyingHost (mix->convertTo0to1 (25.0f));
    ASSERT_FLOAT_EQ (engine.slot (ConverterEngine::slotMix).get(), 25.0f);

    // NaN is passed as the normalised value itself; the engine slot keeps 25 and the flag is set
    // for the timer.
    mix->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (engine.slot (ConverterEngine::slotMix).get(), 25.0f);
    EXPECT_TRUE (PluginProcessorTestAccess::nonFiniteSeen (processor));

    // Timer 1 sees the flag, clears it and sets the parameter back to its default, and that
    // default of 0 then reaches the engine.
    processor.timerCallback (1);
    EXPECT_FALSE (PluginProcessorTestAccess::nonFiniteSeen (processor));
    EXPECT_FLOAT_EQ (mix->getValue(), mix->getDefaultValue());
    EXPECT_EQ (rawValue (processor, pc::mixId), 0.0f);
    EXPECT_EQ (engine.slot (ConverterEngine::slotMix).get(), 0.0f);
}

TEST (ProcessorObject, AnswersAsAnEffectWithOneEmptyProgram)
{
    PluginProcessor processor;
    EXPECT_EQ (processor.getName(), "ZEFT");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.supportsDoublePrecisionProcessing());
    // Double precision is both supported and the precision chosen after construction.
    EXPECT_EQ (processor.getProcessingPrecision(), juce::AudioProcessor::doublePrecision);
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.editorDesignHeight, 500.0f);
}

// The window comes from the plug-in's entry point, which hands the processor the editor's maker: the
// processor a host creates has a window to give, one made without the maker has none to offer.
TEST (ProcessorObject, HasAWindowWhenMadeThroughTheEntryPoint)
{
    // createPluginFilter is the entry point a host calls, and it must still return a
    // PluginProcessor.
    const std::unique_ptr<juce::AudioProcessor> hosted (createPluginFilter());
    ASSERT_NE (dynamic_cast<PluginProcessor*> (hosted.get()), nullptr);
    EXPECT_TRUE (hosted->hasEditor());

    PluginProcessor bare;
    EXPECT_FALSE (bare.hasEditor());
    // Without the editor's maker, createEditor gives no editor at all.
    EXPECT_EQ (bare.createEditor(), nullptr);
}

TEST (ProcessorObject, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    PluginProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();

    struct Case
    {
        juce::AudioChannelSet in, out;
        bool accepted;
    };
    // Only equal mono or equal stereo layouts on both sides are accepted; mismatched, disabled or
    // 5.1 layouts are refused.
    const Case cases[] = {
        { mono, mono, true },
        { stereo, stereo, true },
        { stereo, mono, false },
        { mono, stereo, false },
        { none, stereo, false },
        { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorObject, BypassParameterIsOursExceptUnderLv2)
{
    {
        PluginProcessor processor;
        ASSERT_NE (processor.getBypassParameter(), nullptr);
        EXPECT_EQ (dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getBypassParameter())->paramID,
                   pc::bypassId);
    }

    // The wrapper type is set just before construction and reset at once, so processors made later
    // are not affected.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    PluginProcessor lv2;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    // Under LV2 the processor offers no bypass parameter of its own.
    EXPECT_EQ (lv2.getBypassParameter(), nullptr);
}

TEST (ProcessorObject, StatePropertiesForTheEditor)
{
    PluginProcessor processor;
    EXPECT_TRUE (processor.isWindowWidthUnset());
    // -1 marks a width that was never set.
    EXPECT_EQ (processor.getStateProperty (pc::windowWidthKey), -1.0f);

    processor.setStateProperty (pc::windowWidthKey, 812.5f);
    EXPECT_FALSE (processor.isWindowWidthUnset());
    EXPECT_EQ (processor.getStateProperty (pc::windowWidthKey), 812.5f);
}

// The settings file is read once per process, so the check runs in a fresh child process.
// The latency a host reads from construction on is that of the default settings at 48 kHz, so a
// host that prepares there is never told of a change. prepareToPlay reports the latency of its
// rate itself, before it returns; timer 1 reports what parameters change afterwards.
struct LatencyReports : juce::AudioProcessorListener
{
    // Records the latency on each change report that says the latency changed, ignoring all other
    // reports.
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            told.push_back (processor->getLatencySamples());
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    std::vector<int> told;
};

TEST (ProcessorLatency, KnownFromConstructionAt48kHzReportedByPrepareAndByTheTimerForParameters)
{
    ConverterEngine at48k;
    // Engines prepared at 48 kHz and 44.1 kHz give the latencies to expect; they must differ for
    // the test to tell the two apart.
    at48k.prepare ({ 48000.0, 512, 2 });
    ConverterEngine at44k;
    at44k.prepare ({ 44100.0, 512, 2 });
    ASSERT_NE (at48k.getLatencySamples(), at44k.getLatencySamples());

    PluginProcessor processor;
    // Before any prepare, the processor already reports the 48 kHz latency.
    EXPECT_EQ (processor.getLatencySamples(), at48k.getLatencySamples());

    LatencyReports reports;
    processor.addListener (&reports);

    processor.prepareToPlay (48000.0, 512);
    processor.timerCallback (1);
    // Preparing at 48 kHz matches what was reported at construction, so neither prepare nor the
    // timer has a change to report.
    EXPECT_TRUE (reports.told.empty());

    processor.prepareToPlay (44100.0, 512);
    EXPECT_EQ (reports.told, std::vector<int> { at44k.getLatencySamples() }) << "told by prepareToPlay";
    processor.timerCallback (1);
    EXPECT_EQ (reports.told.size(), 1u) << "nothing more to tell";

    // HOLD switched on by the host after prepare: the timer tells it.
    auto* hold = processor.getValueTreeState().getParameter (PluginConstants::holdId);
    hold->setValueNotifyingHost (hold->convertTo0to1 (1.0f));
    // The parameter change alone reports nothing; the report waits for the timer.
    ASSERT_EQ (reports.told.size(), 1u);
    processor.timerCallback (1);
    // The second report is the 44.1 kHz latency plus 640 samples now that HOLD is on.
    EXPECT_EQ (reports.told, (std::vector<int> { at44k.getLatencySamples(), at44k.getLatencySamples() + 640 }));

    processor.removeListener (&reports);
}

TEST (ProcessorDestruction, OnTheMessageThreadItNeverWaits)
{
    auto processor = std::make_unique<PluginProcessor>();
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    // Destruction on this thread must finish within 200 ms.
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (200));
}

TEST (ProcessorDestruction, OffTheMessageThreadAStalledMessageLoopDelaysItAtMostHalfASecond)
{
    // Nothing dispatches messages while this test body runs: the message thread is stalled.
    auto processor = std::make_unique<PluginProcessor>();
    std::chrono::steady_clock::duration took {};

    std::thread worker (
        [&]
        {
        const auto start = std::chrono::steady_clock::now();
        processor.reset();
        took = std::chrono::steady_clock::now() - start;
    });
    worker.join();

    // Between 450 and 700 ms: the wait on the stalled loop ends at about half a second rather than
    // never.
    EXPECT_GE (took, std::chrono::milliseconds (450));
    EXPECT_LT (took, std::chrono::milliseconds (700));
}

TEST (ProcessorDestruction, OffTheMessageThreadARunningMessageLoopIsHeldWhileMembersGo)
{
    auto processor = std::make_unique<PluginProcessor>();
    std::atomic<bool> done { false };

    std::thread worker (
        [&]
        {
        processor.reset();
        done = true;
    });

    const auto start = std::chrono::steady_clock::now();
    // Pumping messages lets whatever the destructor waits on run on the message thread, so done
    // turns true well before the half-second limit.
    pumpMessagesUntil ([&] { return done.load(); }, std::chrono::seconds (5));
    worker.join();
    EXPECT_TRUE (done.load());
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (450));
}
} // namespace
