#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "presets/favourites/FavouritesCache.h"
#include "support/ChildRoles.h"
#include "support/TestEnvironment.h"

namespace
{
// Every test starts with nothing of the favourites kept, as a test in a process of its own does:
// what one test's stars left in the process's kept state is never another test's start.
struct FreshFavouritesPerTest : ::testing::EmptyTestEventListener
{
    void OnTestStart (const ::testing::TestInfo&) override { FavouritesCache::process().forgetAll(); }
};
} // namespace

// The framework's message manager must exist for timers, async updates and parameter listeners.
int main (int argc, char** argv)
{
    if (const int status = runChildRoleIfAsked (argc, argv); status >= 0)
        return status;

    makeTestHome();
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new FreshFavouritesPerTest);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
