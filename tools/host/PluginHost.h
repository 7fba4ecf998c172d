#pragma once

#include "host/Vst3RestartProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// A small plug-in host on the framework's own hosting classes: it loads a built bundle the way a
// DAW does (VST 3 through the module's factory, LV2 through lilv), sets parameters by ID, runs
// audio in host-sized blocks and saves and restores state.
namespace zefthost
{
// One class that a VST 3 module's factory registers, as the module itself reports it.
struct FactoryClass
{
    juce::String name, vendor, version, category, subCategories;
};

// Reads the factory of a .vst3 bundle directly, so every registered class is seen (the
// framework's scanner reports only the audio effect class).
bool readVst3FactoryClasses (const juce::File& bundle, std::vector<FactoryClass>& classes, juce::String& error);

// The plug-in URIs that an LV2 bundle's manifest declares.
juce::StringArray lv2PluginUrisIn (const juce::File& bundle);

class Host
{
public:
    Host();

    // The plug-in types in a .vst3 or .lv2 bundle.
    juce::OwnedArray<juce::PluginDescription> describe (const juce::File& bundle, juce::String& error);

    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double sampleRate, int blockSize,
                                                     juce::String& error);

    juce::AudioPluginFormatManager& getFormatManager() noexcept { return formats; }

private:
    juce::AudioPluginFormatManager formats;
};

// The parameter whose ID (as the plug-in reports it to the host) is `id`.
juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& id);
juce::String parameterIdOf (juce::AudioProcessorParameter& parameter);

// True when the host-side ID of `parameter` is the plug-in's string ID `id`, in whichever form the
// format publishes it (VST 3: a hash of the ID; LV2: a URI ending in it).
bool parameterHasId (juce::AudioProcessorParameter& parameter, const juce::String& id);
juce::String vst3ParameterIdFor (const juce::String& id);

// Sets a parameter from a value text ("12.5 dB", "SP-1200") or a plain number (a choice index, a
// value in the parameter's own unit). Returns false and fills `error` when nothing matches.
bool setParameter (juce::AudioPluginInstance& instance, const juce::String& id, const juce::String& value,
                   juce::String& error);

// Applies "ID=VALUE" assignments.
bool applyAssignments (juce::AudioPluginInstance& instance, const juce::StringArray& assignments, juce::String& error);

// Both layouts the effect is meant to take, and the ones it must refuse.
bool setMatchingLayout (juce::AudioPluginInstance& instance, int channels);

struct RenderOptions
{
    int blockSize = 512;
    bool doublePrecision = false;
    bool bypassedCallback = false;
};

// The restart requests a VST 3 bundle sends a host of its own that gives it no run loop (see
// Vst3RestartProbe.h), loaded at the given rate.
bool probeVst3Restarts (const juce::File& bundle, double sampleRate, int blocks, double holdDeadlineSeconds,
                        detail::RestartProbeResult& result, juce::String& error);

// Runs `audio` through the instance in blocks, in place. The instance must already have the
// channel layout; it is prepared here for the given rate.
bool render (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, double sampleRate,
             const RenderOptions& options, juce::String& error);

bool readWav (const juce::File& file, juce::AudioBuffer<float>& audio, double& sampleRate, juce::String& error);
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

// A short demo phrase: a falling sine sweep with a few plucked notes, stereo, -6 dBFS peak.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);

// The plug-in's own state document inside what a host saved for it. Each format wraps the
// plug-in's bytes in its own container (VST 3: an XML document of the component and controller
// states; LV2: a Turtle preset), both holding them in the framework's base-64 form.
std::unique_ptr<juce::XmlElement> extractPluginStateXml (const juce::MemoryBlock& hostState);

// The same host state with the plug-in's document replaced, as a session file edited by hand
// would be. Empty when the plug-in's document was not found.
juce::MemoryBlock withPluginStateXml (const juce::MemoryBlock& hostState, const juce::XmlElement& pluginXml);

// The same with arbitrary bytes in the plug-in's place, for damaged or hostile sessions.
juce::MemoryBlock withPluginStateBytes (const juce::MemoryBlock& hostState, const juce::MemoryBlock& pluginBytes);

// Lines describing parameters as "ID<TAB>name<TAB>default text<TAB>current text".
juce::StringArray describeParameters (juce::AudioPluginInstance& instance);

// Makes the process safe for windows under a bare X server (no window manager): threads enabled
// and X errors reported instead of ending the process.
void prepareX11();
} // namespace zefthost
