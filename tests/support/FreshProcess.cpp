/*
 * Registers a child role that reruns one named test in a process of its own with a new home, and
 * lets a test ask whether it is that rerun or start one. The role raises the flag before the test
 * runs, so the rerun's body runs there instead of spawning again.
 */
#include "support/FreshProcess.h"

#include "support/TestEnvironment.h"

#include <juce_events/juce_events.h>

#include <vector>

namespace
{
bool fresh = false;

// zeft_tests --child fresh-process-test SUITE.NAME: that one test, in this new process.
const bool freshRole = registerChildRole ("fresh-process-test",
                                          [] (const std::vector<std::string>& args)
                                          {
    // Exactly one argument, SUITE.NAME; anything else ends the child with status 2.
    if (args.size() != 1)
        return 2;

    fresh = true;
    makeTestHome();

    std::string program = "zeft_tests";
    std::string filter = "--gtest_filter=" + args[0];
    std::vector<char*> argv { program.data(), filter.data(), nullptr };
    int argc = 2;
    ::testing::InitGoogleTest (&argc, argv.data());

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
});
} // namespace

bool inAFreshProcess()
{
    return fresh;
}

ChildResult runCurrentTestInAFreshProcess()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return runAsChild ("fresh-process-test", { std::string (info->test_suite_name()) + "." + info->name() });
}
