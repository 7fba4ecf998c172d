#include "e2e/BrowserE2ESupport.h"

// The browser of the built VST 3 bundle under the X server's own keyboard and pointer: what the
// keys reach while it is open, a long press, keys after a menu or a panel, and the text fields'
// right-click menu.

namespace
{
using namespace browsere2e;

// A folder of the test's own, sorting first under the bank root, with presets whose Mix values
// tell them apart.
struct E2EFolder
{
    E2EFolder (const juce::String& name, std::initializer_list<std::pair<const char*, float>> presets)
        : folder (bankRoot().getChildFile (name))
    {
        folder.createDirectory();
        for (const auto& [presetName, mix] : presets)
        {
            const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"" + juce::String (mix)
                                            + "\"/><PARAM id=\"vt_zeft_input_s\" value=\"0\"/>"
                                              "<PARAM id=\"vt_zeft_output_s\" value=\"0\"/></ZEFT>");
            folder.getChildFile (juce::String (presetName) + ".ZEFTPreset")
                .replaceWithData (bytes.getData(), bytes.getSize());
        }
    }
    ~E2EFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// The bank's Default, put back as it was: a new insert starts from it.
struct KeptDefault
{
    KeptDefault() { had = file.loadFileAsData (bytes); }
    ~KeptDefault()
    {
        if (had)
            file.replaceWithData (bytes.getData(), bytes.getSize());
        else
            file.deleteFile();
    }

    juce::File file { bankRoot().getChildFile ("Default.ZEFTPreset") };
    juce::MemoryBlock bytes;
    bool had = false;
};

bool near (float a, float b)
{
    return std::abs (a - b) < 1e-4f;
}

// The plug-in's window on the screen, with the bundle's parameters the tests watch.
struct Window
{
    explicit Window (juce::AudioPluginInstance& p)
        : plugin (p),
          editor (p.createEditorIfNeeded())
    {
        if (editor != nullptr)
            showInTheCorner (*editor);
    }
    ~Window()
    {
        editor = nullptr;
        pumpMessagesFor (std::chrono::milliseconds (50));
    }

    float value (const char* name) { return parameterNamed (plugin, name)->getValue(); }
    bool waitForMix (float percent)
    {
        return pumpMessagesUntil ([&] { return near (value ("Mix"), percent / 100.0f); }, std::chrono::seconds (5));
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

//==============================================================================
// With the browser open, Tab walks the browser's own fields and lists: a number typed and
// confirmed after any number of Tabs never reaches the control panel behind it (its value fields
// take typed numbers).
TEST_F (BrowserE2E, TabNeverReachesThePanelBehindTheBrowser)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    E2EFolder bank ("0 E2E Tab", { { "First", 37.5f }, { "Second", 40.0f } });
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    Window window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    const BrowserPoints points { *window.editor };

    openFirstFolder (input, *window.editor);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return browserShown (input, points); }, std::chrono::seconds (5)));

    for (const bool backwards : { false, true })
        for (int tabs = 1; tabs <= 4; ++tabs)
        {
            SCOPED_TRACE ((backwards ? "Shift+Tab x " : "Tab x ") + std::to_string (tabs));
            if (! browserShown (input, points))
                input.click (points.barName());
            ASSERT_TRUE (browserShown (input, points));
            input.click (points.folderRow (3));
            input.click (points.presetRow (0));
            ASSERT_TRUE (window.waitForMix (37.5f));
            const float inputBefore = window.value ("Input"), outputBefore = window.value ("Output");

            for (int i = 0; i < tabs; ++i)
                input.keyPress ("Tab", backwards);
            input.type ("808");
            input.keyPress ("Return");
            pumpMessagesFor (std::chrono::milliseconds (200));

            EXPECT_TRUE (near (window.value ("Input"), inputBefore)) << window.value ("Input");
            EXPECT_TRUE (near (window.value ("Mix"), 0.375f) || near (window.value ("Mix"), 0.4f))
                << window.value ("Mix");
            EXPECT_TRUE (near (window.value ("Output"), outputBefore)) << window.value ("Output");
        }
}

// A press held on a preset that is not loaded opens its menu and loads nothing: the menu's
// startup-default entry then saves the musician's own settings. A click still loads.
TEST_F (BrowserE2E, LongPressOpensTheMenuWithoutLoading)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    E2EFolder bank ("0 E2E Hold", { { "First", 37.5f }, { "Second", 40.0f } });
    KeptDefault keptDefault;
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    parameterNamed (*plugin, "Mix")->setValueNotifyingHost (0.5f);
    Window window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    const BrowserPoints points { *window.editor };

    openFirstFolder (input, *window.editor);
    const auto second = points.presetRow (1);
    input.moveTo (second);
    input.press();
    const bool menuOpened =
        pumpMessagesUntil ([&] { return inWindowMenuAt (input, points, second); }, std::chrono::seconds (5));
    input.release();
    ASSERT_TRUE (menuOpened);
    pumpMessagesFor (std::chrono::milliseconds (200));
    EXPECT_TRUE (near (window.value ("Mix"), 0.5f)) << "the press loaded the preset: Mix is " << window.value ("Mix");

    input.click (points.menuRow (second, presetMenu ("Second"), "Save these settings as the startup default"));
    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return std::abs (storedValue (keptDefault.file, "vt_zeft_mix_s") - 50.0f) < 1e-3f; },
                           std::chrono::seconds (5)))
        << storedValue (keptDefault.file, "vt_zeft_mix_s");

    // The startup default showed the bank root; back in the folder, a click loads.
    input.click (points.folderRow (3));
    input.click (second);
    EXPECT_TRUE (window.waitForMix (40.0f)) << window.value ("Mix");
}

// After a menu, the delete question or the save panel closes, the keys act again on the list
// that had them: Down loads the next preset, and after a menu Escape closes the browser.
TEST_F (BrowserE2E, KeysWorkAgainAfterAMenuOrAPanelCloses)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    E2EFolder bank ("0 E2E Keys", { { "P0", 10.0f }, { "P1", 20.0f }, { "P2", 30.0f }, { "P3", 40.0f } });
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    Window window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    const BrowserPoints points { *window.editor };

    openFirstFolder (input, *window.editor);
    input.click (points.presetRow (0));
    ASSERT_TRUE (window.waitForMix (10.0f));

    // The preset menu, closed with Escape.
    input.click (points.presetRow (0), 3);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inWindowMenuAt (input, points, points.presetRow (0)); },
                                    std::chrono::seconds (5)));
    input.keyPress ("Escape");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! inWindowMenuAt (input, points, points.presetRow (0)); },
                                    std::chrono::seconds (5)));
    input.keyPress ("Down");
    EXPECT_TRUE (window.waitForMix (20.0f)) << "after the menu: Mix is " << window.value ("Mix");

    // The delete question, answered with Escape: nothing is deleted.
    input.keyPress ("Delete");
    pumpMessagesFor (std::chrono::milliseconds (200));
    input.keyPress ("Escape");
    EXPECT_TRUE (bank.folder.getChildFile ("P1.ZEFTPreset").existsAsFile());
    input.keyPress ("Down");
    EXPECT_TRUE (window.waitForMix (30.0f)) << "after the question: Mix is " << window.value ("Mix");

    // The save panel, closed with CANCEL.
    input.click (points.saveButton());
    input.click (points.saveCancelButton());
    input.keyPress ("Down");
    EXPECT_TRUE (window.waitForMix (40.0f)) << "after the save panel: Mix is " << window.value ("Mix");

    // A menu closed with Escape, then Escape closes the browser.
    input.click (points.presetRow (3), 3);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inWindowMenuAt (input, points, points.presetRow (3)); },
                                    std::chrono::seconds (5)));
    input.keyPress ("Escape");
    ASSERT_TRUE (browserShown (input, points));
    input.keyPress ("Escape");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! browserShown (input, points); }, std::chrono::seconds (5)));
}

// A description typed into its form, then SAVE clicked before OK: SAVE waits and says why, the
// form keeps the text, and OK writes it into the preset.
TEST_F (BrowserE2E, SaveWhileADescriptionIsTypedKeepsIt)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    E2EFolder bank ("0 E2E Words", { { "First", 37.5f } });
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    Window window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    const BrowserPoints points { *window.editor };

    openFirstFolder (input, *window.editor);
    const auto first = points.presetRow (0);
    input.click (first);
    ASSERT_TRUE (window.waitForMix (37.5f));
    input.click (first, 3);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return inWindowMenuAt (input, points, first); }, std::chrono::seconds (5)));
    input.click (points.menuRow (first, presetMenu ("First"), "Edit description and tags..."));

    input.type ("dusty");
    input.click (points.saveButton());
    input.click (points.saveOkButton());
    const auto file = bank.folder.getChildFile ("First.ZEFTPreset");
    EXPECT_TRUE (
        pumpMessagesUntil ([&] { return storedExtra (file, "zeft_presetnote") == "dusty"; }, std::chrono::seconds (5)))
        << storedExtra (file, "zeft_presetnote");
}

// A right click in the search field or in a save-panel field opens the plug-in's own menu inside
// its window, never a pop-up window of the toolkit's; its entries edit the field.
TEST_F (BrowserE2E, RightClickInATextFieldOpensTheInWindowMenu)
{
    FakeInput input;
    if (! input.ready())
        GTEST_SKIP() << "no XTest on this display";

    E2EFolder bank ("0 E2E Fields", { { "First", 37.5f } });
    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    Window window (*plugin);
    ASSERT_NE (window.editor, nullptr);
    const BrowserPoints points { *window.editor };
    openFirstFolder (input, *window.editor);

    const int windowsBefore = input.topLevelWindowsShown();
    const auto rightClickShowsTheInWindowMenu = [&] (juce::Point<int> at)
    {
        input.click (at, 3);
        pumpMessagesUntil (
            [&] { return inWindowMenuAt (input, points, at) || input.topLevelWindowsShown() != windowsBefore; },
            std::chrono::seconds (5));
        EXPECT_EQ (input.topLevelWindowsShown(), windowsBefore) << "a pop-up window of its own opened";
        return inWindowMenuAt (input, points, at);
    };
    EXPECT_TRUE (rightClickShowsTheInWindowMenu (points.searchField()));
    input.keyPress ("Escape");

    // SAVE AS: the name typed, then all of it cut through the menu, and a new one typed.
    input.click (points.saveAsButton());
    const auto nameField = points.saveNameField();
    input.type ("abc");
    ASSERT_TRUE (rightClickShowsTheInWindowMenu (nameField));
    input.click (points.menuRow (nameField, textFieldMenu(), "Select All"));
    ASSERT_TRUE (rightClickShowsTheInWindowMenu (nameField));
    input.click (points.menuRow (nameField, textFieldMenu(), "Cut"));
    input.type ("zz");
    input.keyPress ("Return");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return bank.folder.getChildFile ("zz.ZEFTPreset").existsAsFile(); },
                                    std::chrono::seconds (5)));
    EXPECT_FALSE (bank.folder.getChildFile ("abczz.ZEFTPreset").existsAsFile());
}
} // namespace
