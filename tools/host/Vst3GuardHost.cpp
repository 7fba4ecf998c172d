// zeft_vst3_guard: a host of its own on the VST 3 interfaces that gives the plug-in's processor
// exactly the memory a block needs and nothing more, and drives it through what Ardour's export
// does, on threads as a DAW runs them.
//
//   zeft_vst3_guard BUNDLE [--rounds N] [--seed N] [--blocks N]
//
// Everything the host hands the processor by address lies against a page the process may not
// touch (GuardedMemory.h): the process data and its context, each bus's buffer list, each bus's
// channel pointers (exactly its channel count), each channel (exactly the block's samples) and the
// bytes of a system-exclusive event. Odd rounds place them against the page behind, even rounds
// against the page before, so a read or write past either end stops the process where it happens;
// the event lists and parameter changes are the host's objects, answering only within their counts.
//
// Each round holds two instances, as two tracks do: created, connected to their controllers and,
// for the second, given the state saved the round before (component and controller, as a session
// load does) while the first already plays on a process thread of its own; then both play at once
// at block lengths from 1 to the maximum, with note, poly-pressure and system-exclusive events and
// parameter automation, 32-bit in odd rounds and 64-bit in even ones, while the host thread saves
// both states and moves a parameter through the controller; then an export (set up again offline,
// on new threads), set up for real time and activated again after it; the state saved and restored
// into the deactivated processor; and one instance terminated while the other plays on (and with
// it the framework's message thread and timers). Every output is checked: audio finite, parameter
// values the processor reports between 0 and 1. Prints one line per round and exits 1 at the first
// fault it finds.
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

#include "host/GuardedMemory.h"
#include "host/Vst3RawHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace Steinberg;
using zefthost::detail::GuardedBlock;
using zefthost::detail::vst3::query;
using zefthost::detail::vst3::sameIid;
using zefthost::detail::vst3::Unowned;
using Edge = GuardedBlock::Edge;

// The rate given to every set-up and to each block's process context; the musical project time is
// derived from it.
constexpr double sampleRate = 48000.0;
// Each channel block is sized for this many doubles, so any block up to it fits in either
// precision. The blocks actually run are never longer than periodBlock.
constexpr int32 maxBlock = 8192;
// Used as the promised maximum block length in every set-up, as the first block of each process
// thread and as the export's whole-period length.
constexpr int32 periodBlock = 1024; // the session's period, as in the Ardour rounds
// Fixed capacities of the host's event list, parameter changes and each queue: anything added
// beyond them is refused rather than grown. sysexBytes is the length of the one system-exclusive
// message per eventful block, start and end bytes included.
constexpr int maxEvents = 64, maxQueues = 32, maxPoints = 16, sysexBytes = 37;

//==============================================================================
class EventList final : public Unowned<Vst::IEventList>
{
public:
    // Answers only for the base and event-list interfaces. Any other request gets a null object
    // and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IEventList_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    int32 PLUGIN_API getEventCount() override { return count; }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        // Reads beyond the events added since the last clear are refused, so the processor cannot
        // reach stale slots of the array.
        if (index < 0 || index >= count)
            return kInvalidArgument;

        e = events[index];
        return kResultOk;
    }

    // This is also the processor's output list: anything it adds beyond maxEvents is refused with
    // kResultFalse and dropped.
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (count >= maxEvents)
            return kResultFalse;

        events[count++] = e;
        return kResultOk;
    }

    // Only the count is reset. Old events stay in the array, but getEvent no longer reaches them.
    void clear() { count = 0; }

private:
    Vst::Event events[maxEvents] {};
    int32 count = 0;
};

// One parameter's points within a block. id and count are public so that ParamChanges can reset a
// reused queue in place.
class ParamQueue final : public Unowned<Vst::IParamValueQueue>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParamValueQueue_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return count; }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= count)
            return kInvalidArgument;

        offset = offsets[index];
        value = values[index];
        return kResultOk;
    }

    // Points are kept in the order added, and the slot used is returned through `index`. Once
    // maxPoints are held, further points are refused.
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        if (count >= maxPoints)
            return kResultFalse;

        offsets[count] = offset;
        values[count] = value;
        index = count++;
        return kResultOk;
    }

    Vst::ParamID id = 0;
    int32 count = 0;

private:
    int32 offsets[maxPoints] {};
    Vst::ParamValue values[maxPoints] {};
};

class ParamChanges final : public Unowned<Vst::IParameterChanges>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IParameterChanges_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    int32 PLUGIN_API getParameterCount() override { return count; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[index] : nullptr;
    }

    // A second request for an id already present returns its existing queue, so one parameter
    // never gets two queues. Once maxQueues are in use, the caller gets null.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < count; ++i)
        {
            if (queues[i].id == id)
            {
                index = i;
                return &queues[i];
            }
        }

        if (count >= maxQueues)
            return nullptr;

        queues[count].id = id;
        // The reused slot may still hold points from an earlier block, so its point count is reset
        // before it is handed out.
        queues[count].count = 0;
        index = count;
        return &queues[count++];
    }

    // The queues themselves are not cleared here; addParameterData resets each one when it is
    // handed out again.
    void clear() { count = 0; }

    // Every point the processor reported lies between 0 and 1.
    bool sane()
    {
        for (int32 q = 0; q < count; ++q)
        {
            for (int32 p = 0; p < queues[q].count; ++p)
            {
                int32 offset = 0;
                Vst::ParamValue value = 0;
                // The result is not checked, since p is always below this queue's count.
                queues[q].getPoint (p, offset, value);

                // Negated so that a NaN, which fails both comparisons, also counts as out of
                // range.
                if (! (value >= 0.0 && value <= 1.0))
                    return false;
            }
        }

        return true;
    }

private:
    ParamQueue queues[maxQueues];
    int32 count = 0;
};

// A growable byte buffer behind the stream interface, carrying state from getState to setState and
// setComponentState.
class MemoryStream final : public Unowned<IBStream>
{
public:
    MemoryStream() = default;
    // Each stream holds its own bytes and position, so the two streams in restoreState read the
    // same content independently.
    explicit MemoryStream (std::vector<char> bytes)
        : data (std::move (bytes))
    {
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, IBStream_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // `available` is negative after a seek past the end; n is clamped to 0..numBytes and the
        // read still succeeds. For example, with size 10, position 8 and 5 bytes asked, available
        // is 2 and 2 bytes are read.
        const auto available = (int64) data.size() - position;
        const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));

        if (n > 0)
            std::memcpy (buffer, data.data() + position, (size_t) n);

        position += n;

        if (numBytesRead != nullptr)
            *numBytesRead = n;

        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;

        // Writing past the end, including after a seek beyond it, grows the buffer; resize
        // zero-fills any gap.
        if ((size_t) (position + numBytes) > data.size())
            data.resize ((size_t) (position + numBytes));

        std::memcpy (data.data() + position, buffer, (size_t) numBytes);
        position += numBytes;

        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;

        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end. For example, with size 10, mode
        // end and pos -4, the position becomes 6. Negative results are refused; positions past the
        // end are allowed.
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();

        if (base + pos < 0)
            return kInvalidArgument;

        position = base + pos;

        if (result != nullptr)
            *result = position;

        return kResultOk;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;

        return kResultOk;
    }

    void rewind() { position = 0; }
    const std::vector<char>& bytes() const { return data; }

private:
    std::vector<char> data;
    int64 position = 0;
};

// Accepts the controller's edit notifications and otherwise ignores them; restart requests are
// only counted.
class ComponentHandler final : public Unowned<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (sameIid (iid, FUnknown_iid) || sameIid (iid, Vst::IComponentHandler_iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    // From any thread, as Ardour takes it: the latency is read again at the next block.
    tresult PLUGIN_API restartComponent (int32) override
    {
        // The counter is atomic because the request may come from a process thread while the host
        // thread runs.
        ++restarts;
        return kResultOk;
    }

    std::atomic<int> restarts { 0 };
};

//==============================================================================
struct Module
{
    // Tears down in reverse of open: release the factory, leave the module, unload the library.
    // Each step is skipped if open stopped before reaching it.
    ~Module()
    {
        if (factory != nullptr)
            factory->release();

        if (exitModule != nullptr)
            exitModule();

        if (handle != nullptr)
            dlclose (handle);
    }

    // Loads the library, enters it, takes its factory and remembers the audio-effect class found
    // first. It fails when no class has that category.
    bool open (const std::string& path, std::string& error)
    {
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

        if (handle == nullptr)
        {
            const char* message = dlerror();
            error = message != nullptr ? message : "dlopen failed";
            return false;
        }

        auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (handle, "GetPluginFactory"));

        // Entry is only attempted when both symbols resolved. exitModule is looked up only after a
        // successful entry, so the destructor never exits a module that was not entered.
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
        {
            error = "the module could not be entered";
            return false;
        }

        exitModule = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit"));
        // The factory is held until the destructor releases it; every Track creates its instances
        // from it.
        factory = getFactory();

        for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
        {
            PClassInfo info {};

            // Only the first class with the audio-effect category is used; any later one in the
            // same module is ignored.
            if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                // TUID is a byte array, so it is copied with memcpy rather than assigned.
                std::memcpy (processorClass, info.cid, sizeof (TUID));
                return true;
            }
        }

        error = "the module has no audio processor class";
        return false;
    }

    void* handle = nullptr;
    bool (*exitModule)() = nullptr;
    IPluginFactory* factory = nullptr;
    TUID processorClass {};
};

//==============================================================================
// One plug-in instance as a DAW holds it on a track: component, processor and controller,
// connected, and the memory its blocks are given.
class Track
{
public:
    // Creates and initialises the component with the host, then its controller. Any failure
    // returns early and leaves processor null, so valid() reports false and the destructor cleans
    // up only what was created.
    Track (Module& m, Vst::IHostApplication& host, const std::string& name)
        : label (name)
    {
        if (m.factory->createInstance (m.processorClass, Vst::IComponent_iid, reinterpret_cast<void**> (&component))
                != kResultOk
            || component == nullptr || component->initialize (&host) != kResultOk)
            return;

        TUID controllerClass {};

        if (component->getControllerClassId (controllerClass) != kResultOk
            || m.factory->createInstance (controllerClass, Vst::IEditController_iid,
                                          reinterpret_cast<void**> (&controller))
                   != kResultOk
            || controller == nullptr || controller->initialize (&host) != kResultOk)
            return;

        // Both directions are connected so messages can pass either way. If either side lacks a
        // connection point, nothing is connected.
        componentPoint = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerPoint = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }

        // valid() needs this pointer and the controller, so a track whose component offers no
        // processor interface is reported as not created.
        processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
        controller->setComponentHandler (&handler);

        // Records each audio bus's channel count in each direction. These counts size every
        // guarded block and choose the speaker arrangements.
        for (auto direction : { Vst::kInput, Vst::kOutput })
        {
            auto& channels = direction == Vst::kInput ? inputChannels : outputChannels;

            for (int32 b = 0; b < component->getBusCount (Vst::kAudio, direction); ++b)
            {
                Vst::BusInfo info {};
                component->getBusInfo (Vst::kAudio, direction, b, info);
                channels.push_back (info.channelCount);
            }
        }

        eventInputs = component->getBusCount (Vst::kEvent, Vst::kInput);
        // The guarded blocks are made once per track and reused by every process call, at either
        // precision and any block length.
        makeBlocks();

        // Only parameters flagged automatable are used, both for block automation and for
        // moveControl.
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller->getParameterInfo (i, info) == kResultOk
                && (info.flags & Vst::ParameterInfo::kCanAutomate) != 0)
                automatable.push_back (info.id);
        }
    }

    // Stops processing and deactivates before releasing, and disconnects the two sides before
    // terminating them. The controller's handler is cleared because the handler is a member that
    // dies with this track.
    ~Track()
    {
        if (processor != nullptr)
        {
            // This runs even when the track is already inactive, so an inactive processor gets
            // these calls once more.
            processor->setProcessing (false);
            component->setActive (false);
            processor->release();
        }

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        // Both connection points are released only after both disconnects above.
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr)
        {
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    bool valid() const { return processor != nullptr && controller != nullptr; }
    const std::string& name() const { return label; }
    void setPlacement (Edge e) { edge = e; }

    // As Ardour sets a plug-in up: buses, then processing, then activation.
    std::string setUp (int32 mode, int32 sampleSize)
    {
        // Deactivating first keeps bus and processing changes off an active processor. On the
        // first call nothing is active yet, so this does nothing.
        deactivate();
        std::vector<Vst::SpeakerArrangement> ins, outs;

        // Any count other than 1 is requested as stereo, so a wider bus still asks for a stereo
        // arrangement. The result of setBusArrangements is not checked.
        for (auto n : inputChannels)
            ins.push_back (n == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo);

        for (auto n : outputChannels)
            outs.push_back (n == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo);

        processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size());

        for (int32 b = 0; b < (int32) ins.size(); ++b)
            component->activateBus (Vst::kAudio, Vst::kInput, b, true);

        for (int32 b = 0; b < (int32) outs.size(); ++b)
            component->activateBus (Vst::kAudio, Vst::kOutput, b, true);

        for (int32 b = 0; b < eventInputs; ++b)
            component->activateBus (Vst::kEvent, Vst::kInput, b, true);

        // A 64-bit request falls back to 32-bit when the processor refuses it, and the blocks that
        // follow use the precision actually set up.
        if (sampleSize == Vst::kSample64 && processor->canProcessSampleSize (Vst::kSample64) != kResultOk)
            sampleSize = Vst::kSample32;

        // The promised maximum block is the period, 1024 samples, and no process thread runs a
        // longer block.
        Vst::ProcessSetup setup { mode, sampleSize, periodBlock, sampleRate };

        // On refusal the track stays deactivated and keeps its previous mode and sample size.
        if (processor->setupProcessing (setup) != kResultOk)
            return label + ": setupProcessing refused a stereo set-up";

        processMode = mode;
        symbolicSize = sampleSize;
        activate();
        return {};
    }

    void activate()
    {
        // The component is activated before processing starts; deactivate() undoes these in
        // reverse order.
        component->setActive (true);
        processor->setProcessing (true);
        active = true;
    }

    void deactivate()
    {
        // Makes repeated calls harmless, since setUp and the state round both call it.
        if (! active)
            return;

        processor->setProcessing (false);
        component->setActive (false);
        active = false;
    }

    // One block of `frames` samples, every host buffer against a guard page; empty when all is well.
    std::string process (int32 frames, std::mt19937& random, bool withEvents)
    {
        // The process data and context are reset in full each block, so nothing the processor
        // wrote into them last time carries over.
        const bool wide = symbolicSize == Vst::kSample64;
        auto* data = dataBlock->place<Vst::ProcessData> (1, edge);
        *data = Vst::ProcessData();
        auto* context = contextBlock->place<Vst::ProcessContext> (1, edge);
        *context = Vst::ProcessContext();
        context->state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid
                         | Vst::ProcessContext::kProjectTimeMusicValid;
        context->sampleRate = sampleRate;
        // `played` grows by each block's frames, so the context's clock runs on continuously
        // across blocks of varying length.
        context->projectTimeSamples = played;
        context->tempo = 120.0;
        // At 120 beats per minute there are 2 quarter notes per second. For example, 96000 samples
        // played at 48000 Hz gives 4.0.
        context->projectTimeMusic = (double) played / sampleRate * 2.0;
        context->timeSigNumerator = context->timeSigDenominator = 4;

        std::vector<void*> outputChannelData;
        // Builds one direction's bus list: a guarded array of AudioBusBuffers, then per bus a
        // guarded array of exactly its channel pointers, then per channel a guarded run of exactly
        // `frames` samples at the set-up precision.
        auto buses = [&] (std::vector<int32>& channels, std::vector<std::unique_ptr<GuardedBlock>>& busBlocks,
                          std::vector<std::unique_ptr<GuardedBlock>>& pointerBlocks,
                          std::vector<std::vector<std::unique_ptr<GuardedBlock>>>& channelBlocks, bool input)
        {
            // With no buses in this direction the list is null; channels is then empty, so the
            // loop never indexes it.
            auto* list =
                busBlocks.empty() ? nullptr : busBlocks.front()->place<Vst::AudioBusBuffers> (channels.size(), edge);
            std::uniform_real_distribution<double> noise (-0.5, 0.5);

            for (size_t b = 0; b < channels.size(); ++b)
            {
                auto& bus = list[b];
                bus = Vst::AudioBusBuffers();
                bus.numChannels = channels[b];
                auto** pointers = pointerBlocks[b]->place<void*> ((size_t) channels[b], edge);

                for (int32 c = 0; c < channels[b]; ++c)
                {
                    void* samples = wide ? (void*) channelBlocks[b][(size_t) c]->place<double> ((size_t) frames, edge)
                                         : (void*) channelBlocks[b][(size_t) c]->place<float> ((size_t) frames, edge);

                    for (int32 i = 0; i < frames; ++i)
                    {
                        // Inputs get noise in -0.5 to 0.5. Outputs are filled with NaN, so any
                        // sample the processor leaves unwritten fails the finite check after the
                        // block.
                        const double value = input ? noise (random) : std::nan ("");

                        if (wide)
                            static_cast<double*> (samples)[i] = value;
                        else
                            static_cast<float*> (samples)[i] = (float) value;
                    }

                    pointers[c] = samples;

                    // The host keeps its own copy of the output sample addresses, so the check
                    // reads those and not the pointer arrays the processor could have changed.
                    if (! input)
                        outputChannelData.push_back (samples);
                }

                // Only the field for the set-up precision is filled; the other stays null from the
                // reset above.
                if (wide)
                    bus.channelBuffers64 = reinterpret_cast<Vst::Sample64**> (pointers);
                else
                    bus.channelBuffers32 = reinterpret_cast<Vst::Sample32**> (pointers);
            }

            return list;
        };

        data->processMode = processMode;
        data->symbolicSampleSize = symbolicSize;
        data->numSamples = frames;
        data->numInputs = (int32) inputChannels.size();
        data->numOutputs = (int32) outputChannels.size();
        data->inputs = buses (inputChannels, inputBusBlock, inputPointerBlocks, inputChannelBlocks, true);
        data->outputs = buses (outputChannels, outputBusBlock, outputPointerBlocks, outputChannelBlocks, false);
        data->processContext = context;

        // All four lists are cleared every block, the output ones included, so the check after the
        // block sees only what this block reported.
        inputEvents.clear();
        outputEvents.clear();
        inputChanges.clear();
        outputChanges.clear();

        // Without events, the lists still go to the processor, only empty.
        if (withEvents)
            fillEvents (frames, random);

        data->inputEvents = &inputEvents;
        data->outputEvents = &outputEvents;
        data->inputParameterChanges = &inputChanges;
        data->outputParameterChanges = &outputChanges;

        processor->process (*data);
        played += frames;

        // Each sample of each output channel is checked. The first non-finite one ends the block
        // with a message naming the channel, counted across all output buses, the sample and the
        // block length.
        for (size_t c = 0; c < outputChannelData.size(); ++c)
        {
            for (int32 i = 0; i < frames; ++i)
            {
                const double value = wide ? static_cast<double*> (outputChannelData[c])[i]
                                          : (double) static_cast<float*> (outputChannelData[c])[i];

                if (! std::isfinite (value))
                    return label + ": output channel " + std::to_string (c) + " sample " + std::to_string (i) + " of "
                           + std::to_string (frames) + " is not a finite number";
            }
        }

        if (! outputChanges.sane())
            return label + ": the processor reported a parameter value outside 0 to 1";

        return {};
    }

    // getState's result is not checked: a refused save gives whatever bytes were written, possibly
    // none, which the state round reports as an empty state.
    std::vector<char> saveState()
    {
        MemoryStream stream;
        component->getState (&stream);
        return stream.bytes();
    }

    // As a session load or a preset does: the component's state, and the same bytes to the controller.
    void restoreState (const std::vector<char>& bytes)
    {
        // Two streams over the same bytes, each starting at position 0, so the controller reads
        // the state from its start after the component has consumed its own copy.
        MemoryStream forComponent (bytes), forController (bytes);
        component->setState (&forComponent);
        controller->setComponentState (&forController);
    }

    // A user moving a control in the plug-in's own window or the host's generic one.
    void moveControl (std::mt19937& random)
    {
        if (automatable.empty())
            return;

        std::uniform_int_distribution<size_t> pick (0, automatable.size() - 1);
        std::uniform_real_distribution<double> value (0.0, 1.0);
        const auto id = automatable[pick (random)];
        // Runs on the host thread while the process threads play. It goes through the controller
        // only and sends no parameter change to the processor.
        controller->setParamNormalized (id, value (random));
    }

private:
    // Makes one guarded block per object handed over: process data, context, the sysex bytes, one
    // bus list per direction, one pointer array per bus and one sample run per channel.
    void makeBlocks()
    {
        dataBlock = std::make_unique<GuardedBlock> (sizeof (Vst::ProcessData), label + " process data");
        contextBlock = std::make_unique<GuardedBlock> (sizeof (Vst::ProcessContext), label + " process context");
        sysexBlock = std::make_unique<GuardedBlock> (sysexBytes, label + " system-exclusive bytes");

        auto make = [this] (const std::vector<int32>& channels, const char* kind,
                            std::vector<std::unique_ptr<GuardedBlock>>& busBlock,
                            std::vector<std::unique_ptr<GuardedBlock>>& pointerBlocks,
                            std::vector<std::vector<std::unique_ptr<GuardedBlock>>>& channelBlocks)
        {
            if (! channels.empty())
                busBlock.push_back (std::make_unique<GuardedBlock> (sizeof (Vst::AudioBusBuffers) * channels.size(),
                                                                    label + " " + kind + " bus list"));

            for (size_t b = 0; b < channels.size(); ++b)
            {
                const auto busName = label + " " + kind + " bus " + std::to_string (b);
                // Sized for at least one pointer, so a zero-channel bus still has a block of
                // non-zero size.
                pointerBlocks.push_back (std::make_unique<GuardedBlock> (
                    sizeof (void*) * (size_t) std::max (channels[b], 1), busName + " channel pointers"));
                channelBlocks.emplace_back();

                // Each run holds maxBlock doubles, so it is large enough for the longest block at
                // 64-bit and for twice that at 32-bit.
                for (int32 c = 0; c < channels[b]; ++c)
                    channelBlocks.back().push_back (std::make_unique<GuardedBlock> (
                        sizeof (double) * maxBlock, busName + " channel " + std::to_string (c)));
            }
        };

        make (inputChannels, "input", inputBusBlock, inputPointerBlocks, inputChannelBlocks);
        make (outputChannels, "output", outputBusBlock, outputPointerBlocks, outputChannelBlocks);
    }

    void fillEvents (int32 frames, std::mt19937& random)
    {
        // frames is at least 1, so the range 0..frames-1 is never empty.
        std::uniform_int_distribution<int32> when (0, frames - 1);

        if (eventInputs > 0)
        {
            // Four note events at quarters of the block: on 60, off 60, on 62, off 62. The offset
            // is clamped to the block, so a 3-sample block gives offsets 0, 0, 1 and 2.
            for (int k = 0; k < 4; ++k)
            {
                Vst::Event e {};
                e.sampleOffset = std::min (k * frames / 4, frames - 1);
                e.type = k % 2 == 0 ? Vst::Event::kNoteOnEvent : Vst::Event::kNoteOffEvent;

                if (e.type == Vst::Event::kNoteOnEvent)
                {
                    e.noteOn.pitch = (int16) (60 + k);
                    e.noteOn.velocity = 0.8f;
                    e.noteOn.noteId = -1;
                }
                else
                {
                    e.noteOff.pitch = (int16) (60 + k - 1);
                    e.noteOff.velocity = 0.0f;
                    e.noteOff.noteId = -1;
                }

                inputEvents.addEvent (e);
            }

            Vst::Event pressure {};
            pressure.sampleOffset = when (random);
            pressure.type = Vst::Event::kPolyPressureEvent;
            pressure.polyPressure.pitch = 61;
            pressure.polyPressure.pressure = 0.5f;
            pressure.polyPressure.noteId = -1;

            // A system-exclusive message whose bytes end (or begin) at a guard page.
            auto* bytes = sysexBlock->place<uint8> (sysexBytes, edge);
            // The message opens with the system-exclusive start byte and closes with the end byte.
            // The bytes between count up from 1 and stay below 0x80, as MIDI data bytes must.
            bytes[0] = 0xf0;

            for (int i = 1; i < sysexBytes - 1; ++i)
                bytes[i] = (uint8) (i & 0x7f);

            bytes[sysexBytes - 1] = 0xf7;
            Vst::Event sysex {};
            sysex.sampleOffset = when (random);
            sysex.type = Vst::Event::kDataEvent;
            sysex.data.type = Vst::DataEvent::kMidiSysEx;
            sysex.data.size = sysexBytes;
            sysex.data.bytes = bytes;

            // Events arrive in time order.
            if (pressure.sampleOffset > sysex.sampleOffset)
                std::swap (pressure, sysex);

            // With the four notes this makes six events a block, well within maxEvents.
            inputEvents.addEvent (pressure);
            inputEvents.addEvent (sysex);
        }

        // Automation: a few points on one parameter within the block.
        if (! automatable.empty())
        {
            std::uniform_int_distribution<size_t> pick (0, automatable.size() - 1);
            std::uniform_real_distribution<double> value (0.0, 1.0);
            int32 index = 0;

            // One parameter drawn at random per block gets three points at thirds of the block,
            // clamped like the notes: a 2-sample block gives offsets 0, 0 and 1.
            if (auto* queue = inputChanges.addParameterData (automatable[pick (random)], index))
                for (int p = 0; p < 3; ++p)
                    queue->addPoint (std::min (p * frames / 3, frames - 1), value (random), index);
        }
    }

    std::string label;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    ComponentHandler handler;
    std::vector<int32> inputChannels, outputChannels;
    int32 eventInputs = 0;
    std::vector<Vst::ParamID> automatable;
    // Recorded by setUp and written into each block's process data.
    int32 processMode = Vst::kRealtime, symbolicSize = Vst::kSample32;
    bool active = false;
    // Samples played since the track was made. It is never reset, so the transport keeps moving
    // through each new set-up and restore.
    int64 played = 0;
    // Stays at end until setPlacement; runRound sets it for each track before its first set-up.
    Edge edge = Edge::end;
    EventList inputEvents, outputEvents;
    ParamChanges inputChanges, outputChanges;
    std::unique_ptr<GuardedBlock> dataBlock, contextBlock, sysexBlock;
    std::vector<std::unique_ptr<GuardedBlock>> inputBusBlock, outputBusBlock, inputPointerBlocks, outputPointerBlocks;
    std::vector<std::vector<std::unique_ptr<GuardedBlock>>> inputChannelBlocks, outputChannelBlocks;
};

//==============================================================================
// One track's process thread: `blocks` blocks, stopping at the first fault.
class ProcessThread
{
public:
    // The thread starts in the constructor. `fault` is declared before `thread`, so it exists
    // before work() runs. Every ProcessThread shown is joined before it is destroyed, since
    // destroying a joinable std::thread terminates the program.
    ProcessThread (Track& t, int blocks, bool exportLengths, uint32_t seed)
        : thread ([this, &t, blocks, exportLengths, seed] { work (t, blocks, exportLengths, seed); })
    {
    }

    // Waits for the thread and returns its first fault, or an empty string; a thread can be joined
    // only once.
    std::string join()
    {
        thread.join();
        return fault;
    }

private:
    void work (Track& track, int blocks, bool exportLengths, uint32_t seed)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<int32> anyLength (1, periodBlock), small (1, 64);

        // The loop stops at the first fault, which join() then returns.
        for (int b = 0; b < blocks && fault.empty(); ++b)
        {
            // The prepared maximum, odd and tiny lengths (Ardour's split cycles) and everything
            // between; the export runs whole periods, split now and then.
            int32 frames = exportLengths ? (b % 5 == 3 ? small (random) : periodBlock)
                                         : (b % 3 == 0 ? small (random) * 2 + 1 : anyLength (random));
            // The first block is always the full period. After it, real time takes odd lengths 3
            // to 129 on every third block and 1 to 1024 otherwise. The export takes 1 to 64 on
            // blocks 3, 8, 13 and so on, and 1024 otherwise.
            if (b == 0)
                frames = periodBlock;

            // Events and automation go with even-numbered blocks only.
            fault = track.process (frames, random, b % 2 == 0);
        }
    }

    std::string fault;
    std::thread thread;
};

struct Options
{
    std::string bundle;
    // Each round runs `blocks` blocks per phase at most, with shorter phases derived from it.
    int rounds = 4, blocks = 60;
    uint32_t seed = 1;
};

int fail (const std::string& message)
{
    std::fprintf (stderr, "zeft_vst3_guard: %s\n", message.c_str());
    return 1;
}

// Arguments after the bundle must come in key and value pairs. An unknown key, a key without a
// value, or a round or block count that is not positive fails; a non-numeric count reads as 0 and
// also fails.
bool parse (int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;

    options.bundle = argv[1];

    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];

        if (key == "--rounds")
            options.rounds = std::atoi (value.c_str());
        else if (key == "--seed")
            options.seed = (uint32_t) std::strtoul (value.c_str(), nullptr, 10);
        else if (key == "--blocks")
            options.blocks = std::atoi (value.c_str());
        else
            return false;
    }

    return (argc % 2) == 0 && options.rounds > 0 && options.blocks > 0;
}

// The module's library inside the bundle: Contents/x86_64-linux/NAME.so, NAME the bundle's name
// once the path is resolved (a build tree names it by way of "..").
std::string libraryOf (const std::string& bundle)
{
    // realpath's buffer is freed here. If the path cannot be resolved it is used as given.
    std::string name = bundle;

    if (char* resolved = realpath (bundle.c_str(), nullptr))
    {
        name = resolved;
        std::free (resolved);
    }

    // Trailing slashes are removed so the stem is the last path component. For example,
    // build/../Plug.vst3/ resolves to …/Plug.vst3, giving
    // …/Plug.vst3/Contents/x86_64-linux/Plug.so.
    while (! name.empty() && name.back() == '/')
        name.pop_back();

    const auto slash = name.find_last_of ('/');
    auto stem = slash == std::string::npos ? name : name.substr (slash + 1);

    // The suffix is stripped only from a stem longer than it, so a stem of just ".vst3" keeps it.
    if (stem.size() > 5 && stem.compare (stem.size() - 5, 5, ".vst3") == 0)
        stem.resize (stem.size() - 5);

    return name + "/Contents/x86_64-linux/" + stem + ".so";
}

// Both tracks on process threads of their own at once; the host thread meanwhile saves their
// states and moves their controls `touches` times, as a session save and a user do while playing.
std::string runTogether (Track& a, Track& b, int blocks, bool exporting, uint32_t seed, int touches)
{
    // Both threads start here with adjacent seeds, and the host loop below runs while they play.
    ProcessThread first (a, blocks, exporting, seed), second (b, blocks, exporting, seed + 1);
    std::mt19937 random (seed + 2);

    // With touches set to 0, the host thread only waits for the two threads.
    for (int t = 0; t < touches; ++t)
    {
        for (auto* track : { &a, &b })
        {
            track->saveState();
            track->moveControl (random);
        }
    }

    // Both threads are joined before returning. When both fail, track a's fault is the one
    // reported.
    const auto faultA = first.join(), faultB = second.join();
    return faultA.empty() ? faultB : faultA;
}

std::string runRound (int round, const Options& options, Module& module, Vst::IHostApplication& host,
                      std::vector<char>& carried)
{
    // Rounds are spaced 10 apart and the offsets 1 to 8 used within a round keep their streams
    // distinct; seed 1 and round 3 give 1030.
    const auto seed = options.seed * 1000 + (uint32_t) round * 10;
    // Odd rounds place memory against the end edge and run 32-bit; even rounds use the start edge
    // and 64-bit.
    const auto edge = round % 2 == 1 ? Edge::end : Edge::start;
    const auto size = round % 2 == 1 ? Vst::kSample32 : Vst::kSample64;
    const auto tag = "round " + std::to_string (round);
    // Held by pointer so that one track can be destroyed mid-round while the other keeps playing.
    auto a = std::make_unique<Track> (module, host, tag + " track 1");

    if (! a->valid())
        return tag + ": the plug-in could not be created";

    a->setPlacement (edge);

    if (auto fault = a->setUp (Vst::kRealtime, size); ! fault.empty())
        return fault;

    // The second track's instance is made while the first plays, as a user inserts it into a
    // running session, and loads the state saved before, as a session load does.
    std::unique_ptr<Track> b;
    {
        // Track 1 plays half the blocks plus one while track 2 is created, restored and set up on
        // this thread. In round 1 nothing is carried yet, so nothing is restored.
        ProcessThread playing (*a, options.blocks / 2 + 1, false, seed + 1);
        b = std::make_unique<Track> (module, host, tag + " track 2");
        std::string fault = b->valid() ? std::string() : tag + ": the plug-in could not be created";

        if (fault.empty())
        {
            b->setPlacement (edge);

            if (! carried.empty())
                b->restoreState (carried);

            fault = b->setUp (Vst::kRealtime, size);
        }

        // The thread is joined before either fault is reported, so an early return never leaves it
        // running. A fault from track 2's creation or set-up takes precedence.
        const auto played = playing.join();

        if (! fault.empty() || ! played.empty())
            return fault.empty() ? played : fault;
    }

    // Full length with three save and control moves from the host thread.
    if (auto fault = runTogether (*a, *b, options.blocks, false, seed, 3); ! fault.empty())
        return fault;

    // The export: set up again offline, on threads of its own; real time again afterwards.
    for (auto mode : { Vst::kOffline, Vst::kRealtime })
    {
        // setUp deactivates each track before setting it up again in the new mode.
        for (auto* track : { a.get(), b.get() })
            if (auto fault = track->setUp (mode, size); ! fault.empty())
                return fault;

        // The offline export runs the full block count at period lengths; the real-time run after
        // it runs a quarter of that plus one.
        if (auto fault = runTogether (*a, *b, mode == Vst::kOffline ? options.blocks : options.blocks / 4 + 1,
                                      mode == Vst::kOffline, seed + (mode == Vst::kOffline ? 2u : 4u), 1);
            ! fault.empty())
            return fault;
    }

    // The state saved, then restored into the deactivated processor, as a preset load or undo does.
    for (auto* track : { a.get(), b.get() })
    {
        // Save, restore into the deactivated processor, reactivate, then save again: the second
        // save must match the first byte for byte.
        const auto state = track->saveState();

        if (state.empty())
            return track->name() + ": its state is empty";

        track->deactivate();
        track->restoreState (state);
        track->activate();

        if (track->saveState() != state)
            return track->name() + ": the state restored does not save back the same";
    }

    if (auto fault = runTogether (*a, *b, options.blocks / 4 + 1, false, seed + 6, 0); ! fault.empty())
        return fault;

    // Track 1's state is carried into the next round's second track.
    carried = a->saveState();

    // One track terminated while the other plays on, and with it the framework's message thread
    // and its timers; which one goes first changes from round to round.
    auto& leaving = round % 2 == 1 ? a : b;
    // These are references to the owning pointers, so reset() destroys that track and leaves its
    // pointer null; odd rounds remove track 1 and even rounds track 2.
    auto& staying = round % 2 == 1 ? b : a;
    {
        ProcessThread playing (*staying, options.blocks / 2 + 1, false, seed + 8);
        // The track's destructor runs on this thread while the other track processes on its own
        // thread.
        leaving.reset();

        if (auto fault = playing.join(); ! fault.empty())
            return fault;
    }

    // Only the surviving track is deactivated here; it is destroyed when this function returns.
    staying->deactivate();
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
        return fail ("usage: zeft_vst3_guard BUNDLE [--rounds N] [--seed N] [--blocks N]");

    zefthost::detail::installGuardFaultReport ("zeft_vst3_guard");

    int status = 0;
    {
        // The inner scope destroys the host application and then the module before main returns.
        // The module's destructor releases the factory, exits the module and unloads it, after
        // every track is already gone.
        Module module;
        std::string error;

        if (! module.open (libraryOf (options.bundle), error))
            return fail (error);

        zefthost::detail::vst3::HostApplication host ("ZEFT guard host");
        // Starts empty, so round 1's second track begins from its default state.
        std::vector<char> carried;
        std::printf ("module %s\n", libraryOf (options.bundle).c_str());

        // Stops after the first failing round, with status 1.
        for (int round = 1; round <= options.rounds && status == 0; ++round)
        {
            if (auto fault = runRound (round, options, module, host, carried); ! fault.empty())
                status = fail (fault);
            else
                std::printf ("round %d: ok\n", round);
        }
    }

    return status;
}
