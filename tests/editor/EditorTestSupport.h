#pragma once

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/support/MessagePump.h"
#include "tools/host/X11Tolerance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

// The editor's host-specific state, which only a real REAPER, Ardour or LV2 host would set.
struct PluginEditorTestAccess
{
    static bool& isLV2 (PluginEditor& e) { return e.isLV2; }
    static bool& reaperMode (PluginEditor& e) { return e.follower.reaperMode; }
    static bool& ardourMode (PluginEditor& e) { return e.follower.ardourMode; }
    static int& nudgeCountdown (PluginEditor& e) { return e.follower.nudgeCountdown; }
    static juce::Point<int>& nudgeSavedSize (PluginEditor& e) { return e.follower.nudgeSavedSize; }
    static int& ardourCountdown (PluginEditor& e) { return e.follower.ardourCountdown; }
    static int& stableCount (PluginEditor& e) { return e.follower.stableCount; }
    static int& storedWidth (PluginEditor& e) { return e.follower.storedWidth; }
    static int& reaperTargetWidth (PluginEditor& e) { return e.follower.reaperTargetWidth; }
    static int& reaperFixCountdown (PluginEditor& e) { return e.follower.reaperFixCountdown; }
    static int& reaperFixTries (PluginEditor& e) { return e.follower.reaperFixTries; }
    static void setHostIsReaper (PluginEditor& e, bool reaper)
    {
        e.hostIsReaper = reaper ? +[] { return true; } : +[] { return false; };
    }
    static void applySizeLimits (PluginEditor& e) { e.applySizeLimits(); }
};

// A processor and its editor, optionally in a real top-level window on the test display, with a
// clock the test steps instead of sleeping.
struct TestEditor
{
    explicit TestEditor (bool onDesktop = true)
    {
        tolerateMissingX11Atoms();
        editor = std::make_unique<PluginEditor> (processor);
        editor->clock = [this] { return nowMs; };
        if (onDesktop)
        {
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            editor->setVisible (true);
        }
    }
    ~TestEditor() { editor = nullptr; }

    void tick() { editor->timerCallback (0); }
    void follow() { editor->timerCallback (100); }

    // A real mouse event through the window's peer, at a point in the editor's coordinates.
    void mouse (juce::Point<int> p, bool down)
    {
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        // The framework asks the server where the pointer really is, so move it there too.
        juce::Desktop::setMousePosition (editor->localPointToGlobal (p));
        const auto mods = down ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
    void hover (juce::Component& c) { mouse (editor->getLocalPoint (&c, c.getLocalBounds().getCentre()), false); }
    void click (juce::Point<int> p)
    {
        mouse (p, false);
        mouse (p, true);
        mouse (p, false);
    }

    juce::uint32 nowMs = 1000;
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;
};

// A stand-in xdg-open first on PATH that writes its argument count and arguments (one per line)
// to a log file, so a test sees exactly what the desktop would have been given.
struct StubXdgOpen
{
    explicit StubXdgOpen (int delaySeconds = 0)
    {
        folder = juce::File::createTempFile ("zeft-stub");
        folder.createDirectory();
        log = folder.getChildFile ("xdg-open.log");
        const auto script = folder.getChildFile ("bin/xdg-open");
        script.getParentDirectory().createDirectory();
        script.replaceWithText (
            "#!/bin/sh\n" + (delaySeconds > 0 ? "sleep " + juce::String (delaySeconds) + "\n" : juce::String())
                + "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                + log.getFullPathName() + ".part'\nmv '" + log.getFullPathName() + ".part' '" + log.getFullPathName()
                + "'\n",
            false, false, "\n");
        ::chmod (script.getFullPathName().toRawUTF8(), 0755);
        const char* old = std::getenv ("PATH");
        oldPath = old != nullptr ? old : "";
        setPath (script.getParentDirectory().getFullPathName().toStdString() + ":/usr/bin:/bin");
    }
    ~StubXdgOpen()
    {
        setPath (oldPath);
        folder.deleteRecursively();
    }
    static void setPath (const std::string& p) { setenv ("PATH", p.c_str(), 1); }

    // The arguments of the last call, once it has run; empty when it did not run in time.
    juce::StringArray waitForArguments (int milliseconds = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        while (! log.existsAsFile() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        if (! log.existsAsFile())
            return {};
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings (false);
        log.deleteFile();
        if (lines.isEmpty() || lines[0].getIntValue() != lines.size() - 1)
            return { "malformed" };
        lines.remove (0);
        return lines;
    }

    juce::File folder, log;
    std::string oldPath;
};
