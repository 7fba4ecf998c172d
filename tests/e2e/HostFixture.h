#pragma once

#include "host/PluginHost.h"

#include <gtest/gtest.h>

inline juce::File vst3Bundle()
{
    return juce::File (ZEFT_VST3_BUNDLE).getLinkedTarget();
}
inline juce::File lv2Bundle()
{
    return juce::File (ZEFT_LV2_BUNDLE);
}

// Loads the built bundle freshly for each test, as a DAW inserts a new instance.
class HostedPlugin : public ::testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, int channels = 2)
    {
        juce::String error;
        auto instance = host.load (bundle, 44100.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;

        if (instance != nullptr)
        {
            EXPECT_TRUE (zefthost::setMatchingLayout (*instance, channels));
        }

        return instance;
    }

    zefthost::Host host;
};
