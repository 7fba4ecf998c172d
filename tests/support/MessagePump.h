#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
// The framework's own one-message dispatcher on Linux. Modal loops are compiled out of the
// plug-in, so tests that need the message thread to answer pump it through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Dispatches messages on this (the message) thread until `done` holds or the time runs out.
inline bool pumpMessagesUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (! done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

inline void pumpMessagesFor (std::chrono::milliseconds duration)
{
    pumpMessagesUntil ([] { return false; }, duration);
}
