#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/ChildRoles.h"
#include "support/TestEnvironment.h"

// The framework's message manager must exist for timers, async updates and parameter listeners.
int main (int argc, char** argv)
{
    if (const int status = runChildRoleIfAsked (argc, argv); status >= 0)
        return status;

    makeTestHome();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
