#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// Every test process gets its own HOME and XDG_DATA_HOME: the plug-in writes its preset bank and
// settings there, and a test must never touch the real user's files.
inline std::string makeTestHome()
{
    std::string pattern = "/tmp/zeft-test-XXXXXX";
    const char* dir = mkdtemp (pattern.data());

    if (dir == nullptr)
        std::abort();

    const std::string home (dir);
    const std::string data = home + "/.local/share";
    setenv ("HOME", home.c_str(), 1);
    setenv ("XDG_DATA_HOME", data.c_str(), 1);
    unsetenv ("XDG_CONFIG_HOME");
    return home;
}
