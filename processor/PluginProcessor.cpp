#include "processor/PluginProcessor.h"

#include "core/PluginConstants.h"
#include "presets/PresetStore.h"
#include "processor/PresetHostOf.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Asks the message thread to answer within the timeout. A host that tears an instance down on a
// worker thread while its message loop is stalled must not hang here.
bool zeftMessageThreadIsResponsive (int timeoutMs)
{
    auto answered = std::make_shared<juce::WaitableEvent>();

    if (! juce::MessageManager::callAsync ([answered] { answered->signal(); }))
        return false;

    return answered->wait (timeoutMs);
}

// Takes the message-manager lock unless the message thread fails to grant it within the timeout:
// a message thread that answered the probe may be stuck a moment later, and the destructor must
// not wait for it for ever.
bool enterWithin (const juce::MessageManager::Lock& lock, int timeoutMs)
{
    juce::WaitableEvent finished;
    std::thread watchdog (
        [&]
        {
        if (! finished.wait (timeoutMs))
            lock.abort();
    });

    const bool entered = lock.tryEnter();
    finished.signal();
    watchdog.join();
    return entered;
}
} // namespace

//==============================================================================
PluginProcessor::PluginProcessor (EditorFactory makeEditor)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      editorFactory (makeEditor),
      valueTreeState (*this, nullptr, PluginConstants::stateType, createParameterLayout()),
      abSlots (*this),
      slotSeeder (*this)
{
    for (const auto& id : parameterIds)
        valueTreeState.addParameterListener (id, this);

    writeStartupDefault();

    if (wrapperType != wrapperType_AAX)
        applyStartupDefault();

    setProcessingPrecision (doublePrecision);
    reportLatency (LatencyReport::waitForTurn);

    startTimer (1, 30);
    timerCallback (1);
}

PluginProcessor::~PluginProcessor()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
    {
        if (! mm->isThisTheMessageThread() && ! mm->currentThreadHasLockedMessageManager()
            && ! mm->hasStopMessageBeenSent() && zeftMessageThreadIsResponsive (500))
        {
            // Held until the member is destroyed, so the editor-facing members never vanish
            // under a running message-thread callback.
            enterWithin (messageManagerLock, 500);
        }
    }

    stopTimer (1);
}

void PluginProcessor::writeStartupDefault()
{
    const auto defaultFile = getDefaultPresetFile();
    auto record = capturePresetState ("Default", "Loaded on every new instance of " + PluginConstants::displayName
                                                     + ". An update replaces this preset.");

    for (auto& [id, value] : record.params)
        if (auto* parameter = valueTreeState.getParameter (id))
            value = parameter->convertFrom0to1 (parameter->getValue());

    if (defaultFile.existsAsFile())
        return;

    if (! writePresetFile (defaultFile, record, this))
    {
        auto reason = validateSaveTarget (defaultFile);

        if (reason.isEmpty())
            reason = "the preset bank could not be written to. Check the folder exists and that you can write to it.";

        const juce::ScopedLock sl (stateLock);
        startupMessage = "The startup Default could not be written: " + reason;
    }
}

juce::String PluginProcessor::takeStartupMessage()
{
    const juce::ScopedLock sl (stateLock);
    auto message = startupMessage;
    startupMessage.clear();
    return message;
}

//==============================================================================
const juce::String PluginProcessor::getName() const
{
    return "ZEFT";
}
// A host deactivates the plug-in before it terminates the VST 3 edit controller on a thread of its
// own, while the framework's message thread goes on delivering the processor's changes to it: a
// latency report from timer 1 then calls into a controller being torn down. So from here to the
// next prepare timer 1 reports nothing (that prepare reports the latency of its settings), and a
// report under way is waited for. The buffers stay.
void PluginProcessor::releaseResources()
{
    const juce::ScopedLock turn (latencyReportLock);
    latencyReportsOpen = false;
}
bool PluginProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}
double PluginProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool PluginProcessor::acceptsMidi() const
{
    return true;
}
bool PluginProcessor::producesMidi() const
{
    return false;
}
bool PluginProcessor::isMidiEffect() const
{
    return false;
}

void PluginProcessor::reset()
{
    // A host may stop processing from another thread while a block is still running.
    const juce::ScopedLock sl (getCallbackLock());
    engine.reset();
}

juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
}

bool PluginProcessor::hasEditor() const
{
    return editorFactory != nullptr;
}
int PluginProcessor::getNumPrograms()
{
    return 1;
}
int PluginProcessor::getCurrentProgram()
{
    return 0;
}
void PluginProcessor::setCurrentProgram (int)
{
}
const juce::String PluginProcessor::getProgramName (int)
{
    return {};
}
void PluginProcessor::changeProgramName (int, const juce::String&)
{
}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

//==============================================================================
void PluginProcessor::reportLatency (LatencyReport how)
{
    // The framework tells the host of a change from here, on this thread: when prepareToPlay
    // reports, from inside the host's set-up call, which is where a VST 3 host expects it.
    const auto tellTheHost = [this]
    {
        const auto latency = engine.getLatencySamples();

        if (latency != getLatencySamples())
            setLatencySamples (latency);
    };

    if (how == LatencyReport::skipIfBusy)
    {
        const juce::ScopedTryLock turn (latencyReportLock);

        if (turn.isLocked() && latencyReportsOpen)
            tellTheHost();

        return; // otherwise a prepare is reporting, and it tells the newest value
    }

    const juce::ScopedLock turn (latencyReportLock);
    tellTheHost();
}

void PluginProcessor::timerCallback (int timerID)
{
    if (timerID != 1)
        return;

    // Changes made by parameters after prepare; a prepare reports its own. Under LV2 the next
    // block hands them over (reportLatencyUnderLv2).
    if (wrapperType != wrapperType_LV2)
        reportLatency (LatencyReport::skipIfBusy);

    if (nonFiniteParameterSeen.exchange (false))
    {
        for (const auto& id : parameterIds)
            if (auto* parameter = valueTreeState.getParameter (id))
                if (! std::isfinite (parameter->getValue()))
                    parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (std::abs (newValue) <= std::numeric_limits<float>::max())
        engine.setParameter (parameterID, newValue);
    else
        nonFiniteParameterSeen = true;
}

void PluginProcessor::SlotSeeder::handleAsyncUpdate()
{
    juce::String name;
    {
        const juce::ScopedLock sl (processor.stateLock);
        name = processor.pendingSeedName;
    }
    processor.abSlots.seedFromProcessor (name);
}

//==============================================================================
int PluginProcessor::getModelIndex() const noexcept
{
    return (int) (engine.slot (ConverterEngine::slotModel).get() + 0.5f);
}

int PluginProcessor::getHoldMode() const noexcept
{
    return (int) (engine.slot (ConverterEngine::slotHold).get() + 0.5f);
}

bool PluginProcessor::hasStereoInput() const
{
    return getBusCount (true) > 0 && getChannelCountOfBus (true, 0) > 1;
}

void PluginProcessor::copyScopeData (float* inputDest, float* outputDest, int count) const
{
    engine.copyScopeData (inputDest, outputDest, count);
}

float PluginProcessor::takeInputPeak() noexcept
{
    return engine.slot (ConverterEngine::slotInputPeak).exchange (0.0f);
}

float PluginProcessor::takeOutputPeak() noexcept
{
    return engine.slot (ConverterEngine::slotOutputPeak).exchange (0.0f);
}

int PluginProcessor::getHoldHitCount() const noexcept
{
    return engine.getHoldHitCount();
}
float PluginProcessor::getHoldHit (int index) const noexcept
{
    return engine.getHoldHit (index);
}

float PluginProcessor::getStateProperty (const juce::String& key) const
{
    const juce::ScopedLock sl (stateLock);
    const auto& tree = valueTreeState.state;

    if (! tree.hasProperty (key))
        return -1.0f;

    // A value a float cannot hold would make the conversion undefined.
    const auto value = (double) tree.getProperty (key);
    return isFiniteAsFloat (value) ? (float) value : -1.0f;
}

void PluginProcessor::setStateProperty (const juce::String& key, float value)
{
    const juce::ScopedLock sl (stateLock);
    valueTreeState.state.setProperty (key, (double) value, nullptr);
}

bool PluginProcessor::isWindowWidthUnset() const
{
    const juce::ScopedLock sl (stateLock);
    return ! valueTreeState.state.hasProperty (PluginConstants::windowWidthKey);
}

PresetHost& presetHostOf (PluginProcessor& processor) noexcept
{
    return processor;
}
