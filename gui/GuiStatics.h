#pragma once

#include <atomic>
#include <functional>

// Process-wide GUI switches shared by every instance in the host process.
// 1 = help texts shown, 0 = hidden. Read on any thread, so it is atomic.
inline std::atomic<int> helpTooltipsOn { 0 };

// Called first by every themed paint routine when set. Function-local statics so that they exist
// before any static initialiser of another file can reach them, and are released at exit.
inline std::function<void()>& themePaintHook()
{
    static std::function<void()> hook;
    return hook;
}

inline void callThemePaintHook()
{
    if (auto& hook = themePaintHook())
        hook();
}

// The editor installs a function here that tells the browser whether to show hover help; it
// captures nothing, so it stays valid after the editor has gone.
inline std::function<bool()>& shouldShowHelp()
{
    static std::function<bool()> fn;
    return fn;
}
