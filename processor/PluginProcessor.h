#pragma once

#include "core/PlayHeadSnapshot.h"
#include "engine/ConverterEngine.h"
#include "presets/FileVersion.h"
#include "presets/PresetHost.h"
#include "presets/PresetState.h"
#include "processor/ABSlots.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>

class PluginProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public juce::MultiTimer,
                        public PresetHost
{
public:
    // The plug-in window lives on the floor above the processor, which hands in the function that
    // makes it (the plug-in's entry point does): the processor never names the window's code. A
    // processor made without one (the tests, the tools) has no window to give a host.
    using EditorFactory = juce::AudioProcessorEditor* (*) (PluginProcessor&);

    explicit PluginProcessor (EditorFactory makeEditor = nullptr);
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    void reset() override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void timerCallback (int timerID) override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // Read-outs for the editor and the control panel (message thread).
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }
    int getModelIndex() const noexcept;
    int getHoldMode() const noexcept;
    bool hasStereoInput() const;
    void copyScopeData (float* inputDest, float* outputDest, int count) const;
    float takeInputPeak() noexcept;
    float takeOutputPeak() noexcept;
    int getHoldHitCount() const noexcept;
    float getHoldHit (int index) const noexcept;
    float getStateProperty (const juce::String& key) const;
    void setStateProperty (const juce::String& key, float value);
    bool isWindowWidthUnset() const;
    int getChannelMode() const noexcept override { return 0; }

    //==============================================================================
    // Preset operations (message thread; the constructor also applies the startup Default).
    PresetState capturePresetState (const juce::String& name, const juce::String& note) const override;
    PresetState captureSlotState() const;
    void applyParameterMap (const std::map<juce::String, float>& params);
    void applyPresetState (const PresetState& state, const juce::String& name) override;
    void applyStartupDefault();

    // The loaded-preset record below is written only through these, each under stateLock.
    LoadedPreset getLoadedPreset() const override;
    juce::File getLoadedPresetFile() const override;
    void setLoadedPreset (const juce::File& file, const juce::String& name) override;
    void moveLoadedPreset (const juce::File& from, const juce::File& to, const juce::String& name) override;
    void clearLoadedPreset (const juce::File& file) override;
    void renameLoadedPreset (const juce::String& name) override;
    // After this instance rewrote `file` itself: it must not count as changed on disk.
    void refreshLoadedPresetVersion (const juce::File& file);
    // The whole record at once, as a restored session brings it; the time follows the version.
    void restoreLoadedPreset (const LoadedPreset& record);
    // The loaded preset's time as the saved state carries it: whole seconds in ms, 0 for none.
    juce::int64 getLoadedPresetMtime() const;
    std::optional<juce::String> parameterValueText (const juce::String& parameterId, float value) const override;

    //==============================================================================
    using ValueToText = std::function<juce::String (float, int)>;
    using TextToValue = std::function<float (const juce::String&)>;

    static TextToValue finiteOnly (TextToValue textToValue, juce::Atomic<float>& slot);

    const juce::StringArray& getParameterIds() const noexcept { return parameterIds; }
    ConverterEngine& getEngine() noexcept { return engine; }
    const PlayHeadSnapshot& getPlayHeadSnapshot() const noexcept { return playHeadSnapshot; }
    juce::String takeStartupMessage();
    ABSlots& getABSlots() noexcept { return abSlots; }

private:
    class SlotSeeder : public juce::AsyncUpdater
    {
    public:
        explicit SlotSeeder (PluginProcessor& p)
            : processor (p)
        {
        }
        ~SlotSeeder() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override;

    private:
        PluginProcessor& processor;
    };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                           const juce::String& name, juce::Atomic<float>& slot, ValueToText valueToText,
                           TextToValue textToValue);
    void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                             const juce::String& name, juce::Atomic<float>& slot, const juce::StringArray& choices,
                             ValueToText valueToText);
    void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                            const juce::String& name, juce::Atomic<float>& slot, float minimum, float maximum,
                            float interval, float skew, bool symmetricSkew, ValueToText valueToText,
                            TextToValue textToValue);

    // Under stateLock: the loaded preset's remembered version, and the time the state carries.
    void rememberLoadedPresetVersion (const FileVersion& version);

    void writeStartupDefault();
    void updatePlayHeadSnapshot();
    void runEngine (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi, int startOffset);
    static void sendNoMidi (juce::MidiBuffer& midi);
    void countReannouncement();
    void reportLatencyUnderLv2();
    // Tells the host the latency the engine's settings give, when it differs from the one it was
    // told. The constructor and prepareToPlay wait for their turn; timer 1 never waits: while a
    // prepare reports, the timer leaves it to that report.
    enum class LatencyReport
    {
        waitForTurn,
        skipIfBusy
    };
    void reportLatency (LatencyReport how);
    void prepareUnderCallbackLock (double sampleRate, int maximumExpectedSamplesPerBlock);

    //==============================================================================
    // Declared first so that it is released last: the destructor may hold the message thread
    // while the members below are torn down.
    juce::MessageManager::Lock messageManagerLock;

public:
    float editorDesignHeight = 500.0f;

private:
    // Guards the loaded-preset record, the startup message, the seeding name, the value tree's
    // properties and the whole of a state save or restore; recursive, as those nest.
    juce::CriticalSection stateLock;

    // The loaded-preset record: outside this class it is written through the preset members
    // above and read as one copy.
    juce::File loadedPresetFile;
    juce::int64 loadedPresetMtime = 0; // whole seconds in ms, as older saved sessions carry it
    FileVersion loadedPresetVersion;   // what a change on disk is judged by
    juce::String loadedPresetName;
    juce::File missingPresetFile;
    juce::String missingPresetName;

public:
    int presetFormat = 1;
    std::atomic<int> stateChangeCounter { 0 };

private:
    const EditorFactory editorFactory;
    juce::String startupMessage;
    juce::StringArray parameterIds;
    ConverterEngine engine;
    PlayHeadSnapshot playHeadSnapshot;
    juce::AudioProcessorValueTreeState valueTreeState;
    bool startupDefaultApplied = false;
    ABSlots abSlots;
    juce::String pendingSeedName;
    SlotSeeder slotSeeder;
    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 512;
    int preparedChannels = 2;
    juce::AudioBuffer<double> workBuffer;
    int chunkSize = 0;
    std::atomic<bool> nonFiniteParameterSeen { false };
    std::atomic<int> reannounceCountdown { 0 };
    // prepareToPlay (the host's preparing thread) and timer 1 (the message thread), or under LV2
    // the audio thread, report the latency: they take turns, so that the framework's latency field
    // is written by one at a time and the host is never told an older value after a newer one. The
    // audio thread only ever tries it, and never waits.
    juce::CriticalSection latencyReportLock;
    // Whether timer 1 (or, under LV2, a block) may report a latency: not from releaseResources,
    // which closes it under latencyReportLock, to the next prepareToPlay.
    std::atomic<bool> latencyReportsOpen { true };

    friend class ABSlots;
    friend struct PluginProcessorTestAccess;
    friend struct PluginProcessorAudioAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
