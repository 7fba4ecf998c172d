#pragma once

#include <juce_events/juce_events.h>

#include "support/TestEnvironment.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Every fuzz process works in its own temporary HOME (the readers resolve their files under it)
// with the framework's message manager on the fuzzing thread, as the plug-in has in a host.
inline void initialiseFuzzProcess()
{
    // Memory-backed when there is such a place: the settings target syncs every file it writes.
    if (access ("/dev/shm", W_OK) == 0)
    {
        std::string pattern = "/dev/shm/zeft-fuzz-XXXXXX";

        if (const char* dir = mkdtemp (pattern.data()))
        {
            setenv ("HOME", dir, 1);
            setenv ("XDG_DATA_HOME", (std::string (dir) + "/.local/share").c_str(), 1);
            unsetenv ("XDG_CONFIG_HOME");
        }
        else
        {
            makeTestHome();
        }
    }
    else
    {
        makeTestHome();
    }

    static juce::ScopedJuceInitialiser_GUI* juce = new juce::ScopedJuceInitialiser_GUI();
    (void) juce;
}

// Messages queued by an input are handled before the next one, so they never pile up.
inline void drainMessages()
{
    for (int i = 0; i < 64 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// A broken property is a finding: abort, so libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                                \
 do                                                                                          \
 {                                                                                           \
  if (! (condition))                                                                         \
  {                                                                                          \
   std::fprintf (stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
   std::abort();                                                                             \
  }                                                                                          \
 } while (false)

// Writes the input to `file` whole, as a file the reader finds on disk.
inline void writeInput (const juce::File& file, const uint8_t* data, size_t size)
{
    FUZZ_CHECK (file.replaceWithData (data, size));
}
