#pragma once

#include "processor/PluginProcessor.h"
#include "support/MessagePump.h"

#include <chrono>

// The latency a host reads once the processor has told it the one its engine now has: prepareToPlay
// reports its own, and timer 1 reports what parameters changed since, on the message thread,
// which the test pumps until it has.
inline int reportedLatency (PluginProcessor& processor)
{
    pumpMessagesUntil ([&] { return processor.getLatencySamples() == processor.getEngine().getLatencySamples(); },
                       std::chrono::seconds (60));
    return processor.getLatencySamples();
}
