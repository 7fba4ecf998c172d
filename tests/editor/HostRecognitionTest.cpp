#include "gui/X11Window.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <filesystem>

// The host is recognised by the path of the running executable, so a small probe program is
// copied under host-like paths and asked from there.
TEST (HostRecognition, ReaperAndArdourAreFoundInTheExecutablePathIgnoringCase)
{
    const juce::File probe (ZEFT_HOST_PROBE);
    ASSERT_TRUE (probe.existsAsFile());
    const auto base = juce::File::createTempFile ("zeft-hosts");

    const struct
    {
        const char* path;
        const char* expected;
    } cases[] = {
        { "REAPER/reaper", "reaper=1 ardour=0" },
        { "opt/Reaper7/bin/host", "reaper=1 ardour=0" },
        { "Mixbus9/mixbus9", "reaper=0 ardour=1" },
        { "opt/Ardour-8.12.0/bin/ardour-8.12.0", "reaper=0 ardour=1" },
        { "lib/ARDOUR/host", "reaper=0 ardour=1" },
        { "usr/bin/MIXBUS", "reaper=0 ardour=1" },
        { "usr/bin/bitwig-studio", "reaper=0 ardour=0" },
        { "usr/bin/reap", "reaper=0 ardour=0" },
    };
    for (const auto& c : cases)
    {
        const auto copy = base.getChildFile (c.path);
        ASSERT_TRUE (copy.getParentDirectory().createDirectory());
        std::filesystem::copy_file (probe.getFullPathName().toStdString(), copy.getFullPathName().toStdString());
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray (copy.getFullPathName())));
        EXPECT_EQ (child.readAllProcessOutput().trim(), c.expected) << c.path;
    }
    // The test program itself is neither.
    EXPECT_FALSE (isReaperHost());
    EXPECT_FALSE (isArdourHost());
    base.deleteRecursively();
}
