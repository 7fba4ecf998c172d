#pragma once

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

// Each test starts in a HOME and XDG_DATA_HOME of its own, with no bank, settings or Trash left by
// the tests before it: a suite then passes run straight through one process as it does one test
// per process. The test's home goes when the test ends.
class FreshHomeEachTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { home = makeTestHome(); }

    void OnTestEnd (const ::testing::TestInfo&) override
    {
        if (! home.empty())
            juce::File (juce::String (home)).deleteRecursively();

        home.clear();
    }

private:
    std::string home;
};
