/*
 * Prepares the test home and X11 before gtest, then runs every test while the JUCE GUI initialiser
 * stays alive.
 */
#include "host/PluginHost.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    makeTestHome();
    zefthost::prepareX11();
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
