#pragma once

#include <juce_core/juce_core.h>

// Hands a file, a folder or a web address to the desktop's default application through
// xdg-open. No shell sees the argument, so any character in a path is just part of the path,
// and an executable file is opened, never run. Returns false when xdg-open is not on PATH or
// could not be started; whether the desktop then finds an application is its own business.
// Returns within a few milliseconds and leaves no child process for the caller to reap.
bool openWithDesktop (const juce::String& pathOrUrl);
