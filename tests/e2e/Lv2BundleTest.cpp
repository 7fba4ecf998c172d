/*
 * Checks the LV2 bundle three ways: the manifest names the plug-in's URI, the bundle loads with
 * every parameter name the VST 3 build has, and lilv's lv2info tool finds and describes it.
 */
#include "e2e/HostFixture.h"

namespace
{
using Lv2Test = HostedPlugin;

TEST_F (Lv2Test, ManifestCarriesTheHttpsUri)
{
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl");
    ASSERT_TRUE (manifest.existsAsFile()) << manifest.getFullPathName();
    // A plain substring search, so the URI may sit anywhere in the manifest.
    EXPECT_TRUE (manifest.loadFileAsString().contains ("<https://vantrel.com/plugins/zeft>"));
}

TEST_F (Lv2Test, LoadsThroughLilvWithTheSameParameters)
{
    auto plugin = load (lv2Bundle());
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getPluginDescription().name, "ZEFT");

    juce::StringArray names;
    for (auto* p : plugin->getParameters())
        names.add (p->getName (100));

    // Only presence is checked; unlike the VST 3 test, neither order nor count is.
    for (const auto* name : { "Bypass", "Model", "Bits", "Rate", "Multiply", "ZX Channels", "Hold", "Hold Rate",
                              "Division", "Segment", "Input", "Mix", "Output" })
        EXPECT_TRUE (names.contains (name)) << name;
}

TEST_F (Lv2Test, LilvInfoReadsTheBundle)
{
    ASSERT_TRUE (juce::File ("/usr/bin/lv2info").existsAsFile()) << "lilv-utils is not installed";

    juce::ChildProcess lv2info;
    // LV2_PATH points at the bundle's parent directory, so lv2info finds the bundle where the
    // build placed it.
    const juce::StringArray command { "/usr/bin/env", "LV2_PATH=" + lv2Bundle().getParentDirectory().getFullPathName(),
                                      "/usr/bin/lv2info", "https://vantrel.com/plugins/zeft" };
    ASSERT_TRUE (lv2info.start (command));
    const auto output = lv2info.readAllProcessOutput();
    EXPECT_EQ (lv2info.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("ZEFT")) << output;
}
} // namespace
