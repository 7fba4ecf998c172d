/*
 * Tests the editor's two-level inline menu: the rows that buildMenuLevels produces, what each
 * handleMenuCommand id does, and where the menu opens. rowsOf copies the menu's items into Row
 * records, and expectRows compares them field by field with rows built by item, separator and
 * header. Guides creates temporary system data folders and writes guide files into them and into
 * the user data folder, which the editor's guide lookup then searches. StubXdgOpen records what
 * would be handed to the desktop, and status-strip text covers the paths where nothing is opened.
 */
#include "gui/GuiStatics.h"
#include "presets/GlobalSettings.h"
#include "presets/InstanceLock.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Holds only the InlineMenu::Item fields the tests compare, so an expected row can be written as a
// brace list.
struct Row
{
    int id;
    juce::String text;
    bool enabled, ticked, separator, header;
};

// Keeps the item order, so index i of the result is row i of that menu level.
std::vector<Row> rowsOf (const std::vector<InlineMenu::Item>& items)
{
    std::vector<Row> rows;
    for (const auto& i : items)
        rows.push_back ({ i.id, i.text, i.enabled, i.ticked, i.separator, i.header });
    return rows;
}

void expectRows (const std::vector<InlineMenu::Item>& items, const std::vector<Row>& expected)
{
    const auto rows = rowsOf (items);
    // Asserted rather than expected, so that the loop below never indexes past the end of either
    // vector.
    ASSERT_EQ (rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& a = rows[i];
        const auto& b = expected[i];
        EXPECT_EQ (a.id, b.id) << i;
        EXPECT_EQ (a.text, b.text) << i;
        EXPECT_EQ (a.separator, b.separator) << i;
        EXPECT_EQ (a.header, b.header) << i;
        // Separators and headers have no meaningful enabled or ticked state, so those two flags
        // are compared only for ordinary rows.
        if (! a.separator && ! a.header)
        {
            EXPECT_EQ (a.enabled, b.enabled) << i << " " << a.text;
            EXPECT_EQ (a.ticked, b.ticked) << i << " " << a.text;
        }
    }
}

// Defaults cover the usual row, enabled and not ticked, so most expected rows need only an id and
// a text.
Row item (int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    return { id, text, enabled, ticked, false, false };
}
// Id 0 and empty text; only the separator flag matters to expectRows.
Row separator()
{
    return { 0, {}, false, false, true, false };
}
// Headers also carry id 0, and expectRows checks their text but not their enabled flag.
Row header (const char* text)
{
    return { 0, text, false, false, false, true };
}

// Ends with a slash so that a file name can be appended directly in guideIn.
const juce::String guideFolder ("Vantrel/ZEFT/User Guides/");

// Builds the path of one guide inside a data folder, e.g. suffix "DE" gives the guide folder plus
// a file name ending in "-DE.pdf".
juce::File guideIn (const juce::File& base, const juce::String& suffix)
{
    return base.getChildFile (guideFolder + "ZEFT User Guide-" + suffix + ".pdf");
}

// Reads XDG_DATA_HOME on every call, so it follows any setenv made earlier in the same process.
juce::File userData()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}));
}

// Guides in the user's data folder and in two stand-in system data folders.
struct Guides
{
    // createTempFile only picks an unused name, so the loop creates two real directories under it:
    // local/share and share.
    Guides()
    {
        system = juce::File::createTempFile ("zeft-system-share");
        for (auto* dir : { &local, &share })
        {
            *dir = system.getChildFile (dir == &local ? "local/share" : "share");
            dir->createDirectory();
        }
    }
    // Also clears the guide folder under the user data folder, because put writes there too and a
    // leftover guide would enable a row in a later test.
    ~Guides()
    {
        system.deleteRecursively();
        userData().getChildFile ("Vantrel/ZEFT/User Guides").deleteRecursively();
    }
    // Creates any missing parent folders, then writes a minimal PDF header; the JA case below
    // shows that the lookup wants a file, not just a matching path.
    static void put (const juce::File& base, const juce::String& suffix)
    {
        const auto f = guideIn (base, suffix);
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("%PDF-1.4\n");
    }
    // Order matters: local comes first and share last, and the German guide below exists only in
    // the last folder.
    juce::StringArray dirs() const { return { local.getFullPathName(), share.getFullPathName() }; }
    juce::File system, local, share;
};
} // namespace

TEST (EditorMenu, MainPageFollowsTheHelpSwitchAndTheManualsPageTheInstalledGuides)
{
    TestEditor w;
    auto& e = *w.editor;
    Guides guides;
    // Points the editor's lookup at the temporary folders instead of the machine's real system
    // data folders.
    e.userGuideSystemDirectories = guides.dirs();
    // helpTooltipsOn is a process-wide switch, so it is set here to make the tooltip row read OFF.
    helpTooltipsOn = 0;

    // Built from UTF-8 bytes, so the back row's label is compared character for character.
    const juce::String back (juce::CharPointer_UTF8 ("\xe2\x80\xb9  Back"));
    // Level 0 is the main page and level 1 is the manuals page; id -101 opens the manuals page and
    // -100 returns from it.
    auto levels = e.buildMenuLevels();
    ASSERT_EQ (levels.size(), 2u);
    expectRows (levels[0], { item (1, "About"), item (-101, "Manuals"), separator(), item (12, "Tooltip is OFF"),
                             item (10, "Open Preset Folder"), item (11, "Set Default Size") });
    // With no guide installed, every guide row is disabled while the Quick Guides row (9) stays
    // enabled.
    expectRows (levels[1],
                { item (-100, back), header ("Manuals"), item (9, "Quick Guides"), separator(),
                  item (6, "EN - Dark", false), item (3, "EN - Print", false), item (7, "DE - Dark", false),
                  item (4, "DE - Print", false), item (8, "JA - Dark", false), item (5, "JA - Print", false) });

    // The English dark guide in the user's folder, the German print guide only in the last
    // system folder, and a folder named like a guide (not a file) for Japanese.
    Guides::put (userData(), "EN_D");
    Guides::put (guides.share, "DE");
    guideIn (guides.local, "JA").createDirectory();
    // Turning the switch on should make row 12 read ON and be ticked.
    helpTooltipsOn = 1;
    levels = e.buildMenuLevels();
    expectRows (levels[0],
                { item (1, "About"), item (-101, "Manuals"), separator(), item (12, "Tooltip is ON", true, true),
                  item (10, "Open Preset Folder"), item (11, "Set Default Size") });
    // From index 4 on are the six guide rows in the order EN Dark, EN Print, DE Dark, DE Print, JA
    // Dark, JA Print. Only EN_D in the user folder and DE in share are files, so the pattern is
    // true, false, false, true, false, false.
    std::vector<bool> enabled;
    for (size_t i = 4; i < levels[1].size(); ++i)
        enabled.push_back (levels[1][i].enabled);
    EXPECT_EQ (enabled, (std::vector<bool> { true, false, false, true, false, false }));
    // Restored so that this global does not leak into later tests.
    helpTooltipsOn = 0;

    // Choosing a guide hands exactly that file to the desktop; a missing one says so.
    StubXdgOpen stub;
    // Id 4 is DE Print, found only in the last system folder, so the desktop must receive exactly
    // that path as its single argument.
    e.handleMenuCommand (4);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (guideIn (guides.share, "DE").getFullPathName()));
    // Id 6 is EN Dark, which is served from the user's folder.
    e.handleMenuCommand (6);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (guideIn (userData(), "EN_D").getFullPathName()));
    // Id 5 is JA Print, whose path is a directory, so the editor reports the guide as missing and
    // launches nothing.
    e.handleMenuCommand (5);
    EXPECT_EQ (e.getStatusText(), "MANUALS - that guide is not installed yet.");
    // A short 200 ms wait is enough to show that no launch was made.
    EXPECT_TRUE (stub.waitForArguments (200).isEmpty());

    // Quick Guides hands the desktop a web address instead of a file.
    e.handleMenuCommand (9);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray ("https://vantrel.com/zeft_quick_guide/"));
}

// The working directory is set to home, so a relative data home of relative/share would resolve to
// a real guide. Getting the .local/share copy instead shows that relative values are skipped in
// favour of the default under home.
TEST (EditorMenu, GuideLookupIgnoresARelativeDataHome)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Saved because the test sets the variable three times and must put it back at the end.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    Guides::put (home.getChildFile (".local/share"), "JA");
    Guides::put (home.getChildFile ("relative/share"), "JA");
    const auto previous = juce::File::getCurrentWorkingDirectory();
    home.setAsCurrentWorkingDirectory();

    setenv ("XDG_DATA_HOME", "relative/share", 1);
    EXPECT_EQ (PluginEditor::findUserGuide ("JA", {}), guideIn (home.getChildFile (".local/share"), "JA"));
    // An empty value also falls back to the default under home.
    setenv ("XDG_DATA_HOME", "", 1);
    EXPECT_EQ (PluginEditor::findUserGuide ("JA", {}), guideIn (home.getChildFile (".local/share"), "JA"));
    // Not found anywhere: the user's file, which does not exist.
    setenv ("XDG_DATA_HOME", home.getChildFile ("other").getFullPathName().toRawUTF8(), 1);
    // If no folder holds the guide, the result is the user's path even though nothing exists
    // there, so callers must check for the file themselves.
    EXPECT_EQ (PluginEditor::findUserGuide ("JA", { "/nonexistent" }), guideIn (home.getChildFile ("other"), "JA"));
    setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1);
    previous.setAsCurrentWorkingDirectory();
}

TEST (EditorMenu, MenuOpensUnderTheButtonAndManualsSwitchesPagesInPlace)
{
    TestEditor w;
    auto& e = *w.editor;
    e.showMenu();
    auto& m = e.getInlineMenu();
    ASSERT_TRUE (m.isVisible());
    EXPECT_EQ (m.getNumLevels(), 2);
    // At a 1000-wide window design units are pixels: under the button's bottom-left corner,
    // pushed left so that it stays inside the window.
    const auto button = e.getMenuButton().getBounds();
    // The menu's top edge sits exactly on the menu button's bottom edge.
    EXPECT_EQ (m.getY(), button.getBottom());
    // Keeps at least 4 units between the menu's right edge and the 1000-wide window's edge.
    EXPECT_LE (m.getRight(), 1000 - 4);

    // Counted from before the first row, two Down presses land on Manuals, and Return opens its
    // page.
    m.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    m.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (m.getLevel(), 1);
    // Left goes back one page and reports the key as handled.
    EXPECT_TRUE (m.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_EQ (m.getLevel(), 0);

    // Set Default Size from the menu: About, Manuals, (separator), Tooltip, Folder, Size.
    for (int i = 0; i < 5; ++i)
        m.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // Five Down presses skip the separator and land on Set Default Size; choosing it closes the
    // menu.
    m.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (m.isVisible());
    EXPECT_EQ (e.getStatusText(), "SIZE - a new instance will open at 1000 px wide.");
}

TEST (EditorMenu, HelpSwitchIsStoredAndClearsTheStatusStrip)
{
    TestEditor w;
    auto& e = *w.editor;
    helpTooltipsOn = 0;
    // Starts with a status message that would stay for 4000 ms, so we can see that the switch
    // hides it.
    e.showStatusMessage ("something", 4000);
    // Id 12 flips the help switch and stores the new value in the global settings under
    // tooltip_on.
    e.handleMenuCommand (12);
    EXPECT_EQ (helpTooltipsOn.load(), 1);
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", -1), 1);
    EXPECT_TRUE (GlobalSettings::getFile().getFullPathName().endsWith ("Vantrel/ZEFT/Settings/ZEFT_Globals.settings"));
    EXPECT_FALSE (e.isStatusVisibleNow());
    // Index 3 is the tooltip row: About, Manuals, the separator, then Tooltip.
    EXPECT_EQ (e.buildMenuLevels()[0][3].text, "Tooltip is ON");

    // The direct call does the same as the menu command, so it flips the switch back to off.
    e.toggleHelpTooltips();
    EXPECT_EQ (helpTooltipsOn.load(), 0);
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", -1), 0);
    EXPECT_EQ (e.buildMenuLevels()[0][3].text, "Tooltip is OFF");
    // The global predicate must be set, and it must answer false while the switch is off.
    EXPECT_TRUE (shouldShowHelp() != nullptr && ! shouldShowHelp()());
}

// While another instance holds the settings file (it may be stopped), the switch answers at once,
// holds for this process, and is stored as soon as the other one is done.
TEST (EditorMenu, HelpSwitchIsStoredOnceAnotherInstanceLetsGoOfTheSettings)
{
    TestEditor w;
    auto& e = *w.editor;
    helpTooltipsOn = 0;
    // Starts from a stored 0, so that a stored 1 later can only come from the deferred write.
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "0"));
    const auto settings = GlobalSettings::getFile();

    {
        // The other instance's hold, as flock sees it: a descriptor of its own.
        const InstanceLock other (settings.getSiblingFile ("." + settings.getFileName() + ".lock"),
                                  settings.getParentDirectory());
        // While the other lock is held, the switch changes in memory at once but the file still
        // reads 0.
        ASSERT_TRUE (other.isHeld());
        e.toggleHelpTooltips();
        EXPECT_EQ (helpTooltipsOn.load(), 1);
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", -1), 0);
    }

    // Once the lock leaves scope it is released, and the pending write must land while messages
    // are pumped, within 20 seconds.
    EXPECT_TRUE (pumpMessagesUntil ([] { return GlobalSettings::getIntValue ("tooltip_on", -1) == 1; },
                                    std::chrono::seconds (20)));
}

TEST (EditorMenu, SetDefaultSizeStoresAWidthNewInstancesWillUse)
{
    TestEditor w;
    auto& e = *w.editor;
    const auto defaultFile = getDefaultPresetFile();
    // Marks the Default preset file as the loaded preset, so that rewriting it touches the loaded
    // record.
    w.processor.setLoadedPreset (defaultFile, "Default");
    {
        // As if the Default had been loaded long ago and then reported missing.
        auto record = w.processor.getLoadedPreset();
        // An old version and the missing fields make the record look stale and missing; the checks
        // further down show that the rewrite clears both.
        record.version = FileVersion::fromMilliseconds (1);
        record.missingFile = defaultFile;
        record.missingName = "Default";
        w.processor.restoreLoadedPreset (record);
    }

    // Each case pairs the width the window is set to with the width expected in storage.
    const struct
    {
        int windowWidth;
        int stored;
    } cases[] = {
        { 812, 812 },
        { 450, 500 }, // narrower than a new instance may open: the nearest width it will use
        { 1152, 1152 },
    };
    for (const auto& c : cases)
    {
        // The height comes from heightForWidth to keep the aspect ratio; the assert makes sure the
        // window really took that width before it is stored.
        e.setSize (c.windowWidth, e.heightForWidth (c.windowWidth));
        ASSERT_EQ (e.contentBounds().getWidth(), c.windowWidth);
        // Id 11 writes the current width into the Default preset, and readDefaultWindowWidth reads
        // it back.
        e.handleMenuCommand (11);
        EXPECT_EQ (e.getStatusText(), "SIZE - a new instance will open at " + juce::String (c.stored) + " px wide.");
        EXPECT_EQ (readDefaultWindowWidth(), c.stored);
    }
    {
        // After the rewrite, the loaded record matches the file's new modification time and no
        // longer names a missing file.
        const auto loaded = w.processor.getLoadedPreset();
        EXPECT_EQ (w.processor.getLoadedPresetMtime(), defaultFile.getLastModificationTime().toMilliseconds());
        EXPECT_EQ (loaded.missingFile, juce::File());
        EXPECT_TRUE (loaded.missingName.isEmpty());
    }

    // A Default that cannot be replaced leaves the size as it was and says so.
    ASSERT_TRUE (defaultFile.deleteFile());
    ASSERT_TRUE (defaultFile.createDirectory());
    e.handleMenuCommand (11);
    EXPECT_EQ (e.getStatusText(), "SIZE - could not write the Default preset. The default size was NOT changed.");
    // Removed recursively because the path is now a directory.
    defaultFile.deleteRecursively();
}

TEST (EditorMenu, PresetFolderOpensTheBankRootOrSaysItIsMissing)
{
    TestEditor w;
    auto& e = *w.editor;
    StubXdgOpen stub;
    const auto root = getPresetBankRoot();
    // Id 10 opens the preset bank root on the desktop.
    e.handleMenuCommand (10);
    EXPECT_EQ (stub.waitForArguments(), juce::StringArray (root.getFullPathName()));

    // Moving the root away makes the editor report the folder as missing and launch nothing.
    const auto moved = root.getSiblingFile ("Presets-away");
    ASSERT_TRUE (root.moveFileTo (moved));
    e.handleMenuCommand (10);
    EXPECT_EQ (e.getStatusText(), "The preset folder is not there yet.");
    EXPECT_TRUE (stub.waitForArguments (200).isEmpty());
    moved.moveFileTo (root);

    // Ids 0 and 2 match no row on either page, and the earlier status text outlasting them shows
    // they changed nothing visible.
    e.handleMenuCommand (0);
    e.handleMenuCommand (2);
    EXPECT_EQ (e.getStatusText(), "The preset folder is not there yet.");
}

TEST (EditorGlobalSettings, TooltipSwitchIsReadOncePerProcessByTheFirstWindow)
{
    // The death-test style runs the body in a fresh copy of the process, where the one-time read
    // of the settings has not yet happened.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            const auto settings = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                      .getChildFile ("Vantrel/ZEFT/Settings/ZEFT_Globals.settings");
            settings.getParentDirectory().createDirectory();
            auto write = [&] (int on)
            {
            // Writes the settings file by hand in the PROPERTIES/VALUE layout, so the first editor
            // reads a value that nothing in this process wrote. The second editor still sees 1
            // after the file changes to 0, which gives exit code 0.
            juce::XmlElement xml ("PROPERTIES");
            auto* value = xml.createNewChildElement ("VALUE");
            value->setAttribute ("name", "tooltip_on");
            value->setAttribute ("val", on);
            xml.writeTo (settings);
            };

            write (1);
            auto first = std::make_unique<TestEditor> (false);
            const auto afterFirst = helpTooltipsOn.load();

            write (0);
            auto second = std::make_unique<TestEditor> (false);
            const auto afterSecond = helpTooltipsOn.load();

            std::exit (afterFirst == 1 && afterSecond == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
