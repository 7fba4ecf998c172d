#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <limits>

void PluginProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    prepareUnderCallbackLock (sampleRate, maximumExpectedSamplesPerBlock);

    // The latency of this rate and the settings just taken: a host that reads it right after
    // activating the plug-in reads the one the audio has. Reported once the callback lock is
    // released: a host may answer the report at once, by preparing again or by running its audio
    // thread, and neither must wait for a lock this thread holds.
    reportLatency (LatencyReport::waitForTurn);
    latencyReportsOpen = true;
}

void PluginProcessor::prepareUnderCallbackLock (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const juce::ScopedLock sl (getCallbackLock());

    // A host that announces no rate or no block size gets the defaults the processor starts with:
    // a zero-length work buffer would leave every channel on the same memory, and the filters
    // cannot be designed for a rate of zero.
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        sampleRate = 44100.0;

    if (maximumExpectedSamplesPerBlock <= 0)
        maximumExpectedSamplesPerBlock = 512;

    preparedSampleRate = sampleRate;
    preparedBlockSize = maximumExpectedSamplesPerBlock;
    preparedChannels = getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;

    const auto outputs = getTotalNumOutputChannels();

    if (workBuffer.getNumSamples() != maximumExpectedSamplesPerBlock || workBuffer.getNumChannels() != outputs)
        workBuffer.setSize (outputs, maximumExpectedSamplesPerBlock, false, false, false);

    workBuffer.clear();
    chunkSize = maximumExpectedSamplesPerBlock;

    engine.prepare ({ preparedSampleRate, (juce::uint32) juce::jmax (0, preparedBlockSize),
                      (juce::uint32) juce::jmax (0, preparedChannels) });

    for (const auto& id : parameterIds)
        if (auto* raw = valueTreeState.getRawParameterValue (id))
            parameterChanged (id, raw->load());

    engine.resetToParameters();
}

// Four blocks after an LV2 state restore every parameter is announced again, here on the audio
// thread: the LV2 wrapper sets a flag of its own (not atomic) on this thread while it applies the
// host's parameter messages, and reads it in every announcement, so one from any other thread would
// race with it. The announcements go out of the output port at the end of this very block.
void PluginProcessor::countReannouncement()
{
    auto remaining = reannounceCountdown.load();

    // The state thread may re-arm the countdown meanwhile: a lost exchange lowers nothing.
    if (remaining > 0 && reannounceCountdown.compare_exchange_strong (remaining, remaining - 1) && remaining == 1)
        for (auto* parameter : getParameters())
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

// The LV2 wrapper reads the reported latency after every block, on the audio thread and under no
// lock, to write the latency port: under LV2 the latency is handed over here, not by timer 1, so
// that no other thread changes it while the host runs the plug-in. The report's turn is only tried
// here, never waited for (a prepare holding it reports the newest value itself).
void PluginProcessor::reportLatencyUnderLv2()
{
    if (wrapperType == wrapperType_LV2)
        reportLatency (LatencyReport::skipIfBusy);
}

// The plug-in produces no MIDI, so nothing the host passed in may come back out. The LV2 wrapper
// writes whatever the buffer holds after the block into the plug-in's output port, which carries
// no MIDI at all, and one that fills that port (a few hundred events in a block, beside the
// parameters announced after a restore) leaves a cut-off event at the end of the port's sequence,
// which the host then reads past. No allocation: the buffer keeps its memory.
void PluginProcessor::sendNoMidi (juce::MidiBuffer& midi)
{
    midi.clear();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const juce::ScopedLock sl (getCallbackLock());

    sendNoMidi (midi);
    countReannouncement();
    reportLatencyUnderLv2();
    updatePlayHeadSnapshot();

    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return;

    const auto step = chunkSize > 0 ? chunkSize : 1;
    const auto channels = juce::jmin (buffer.getNumChannels(), workBuffer.getNumChannels());

    for (int start = 0; start < numSamples; start += step)
    {
        const auto n = juce::jmin (step, numSamples - start);

        for (int c = 0; c < channels; ++c)
        {
            const auto* src = buffer.getReadPointer (c, start);
            auto* dst = workBuffer.getWritePointer (c);

            for (int i = 0; i < n; ++i)
                dst[i] = (double) src[i];
        }

        // Refers to the work buffer's channels: a view of up to 31 channels needs no allocation.
        juce::AudioBuffer<double> view (workBuffer.getArrayOfWritePointers(), workBuffer.getNumChannels(), n);
        runEngine (view, midi, start);

        for (int c = 0; c < channels; ++c)
        {
            const auto* src = workBuffer.getReadPointer (c);
            auto* dst = buffer.getWritePointer (c, start);

            for (int i = 0; i < n; ++i)
                dst[i] = (float) src[i];
        }
    }
}

void PluginProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const juce::ScopedLock sl (getCallbackLock());

    sendNoMidi (midi);
    countReannouncement();
    reportLatencyUnderLv2();
    updatePlayHeadSnapshot();

    if (buffer.getNumSamples() <= 0)
        return;

    runEngine (buffer, midi, 0);
}

// The flag belongs to the engine's audio state: it is set and cleared under the callback lock
// (taken again inside processBlock), never while another thread's block is running.
void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock sl (getCallbackLock());
    engine.setHostBypass (true);
    processBlock (buffer, midi);
    engine.setHostBypass (false);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedLock sl (getCallbackLock());
    engine.setHostBypass (true);
    processBlock (buffer, midi);
    engine.setHostBypass (false);
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return valueTreeState.getParameter (PluginConstants::bypassId);
}

void PluginProcessor::updatePlayHeadSnapshot()
{
    PlayHeadSnapshot snapshot;

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            const auto bpm = position->getBpm();
            snapshot.hasBpm = bpm.hasValue();
            snapshot.bpm = bpm.hasValue() ? *bpm : 120.0;

            const auto ppq = position->getPpqPosition();
            snapshot.hasPpqPosition = ppq.hasValue();
            snapshot.ppqPosition = ppq.hasValue() ? *ppq : 0.0;

            snapshot.isPlaying = position->getIsPlaying();
        }
    }

    playHeadSnapshot = snapshot;
}

void PluginProcessor::runEngine (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&, int startOffset)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numChannels > 0)
    {
        // Any infinity or NaN turns the sum into NaN; a finite block costs one pass.
        double sum = 0.0;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* data = buffer.getReadPointer (c);

            for (int i = 0; i < numSamples; ++i)
                sum += data[i] * 0.0;
        }

        if (! std::isfinite (sum))
        {
            constexpr auto largest = std::numeric_limits<double>::max();

            for (int c = 0; c < numChannels; ++c)
            {
                auto* data = buffer.getWritePointer (c);

                for (int i = 0; i < numSamples; ++i)
                    if (! (std::abs (data[i]) <= largest))
                        data[i] = 0.0;
            }
        }
    }

    engine.setPlayHead (playHeadSnapshot, startOffset);
    engine.process (buffer);
}
