/*
 * Tests the favourites list and the global settings file that holds it. Favourites are
 * bank-relative paths, one per line, under the "favourites" key of a file in the framework's
 * properties format, and starring, moving, removing and pruning all rewrite that key through
 * GlobalSettings. The fixture creates the user preset root before each test, so the keys given to
 * preset() resolve inside the bank. The later tests check that unreadable or hostile settings read
 * as empty and that a write never replaces a file it could not read whole, so other keys, comments
 * and framework-written entries survive.
 */
#include "presets/Favourites.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class FavouritesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = getUserPresetRoot();
        ASSERT_TRUE (root.createDirectory());
    }

    // Makes a one-byte placeholder at a bank-relative key, creating its folders; with create false
    // only the path is returned, as in the child process that may no longer write there.
    juce::File preset (const juce::String& key, bool create = true)
    {
        auto file = root.getChildFile (key);
        if (create)
        {
            file.getParentDirectory().createDirectory();
            file.replaceWithText ("x");
        }
        return file;
    }

    // A folder where the settings file belongs: any save must fail.
    void makeSettingsUnwritable() { ASSERT_TRUE (GlobalSettings::getFile().createDirectory()); }

    juce::File root;
};

TEST_F (FavouritesTest, StoredLinesLoadWithoutBlanksOrCaseDuplicates)
{
    // Mixed line endings, a line holding only a space, and a case duplicate of the first key:
    // loading drops the blank and keeps only the first spelling of a/A, giving two entries.
    ASSERT_TRUE (GlobalSettings::write ("favourites", "a.ZEFTPreset\r\nb.ZEFTPreset\n \nA.ZEFTPreset"));
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "a.ZEFTPreset", "b.ZEFTPreset" }));

    // The file is in the framework's properties format, under the configuration folder.
    const auto file = GlobalSettings::getFile();
    EXPECT_EQ (file.getFileName(), "ZEFT_Globals.settings");
    EXPECT_TRUE (file.getFullPathName().endsWith ("/.config/Vantrel/ZEFT/Settings/ZEFT_Globals.settings"));
    // These options make the framework open the same file by itself: application name plus suffix
    // inside the given folder, and the value it reads is the raw stored text.
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEFT_Globals";
    options.filenameSuffix = "settings";
    options.folderName = file.getParentDirectory().getFullPathName();
    juce::PropertiesFile framework (options);
    EXPECT_EQ (framework.getValue ("favourites"), "a.ZEFTPreset\r\nb.ZEFTPreset\n \nA.ZEFTPreset");
}

TEST_F (FavouritesTest, ToggleStarsAndUnstarsAndKeepsOtherKeys)
{
    // Another key is set first so the last check shows that toggling rewrites only the favourites.
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
    const auto file = preset ("Drums/Crunch.ZEFTPreset");
    juce::String error;

    // toggleFavourite returns the new state, true after starring and false after unstarring, and
    // leaves the error empty on success.
    EXPECT_TRUE (toggleFavourite (file, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (isFavourite (file));
    // The stored key is the path relative to the bank root, with a forward slash between folder
    // and file.
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset" }));

    EXPECT_FALSE (toggleFavourite (file, error));
    EXPECT_FALSE (isFavourite (file));
    EXPECT_TRUE (loadFavourites().isEmpty());
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);
}

TEST_F (FavouritesTest, ToggleRefusesUnstorableNamesAndReportsAFailedSave)
{
    juce::String error;
    // A backslash in a folder name makes the key unstorable: the call returns false with an
    // explanation and stores nothing.
    EXPECT_FALSE (toggleFavourite (preset ("Back\\slash/x.ZEFTPreset"), error));
    EXPECT_TRUE (error.startsWith ("That preset cannot be starred"));
    EXPECT_TRUE (loadFavourites().isEmpty());

    ASSERT_TRUE (toggleFavourite (preset ("x.ZEFTPreset"), error));

    // With the file deleted and a folder made at its path, every save fails; the message tells the
    // user that no star changed.
    ASSERT_TRUE (GlobalSettings::getFile().deleteFile());
    makeSettingsUnwritable();
    EXPECT_FALSE (toggleFavourite (preset ("y.ZEFTPreset"), error));
    EXPECT_EQ (error, "The favorites list could not be saved (the settings file is not writable, or the disk is full). "
                      "Nothing was changed; the stars are as they were.");
}

// Runs in a fresh child process that gives up root, so the folder's permissions really apply.
TEST_F (FavouritesTest, AFailedSaveLeavesTheFileAsItWasWithNoTemporaryBehind)
{
    // The threadsafe style runs the child from a fresh start of the test binary rather than a bare
    // fork of this process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The child stars one preset, opens the folders above the settings file for reading, then
    // drops root; it exits 0 only if the next toggle fails with an error, the settings text is
    // unchanged and the folder still holds just the settings file. Exit 2 or 3 means setup failed,
    // 1 that a property broke.
    EXPECT_EXIT (
        {
            juce::String error;
            if (! toggleFavourite (preset ("x.ZEFTPreset"), error))
                std::exit (2);

            const auto settings = GlobalSettings::getFile();
            const auto before = settings.loadFileAsString();
            const auto folder = settings.getParentDirectory();

            // The test home is private to root; let the unprivileged user read, not write.
            for (auto dir = folder; dir.getFullPathName().length() > 1; dir = dir.getParentDirectory())
                ::chmod (dir.getFullPathName().toRawUTF8(), 0755);

            if (::setresgid (65534, 65534, 65534) != 0 || ::setresuid (65534, 65534, 65534) != 0)
                std::exit (3);

            const bool starred = toggleFavourite (preset ("y.ZEFTPreset", false), error);
            const bool unchanged = settings.loadFileAsString() == before;
            const bool noTemporary = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 1;
            std::exit (! starred && error.isNotEmpty() && unchanged && noTemporary ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

// Moving a folder rewrites keys under it at a path boundary: Drums becomes Perc for x, while
// Drumsets/y keeps its prefix, and the call returns 1, the number of keys rewritten.
TEST_F (FavouritesTest, MovesFollowFoldersAndCaseChanges)
{
    ASSERT_TRUE (saveFavourites ({ "Drums/x.ZEFTPreset", "Drumsets/y.ZEFTPreset", "Lead.ZEFTPreset" }));
    juce::String error;

    EXPECT_EQ (moveFavourites (root.getChildFile ("Drums"), root.getChildFile ("Perc"), error), 1);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Perc/x.ZEFTPreset", "Drumsets/y.ZEFTPreset", "Lead.ZEFTPreset" }));

    // The folder match ignores case: "perc" finds the stored "Perc/x", and the key takes the new
    // spelling PERC.
    EXPECT_EQ (moveFavourites (root.getChildFile ("perc"), root.getChildFile ("PERC"), error), 1);
    EXPECT_EQ (loadFavourites()[0], "PERC/x.ZEFTPreset");

    // Out of the bank: the stars would be lost, so nothing changes and the caller is told.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Lead.ZEFTPreset");
    // A move out of the bank returns -1 and leaves all three entries, since the star could not
    // follow the file.
    EXPECT_EQ (moveFavourites (root.getChildFile ("Lead.ZEFTPreset"), outside, error), -1);
    EXPECT_EQ (loadFavourites().size(), 3);

    // Removing a folder drops the keys beneath it and returns how many went.
    EXPECT_EQ (removeFavourites (root.getChildFile ("Drumsets"), error), 1);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "PERC/x.ZEFTPreset", "Lead.ZEFTPreset" }));
}

TEST_F (FavouritesTest, PruningRemovesFewMissingStarsButNotMany)
{
    struct Case { int missing; int removed; };

    // Ten stars each time: with 1 or 4 files missing all missing stars are pruned, but with 5
    // missing none are.
    for (const auto& c : { Case { 1, 1 }, Case { 4, 4 }, Case { 5, 0 } })
    {
        SCOPED_TRACE (c.missing);
        juce::StringArray list;
        for (int i = 0; i < 10; ++i)
        {
            const auto key = "p" + juce::String (i) + ".ZEFTPreset";
            list.add (key);
            auto file = root.getChildFile (key);
            if (i < c.missing)
                file.deleteFile();
            else
                file.replaceWithText ("x");
        }
        ASSERT_TRUE (saveFavourites (list));

        // With false nothing is removed and 0 comes back; only the call with true prunes, as the
        // final size shows.
        EXPECT_EQ (pruneFavourites (false), 0);
        EXPECT_EQ (pruneFavourites (true), c.removed);
        EXPECT_EQ (loadFavourites().size(), 10 - c.removed);
    }
}

TEST_F (FavouritesTest, FavouriteFilesAreTheExistingOnesInPathOrder)
{
    preset ("b/Lead 10.ZEFTPreset");
    preset ("b/Lead 9.ZEFTPreset");
    preset ("a.ZEFTPreset");
    // Keys are stored out of order and one names a file that was never made.
    ASSERT_TRUE (saveFavourites ({ "b/Lead 10.ZEFTPreset", "gone.ZEFTPreset", "a.ZEFTPreset", "b/Lead 9.ZEFTPreset" }));

    // getFavouriteFiles skips the missing key and orders the rest by path, with numbers compared
    // by value, so Lead 9 comes before Lead 10.
    const auto files = getFavouriteFiles();
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0], root.getChildFile ("a.ZEFTPreset"));
    EXPECT_EQ (files[1], root.getChildFile ("b/Lead 9.ZEFTPreset"));
    EXPECT_EQ (files[2], root.getChildFile ("b/Lead 10.ZEFTPreset"));
}

TEST (GlobalSettingsFile, HostileOrMissingFilesReadAsEmpty)
{
    const auto file = GlobalSettings::getFile();
    // With no file yet, the default 0 comes back.
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0);

    file.getParentDirectory().createDirectory();
    // Each text must read as nothing: an entity declaration, text that is not XML, another root
    // element, and two texts with stray bytes that are not well-formed UTF-8.
    const char* hostile[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x&a;\">]><PROPERTIES><VALUE name=\"tooltip_on\" val=\"&a;\"/></PROPERTIES>",
        "not xml at all",
        "<OTHER><VALUE name=\"tooltip_on\" val=\"1\"/></OTHER>",
        // Not UTF-8 (found by fuzzing): the framework's decoder stepped over the bytes after a
        // lead byte unread, past the end of the text or into a loop that never ended.
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\"/></PROPERTIES>\xd4",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\xd1\"/></PROPERTIES>",
    };

    for (const auto* text : hostile)
    {
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0) << text;
        EXPECT_TRUE (loadFavourites().isEmpty());
    }

    // A hundred thousand nested openings with no closing tags must still read as empty.
    const auto deep = juce::String::repeatedString ("<_>", 100000);
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + deep));
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0);
}

// Points the framework's own PropertiesFile at the folder GlobalSettings uses, for tests that
// write or read the file with the framework alone.
juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEFT_Globals";
    options.filenameSuffix = "settings";
    options.folderName = GlobalSettings::getFile().getParentDirectory().getFullPathName();
    return options;
}

TEST (GlobalSettingsFile, AWriteKeepsEverythingTheFrameworkReadsThere)
{
    // Written by the framework itself, with an entry that holds XML, then given a comment by hand.
    {
        juce::PropertiesFile framework (frameworkOptions());
        framework.setValue ("favourites", "Drums/Crunch.ZEFTPreset\nPad.ZEFTPreset");
        juce::XmlElement window ("WINDOW");
        window.setAttribute ("x", 12);
        framework.setValue ("layout", &window);
        // A key that differs from "favourites" only in case shows that keys are matched exactly,
        // not case-blind.
        framework.setValue ("Favourites", "another program's key");
        ASSERT_TRUE (framework.saveIfNeeded());
    }

    const auto file = GlobalSettings::getFile();
    auto text = file.loadFileAsString();
    ASSERT_TRUE (text.contains ("<PROPERTIES>"));
    // A hand-written comment makes the text differ from what the framework wrote; the product must
    // still read it and keep every entry when it writes.
    text = text.replace ("<PROPERTIES>", "<PROPERTIES>\n  <!-- my favourites, do not lose -->");
    ASSERT_TRUE (file.replaceWithText (text));

    // The product reads its own keys, exactly as the framework names them...
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset", "Pad.ZEFTPreset" }));
    EXPECT_EQ (GlobalSettings::read()["Favourites"], "another program's key");

    // ...and the help toggle takes nothing away.
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));

    // After the product's write, the framework reads back every entry: both case variants, the new
    // key and the XML value.
    juce::PropertiesFile framework (frameworkOptions());
    EXPECT_EQ (framework.getValue ("favourites"), "Drums/Crunch.ZEFTPreset\nPad.ZEFTPreset");
    EXPECT_EQ (framework.getValue ("Favourites"), "another program's key");
    EXPECT_EQ (framework.getIntValue ("tooltip_on"), 1);
    const auto layout = framework.getXmlValue ("layout");
    ASSERT_NE (layout, nullptr);
    EXPECT_EQ (layout->getIntAttribute ("x"), 12);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset", "Pad.ZEFTPreset" }));
}

TEST (GlobalSettingsFile, AFileThatWasNotReadWholeIsNeverReplacedByLess)
{
    const auto file = GlobalSettings::getFile();
    file.getParentDirectory().createDirectory();
    // Texts the reader cannot take whole: an entity declaration, a comment never closed, a value
    // with bytes the reader refuses, and a text not in the properties format.
    const char* unreadable[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x\">]><PROPERTIES><VALUE name=\"favourites\" val=\"a&a;\"/></PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val=\"Pad.ZEFTPreset\"/><!-- never closed </PROPERTIES>",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val=\"\xed\xa0\x80.ZEFTPreset\"/></PROPERTIES>",
        "not the properties format",
    };

    for (const auto* text : unreadable)
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        // Both writes must refuse, and the bytes on disk stay exactly as they were, so entries the
        // reader could not see are never lost.
        EXPECT_FALSE (GlobalSettings::write ("tooltip_on", "1"));
        EXPECT_FALSE (saveFavourites ({ "x.ZEFTPreset" }));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        EXPECT_EQ (bytes, juce::MemoryBlock (text, std::strlen (text)));
    }
}
} // namespace
