#pragma once

// Plain types only, as in Vst3FactoryRaw.h: the probe sees the VST 3 SDK, its callers the framework.
#include <string>
#include <vector>

namespace zefthost::detail
{
// One restart request that the plug-in sent its host.
struct RestartRecord
{
    int flags = 0;
    bool onHostThread = false;   // on the thread that created the plug-in and calls it
    bool insideHostCall = false; // while the host was inside setupProcessing or setActive
    int latency = -1;            // what the plug-in reports when the request arrives
};

struct RestartProbeResult
{
    int latencyAtConstruction = -1;  // read right after the plug-in was created and connected
    int latencyAfterActivation = -1; // read right after the host's set-up calls, as VST 3 hosts do
    int latencyAfterLoad = -1;       // read once it has been set up, activated and run
    std::vector<RestartRecord> atLoad;
    // After HOLD was switched on from the host, up to the first request that came.
    std::vector<RestartRecord> afterHold;
    bool holdRestartArrived = false;
    int latencyAfterHold = -1;
};

// Loads a VST 3 module straight through the SDK's interfaces, as a host of its own (Carla's kind)
// does: a host application and a component handler that record every restart request with the
// thread it came from. Creates the processor, connects its controller, sets up processing at the
// given rate, activates and runs `blocks` blocks of 512 samples (and, where the latency of that
// rate differs from the one known at construction, on in real time until the plug-in announces
// it), then switches HOLD on (Free) through the controller and waits for the plug-in's request;
// each wait lasts at most `holdDeadlineSeconds`. The
// host gives the plug-in no run loop, as a host with no window open does.
bool probeRestarts (const std::string& modulePath, double sampleRate, int blocks, double holdDeadlineSeconds,
                    RestartProbeResult& result, std::string& error);
} // namespace zefthost::detail
