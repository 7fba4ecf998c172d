#pragma once

#include <juce_core/juce_core.h>

// Deadlines on the wrapping millisecond counter behind the browser's status line and its
// outside-click catcher.
namespace deadlines
{
// A deadline of 0 means none, so a sum that wraps to 0 is moved to 1.
inline juce::uint32 after (juce::uint32 nowMs, juce::uint32 milliseconds) noexcept
{
    const auto deadline = nowMs + milliseconds; // wraps like the counter
    return deadline == 0 ? 1u : deadline;
}

inline bool hasPassed (juce::uint32 nowMs, juce::uint32 deadline) noexcept
{
    return (juce::int32) (nowMs - deadline) > 0;
}
} // namespace deadlines
