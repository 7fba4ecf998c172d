// zeft_lv2_guard: an LV2 host of its own on lilv that gives a plug-in exactly the memory its ports
// declare and nothing more, and drives it through what Ardour's export does, on threads as Ardour
// runs them.
//
//   zeft_lv2_guard BUNDLE [--uri URI] [--rounds N] [--seed N] [--blocks N]
//
// Every port buffer lies against a page the process may not touch (GuardedMemory.h): audio ports
// exactly the block's frames, control ports one float, atom ports exactly their rsz:minimumSize
// (8192 bytes where none is declared). Odd rounds place each buffer against the page behind it,
// even rounds against the page before it, so a read or write past either end stops the process at
// the faulting instruction, and a fault is named by the port whose guard it hit.
//
// Each round holds two instances, as two tracks do, and takes them through: instantiation with the
// features and options Ardour gives (urid map and unmap, options with the block lengths, the
// sequence size and the rate, bounded block length, log, state make-path, worker schedule), the
// second made while the first already plays, as a user inserts one into a running session, and
// given the state saved the round before, as a session load does; Ardour's latency run on the host
// thread (activate, run a block, deactivate, activate); playback, each instance on a process thread
// of its own at block lengths from 1 to the maximum, odd ones among them, the atom input empty or
// with MIDI, patch:Set or time:Position events, or filled with MIDI to within an event of its end,
// while the host thread saves both states as a session save does; an export on new threads with
// free-wheeling on; deactivation and activation after the export; the state saved, restored into
// the deactivated instance and run again; and cleanup of one instance while the other (and with
// it the framework's message thread and timers) plays on. Every output is checked: audio finite,
// the output sequence and each event in it within the room the host gave it (its atom.size), the
// latency a sane number, a restored state saved back the same. Prints one line per round and exits
// 1 at the first fault it finds.
#include "host/GuardedMemory.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
using zefthost::detail::GuardedBlock;
using Edge = GuardedBlock::Edge;

constexpr double sampleRate = 48000.0;
constexpr int32_t maxBlock = 8192;     // Ardour's maxBlockLength: every engine, and export
constexpr int32_t nominalBlock = 1024; // the session's period, as in the Ardour rounds
constexpr uint32_t defaultAtomSize = 8192;

//==============================================================================
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = ids.find (uri);

        if (found != ids.end())
            return found->second;

        uris.emplace_back (uri);
        const auto id = (LV2_URID) uris.size();
        ids.emplace (uri, id);
        return id;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris; // by id - 1; a deque never moves what it holds, so unmapped names stay valid
};

struct Urids
{
    explicit Urids (UridMap& m)
        : atomSequence (m.map (LV2_ATOM__Sequence)),
          atomChunk (m.map (LV2_ATOM__Chunk)),
          atomFloat (m.map (LV2_ATOM__Float)),
          atomInt (m.map (LV2_ATOM__Int)),
          atomLong (m.map (LV2_ATOM__Long)),
          atomDouble (m.map (LV2_ATOM__Double)),
          atomString (m.map (LV2_ATOM__String)),
          atomObject (m.map (LV2_ATOM__Object)),
          midiEvent (m.map (LV2_MIDI__MidiEvent)),
          patchSet (m.map (LV2_PATCH__Set)),
          patchProperty (m.map (LV2_PATCH__property)),
          patchValue (m.map (LV2_PATCH__value)),
          timePosition (m.map (LV2_TIME__Position)),
          timeFrame (m.map (LV2_TIME__frame)),
          timeSpeed (m.map (LV2_TIME__speed)),
          timeBar (m.map (LV2_TIME__bar)),
          timeBarBeat (m.map (LV2_TIME__barBeat)),
          timeBeatUnit (m.map (LV2_TIME__beatUnit)),
          timeBeatsPerBar (m.map (LV2_TIME__beatsPerBar)),
          timeBeatsPerMinute (m.map (LV2_TIME__beatsPerMinute)),
          timeBeat (m.map (LV2_TIME__beat)),
          minBlockLength (m.map (LV2_BUF_SIZE__minBlockLength)),
          maxBlockLength (m.map (LV2_BUF_SIZE__maxBlockLength)),
          nominalBlockLength (m.map (LV2_BUF_SIZE_PREFIX "nominalBlockLength")),
          sequenceSize (m.map (LV2_BUF_SIZE__sequenceSize)),
          sampleRateOption (m.map (LV2_PARAMETERS__sampleRate))
    {
    }

    const LV2_URID atomSequence, atomChunk, atomFloat, atomInt, atomLong, atomDouble, atomString, atomObject, midiEvent,
        patchSet, patchProperty, patchValue, timePosition, timeFrame, timeSpeed, timeBar, timeBarBeat, timeBeatUnit,
        timeBeatsPerBar, timeBeatsPerMinute, timeBeat, minBlockLength, maxBlockLength, nominalBlockLength, sequenceSize,
        sampleRateOption;
};

//==============================================================================
enum class PortKind
{
    audioIn,
    audioOut,
    controlIn,
    controlOut,
    atomIn,
    atomOut,
    other,
};

struct PortSpec
{
    uint32_t index = 0;
    PortKind kind = PortKind::other;
    std::string symbol;
    uint32_t bytes = 0;        // atom ports: the buffer's whole size
    float defaultValue = 0.0f; // control inputs
    bool freeWheeling = false; // control input designated lv2:freeWheeling
    bool enabled = false;      // control input designated lv2:enabled
    bool latency = false;      // control output designated lv2:latency
    bool takesMidi = false;    // atom input that supports midi:MidiEvent
};

// A parameter the plug-in lists as patch:writable, with its range, for patch:Set events.
struct Property
{
    LV2_URID urid = 0;
    float minimum = 0.0f, maximum = 1.0f;
};

struct PluginDescription
{
    const LilvPlugin* plugin = nullptr;
    std::vector<PortSpec> ports;
    std::vector<Property> properties;
    uint32_t sequenceSize = defaultAtomSize;
};

bool describe (LilvWorld* world, const LilvPlugin* plugin, UridMap& urids, PluginDescription& out, std::string& error)
{
    auto uri = [world] (const char* text)
    { return std::unique_ptr<LilvNode, void (*) (LilvNode*)> (lilv_new_uri (world, text), lilv_node_free); };
    const auto inputPort = uri (LV2_CORE__InputPort), outputPort = uri (LV2_CORE__OutputPort);
    const auto audioPort = uri (LV2_CORE__AudioPort), controlPort = uri (LV2_CORE__ControlPort);
    const auto atomPort = uri (LV2_ATOM__AtomPort), minimumSize = uri (LV2_RESIZE_PORT__minimumSize);
    const auto designation = uri (LV2_CORE__designation), supports = uri (LV2_ATOM__supports);
    const auto freeWheeling = uri (LV2_CORE__freeWheeling), enabled = uri (LV2_CORE_PREFIX "enabled");
    const auto latency = uri (LV2_CORE__latency), midiEvent = uri (LV2_MIDI__MidiEvent);
    const auto writable = uri (LV2_PATCH__writable), minimum = uri (LV2_CORE__minimum),
               maximum = uri (LV2_CORE__maximum);

    out.plugin = plugin;

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        PortSpec spec;
        spec.index = i;
        spec.symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
        const bool input = lilv_port_is_a (plugin, port, inputPort.get());

        if (! input && ! lilv_port_is_a (plugin, port, outputPort.get()))
        {
            error = "port " + spec.symbol + " is neither an input nor an output";
            return false;
        }

        auto designated = [&] (const LilvNode* what)
        {
            LilvNodes* values = lilv_port_get_value (plugin, port, designation.get());
            const bool result = values != nullptr && lilv_nodes_contains (values, what);
            lilv_nodes_free (values);
            return result;
        };

        if (lilv_port_is_a (plugin, port, audioPort.get()))
        {
            spec.kind = input ? PortKind::audioIn : PortKind::audioOut;
        }
        else if (lilv_port_is_a (plugin, port, controlPort.get()))
        {
            spec.kind = input ? PortKind::controlIn : PortKind::controlOut;
            LilvNode* def = nullptr;
            lilv_port_get_range (plugin, port, &def, nullptr, nullptr);
            spec.defaultValue = def != nullptr ? lilv_node_as_float (def) : 0.0f;
            lilv_node_free (def);
            spec.freeWheeling = input && designated (freeWheeling.get());
            spec.enabled = input && designated (enabled.get());
            spec.latency = ! input
                           && (designated (latency.get())
                               || lilv_port_get_index (plugin, port) == lilv_plugin_get_latency_port_index (plugin));
        }
        else if (lilv_port_is_a (plugin, port, atomPort.get()))
        {
            spec.kind = input ? PortKind::atomIn : PortKind::atomOut;
            spec.bytes = defaultAtomSize;
            LilvNodes* sizes = lilv_port_get_value (plugin, port, minimumSize.get());

            if (sizes != nullptr && lilv_node_is_int (lilv_nodes_get_first (sizes)))
                spec.bytes = (uint32_t) lilv_node_as_int (lilv_nodes_get_first (sizes));

            lilv_nodes_free (sizes);
            LilvNodes* types = lilv_port_get_value (plugin, port, supports.get());
            spec.takesMidi = input && types != nullptr && lilv_nodes_contains (types, midiEvent.get());
            lilv_nodes_free (types);
            out.sequenceSize = std::max (out.sequenceSize, spec.bytes);

            if (spec.bytes < sizeof (LV2_Atom_Sequence))
            {
                error = "atom port " + spec.symbol + " declares less room than a sequence header";
                return false;
            }
        }
        else if (! lilv_port_has_property (plugin, port, uri (LV2_CORE__connectionOptional).get()))
        {
            error = "port " + spec.symbol + " has a type this host does not know";
            return false;
        }

        out.ports.push_back (spec);
    }

    LilvNodes* properties = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable.get(), nullptr);

    LILV_FOREACH (nodes, i, properties)
    {
        const LilvNode* property = lilv_nodes_get (properties, i);
        Property p;
        p.urid = urids.map (lilv_node_as_uri (property));

        if (LilvNode* low = lilv_world_get (world, property, minimum.get(), nullptr))
        {
            p.minimum = lilv_node_as_float (low);
            lilv_node_free (low);
        }

        if (LilvNode* high = lilv_world_get (world, property, maximum.get(), nullptr))
        {
            p.maximum = lilv_node_as_float (high);
            lilv_node_free (high);
        }

        out.properties.push_back (p);
    }

    lilv_nodes_free (properties);
    return true;
}

//==============================================================================
int logPrintf (LV2_Log_Handle, LV2_URID, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const int n = std::vfprintf (stderr, format, args);
    va_end (args);
    return n;
}

// The features Ardour's LV2 host gives every plug-in it instantiates.
class Features
{
public:
    Features (UridMap& m, const Urids& u, uint32_t sequenceSize)
        : sequenceBytes ((int32_t) sequenceSize)
    {
        options = {
            { LV2_OPTIONS_INSTANCE, 0, u.minBlockLength, sizeof (int32_t), u.atomInt, &minBlockValue },
            { LV2_OPTIONS_INSTANCE, 0, u.maxBlockLength, sizeof (int32_t), u.atomInt, &maxBlockValue },
            { LV2_OPTIONS_INSTANCE, 0, u.sequenceSize, sizeof (int32_t), u.atomInt, &sequenceBytes },
            { LV2_OPTIONS_INSTANCE, 0, u.sampleRateOption, sizeof (float), u.atomFloat, &rateValue },
            { LV2_OPTIONS_INSTANCE, 0, u.nominalBlockLength, sizeof (int32_t), u.atomInt, &nominalValue },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        log.handle = this;
        log.printf = logPrintf;
        log.vprintf = [] (LV2_Log_Handle, LV2_URID, const char* format, va_list args)
        { return std::vfprintf (stderr, format, args); };

        makePath.handle = this;
        makePath.path = [] (LV2_State_Make_Path_Handle, const char* path)
        {
            const std::string full = std::string ("/tmp/zeft_lv2_guard-") + path;
            return strdup (full.c_str());
        };

        // Accepted and run at once, as Ardour's state worker does during a restore.
        schedule.handle = this;
        schedule.schedule_work = [] (LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_SUCCESS; };

        entries = {
            { LV2_URID__map, &m.mapFeature },
            { LV2_URID__unmap, &m.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            { LV2_LOG__log, &log },
            { LV2_STATE__makePath, &makePath },
            { LV2_WORKER__schedule, &schedule },
        };

        for (auto& entry : entries)
            list.push_back (&entry);

        list.push_back (nullptr);
    }

    const LV2_Feature* const* get() const { return list.data(); }

private:
    int32_t minBlockValue = 1, maxBlockValue = maxBlock, nominalValue = nominalBlock, sequenceBytes;
    float rateValue = (float) sampleRate;
    std::vector<LV2_Options_Option> options;
    LV2_Log_Log log {};
    LV2_State_Make_Path makePath {};
    LV2_Worker_Schedule schedule {};
    std::vector<LV2_Feature> entries;
    std::vector<const LV2_Feature*> list;
};

//==============================================================================
// What one run hands the plug-in in its atom input.
enum class Events
{
    none,     // an empty sequence
    midi,     // a few note messages
    patchSet, // a parameter change, as a host's generic control sends it
    position, // the transport, as Ardour writes it when it locates or its tempo changes
    full,     // MIDI to the last byte of the buffer
};

class Instance
{
public:
    Instance (const PluginDescription& d, UridMap& m, const Urids& u, const Features& f, const std::string& name)
        : description (d),
          urids (u),
          features (f),
          label (name)
    {
        instance = lilv_plugin_instantiate (d.plugin, sampleRate, f.get());

        for (const auto& port : d.ports)
        {
            const size_t room = port.kind == PortKind::audioIn || port.kind == PortKind::audioOut
                                    ? sizeof (float) * maxBlock
                                : port.kind == PortKind::controlIn || port.kind == PortKind::controlOut ? sizeof (float)
                                : port.kind == PortKind::other                                          ? 0
                                                                                                        : port.bytes;
            blocks.push_back (std::make_unique<GuardedBlock> (
                std::max<size_t> (room, 1), label + " port " + std::to_string (port.index) + " (" + port.symbol + ")"));
        }

        lv2_atom_forge_init (&forge, &m.mapFeature);
    }

    ~Instance()
    {
        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    bool valid() const { return instance != nullptr; }
    const std::string& name() const { return label; }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    void deactivate()
    {
        lilv_instance_deactivate (instance);
        active = false;
    }

    void setFreeWheeling (bool on) { freeWheeling = on; }
    void setPlacement (Edge e) { edge = e; }

    // Connects every port to a buffer of exactly its size against a guard page, fills the inputs,
    // runs `frames` and checks the outputs. Empty when all is well, else what went wrong.
    std::string run (uint32_t frames, Events events, std::mt19937& random, bool enabledPort = true)
    {
        std::vector<float*> audioOuts;
        LV2_Atom_Sequence* output = nullptr;
        uint32_t outputCapacity = 0;
        float* latencyValue = nullptr;

        for (size_t p = 0; p < description.ports.size(); ++p)
        {
            const auto& port = description.ports[p];
            auto& block = *blocks[p];
            void* buffer = nullptr;

            switch (port.kind)
            {
                case PortKind::audioIn:
                {
                    auto* samples = static_cast<float*> (block.place (sizeof (float) * frames, edge));
                    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);

                    for (uint32_t i = 0; i < frames; ++i)
                        samples[i] = noise (random);

                    buffer = samples;
                    break;
                }
                case PortKind::audioOut:
                {
                    auto* samples = static_cast<float*> (block.place (sizeof (float) * frames, edge));
                    std::fill (samples, samples + frames, std::nanf (""));
                    audioOuts.push_back (samples);
                    buffer = samples;
                    break;
                }
                case PortKind::controlIn:
                {
                    auto* value = static_cast<float*> (block.place (sizeof (float), edge));
                    *value = port.freeWheeling ? (freeWheeling ? 1.0f : 0.0f)
                             : port.enabled    ? (enabledPort ? 1.0f : 0.0f)
                                               : port.defaultValue;
                    buffer = value;
                    break;
                }
                case PortKind::controlOut:
                {
                    auto* value = static_cast<float*> (block.place (sizeof (float), edge));
                    *value = std::nanf ("");

                    if (port.latency)
                        latencyValue = value;

                    buffer = value;
                    break;
                }
                case PortKind::atomIn:
                {
                    auto* sequence = static_cast<LV2_Atom_Sequence*> (block.place (port.bytes, edge));
                    fillInput (*sequence, port, frames, events, random);
                    buffer = sequence;
                    break;
                }
                case PortKind::atomOut:
                {
                    // As Ardour and jalv do: an empty chunk whose size is the room behind the atom
                    // header, the whole of what the plug-in may write.
                    auto* sequence = static_cast<LV2_Atom_Sequence*> (block.place (port.bytes, edge));
                    sequence->atom.type = urids.atomChunk;
                    sequence->atom.size = port.bytes - (uint32_t) sizeof (LV2_Atom);
                    output = sequence;
                    outputCapacity = port.bytes;
                    buffer = sequence;
                    break;
                }
                case PortKind::other: break;
            }

            lilv_instance_connect_port (instance, port.index, buffer);
        }

        lilv_instance_run (instance, frames);
        return checkOutputs (audioOuts, frames, output, outputCapacity, latencyValue);
    }

    LilvState* saveState (UridMap& m)
    {
        return lilv_state_new_from_instance (description.plugin, instance, &m.mapFeature, nullptr, nullptr, nullptr,
                                             nullptr, portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                             features.get());
    }

    void restoreState (const LilvState* state)
    {
        lilv_state_restore (state, instance, nullptr, nullptr, 0, features.get());
    }

private:
    static const void* portValue (const char* symbol, void* user, uint32_t* size, uint32_t* type)
    {
        auto* self = static_cast<Instance*> (user);

        for (const auto& port : self->description.ports)
        {
            if (port.kind == PortKind::controlIn && port.symbol == symbol)
            {
                *size = sizeof (float);
                *type = self->urids.atomFloat;
                return &port.defaultValue;
            }
        }

        *size = *type = 0;
        return nullptr;
    }

    void fillInput (LV2_Atom_Sequence& sequence, const PortSpec& port, uint32_t frames, Events events,
                    std::mt19937& random)
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (&sequence), port.bytes);
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head (&forge, &frame, 0);
        std::uniform_int_distribution<uint32_t> when (0, frames - 1);

        auto note = [&] (uint32_t time, uint8_t status, uint8_t key)
        {
            const uint8_t message[3] = { status, key, 100 };
            return lv2_atom_forge_frame_time (&forge, time) != 0
                   && lv2_atom_forge_atom (&forge, 3, urids.midiEvent) != 0
                   && lv2_atom_forge_write (&forge, message, 3) != 0;
        };

        switch (events)
        {
            case Events::none: break;
            case Events::midi:
                if (port.takesMidi)
                    for (uint8_t k = 0; k < 4; ++k)
                        note (std::min<uint32_t> (k * frames / 4, frames - 1), k % 2 == 0 ? 0x90 : 0x80,
                              (uint8_t) (60 + k));
                break;
            case Events::patchSet:
                if (! description.properties.empty())
                {
                    std::uniform_int_distribution<size_t> pick (0, description.properties.size() - 1);
                    const auto& property = description.properties[pick (random)];
                    std::uniform_real_distribution<float> value (property.minimum, property.maximum);
                    LV2_Atom_Forge_Frame object;
                    lv2_atom_forge_frame_time (&forge, when (random));
                    lv2_atom_forge_object (&forge, &object, 0, urids.patchSet);
                    lv2_atom_forge_key (&forge, urids.patchProperty);
                    lv2_atom_forge_urid (&forge, property.urid);
                    lv2_atom_forge_key (&forge, urids.patchValue);
                    lv2_atom_forge_float (&forge, value (random));
                    lv2_atom_forge_pop (&forge, &object);
                }
                break;
            case Events::position:
            {
                LV2_Atom_Forge_Frame object;
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urids.timePosition);
                lv2_atom_forge_key (&forge, urids.timeFrame);
                lv2_atom_forge_long (&forge, (int64_t) playedFrames);
                lv2_atom_forge_key (&forge, urids.timeSpeed);
                lv2_atom_forge_float (&forge, 1.0f);
                lv2_atom_forge_key (&forge, urids.timeBar);
                lv2_atom_forge_long (&forge, (int64_t) (playedFrames / 96000));
                lv2_atom_forge_key (&forge, urids.timeBarBeat);
                lv2_atom_forge_float (&forge, 0.5f);
                lv2_atom_forge_key (&forge, urids.timeBeat);
                lv2_atom_forge_double (&forge, (double) playedFrames / 24000.0);
                lv2_atom_forge_key (&forge, urids.timeBeatUnit);
                lv2_atom_forge_int (&forge, 4);
                lv2_atom_forge_key (&forge, urids.timeBeatsPerBar);
                lv2_atom_forge_float (&forge, 4.0f);
                lv2_atom_forge_key (&forge, urids.timeBeatsPerMinute);
                lv2_atom_forge_float (&forge, 120.0f);
                lv2_atom_forge_pop (&forge, &object);
                break;
            }
            case Events::full:
                // Note messages until the next would not fit: the sequence ends within a few bytes
                // of the buffer's end (events are padded to 8 bytes).
                if (port.takesMidi)
                    for (uint32_t i = 0; forge.offset + sizeof (LV2_Atom_Event) + 8 <= forge.size; ++i)
                        if (! note (std::min (i, frames - 1), 0x90, (uint8_t) (i % 128)))
                            break;
                break;
        }

        lv2_atom_forge_pop (&forge, &frame);
        playedFrames += frames;
    }

    std::string checkOutputs (const std::vector<float*>& audioOuts, uint32_t frames, const LV2_Atom_Sequence* output,
                              uint32_t capacity, const float* latencyValue) const
    {
        for (size_t c = 0; c < audioOuts.size(); ++c)
            for (uint32_t i = 0; i < frames; ++i)
                if (! std::isfinite (audioOuts[c][i]))
                    return label + ": audio output " + std::to_string (c) + " sample " + std::to_string (i) + " of "
                           + std::to_string (frames) + " is not a finite number";

        if (output != nullptr && output->atom.type == urids.atomSequence)
        {
            if (output->atom.size < sizeof (LV2_Atom_Sequence_Body) || output->atom.size + sizeof (LV2_Atom) > capacity)
                return label + ": the output sequence claims " + std::to_string (output->atom.size)
                       + " bytes in a buffer of " + std::to_string (capacity);

            LV2_ATOM_SEQUENCE_FOREACH (output, event)
            {
                const auto* end = reinterpret_cast<const char*> (output) + sizeof (LV2_Atom) + output->atom.size;

                if (reinterpret_cast<const char*> (event + 1) + event->body.size > end)
                    return label + ": an output event of " + std::to_string (event->body.size) + " bytes at byte "
                           + std::to_string (reinterpret_cast<const char*> (event)
                                             - reinterpret_cast<const char*> (output))
                           + " runs past the end of its sequence of " + std::to_string (output->atom.size)
                           + " bytes (buffer " + std::to_string (capacity) + ", type "
                           + std::to_string (event->body.type) + ")";

                if (event->time.frames < 0 || event->time.frames >= (int64_t) frames)
                    return label + ": an output event at frame " + std::to_string (event->time.frames)
                           + " lies outside a block of " + std::to_string (frames);
            }
        }

        if (latencyValue != nullptr && ! (*latencyValue >= 0.0f && *latencyValue < (float) sampleRate))
            return label + ": the latency port reads " + std::to_string (*latencyValue);

        return {};
    }

    const PluginDescription& description;
    const Urids& urids;
    const Features& features;
    std::string label;
    LilvInstance* instance = nullptr;
    std::vector<std::unique_ptr<GuardedBlock>> blocks;
    LV2_Atom_Forge forge {};
    Edge edge = Edge::end;
    bool active = false, freeWheeling = false;
    uint64_t playedFrames = 0;
};

//==============================================================================
// One instance's process thread: `blocks` runs of the given lengths, stopping at the first fault.
class ProcessThread
{
public:
    ProcessThread (Instance& i, int blocks, bool exportLengths, uint32_t seed)
        : thread ([this, &i, blocks, exportLengths, seed] { work (i, blocks, exportLengths, seed); })
    {
    }

    std::string join()
    {
        thread.join();
        return fault;
    }

private:
    void work (Instance& instance, int blocks, bool exportLengths, uint32_t seed)
    {
        std::mt19937 random (seed);
        std::uniform_int_distribution<uint32_t> anyLength (1, maxBlock), small (1, 64);
        std::uniform_int_distribution<int> whatEvents (0, 4);

        for (int b = 0; b < blocks && fault.empty(); ++b)
        {
            // Playback meets every length up to the maximum, odd and tiny ones (split cycles)
            // included; the export runs the session's period, split at times as Ardour's latency
            // pre-roll splits it.
            uint32_t frames = exportLengths ? (b % 5 == 3 ? small (random) : (uint32_t) nominalBlock)
                                            : (b % 3 == 0 ? small (random) * 2 + 1 : anyLength (random));
            if (b == 0)
                frames = maxBlock;

            fault = instance.run (frames, (Events) whatEvents (random), random, b % 17 != 5);
        }
    }

    std::string fault;
    std::thread thread;
};

struct Options
{
    std::string bundle, uri;
    int rounds = 4, blocks = 60;
    uint32_t seed = 1;
};

int fail (const std::string& message)
{
    std::fprintf (stderr, "zeft_lv2_guard: %s\n", message.c_str());
    return 1;
}

bool parse (int argc, char** argv, Options& options)
{
    if (argc < 2)
        return false;

    options.bundle = argv[1];

    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];

        if (key == "--uri")
            options.uri = value;
        else if (key == "--rounds")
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

// Both instances on process threads of their own at once, as Ardour's graph runs two tracks; the
// host thread meanwhile saves their states `saves` times, as a session save while playing does.
std::string runTogether (Instance& a, Instance& b, int blocks, bool exporting, uint32_t seed, UridMap& map, int saves)
{
    ProcessThread first (a, blocks, exporting, seed), second (b, blocks, exporting, seed + 1);

    for (int s = 0; s < saves; ++s)
        for (auto* instance : { &a, &b })
            if (LilvState* state = instance->saveState (map))
                lilv_state_free (state);

    const auto faultA = first.join(), faultB = second.join();
    return faultA.empty() ? faultB : faultA;
}

// Activation as Ardour does it on insertion: activate, its latency run of one period on the host
// thread, deactivate, activate.
std::string insert (Instance& instance, Edge edge, std::mt19937& random)
{
    instance.setPlacement (edge);
    instance.activate();

    if (auto fault = instance.run (nominalBlock, Events::none, random); ! fault.empty())
        return fault;

    instance.deactivate();
    instance.activate();
    return {};
}

std::string runRound (int round, const Options& options, const PluginDescription& description, UridMap& map,
                      const Urids& urids, const Features& features,
                      std::unique_ptr<LilvState, void (*) (LilvState*)>& carried)
{
    const auto seed = options.seed * 1000 + (uint32_t) round * 10;
    const auto edge = round % 2 == 1 ? Edge::end : Edge::start;
    std::mt19937 random (seed);
    const auto tag = "round " + std::to_string (round);
    auto a = std::make_unique<Instance> (description, map, urids, features, tag + " track 1");

    if (! a->valid())
        return tag + ": the plug-in could not be instantiated";

    if (auto fault = insert (*a, edge, random); ! fault.empty())
        return fault;

    // The second track's instance is made while the first plays, as a user inserts it into a
    // running session; the state saved before goes into it before activation, as a load does.
    std::unique_ptr<Instance> b;
    {
        ProcessThread playing (*a, options.blocks / 2 + 1, false, seed + 1);
        b = std::make_unique<Instance> (description, map, urids, features, tag + " track 2");
        std::string fault = b->valid() ? std::string() : tag + ": the plug-in could not be instantiated";

        if (fault.empty() && carried != nullptr)
            b->restoreState (carried.get());

        if (fault.empty())
            fault = insert (*b, edge, random);

        const auto played = playing.join();

        if (! fault.empty() || ! played.empty())
            return fault.empty() ? played : fault;
    }

    if (auto fault = runTogether (*a, *b, options.blocks, false, seed, map, 3); ! fault.empty())
        return fault;

    // The export: free-wheeling, on threads of its own.
    a->setFreeWheeling (true);
    b->setFreeWheeling (true);

    if (auto fault = runTogether (*a, *b, options.blocks, true, seed + 2, map, 0); ! fault.empty())
        return fault;

    a->setFreeWheeling (false);
    b->setFreeWheeling (false);

    // After the export: deactivated and activated again, and on with playback.
    for (auto* instance : { a.get(), b.get() })
    {
        instance->deactivate();
        instance->activate();
    }

    if (auto fault = runTogether (*a, *b, options.blocks / 4 + 1, false, seed + 4, map, 1); ! fault.empty())
        return fault;

    // The state saved, then restored into the deactivated instance, as a preset load or undo does.
    for (auto* instance : { a.get(), b.get() })
    {
        std::unique_ptr<LilvState, void (*) (LilvState*)> state (instance->saveState (map), lilv_state_free);

        if (state == nullptr)
            return instance->name() + ": saving its state gave nothing";

        instance->deactivate();
        instance->restoreState (state.get());
        instance->activate();
        std::unique_ptr<LilvState, void (*) (LilvState*)> again (instance->saveState (map), lilv_state_free);

        if (again == nullptr || ! lilv_state_equals (state.get(), again.get()))
            return instance->name() + ": the state restored does not save back the same";
    }

    if (auto fault = runTogether (*a, *b, options.blocks / 4 + 1, false, seed + 6, map, 0); ! fault.empty())
        return fault;

    carried.reset (a->saveState (map));

    // Cleanup of one track while the other plays on, and with it the framework's message thread
    // and its timers; which one goes first changes from round to round.
    auto& leaving = round % 2 == 1 ? a : b;
    auto& staying = round % 2 == 1 ? b : a;
    {
        ProcessThread playing (*staying, options.blocks / 2 + 1, false, seed + 8);
        leaving->deactivate();
        leaving.reset();

        if (auto fault = playing.join(); ! fault.empty())
            return fault;
    }

    staying->deactivate();
    return {};
}
} // namespace

int main (int argc, char** argv)
{
    Options options;

    if (! parse (argc, argv, options))
        return fail ("usage: zeft_lv2_guard BUNDLE [--uri URI] [--rounds N] [--seed N] [--blocks N]");

    zefthost::detail::installGuardFaultReport ("zeft_lv2_guard");

    LilvWorld* world = lilv_world_new();
    std::string path = options.bundle;

    if (path.empty() || path.back() != '/')
        path += '/';

    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, path.c_str());
    lilv_world_load_bundle (world, bundleUri);
    lilv_node_free (bundleUri);

    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
    const LilvPlugin* plugin = nullptr;

    LILV_FOREACH (plugins, i, plugins)
    {
        const LilvPlugin* candidate = lilv_plugins_get (plugins, i);

        if (options.uri.empty() || options.uri == lilv_node_as_uri (lilv_plugin_get_uri (candidate)))
        {
            plugin = candidate;
            break;
        }
    }

    if (plugin == nullptr)
        return fail ("no plug-in " + (options.uri.empty() ? std::string ("at all") : options.uri) + " in "
                     + options.bundle);

    UridMap map;
    const Urids urids (map);
    PluginDescription description;
    std::string error;

    if (! describe (world, plugin, map, description, error))
        return fail (error);

    const Features features (map, urids, description.sequenceSize);
    std::unique_ptr<LilvState, void (*) (LilvState*)> carried (nullptr, lilv_state_free);
    std::printf ("plugin %s: %zu ports, %zu properties\n", lilv_node_as_uri (lilv_plugin_get_uri (plugin)),
                 description.ports.size(), description.properties.size());

    int status = 0;

    for (int round = 1; round <= options.rounds && status == 0; ++round)
    {
        if (auto fault = runRound (round, options, description, map, urids, features, carried); ! fault.empty())
            status = fail (fault);
        else
            std::printf ("round %d: ok\n", round);
    }

    carried.reset();
    lilv_world_free (world);
    return status;
}
