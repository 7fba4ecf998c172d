// A host of its own on the VST 3 SDK's interfaces, to see restart requests as Carla and Ardour see
// them. Kept apart from the framework's sources: only the SDK's interface headers are needed.
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include "host/Vst3RawHost.h"
#include "host/Vst3RestartProbe.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace zefthost::detail
{
namespace
{
using namespace Steinberg;
using vst3::query;
using vst3::sameIid;
using vst3::Unowned;
using vst3::utf8Of;

// Handler given to the controller: edits are accepted and dropped, and each restart request is
// kept with the context it came in, for probeRestarts to collect between its phases.
struct ComponentHandler final : Unowned<Vst::IComponentHandler>
{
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

    // The probe only watches restart requests, so edits coming from the controller are answered
    // with success and otherwise ignored.
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    // May be called on any thread, the plug-in's own included. The record takes a snapshot of
    // which thread called, whether the probe had marked itself inside a set-up call, and the
    // latency the processor reports at that moment. The latency is -1 only if the processor was
    // not yet handed over.
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        RestartRecord record;
        record.flags = flags;
        // hostThread holds the thread that built this handler, which in probeRestarts is the same
        // thread that creates, sets up and runs the plug-in.
        record.onHostThread = std::this_thread::get_id() == hostThread;
        // Atomic because a request from the plug-in's thread reads this flag while the probe's
        // thread sets and clears it around its set-up calls.
        record.insideHostCall = insideHostCall.load();
        record.latency = processor != nullptr ? (int) processor->getLatencySamples() : -1;

        // The lock covers only the vector. The latency query above runs before it is taken, so a
        // plug-in calling back from inside getLatencySamples cannot deadlock on it.
        const std::lock_guard<std::mutex> lock (recordsLock);
        records.push_back (record);
        return kResultOk;
    }

    // Hands over everything gathered and leaves the list empty. The requests at load and those
    // after HOLD therefore never overlap: each call yields only what arrived since the previous
    // one.
    std::vector<RestartRecord> take()
    {
        const std::lock_guard<std::mutex> lock (recordsLock);
        return std::exchange (records, {});
    }

    // Polled by the wait loops in probeRestarts. It locks so that it never reads the vector while
    // another thread is pushing onto it.
    bool any()
    {
        const std::lock_guard<std::mutex> lock (recordsLock);
        return ! records.empty();
    }

    std::thread::id hostThread = std::this_thread::get_id();
    std::atomic<bool> insideHostCall { false };
    // Borrowed from Session, which owns the reference and releases it. It stays null until
    // probeRestarts hands it over.
    Vst::IAudioProcessor* processor = nullptr;
    std::mutex recordsLock;
    std::vector<RestartRecord> records;
};

// Everything the probe created, released in the reverse order when it goes.
struct Session
{
    // Undoes the set-up in reverse order. Every step checks its own pointer, so an early return at
    // any point in probeRestarts tears down only what was already made. Processing is stopped and
    // the component deactivated before anything is disconnected or terminated.
    ~Session()
    {
        if (processor != nullptr)
        {
            processor->setProcessing (false);
            processor->release();
        }

        if (component != nullptr)
            component->setActive (false);

        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        // The connection points were obtained through queryInterface and hold references of their
        // own, so they are released apart from the component and the controller.
        for (auto* point : { componentPoint, controllerPoint })
            if (point != nullptr)
                point->release();

        if (controller != nullptr)
        {
            // The handler is detached before terminate, so the controller holds no pointer to it
            // once it shuts down.
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }

        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }

        if (factory != nullptr)
            factory->release();

        // exitModule is only set after ModuleEntry succeeded, so a module whose entry failed never
        // gets a matching exit call.
        if (exitModule != nullptr)
            exitModule();

        // Closed last: every object released above runs code that lives in this module.
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool (*exitModule)() = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Feeds `blocks` stereo blocks of 512 samples: a 220 Hz sine at 0.3 amplitude in both channels.
// `time` is a sample counter owned by the caller, so the sine carries on across calls. For
// example, one block at 48000 Hz advances it by 512, about 10.7 ms of audio.
void runBlocks (Vst::IAudioProcessor& processor, int blocks, double sampleRate, int& time)
{
    constexpr int blockSize = 512;
    std::vector<float> left (blockSize), right (blockSize), outLeft (blockSize), outRight (blockSize);
    float* ins[] = { left.data(), right.data() };
    float* outs[] = { outLeft.data(), outRight.data() };

    // The buffers and ProcessData are built once and reused for every block; only the input
    // samples change between blocks.
    Vst::AudioBusBuffers input, output;
    input.numChannels = output.numChannels = 2;
    input.channelBuffers32 = ins;
    output.channelBuffers32 = outs;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = blockSize;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;

    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++time)
            left[(size_t) i] = right[(size_t) i] =
                (float) (0.3 * std::sin (2.0 * 3.141592653589793 * 220.0 * time / sampleRate));

        // The result of process is not checked, because the probe looks only at restart requests
        // and latency.
        processor.process (data);
    }
}
} // namespace

// Each failure sets `error` and returns false. The Session destructor then undoes whatever was
// already created, and `result` keeps only the fields filled so far.
bool probeRestarts (const std::string& modulePath, double sampleRate, int blocks, double holdDeadlineSeconds,
                    RestartProbeResult& result, std::string& error)
{
    Session session;
    vst3::HostApplication host ("ZEFT restart probe");
    ComponentHandler handler;

    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the module's symbols out of the global namespace.
    session.handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (session.handle == nullptr)
    {
        const char* message = dlerror();
        error = message != nullptr ? message : "dlopen failed";
        return false;
    }

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (session.handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (session.handle, "GetPluginFactory"));

    // Evaluation stops early, so ModuleEntry, which receives the dlopen handle, is only called
    // once both entry points were found.
    if (entry == nullptr || getFactory == nullptr || ! entry (session.handle))
    {
        error = "the module could not be entered";
        return false;
    }

    session.exitModule = reinterpret_cast<bool (*)()> (dlsym (session.handle, "ModuleExit"));
    session.factory = getFactory();

    if (session.factory == nullptr)
    {
        error = "GetPluginFactory returned no factory";
        return false;
    }

    // The loop takes the first class in the audio effect category and stops as soon as a component
    // exists. A failed createInstance leaves the pointer null, which the check below reports.
    for (int32 i = 0; i < session.factory->countClasses() && session.component == nullptr; ++i)
    {
        PClassInfo info {};

        if (session.factory->getClassInfo (i, &info) == kResultOk
            && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            session.factory->createInstance (info.cid, Vst::IComponent_iid,
                                             reinterpret_cast<void**> (&session.component));
    }

    if (session.component == nullptr || session.component->initialize (&host) != kResultOk)
    {
        error = "the module's audio processor could not be created";
        return false;
    }

    TUID controllerId {};

    // The controller is a separate class, whose id the component names. Each step runs only if the
    // earlier ones succeeded, so `controller` is never initialized when its creation failed.
    if (session.component->getControllerClassId (controllerId) != kResultOk
        || session.factory->createInstance (controllerId, Vst::IEditController_iid,
                                            reinterpret_cast<void**> (&session.controller))
               != kResultOk
        || session.controller == nullptr || session.controller->initialize (&host) != kResultOk)
    {
        error = "the module's edit controller could not be created";
        return false;
    }

    // The two are connected only if both sides expose a connection point, and in both directions,
    // so that either side can send the other messages.
    session.componentPoint = query<Vst::IConnectionPoint> (session.component, Vst::IConnectionPoint_iid);
    session.controllerPoint = query<Vst::IConnectionPoint> (session.controller, Vst::IConnectionPoint_iid);

    if (session.componentPoint != nullptr && session.controllerPoint != nullptr)
    {
        session.componentPoint->connect (session.controllerPoint);
        session.controllerPoint->connect (session.componentPoint);
    }

    session.processor = query<Vst::IAudioProcessor> (session.component, Vst::IAudioProcessor_iid);

    if (session.processor == nullptr)
    {
        error = "the component is no audio processor";
        return false;
    }

    // The processor is handed to the handler before the handler is installed. Even a request made
    // from inside setComponentHandler can then report a latency.
    handler.processor = session.processor;
    session.controller->setComponentHandler (&handler);
    // Read after creation and connection but before any set-up, as a host sees it on inserting the
    // plug-in.
    result.latencyAtConstruction = (int) session.processor->getLatencySamples();

    // Set up as a host does when it inserts the plug-in on a stereo track.
    handler.insideHostCall = true;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    session.processor->setBusArrangements (&stereo, 1, &stereo, 1);
    session.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    session.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    // Real-time mode, 32-bit samples, and a largest block of 512 that matches what runBlocks
    // sends.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 512, sampleRate };
    session.processor->setupProcessing (setup);
    session.component->setActive (true);
    result.latencyAfterActivation = (int) session.processor->getLatencySamples();
    session.processor->setProcessing (true);
    handler.insideHostCall = false;

    // Shared by every later runBlocks call, so the test tone never jumps between phases.
    int time = 0;
    runBlocks (*session.processor, blocks, sampleRate, time);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double> (holdDeadlineSeconds);
    // In real time, a block's length apart.
    const auto blockLength = std::chrono::duration<double> (512.0 / sampleRate);

    // A latency that differs from the one known at construction is announced from the plug-in's
    // own message thread, which a busy machine may run late: wait for it rather than for a number
    // of blocks, so that it is never taken for the answer to HOLD below.
    if (result.latencyAfterActivation != result.latencyAtConstruction)
    {
        // Stops at the first request or at the deadline. A deadline with no request is not an
        // error: `atLoad` just stays empty.
        while (! handler.any() && std::chrono::steady_clock::now() < giveUp)
        {
            runBlocks (*session.processor, 1, sampleRate, time);
            std::this_thread::sleep_for (blockLength);
        }
    }

    result.latencyAfterLoad = (int) session.processor->getLatencySamples();
    // Emptying the list here means `afterHold` can only hold requests made after this point.
    result.atLoad = handler.take();

    // HOLD on from the host, between blocks as an automation lane or the host's own control does.
    Vst::ParamID holdId = 0;
    bool found = false;

    for (int32 i = 0; i < session.controller->getParameterCount() && ! found; ++i)
    {
        Vst::ParameterInfo info {};

        // Matched on the exact title "Hold", and the first match wins. utf8Of turns every
        // non-ASCII character into '?', so only an ASCII title can match.
        if (session.controller->getParameterInfo (i, info) == kResultOk && utf8Of (info.title) == "Hold")
        {
            holdId = info.id;
            found = true;
        }
    }

    if (! found)
    {
        error = "the plug-in has no Hold parameter";
        return false;
    }

    // The value is set on the controller only; runBlocks passes no parameter changes of its own,
    // so the processor learns of it only through the plug-in's own path.
    session.controller->setParamNormalized (holdId, 0.5); // Free
    // A fresh deadline, so the HOLD wait gets the full holdDeadlineSeconds however long the wait
    // at load took.
    const auto holdGiveUp = std::chrono::steady_clock::now() + std::chrono::duration<double> (holdDeadlineSeconds);

    // In real time, a block's length apart, until the request comes.
    while (! handler.any() && std::chrono::steady_clock::now() < holdGiveUp)
    {
        runBlocks (*session.processor, 1, sampleRate, time);
        std::this_thread::sleep_for (blockLength);
    }

    result.afterHold = handler.take();
    // True once at least one request came before the deadline; the latency is then read after that
    // wait.
    result.holdRestartArrived = ! result.afterHold.empty();
    result.latencyAfterHold = (int) session.processor->getLatencySamples();
    return true;
}
} // namespace zefthost::detail
