#pragma once

#include <atomic>
#include <functional>

// Process-wide GUI switches shared by every instance in the host process.
// 1 = help texts shown, 0 = hidden. Read on any thread, so it is atomic.
inline std::atomic<int> helpTooltipsOn { 0 };
