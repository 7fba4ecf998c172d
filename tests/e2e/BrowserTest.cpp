#include "e2e/BrowserE2ESupport.h"

namespace
{
using namespace browsere2e;

// Through the built bundle: the preset name opens the browser, a folder and a preset are clicked
// with the X server's pointer, and the host sees the preset's parameter values.
TEST_F (BrowserE2E, Vst3EditorLoadsAPresetClickedInTheBrowser)
{
    FakeInput pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    // Its own folder, whose name sorts before any other, holding one preset.
    const auto folder = ownFolder ("0 E2E");
    ASSERT_TRUE (folder.createDirectory());
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/>"
                                    "<PARAM id=\"vt_zeft_bits_s\" value=\"6\"/></ZEFT>");
    ASSERT_TRUE (folder.getChildFile ("Clicked.ZEFTPreset").replaceWithData (bytes.getData(), bytes.getSize()));

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    auto* bits = parameterNamed (*plugin, "Bits");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (bits, nullptr);
    EXPECT_NEAR (mix->getValue(), 0.0f, 1e-6f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    const BrowserPoints points { *editor };

    openFirstFolder (pointer, *editor);
    pointer.click (points.presetRow (0));

    const bool arrived =
        pumpMessagesUntil ([&] { return std::abs (mix->getValue() - 0.375f) < 1e-4f; }, std::chrono::seconds (60));
    EXPECT_TRUE (arrived) << "Mix is " << mix->getValue();
    EXPECT_NEAR (bits->getValue(), 6.0f / 11.0f, 1e-4f);
}

// Through the built bundle: a loaded preset saved over with SAVE and OK, then saved as a new
// preset with SAVE AS, a typed name and OK; the files hold the host's parameter values.
TEST_F (BrowserE2E, Vst3EditorSavesAndSavesAsFromTheBrowser)
{
    FakeInput pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    const auto folder = ownFolder ("0 E2E Save");
    ASSERT_TRUE (folder.createDirectory());
    const auto loaded = folder.getChildFile ("Loaded.ZEFTPreset");
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/></ZEFT>");
    ASSERT_TRUE (loaded.replaceWithData (bytes.getData(), bytes.getSize()));

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    const BrowserPoints points { *editor };

    openFirstFolder (pointer, *editor);
    pointer.click (points.presetRow (0));
    ASSERT_TRUE (
        pumpMessagesUntil ([&] { return std::abs (mix->getValue() - 0.375f) < 1e-4f; }, std::chrono::seconds (60)));

    mix->setValueNotifyingHost (0.5f);
    pointer.click (points.saveButton());
    pointer.click (points.saveOkButton());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (storedValue (loaded, "vt_zeft_mix_s") - 50.0f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (loaded, "vt_zeft_mix_s");

    mix->setValueNotifyingHost (0.25f);
    pointer.click (points.saveAsButton());
    pointer.type ("fresh");
    pointer.click (points.saveOkButton());
    const auto fresh = folder.getChildFile ("fresh.ZEFTPreset");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (storedValue (fresh, "vt_zeft_mix_s") - 25.0f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (fresh, "vt_zeft_mix_s");
    EXPECT_NEAR (storedValue (loaded, "vt_zeft_mix_s"), 50.0f, 1e-3f);
}

// Through the built bundle: a right click on a preset opens its menu inside the window; its tag
// menu's entry takes a tag off the file, and the menu's startup-default entry writes the bank's
// Default with the host's parameter values.
TEST_F (BrowserE2E, Vst3EditorPresetMenuWritesTagsAndTheStartupDefault)
{
    FakeInput pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    const auto folder = ownFolder ("0 E2E Menu");
    ASSERT_TRUE (folder.createDirectory());
    const auto tagged = folder.getChildFile ("Tagged.ZEFTPreset");
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/>"
                                    "<EXTRA id=\"zeft_presettags\" value=\"e2etag, warm\"/></ZEFT>");
    ASSERT_TRUE (tagged.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto defaultFile = keptDefault();

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.625f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    // The preset's menu, and the tag menu after it, open with their top left at the right click.
    const BrowserPoints points { *editor };
    const auto row = points.presetRow (0);
    const auto tagsEntry = points.menuRow (row, presetMenu ("Tagged"), "Tags");
    const auto startupDefaultEntry =
        points.menuRow (row, presetMenu ("Tagged"), "Save these settings as the startup default");
    const auto firstTag = points.menuRow (row, tagMenu ("Tagged", { "e2etag", "warm" }), "e2etag");

    openFirstFolder (pointer, *editor);

    pointer.click (row, 3);
    pointer.click (tagsEntry);
    pointer.click (firstTag); // the preset's own first tag, ticked: a click takes it off
    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedTags (tagged) == "warm"; }, std::chrono::seconds (60)))
        << storedTags (tagged);
    EXPECT_NEAR (storedValue (tagged, "vt_zeft_mix_s"), 37.5f, 1e-3f) << "the tag edit kept the sound";

    pointer.click (row, 3);
    pointer.click (startupDefaultEntry);
    EXPECT_TRUE (pumpMessagesUntil ([&]
                                    { return std::abs (storedValue (defaultFile, "vt_zeft_mix_s") - 62.5f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (defaultFile, "vt_zeft_mix_s");
}
} // namespace
