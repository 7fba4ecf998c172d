#include "presets/favourites/Favourites.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"
#include "presets/SafeXml.h"
#include "presets/favourites/FavouritesCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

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
        ASSERT_TRUE (root.isDirectory());
    }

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

    // `count` presets "p0" ... in `folder`: their files, and their keys as the stars store them.
    void addPresets (const juce::String& folder, int count, juce::Array<juce::File>& files, juce::StringArray& keys)
    {
        for (int i = 0; i < count; ++i)
        {
            files.add (preset (folder + "/p" + juce::String (i) + ".ZEFTPreset"));
            keys.add (bankKeyFor (files.getLast()));
        }
    }

    // A folder where the settings file belongs: any save must fail.
    void makeSettingsUnwritable() { ASSERT_TRUE (GlobalSettings::getFile().createDirectory()); }

    presettest::FreshStars fresh;
    juce::File root;
};

// A musician told that another window is busy with the favorites list clicks again.
bool toggleUntilDone (const juce::File& file, juce::String& error)
{
    for (;;)
    {
        const bool starred = toggleFavourite (file, error);
        if (! error.startsWith ("Another ZEFT window is changing the favorites list"))
            return starred;
    }
}

TEST_F (FavouritesTest, StoredLinesLoadWithoutBlanksOrRepeats)
{
    // "A" and "a" are two presets here: both stars stay.
    ASSERT_TRUE (GlobalSettings::write ("favourites", "a.ZEFTPreset\r\nb.ZEFTPreset\n \nA.ZEFTPreset\na.ZEFTPreset"));
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "a.ZEFTPreset", "b.ZEFTPreset", "A.ZEFTPreset" }));

    // The file is in the framework's properties format, under the configuration folder.
    const auto file = GlobalSettings::getFile();
    EXPECT_EQ (file.getFileName(), "ZEFT_Globals.settings");
    EXPECT_TRUE (file.getFullPathName().endsWith ("/.config/Vantrel/ZEFT/Settings/ZEFT_Globals.settings"));
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEFT_Globals";
    options.filenameSuffix = "settings";
    options.folderName = file.getParentDirectory().getFullPathName();
    juce::PropertiesFile framework (options);
    EXPECT_EQ (framework.getValue ("favourites"), "a.ZEFTPreset\r\nb.ZEFTPreset\n \nA.ZEFTPreset\na.ZEFTPreset");
}

TEST_F (FavouritesTest, ToggleStarsAndUnstarsAndKeepsOtherKeys)
{
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
    const auto file = preset ("Drums/Crunch.ZEFTPreset");
    juce::String error;

    EXPECT_TRUE (toggleFavourite (file, error));
    EXPECT_TRUE (error.isEmpty());
    EXPECT_TRUE (isFavourite (file));
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset" }));

    EXPECT_FALSE (toggleFavourite (file, error));
    EXPECT_FALSE (isFavourite (file));
    EXPECT_TRUE (loadFavourites().isEmpty());
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);
}

TEST_F (FavouritesTest, ToggleRefusesUnstorableNamesAndReportsAFailedSave)
{
    juce::String error;
    EXPECT_FALSE (toggleFavourite (preset ("Back\\slash/x.ZEFTPreset"), error));
    EXPECT_TRUE (error.startsWith ("That preset cannot be starred"));
    EXPECT_TRUE (loadFavourites().isEmpty());

    ASSERT_TRUE (toggleFavourite (preset ("x.ZEFTPreset"), error));

    ASSERT_TRUE (GlobalSettings::getFile().deleteFile());
    makeSettingsUnwritable();
    EXPECT_FALSE (toggleFavourite (preset ("y.ZEFTPreset"), error));
    EXPECT_EQ (error, "The favorites list could not be saved (the settings file is not writable, or the disk is full). "
                      "Nothing was changed; the stars are as they were.");
}

// Runs in a fresh child process that gives up root, so the folder's permissions really apply.
TEST_F (FavouritesTest, AFailedSaveLeavesTheFileAsItWasWithNoTemporaryBehind)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    EXPECT_EXIT (
        {
            juce::String error;
            if (! toggleFavourite (preset ("x.ZEFTPreset"), error))
                std::exit (2);

            const auto settings = GlobalSettings::getFile();
            const auto before = settings.loadFileAsString();
            const auto folder = settings.getParentDirectory();

            // Let the unprivileged user read, not write.
            presettest::letOtherUsersReach (folder);

            if (::setresgid (65534, 65534, 65534) != 0 || ::setresuid (65534, 65534, 65534) != 0)
                std::exit (3);

            const bool starred = toggleFavourite (preset ("y.ZEFTPreset", false), error);
            const bool unchanged = settings.loadFileAsString() == before;
            const bool noTemporary =
                folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) == 1
                && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*zeft-temp*") == 0;
            std::exit (! starred && error.isNotEmpty() && unchanged && noTemporary ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (FavouritesTest, MovesFollowFoldersAndCaseChanges)
{
    ASSERT_TRUE (saveFavourites ({ "Drums/x.ZEFTPreset", "Drumsets/y.ZEFTPreset", "Lead.ZEFTPreset" }));
    juce::String error;

    EXPECT_EQ (moveFavourites (root.getChildFile ("Drums"), root.getChildFile ("Perc"), error), 1);
    EXPECT_EQ (loadFavourites(),
               juce::StringArray ({ "Perc/x.ZEFTPreset", "Drumsets/y.ZEFTPreset", "Lead.ZEFTPreset" }));

    // A change of letter case only is a move too; a folder of another case is another folder.
    EXPECT_EQ (moveFavourites (root.getChildFile ("perc"), root.getChildFile ("PERC"), error), 0);
    EXPECT_EQ (moveFavourites (root.getChildFile ("Perc"), root.getChildFile ("PERC"), error), 1);
    EXPECT_EQ (loadFavourites()[0], "PERC/x.ZEFTPreset");

    // Out of the bank: the stars would be lost, so nothing changes and the caller is told.
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Lead.ZEFTPreset");
    EXPECT_EQ (moveFavourites (root.getChildFile ("Lead.ZEFTPreset"), outside, error), -1);
    EXPECT_EQ (loadFavourites().size(), 3);

    EXPECT_EQ (removeFavourites (root.getChildFile ("Drumsets"), error), 1);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "PERC/x.ZEFTPreset", "Lead.ZEFTPreset" }));
}

TEST_F (FavouritesTest, PruningRemovesFewMissingStarsButNotMany)
{
    struct Case
    {
        int missing;
        int removed;
    };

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

        // Missing at two passes, the grace time apart: a file renamed by another instance is
        // missing for a moment only.
        const juce::int64 t0 = 1000000 * (c.missing + 1);
        EXPECT_EQ (pruneFavourites (false, t0), 0);
        EXPECT_EQ (pruneFavourites (true, t0), 0);
        EXPECT_EQ (pruneFavourites (true, t0 + favouritePruneGraceMs - 1), 0);
        EXPECT_EQ (loadFavourites().size(), 10);
        EXPECT_EQ (pruneFavourites (true, t0 + favouritePruneGraceMs), c.removed);
        EXPECT_EQ (loadFavourites().size(), 10 - c.removed);
    }
}

TEST_F (FavouritesTest, FavouriteFilesAreTheExistingOnesInPathOrder)
{
    preset ("b/Lead 10.ZEFTPreset");
    preset ("b/Lead 9.ZEFTPreset");
    preset ("a.ZEFTPreset");
    ASSERT_TRUE (saveFavourites ({ "b/Lead 10.ZEFTPreset", "gone.ZEFTPreset", "a.ZEFTPreset", "b/Lead 9.ZEFTPreset" }));

    const auto files = getFavouriteFiles();
    ASSERT_EQ (files.size(), 3);
    EXPECT_EQ (files[0], root.getChildFile ("a.ZEFTPreset"));
    EXPECT_EQ (files[1], root.getChildFile ("b/Lead 9.ZEFTPreset"));
    EXPECT_EQ (files[2], root.getChildFile ("b/Lead 10.ZEFTPreset"));
}

// "My Crunch" and "my crunch" are two files here, and each star is one file's only.
TEST_F (FavouritesTest, AStarBelongsToExactlyOneFile)
{
    const auto upper = preset ("My Crunch.ZEFTPreset");
    const auto lower = preset ("my crunch.ZEFTPreset");
    juce::String error;

    ASSERT_TRUE (toggleFavourite (lower, error));
    EXPECT_TRUE (isFavourite (lower));
    EXPECT_FALSE (isFavourite (upper)) << "drawn starred";

    EXPECT_TRUE (toggleFavourite (upper, error));
    EXPECT_FALSE (toggleFavourite (upper, error));
    EXPECT_TRUE (isFavourite (lower));

    // Deleting or renaming the unstarred one leaves the other's star where it is.
    EXPECT_EQ (removeFavourites (upper, error), 0);
    EXPECT_EQ (moveFavourites (upper, root.getChildFile ("Renamed.ZEFTPreset"), error), 0);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "my crunch.ZEFTPreset" }));

    // Folders likewise.
    const auto lowerKick = preset ("drums/Kick.ZEFTPreset");
    preset ("Drums/Kick.ZEFTPreset");
    ASSERT_TRUE (toggleFavourite (lowerKick, error));
    EXPECT_EQ (removeFavourites (root.getChildFile ("Drums"), error), 0);
    EXPECT_EQ (moveFavourites (root.getChildFile ("Drums"), root.getChildFile ("Perc"), error), 0);
    EXPECT_EQ (getFavouriteFiles(), juce::Array<juce::File> ({ lowerKick, lower }));
}

// A bank copied from a disk that ignores case: a stored key that names no file exactly but exactly
// one ignoring case is that one's star; with two such files it is neither's.
TEST_F (FavouritesTest, AKeyFromADiskThatIgnoresCaseBelongsToItsOnlyMatch)
{
    ASSERT_TRUE (saveFavourites ({ "pads/warm pad.ZEFTPreset", "keys/glass.ZEFTPreset" }));
    const auto warm = preset ("Pads/Warm Pad.ZEFTPreset");
    const auto glass = preset ("Keys/Glass.ZEFTPreset");
    preset ("KEYS/glass.ZEFTPreset");
    juce::String error;

    EXPECT_TRUE (isFavourite (warm));
    EXPECT_FALSE (isFavourite (glass));
    EXPECT_EQ (getFavouriteFiles(), juce::Array<juce::File> ({ warm }));

    // It follows its file, and unstarring takes it away.
    const auto soft = root.getChildFile ("Soft");
    {
        FavouritesMove stars (warm.getParentDirectory(), soft);
        ASSERT_TRUE (renameNoReplace (warm.getParentDirectory(), soft));
        EXPECT_EQ (stars.finish (error), 1);
    }
    const auto moved = soft.getChildFile ("Warm Pad.ZEFTPreset");
    EXPECT_TRUE (isFavourite (moved));
    EXPECT_FALSE (toggleFavourite (moved, error));
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "keys/glass.ZEFTPreset" }));
}

// Stars by the thousand are looked up a folder listing at a time: a key reads as it does asked
// about on its own, whatever its folder holds in its place (a folder, links, nothing).
TEST_F (FavouritesTest, StarsLookedUpByTheirFolderReadAsOnTheirOwn)
{
    juce::StringArray stored;
    juce::Array<juce::File> starred;
    addPresets ("Many", 20, starred, stored);

    ASSERT_TRUE (root.getChildFile ("Many/sub.ZEFTPreset").createDirectory());
    const auto link = root.getChildFile ("Many/link.ZEFTPreset");
    ASSERT_EQ (::symlink ("p3.ZEFTPreset", link.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("nowhere", root.getChildFile ("Many/dangling.ZEFTPreset").getFullPathName().toRawUTF8()), 0);
    const auto upper = preset ("Many/Upper.ZEFTPreset");
    const auto unstarred = preset ("Many/unstarred.ZEFTPreset");
    stored.addArray ({ "Many/sub.ZEFTPreset", "Many/link.ZEFTPreset", "Many/dangling.ZEFTPreset",
                       "Many/gone.ZEFTPreset", "many/upper.zeftpreset", "Many/P7.ZEFTPreset" });
    ASSERT_TRUE (saveFavourites (stored));

    // Each key as the preset it belongs to: a case-only match when nothing has the key exactly.
    auto owners = stored;
    owners.set (owners.indexOf ("many/upper.zeftpreset"), "Many/Upper.ZEFTPreset");
    owners.set (owners.indexOf ("Many/P7.ZEFTPreset"), "Many/p7.ZEFTPreset");
    EXPECT_EQ (getFavourites(), owners);

    juce::Array<juce::File> files { link };
    files.addArray (starred);
    files.add (upper);
    EXPECT_EQ (getFavouriteFiles(), files);

    for (const auto& f : files)
        EXPECT_TRUE (isFavourite (f)) << f.getFileName();
    EXPECT_FALSE (isFavourite (unstarred));

    // Listed again from the order of the list before, after stars came and went: as listed afresh.
    juce::String error;
    ASSERT_FALSE (toggleFavourite (starred[5], error));
    ASSERT_TRUE (toggleFavourite (unstarred, error));
    ASSERT_TRUE (toggleFavourite (preset ("Aardvark.ZEFTPreset"), error));
    ASSERT_TRUE (toggleFavourite (preset ("Many/p7 b.ZEFTPreset"), error));
    const auto again = getFavouriteFiles();
    FavouritesCache::process().forgetAll();
    EXPECT_EQ (again, getFavouriteFiles());
}

// A folder untouched for a while keeps its listing between calls: every change made in it
// afterwards is still seen, and instances reading on two threads at once read the same.
TEST_F (FavouritesTest, KeptFolderListingsSeeEveryLaterChange)
{
    juce::StringArray stored;
    juce::Array<juce::File> starred;
    addPresets ("Kept", 20, starred, stored);
    ASSERT_TRUE (saveFavourites (stored));

    ASSERT_TRUE (presettest::waitUntilSettled ({ root.getChildFile ("Kept") }));
    ASSERT_EQ (getFavouriteFiles(), starred);

    {
        std::vector<std::thread> readers;
        std::atomic<int> wrong { 0 };
        for (int t = 0; t < 2; ++t)
            readers.emplace_back (
                [&]
                {
                for (int i = 0; i < 40; ++i)
                    if (getFavouriteFiles() != starred || getFavourites() != stored)
                        ++wrong;
            });
        for (auto& r : readers)
            r.join();
        EXPECT_EQ (wrong.load(), 0);
    }

    // Gone, a folder in a file's place, a starred name made anew.
    ASSERT_TRUE (starred[1].deleteFile());
    ASSERT_TRUE (starred[2].deleteFile());
    ASSERT_TRUE (starred[2].createDirectory());
    ASSERT_TRUE (starred[3].deleteFile());
    auto expected = starred;
    expected.removeRange (1, 3);
    EXPECT_EQ (getFavouriteFiles(), expected);

    preset ("Kept/p3.ZEFTPreset");
    expected.insert (1, starred[3]);
    EXPECT_EQ (getFavouriteFiles(), expected);
}

// What the stars resolved to is taken again while nothing changed: this process's own stars and
// unstars, and every change on disk, are seen at once.
TEST_F (FavouritesTest, StarsKnownFromBeforeSeeEveryLaterChange)
{
    // Many stars in one folder (answered by its listing), one alone in another (looked at on its
    // own), one on a link to a preset elsewhere.
    juce::StringArray stored;
    juce::Array<juce::File> files;
    addPresets ("Many", 12, files, stored);
    const auto alone = preset ("Single/a.ZEFTPreset");
    files.add (alone);
    stored.add (bankKeyFor (alone));
    const auto unstarred = preset ("Many/q.ZEFTPreset");
    const auto target = preset ("Targets/t.ZEFTPreset");
    const auto link = root.getChildFile ("Many/link.ZEFTPreset");
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (saveFavourites (stored));
    ASSERT_TRUE (presettest::waitUntilSettled (
        { root.getChildFile ("Many"), root.getChildFile ("Single"), root.getChildFile ("Targets") }));
    ASSERT_EQ (getFavouriteFiles(), files);
    ASSERT_EQ (getFavourites(), stored);

    // This process's own unstar and star.
    juce::String error;
    const auto unstarredFirst = files[4];
    ASSERT_FALSE (toggleFavourite (unstarredFirst, error));
    stored.remove (4);
    files.remove (4);
    EXPECT_EQ (getFavourites(), stored);
    EXPECT_EQ (getFavouriteFiles(), files);
    ASSERT_TRUE (toggleFavourite (unstarred, error));
    stored.add (bankKeyFor (unstarred));
    files.insert (11, unstarred);
    EXPECT_EQ (getFavourites(), stored);
    EXPECT_EQ (getFavouriteFiles(), files);

    // One thread unstars and stars again while another reads: every read is one of the two lists,
    // and its stars answer for their keys (their index made by whichever thread asks first, or
    // carried over from the stars before).
    {
        auto storedWithout = stored;
        storedWithout.removeString (bankKeyFor (unstarred));
        auto filesWithout = files;
        filesWithout.removeFirstMatchingValue (unstarred);
        const auto answersFor = [&] (const FavouritesSnapshot& stars)
        {
            return stars.contains (stored[0])
                   && stars.contains (bankKeyFor (unstarred)) == (stars.size() == stored.size())
                   && ! stars.contains (bankKeyFor (unstarredFirst));
        };
        std::atomic<bool> done { false };
        std::atomic<int> wrong { 0 };
        std::thread reader (
            [&]
            {
            while (! done)
            {
                const auto keys = getFavourites();
                const auto shown = getFavouriteFiles();
                if ((keys != stored && keys != storedWithout) || (shown != files && shown != filesWithout)
                    || ! answersFor (*readFavourites()))
                    ++wrong;
            }
        });
        for (int i = 0; i < 20; ++i)
        {
            juce::String toggleError;
            EXPECT_FALSE (toggleFavourite (unstarred, toggleError));
            EXPECT_TRUE (answersFor (*readFavourites()));
            EXPECT_TRUE (toggleFavourite (unstarred, toggleError));
            EXPECT_TRUE (answersFor (*readFavourites()));
        }
        done = true;
        reader.join();
        EXPECT_EQ (wrong.load(), 0);
        EXPECT_EQ (getFavourites(), stored);
    }

    // A starred link whose preset goes: its folder stays as it was.
    ASSERT_TRUE (toggleFavourite (link, error));
    EXPECT_TRUE (getFavouriteFiles().contains (link));
    ASSERT_TRUE (target.deleteFile());
    EXPECT_EQ (getFavouriteFiles(), files);
    ASSERT_FALSE (toggleFavourite (link, error));
    EXPECT_EQ (getFavouriteFiles(), files);

    // Another program's changes: the lone star's preset and one of the many go.
    ASSERT_TRUE (alone.deleteFile());
    files.removeFirstMatchingValue (alone);
    EXPECT_EQ (getFavouriteFiles(), files);
    ASSERT_TRUE (files[7].deleteFile());
    files.remove (7);
    EXPECT_EQ (getFavouriteFiles(), files);
}

// The order a thread makes aside for the first Favorites view, from stars read before: every list
// taken after it, or while it is made, holds exactly the stars of that moment, in path order.
TEST_F (FavouritesTest, AnOrderMadeAsideListsTheStarsOfTheMomentInPathOrder)
{
    // Added in path order, starred in another.
    juce::Array<juce::File> inPathOrder;
    juce::StringArray stored;
    for (const auto* folder : { "Bass", "Keys", "Pads" })
        addPresets (folder, 20, inPathOrder, stored);
    std::shuffle (stored.begin(), stored.end(), std::mt19937 (3));
    ASSERT_TRUE (saveFavourites (stored));
    ASSERT_TRUE (presettest::waitUntilSettled (
        { root.getChildFile ("Bass"), root.getChildFile ("Keys"), root.getChildFile ("Pads") }));
    ASSERT_EQ (getFavourites(), stored); // a window's first lists

    const auto unstarred = inPathOrder[27];
    auto without = inPathOrder;
    without.removeFirstMatchingValue (unstarred);

    // Rounds of three kinds, each in a process that starts with nothing kept and reads the stars
    // once (a new host's first lists): the order made alone; a star going and coming back while it
    // is made; a star going after it was made.
    for (int round = 0; round < 6; ++round)
    {
        juce::String error;
        FavouritesCache::process().forgetAll();
        (void) getFavourites();
        std::thread aside ([] { prepareFavouriteOrder(); });

        if (round % 3 == 1)
        {
            EXPECT_FALSE (toggleFavourite (unstarred, error));
            EXPECT_EQ (getFavouriteFiles(), without) << "round " << round;
            EXPECT_TRUE (toggleFavourite (unstarred, error));
        }

        aside.join();

        if (round % 3 == 0)
        {
            const auto order = FavouritesCache::process().keptOrder();
            ASSERT_NE (order, nullptr);
            EXPECT_EQ (*order, inPathOrder);
        }

        if (round % 3 == 2)
        {
            EXPECT_FALSE (toggleFavourite (unstarred, error));
            EXPECT_EQ (getFavouriteFiles(), without) << "round " << round;
            EXPECT_TRUE (toggleFavourite (unstarred, error));
        }

        EXPECT_EQ (getFavouriteFiles(), inPathOrder) << "round " << round;
    }
}

// Two instances in two processes star presets at the same moment: every star is kept.
TEST_F (FavouritesTest, TwoProcessesStarringAtOnceLoseNoStar)
{
    constexpr int each = 60;
    juce::Array<juce::File> mine, theirs;
    for (int i = 0; i < each; ++i)
    {
        mine.add (preset ("Race/a" + juce::String (i) + ".ZEFTPreset"));
        theirs.add (preset ("Race/b" + juce::String (i) + ".ZEFTPreset"));
    }

    presettest::StartLine start;
    const auto starAll = [&] (const juce::Array<juce::File>& files)
    {
        return [&start, files]
        {
            start.waitInChild();
            juce::String error;
            for (const auto& f : files)
                if (! toggleUntilDone (f, error))
                    return 1;
            return 0;
            };
    };

    const auto a = presettest::startChild (starAll (mine));
    const auto b = presettest::startChild (starAll (theirs));
    start.open();
    ASSERT_EQ (presettest::waitForChild (a), 0);
    ASSERT_EQ (presettest::waitForChild (b), 0);

    const auto stored = loadFavourites();
    EXPECT_EQ (stored.size(), 2 * each);
    for (const auto& f : mine)
        EXPECT_TRUE (isFavourite (f)) << f.getFileName();
    for (const auto& f : theirs)
        EXPECT_TRUE (isFavourite (f)) << f.getFileName();
}

// One instance renames starred presets while another stars others and prunes at every pass (each
// pass a grace time after the last): a file that is missing only for the moment of a rename never
// loses its star, and no star of either is lost.
TEST_F (FavouritesTest, StarsSurviveAnotherProcessRenamingStarredPresets)
{
    constexpr int count = 60;
    juce::String error;
    juce::Array<juce::File> renamed, starred;
    for (int i = 0; i < count; ++i)
    {
        ASSERT_TRUE (toggleFavourite (preset ("Moving/r" + juce::String (i) + ".ZEFTPreset"), error));
        starred.add (preset ("Still/s" + juce::String (i) + ".ZEFTPreset"));
        renamed.add (root.getChildFile ("Moving/renamed" + juce::String (i) + ".ZEFTPreset"));
    }

    // The renamer's end of this pipe closes when it ends; the other prunes until then.
    int renaming[2];
    ASSERT_EQ (::pipe (renaming), 0);
    presettest::StartLine start;

    const auto renamer = presettest::startChild (
        [&]
        {
        ::close (renaming[0]);
        start.waitInChild();
        for (int i = 0; i < count; ++i)
        {
            const auto from = root.getChildFile ("Moving/r" + juce::String (i) + ".ZEFTPreset");
            FavouritesMove stars (from, renamed[i]);
            juce::String e;
            // Refused while the other holds the list: the musician renames again.
            if (stars.refusal().isNotEmpty())
            {
                --i;
                continue;
            }
            // A star that could not follow at once follows at the next prune.
            if (! renameNoReplace (from, renamed[i]) || (stars.finish (e) != 1 && e.isNotEmpty()))
                return 1;
        }
        return 0;
    });
    const auto starrer = presettest::startChild (
        [&]
        {
        ::close (renaming[1]);
        ::fcntl (renaming[0], F_SETFL, O_NONBLOCK);
        start.waitInChild();
        juce::String e;
        juce::int64 now = 1000000;
        const auto renamerDone = [&]
        {
            char c;
            return ::read (renaming[0], &c, 1) == 0;
        };

        for (int i = 0; i < count || ! renamerDone(); ++i)
        {
            if (i < count && ! toggleUntilDone (starred[i], e))
                return 1;
            pruneFavourites (true, now += favouritePruneGraceMs);
        }
        return 0;
    });
    ::close (renaming[0]);
    ::close (renaming[1]);
    start.open();
    ASSERT_EQ (presettest::waitForChild (renamer), 0);
    ASSERT_EQ (presettest::waitForChild (starrer), 0);
    pruneFavourites (true);

    for (const auto& f : renamed)
        EXPECT_TRUE (isFavourite (f)) << f.getFileName();
    for (const auto& f : starred)
        EXPECT_TRUE (isFavourite (f)) << f.getFileName();
    EXPECT_EQ (loadFavourites().size(), 2 * count);
}

// A process killed between the move of a starred preset and its star's move: the star is on the
// old key or the new one, and the next prune (in any process) carries it to the file that exists.
TEST_F (FavouritesTest, AMoveKilledBeforeItsStarFollowedIsSettledByTheNextPrune)
{
    for (const bool movedBeforeTheKill : { false, true })
    {
        SCOPED_TRACE (movedBeforeTheKill);
        const auto from = preset ("Killed/Lead.ZEFTPreset");
        const auto to = root.getChildFile ("Killed/Lead 2.ZEFTPreset");
        to.deleteFile();
        juce::String error;
        ASSERT_TRUE (saveFavourites ({ "Killed/Lead.ZEFTPreset", "Other.ZEFTPreset" }));
        preset ("Other.ZEFTPreset");

        // Ends without finishing or unwinding, as a kill does.
        const auto child = presettest::startChild (
            [&]
            {
            FavouritesMove stars (from, to);
            if (movedBeforeTheKill && ! renameNoReplace (from, to))
                ::_exit (1);
            ::_exit (0);
            return 0;
        });
        ASSERT_EQ (presettest::waitForChild (child), 0);

        const auto stored = loadFavourites();
        EXPECT_TRUE (stored.contains ("Killed/Lead.ZEFTPreset") || stored.contains ("Killed/Lead 2.ZEFTPreset"));

        pruneFavourites (true, 5000000);
        pruneFavourites (true, 5000000 + favouritePruneGraceMs);
        const auto survivor = movedBeforeTheKill ? to : from;
        EXPECT_TRUE (isFavourite (survivor));
        EXPECT_EQ (loadFavourites(), juce::StringArray (bankKeyFor (survivor), "Other.ZEFTPreset"));
        EXPECT_FALSE (GlobalSettings::read().containsKey ("favourites_moving"));
        survivor.deleteFile();
    }
}

// Another instance stopped in the middle of a star (a host suspended with Ctrl-Z, a debugger)
// holds the settings file's lock: this window's star, help switch and moves answer at once that
// another window is busy and change nothing; a move already made lets its star follow once the
// other is done. Nothing of either instance is lost.
TEST_F (FavouritesTest, AStoppedInstanceHoldingTheSettingsNeverHoldsThisWindow)
{
    const auto theirs = preset ("Stopped/Theirs.ZEFTPreset");
    const auto mine = preset ("Stopped/Mine.ZEFTPreset");
    const auto starred = preset ("Stopped/Starred.ZEFTPreset");
    const auto moving = preset ("Stopped/Moving.ZEFTPreset");
    const auto moved = root.getChildFile ("Stopped/Moved.ZEFTPreset");
    juce::String error;
    ASSERT_TRUE (saveFavourites ({ bankKeyFor (starred), bankKeyFor (moving) }));

    // Noted before the other instance stops, moved while it is stopped.
    FavouritesMove movingStars (moving, moved);
    ASSERT_TRUE (renameNoReplace (moving, moved));

    const auto holder = presettest::startChild (
        [&]
        {
        return GlobalSettings::modify (
                   [&] (const juce::StringPairArray& current, juce::StringPairArray& changed)
                   {
            changed.set ("favourites", current["favourites"] + "\n" + bankKeyFor (theirs));
            ::raise (SIGSTOP);
            return true;
        })
            ? 0
            : 1;
    });
    int status = 0;
    ASSERT_EQ (::waitpid (holder, &status, WUNTRACED), holder);
    ASSERT_TRUE (WIFSTOPPED (status));
    const auto before = GlobalSettings::getFile().loadFileAsString();

    const auto busy = "Another ZEFT window is changing the favorites list right now, or is stopped while it does (a "
                      "paused host, a debugger).";
    struct Case
    {
        const char* what;
        std::function<juce::String()> act;
        juce::String answer;
    };
    const Case cases[] = {
        { "star",
          [&]
          {
              toggleFavourite (mine, error);
              return error;
          },
          busy + juce::String (" Nothing was changed; the stars are as they were. Try again in a moment.") },
        { "help switch",
          [&]
          {
              return juce::String (! GlobalSettings::write ("tooltip_on", "1")
                                           && GlobalSettings::lastFailure().kind
                                                  == GlobalSettings::Failure::Kind::busy
                                       ? "busy"
                                       : "not busy");
          },
          "busy" },
        { "move of a starred preset",
          [&] { return FavouritesMove (starred, root.getChildFile ("Stopped/Elsewhere.ZEFTPreset")).refusal(); },
          busy },
        { "end of a move already made",
          [&]
          {
              movingStars.finish (error);
              return error;
          },
          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::int64 tookMs = 0;
        const auto answer = presettest::answerWithQuickestTime (c.act, presettest::answerAtOnceMs, tookMs);
        EXPECT_LT (tookMs, presettest::answerAtOnceMs);
        RecordProperty ((juce::String (c.what) + " ms").toStdString(), (int) tookMs);
        EXPECT_EQ (answer, c.answer);
        EXPECT_EQ (GlobalSettings::getFile().loadFileAsString(), before);
    }

    ::kill (holder, SIGCONT);
    ASSERT_EQ (presettest::waitForChild (holder), 0);

    // The other instance's star is saved, this one's goes through now, and the moved preset's
    // star follows at the next prune.
    EXPECT_TRUE (isFavourite (theirs));
    EXPECT_FALSE (isFavourite (mine));
    EXPECT_TRUE (toggleFavourite (mine, error));
    pruneFavourites (true);
    EXPECT_TRUE (isFavourite (moved));
    EXPECT_TRUE (isFavourite (starred));
    EXPECT_EQ (GlobalSettings::read()["favourites_moving"], "");
}

// The settings file's lock file as a run with sudo, a chmod or another program may leave it. The
// instances of this user (a child that gives up root) lock what they can open and star as ever;
// where nothing can be locked, the sentence names the file and what is wrong with it.
TEST_F (FavouritesTest, ALockFileThisUserCannotWriteStillLetsStarsChange)
{
    const auto settings = GlobalSettings::getFile();
    const auto folder = settings.getParentDirectory();
    const auto lockFile = folder.getChildFile ("." + settings.getFileName() + ".lock");
    const auto star = preset ("Locks/Star.ZEFTPreset");
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "0"));

    // Let the other user in, and make the settings its own.
    presettest::letOtherUsersReach (folder.getParentDirectory());
    presettest::letOtherUsersReach (root);
    const auto ownBy = [&] (uid_t owner)
    {
        return ::chown (folder.getFullPathName().toRawUTF8(), owner, owner) == 0
               && ::chown (settings.getFullPathName().toRawUTF8(), owner, owner) == 0;
    };
    const std::unique_ptr<const void, std::function<void (const void*)>> giveBack (this,
                                                                                   [&] (const void*)
                                                                                   {
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        lockFile.deleteRecursively();
        ownBy (0);
    });
    ASSERT_TRUE (ownBy (presettest::nobody));

    const auto makeLockFile = [&] (uid_t owner, mode_t mode)
    {
        lockFile.replaceWithText ("");
        return ::chown (lockFile.getFullPathName().toRawUTF8(), owner, owner) == 0
               && ::chmod (lockFile.getFullPathName().toRawUTF8(), mode) == 0;
    };

    struct Case
    {
        const char* what;
        std::function<bool()> arrange;
        juce::String error; // empty: the star is saved
    };
    const Case cases[] = {
        { "read-only", [&] { return makeLockFile (presettest::nobody, 0400); }, {} },
        { "root's, after a run with sudo", [&] { return makeLockFile (0, 0600); }, {} },
        { "a folder", [&] { return lockFile.createDirectory().wasOk(); }, {} },
        { "root's, in a folder this user may not list",
          [&] { return makeLockFile (0, 0600) && ::chmod (folder.getFullPathName().toRawUTF8(), 0300) == 0; },
          "The favorites list could not be saved: its lock file \"" + lockFile.getFullPathName()
              + "\" could not be locked - this user may not open it (it, or its folder, may belong to another user - "
                "left by running the host with sudo). Nothing was changed; the stars are as they were." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.arrange());
        const auto before = settings.loadFileAsString();

        const int status = presettest::runInChild (
            [&]
            {
            juce::String error;
            const bool starred = toggleFavourite (star, error);
            return (c.error.isEmpty() ? starred && error.isEmpty() : ! starred && error == c.error) ? 0 : 1;
            },
            { true, RLIM_INFINITY });
        EXPECT_EQ (status, 0);

        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_EQ (isFavourite (star), c.error.isEmpty());
        if (c.error.isNotEmpty())
        {
            EXPECT_EQ (settings.loadFileAsString(), before);
        }
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", -1), 0);

        if (isFavourite (star))
        {
            juce::String error;
            ASSERT_FALSE (toggleFavourite (star, error));
        }
        lockFile.deleteRecursively();
    }
}

TEST (GlobalSettingsFile, HostileOrMissingFilesReadNothingTheyDoNotPlainlyHold)
{
    const auto file = GlobalSettings::getFile();
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0);

    file.getParentDirectory().createDirectory();
    const char* hostile[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x&a;\">]><PROPERTIES><VALUE name=\"tooltip_on\" val=\"&a;\"/></PROPERTIES>",
        "not xml at all",
        "<OTHER><VALUE name=\"tooltip_on\" val=\"1\"/></OTHER>",
    };

    for (const auto* text : hostile)
    {
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0) << text;
        EXPECT_TRUE (loadFavourites().isEmpty());
    }

    const auto deep = juce::String::repeatedString ("<_>", 100000);
    ASSERT_TRUE (file.replaceWithText ("<PROPERTIES>" + deep));
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 0);

    // Bytes that are not UTF-8 (found by fuzzing: the framework's decoder stepped over the bytes
    // after a lead byte unread, past the end of the text or into a loop that never ended) never
    // reach the framework; the entries around them still read, the bad bytes as U+FFFD.
    const char* damaged[] = {
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\"/><VALUE name=\"favourites\" val=\"a.ZEFTPreset\"/></PROPERTIES>\xd4",
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"tooltip_on\" val=\"1\"/><VALUE name=\"favourites\" val=\"a.ZEFTPreset\xd1\"/></PROPERTIES>",
    };

    for (const auto* text : damaged)
    {
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1) << text;
        EXPECT_TRUE (loadFavourites()[0].startsWith ("a.ZEFTPreset"));
    }
}

// The stars as the product writes them, with the references a key can need, then the help switch.
const juce::StringArray starredKeys { "Pads/Warm Pad.ZEFTPreset",
                                      juce::String::fromUTF8 ("Caf\xc3\xa9/Cr\xc3\xa8me.ZEFTPreset"),
                                      "Drums/Kick & Snare.ZEFTPreset",
                                      "Lead \"Saw\" <1>.ZEFTPreset",
                                      "a.ZEFTPreset",
                                      "Bass/Sub 2.ZEFTPreset" };

std::string writtenSettings()
{
    const auto file = GlobalSettings::getFile();
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    EXPECT_TRUE (saveFavourites (starredKeys));
    EXPECT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
    return file.loadFileAsString().toStdString();
}

void removeBackups()
{
    for (const auto& f :
         GlobalSettings::getFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*"))
        f.deleteFile();
}

// A settings file cut short (a full disk, a crash while another program wrote it) once gave back
// none of its stars. Every star whose line ended before the cut is still there, read and kept by
// the next change.
TEST (GlobalSettingsFile, AFileCutShortGivesBackEveryStarThatEndedBeforeTheCut)
{
    const auto text = writtenSettings();
    const auto valueStart = text.find ("val=\"", text.find ("name=\"favourites\"")) + 5;
    const auto valueEnd = text.find ("\"/>", valueStart);
    ASSERT_NE (valueEnd, std::string::npos);

    // Where each key has ended as a whole line: after its line feed, the last one after "/>.
    std::vector<size_t> endsOfLines;
    for (auto at = text.find ("&#10;", valueStart); at < valueEnd; at = text.find ("&#10;", at + 1))
        endsOfLines.push_back (at + 5);
    endsOfLines.push_back (valueEnd + 3);
    ASSERT_EQ (endsOfLines.size(), (size_t) starredKeys.size());

    const auto file = GlobalSettings::getFile();

    for (auto cut = valueStart; cut < text.size(); ++cut)
    {
        SCOPED_TRACE (text.substr (cut - std::min<size_t> (cut, 40), std::min<size_t> (cut, 40)));
        ASSERT_TRUE (file.replaceWithData (text.data(), cut));
        juce::StringArray expected;
        for (int i = 0; i < starredKeys.size(); ++i)
            if (endsOfLines[(size_t) i] <= cut)
                expected.add (starredKeys[i]);
        ASSERT_EQ (loadFavourites(), expected);
    }

    // A star then saves them with it; the cut file is kept as it was.
    const auto cut = endsOfLines[3] + 7;
    ASSERT_TRUE (file.replaceWithData (text.data(), cut));
    juce::String error;
    ASSERT_TRUE (toggleFavourite (getUserPresetRoot().getChildFile ("New.ZEFTPreset"), error));
    auto expected = starredKeys;
    expected.removeRange (4, 2);
    expected.add ("New.ZEFTPreset");
    EXPECT_EQ (loadFavourites(), expected);
    EXPECT_EQ (file.getSiblingFile ("ZEFT_Globals.settings.unreadable").loadFileAsString().toStdString(),
               text.substr (0, cut));
    removeBackups();
}

// Bytes written into the middle of a star's line (a bad sector, a tool that wrote over it) once
// lost every star. Every other star reads and is kept by the next change; the damaged line stays
// in the backup, byte for byte.
TEST (GlobalSettingsFile, BytesWrittenIntoOneStarKeepEveryOtherStar)
{
    const auto text = writtenSettings();
    const auto at = text.find ("Kick") + 2;
    ASSERT_LT (at, text.find ("name=\"tooltip_on\""));

    // A quote ends the value early; a zero byte ends the text for the framework's reader.
    for (const auto& inserted : { std::string ("\""), std::string (1, '\0') })
    {
        SCOPED_TRACE ((int) inserted[0]);
        auto damaged = text;
        damaged.insert (at, inserted);
        ASSERT_TRUE (GlobalSettings::getFile().replaceWithData (damaged.data(), damaged.size()));

        auto expected = starredKeys;
        expected.remove (2);
        EXPECT_EQ (loadFavourites(), expected);
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);

        juce::String error;
        ASSERT_TRUE (toggleFavourite (getUserPresetRoot().getChildFile ("New.ZEFTPreset"), error));
        expected.add ("New.ZEFTPreset");
        EXPECT_EQ (loadFavourites(), expected);
        juce::MemoryBlock backup;
        ASSERT_TRUE (
            GlobalSettings::getFile().getSiblingFile ("ZEFT_Globals.settings.unreadable").loadFileAsData (backup));
        EXPECT_EQ (std::string ((const char*) backup.getData(), backup.getSize()), damaged);
        removeBackups();
    }
}

// A file larger than the reader takes (another program's entry grew it, or bytes were added after
// its end) once read as nothing and lost every star at the next change. Its whole entries are
// read; a change keeps them and what fits of the rest, and the file is kept as a backup.
TEST (GlobalSettingsFile, AFileOverTheSizeCapStillGivesItsWholeEntries)
{
    const auto file = GlobalSettings::getFile();
    const std::string big (1536 * 1024, 'x');
    const std::string favourites = "<VALUE name=\"favourites\" val=\"Pads/Warm Pad.ZEFTPreset&#10;a.ZEFTPreset\"/>";
    const std::string others = "<VALUE name=\"tooltip_on\" val=\"1\"/><VALUE name=\"other_program\" val=\"kept\"/>";
    const std::string huge = "<VALUE name=\"log\" val=\"" + big + "\"/>";
    const std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    for (const auto& text :
         { start + huge + favourites + others + "</PROPERTIES>", start + favourites + huge + others + "</PROPERTIES>",
           start + favourites + others + "</PROPERTIES>\n" + big })
    {
        SCOPED_TRACE (text.substr (0, 120));
        removeBackups();
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        ASSERT_GT (file.getSize(), (juce::int64) maxUntrustedXmlBytes);

        EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Pads/Warm Pad.ZEFTPreset", "a.ZEFTPreset" }));
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);

        juce::String error;
        ASSERT_TRUE (toggleFavourite (getUserPresetRoot().getChildFile ("New.ZEFTPreset"), error)) << error;
        EXPECT_EQ (loadFavourites(),
                   juce::StringArray ({ "Pads/Warm Pad.ZEFTPreset", "a.ZEFTPreset", "New.ZEFTPreset" }));
        const auto after = GlobalSettings::read();
        EXPECT_EQ (after["tooltip_on"], "1");
        EXPECT_EQ (after["other_program"], "kept");
        EXPECT_LE (file.getSize(), (juce::int64) maxUntrustedXmlBytes);
        EXPECT_EQ (file.getSiblingFile ("ZEFT_Globals.settings.unreadable").getSize(), (juce::int64) text.size());
    }
    removeBackups();
}

// After many damaged files over the years the backup names were used up, and a damaged file then
// blocked every star and the help switch for good. The oldest backups of the file give way; no
// other file is touched.
TEST (GlobalSettingsFile, ManyEarlierBackupsNeverBlockAChange)
{
    const auto file = GlobalSettings::getFile();
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());

    const auto backup = [&] (int n)
    {
        return folder.getChildFile ("ZEFT_Globals.settings.unreadable"
                                    + (n == 1 ? juce::String() : "-" + juce::String (n)));
    };

    for (int n = 1; n <= 100; ++n)
        ASSERT_TRUE (backup (n).replaceWithText ("old " + juce::String (n)));

    // Not this file's backups: another name, another form of number, a folder.
    const juce::StringArray others { "ZEFT_Globals.settings.unreadable-007", "ZEFT_Globals.settings.unreadable-2.txt",
                                     "ZEFT_Globals.settings.unreadable-x", "Other.settings.unreadable-3" };
    for (const auto& name : others)
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("not ours"));
    ASSERT_TRUE (folder.getChildFile ("ZEFT_Globals.settings.unreadable-101").createDirectory());

    juce::Array<int> made;
    for (int n = 1; n <= 100; ++n)
        made.add (n);

    for (const int newest : { 102, 103 })
    {
        const juce::String damaged (
            "<PROPERTIES><VALUE name=\"favourites\" val=\"a.ZEFTPreset\"/><VALUE name=\"t\" val=\"");
        ASSERT_TRUE (file.replaceWithText (damaged));

        juce::String error;
        ASSERT_TRUE (toggleFavourite (getUserPresetRoot().getChildFile ("b.ZEFTPreset"), error)) << error;
        EXPECT_EQ (loadFavourites(), juce::StringArray ({ "a.ZEFTPreset", "b.ZEFTPreset" }));

        // The next number after the newest (the folder in the way passed over), and only the
        // newest few stay.
        EXPECT_TRUE (GlobalSettings::takeRecoveryNotice().contains ("\"ZEFT_Globals.settings.unreadable-"
                                                                    + juce::String (newest) + "\""));
        EXPECT_EQ (backup (newest).loadFileAsString(), damaged);
        made.add (newest);

        juce::Array<int> kept, expected;
        for (int n = 1; n <= newest; ++n)
            if (backup (n).existsAsFile())
                kept.add (n);
        for (int i = made.size() - GlobalSettings::maxBackups; i < made.size(); ++i)
            expected.add (made[i]);
        EXPECT_EQ (kept, expected);
    }

    for (const auto& name : others)
        EXPECT_EQ (folder.getChildFile (name).loadFileAsString(), "not ours") << name;
    EXPECT_TRUE (folder.getChildFile ("ZEFT_Globals.settings.unreadable-101").isDirectory());
}

juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "ZEFT_Globals";
    options.filenameSuffix = "settings";
    options.folderName = GlobalSettings::getFile().getParentDirectory().getFullPathName();
    return options;
}

// Two instances making their first change on a fresh system: the other one makes a folder of the
// settings path just before this one does. The change is saved all the same.
TEST (GlobalSettingsFile, AFolderMadeMeanwhileByAnotherInstanceFailsNoChange)
{
    const auto vantrel = GlobalSettings::getFile().getParentDirectory().getParentDirectory().getParentDirectory();
    ASSERT_EQ (vantrel.getFileName(), "Vantrel");
    vantrel.deleteRecursively();
    ASSERT_TRUE (vantrel.getParentDirectory().createDirectory());

    presettest::MkdirShim shim;
    bool raced = false;
    presettest::MkdirShim::before = [&] (const char* path)
    { raced = juce::String::fromUTF8 (path) == vantrel.getFullPathName() && ::mkdir (path, 0777) == 0; };

    EXPECT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
    EXPECT_TRUE (raced);
    EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);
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
        framework.setValue ("Favourites", "another program's key");
        ASSERT_TRUE (framework.saveIfNeeded());
    }

    const auto file = GlobalSettings::getFile();
    auto text = file.loadFileAsString();
    ASSERT_TRUE (text.contains ("<PROPERTIES>"));
    text = text.replace ("<PROPERTIES>", "<PROPERTIES>\n  <!-- my favourites, do not lose -->");
    ASSERT_TRUE (file.replaceWithText (text));

    // The product reads its own keys, exactly as the framework names them...
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset", "Pad.ZEFTPreset" }));
    EXPECT_EQ (GlobalSettings::read()["Favourites"], "another program's key");

    // ...and the help toggle takes nothing away.
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));

    juce::PropertiesFile framework (frameworkOptions());
    EXPECT_EQ (framework.getValue ("favourites"), "Drums/Crunch.ZEFTPreset\nPad.ZEFTPreset");
    EXPECT_EQ (framework.getValue ("Favourites"), "another program's key");
    EXPECT_EQ (framework.getIntValue ("tooltip_on"), 1);
    const auto layout = framework.getXmlValue ("layout");
    ASSERT_NE (layout, nullptr);
    EXPECT_EQ (layout->getIntAttribute ("x"), 12);
    EXPECT_EQ (loadFavourites(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset", "Pad.ZEFTPreset" }));
}

// What this process reads right after its own change is what the file on disk reads as: the
// framework's reader, and the stars' lines as a fresh process takes them from it.
TEST (GlobalSettingsFile, WhatAChangeLeavesReadsAsTheFileOnDiskReads)
{
    const auto frameworkLines = [] (const juce::String& value)
    {
        juce::StringArray lines, list;
        lines.addLines (value);
        for (const auto& line : lines)
            if (line.containsNonWhitespaceChars() && ! list.contains (line))
                list.add (line);
        return list;
    };
    const auto checkAgainstDisk = [&] (const char* what)
    {
        SCOPED_TRACE (what);
        juce::PropertiesFile framework (frameworkOptions());
        const auto onDisk = framework.getAllProperties();
        const auto read = GlobalSettings::read();
        EXPECT_EQ (read.getAllKeys(), onDisk.getAllKeys());
        for (const auto& key : onDisk.getAllKeys())
            EXPECT_EQ (read[key], onDisk[key]) << key;
        EXPECT_EQ (loadFavourites(), frameworkLines (onDisk["favourites"]));
    };

    GlobalSettings::getFile().deleteFile();

    // Long enough that its lines are kept between reads; every character the writer escapes.
    juce::StringArray stars;
    for (int i = 0; i < 200; ++i)
        stars.add (juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x98\x80/<a & b> \"'\t`^ ") + juce::String (i)
                   + ".ZEFTPreset");
    ASSERT_TRUE (saveFavourites (stars));
    ASSERT_TRUE (GlobalSettings::write ("other", juce::String::fromUTF8 ("line\r\nnext\ttab \xc2\xa0 &amp; <x/>")));
    checkAgainstDisk ("a list that reads back as it is");

    juce::String error;
    const auto file = getUserPresetRoot().getChildFile ("Pads/Glass.ZEFTPreset");
    ASSERT_TRUE (file.getParentDirectory().createDirectory() && file.replaceWithText ("x"));
    ASSERT_TRUE (toggleFavourite (file, error));
    checkAgainstDisk ("a star added");
    ASSERT_FALSE (toggleFavourite (file, error));
    checkAgainstDisk ("a star taken away");

    // Lists that do not read back as they are: blank lines, repeats, line breaks inside an entry.
    for (const auto& extra : { juce::StringArray { "  " }, juce::StringArray { stars[3] },
                               juce::StringArray { "a\rb.ZEFTPreset", "c\r\nd.ZEFTPreset" } })
    {
        auto list = stars;
        list.addArray (extra);
        ASSERT_TRUE (saveFavourites (list));
        checkAgainstDisk (extra.joinIntoString ("|").toRawUTF8());
    }
}

// A settings file that cannot be read whole (a byte that is not UTF-8, an unfinished comment, an
// entity declaration, another format) once blocked every later star and the help switch. It is
// kept byte for byte beside the new file, which holds every entry that could still be read, and
// the musician is told once.
TEST (GlobalSettingsFile, ADamagedFileIsKeptAsABackupAndWhatCouldBeReadGoesOn)
{
    const auto file = GlobalSettings::getFile();
    file.getParentDirectory().createDirectory();

    struct Case
    {
        const char* text;
        juce::StringArray favouritesAfter;
    };
    const Case cases[] = {
        { "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val=\"Pad.ZEFTPreset\nKick\xe9.ZEFTPreset\"/></PROPERTIES>",
          { "Pad.ZEFTPreset", juce::String::fromUTF8 ("Kick\xef\xbf\xbd.ZEFTPreset"), "x.ZEFTPreset" } },
        { "<?xml version=\"1.0\"?><!DOCTYPE P [<!ENTITY a \"x\">]><PROPERTIES><VALUE name=\"favourites\" val=\"a&a;\"/></PROPERTIES>",
          { "x.ZEFTPreset" } },
        { "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"favourites\" val=\"Pad.ZEFTPreset\"/><!-- never closed </PROPERTIES>",
          { "Pad.ZEFTPreset", "x.ZEFTPreset" } },
        { "not the properties format", { "x.ZEFTPreset" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*"))
            f.deleteFile();
        ASSERT_TRUE (file.replaceWithData (c.text, std::strlen (c.text)));
        const juce::MemoryBlock original (c.text, std::strlen (c.text));

        auto list = loadFavourites();
        list.add ("x.ZEFTPreset");
        ASSERT_TRUE (saveFavourites (list));
        EXPECT_EQ (loadFavourites(), c.favouritesAfter);

        const auto backup = file.getSiblingFile ("ZEFT_Globals.settings.unreadable");
        juce::MemoryBlock kept;
        ASSERT_TRUE (backup.loadFileAsData (kept));
        EXPECT_EQ (kept, original);

        // Told once, in words that say what happened.
        EXPECT_EQ (
            GlobalSettings::takeRecoveryNotice(),
            "The settings file could not be read (it was damaged, or holds bytes that are not text). It is kept as "
            "\"ZEFT_Globals.settings.unreadable\" beside a new one, which holds every setting that could be read from it.");
        EXPECT_EQ (GlobalSettings::takeRecoveryNotice(), "");

        // The help switch is saved again, and a second recovery never replaces the first backup.
        ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
        EXPECT_EQ (GlobalSettings::getIntValue ("tooltip_on", 0), 1);
        ASSERT_TRUE (file.replaceWithData (c.text, std::strlen (c.text)));
        ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
        EXPECT_TRUE (file.getSiblingFile ("ZEFT_Globals.settings.unreadable-2").existsAsFile());
        EXPECT_TRUE (GlobalSettings::takeRecoveryNotice().contains ("ZEFT_Globals.settings.unreadable-2"));
        juce::MemoryBlock stillKept;
        ASSERT_TRUE (backup.loadFileAsData (stillKept));
        EXPECT_EQ (stillKept, original);
    }

    // An entry with an empty value, or one whose value did not read, is still an entry (found by
    // fuzzing: the new file left it out).
    for (const char* text :
         { "<PROPERTIES><VALUE name=\"blank\" val=\"\"/><VALUE name=\"tooltip_on\" val=\"1\xe9\"/></PROPERTIES>",
           "<PROPERTIES><VALUE name=\"blank\" va0=\"\xed\xa0\x80\"/></PROPERTIES>" })
    {
        SCOPED_TRACE (text);
        for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.unreadable*"))
            f.deleteFile();
        ASSERT_TRUE (file.replaceWithData (text, std::strlen (text)));
        ASSERT_TRUE (GlobalSettings::read().containsKey ("blank"));
        ASSERT_TRUE (GlobalSettings::write ("other", "x"));
        EXPECT_TRUE (GlobalSettings::read().containsKey ("blank"));
        EXPECT_EQ (GlobalSettings::read()["blank"], "");
        GlobalSettings::takeRecoveryNotice();
    }

    // What is not a regular file is never moved aside or replaced.
    file.deleteFile();
    ASSERT_TRUE (file.createDirectory());
    EXPECT_FALSE (GlobalSettings::write ("tooltip_on", "1"));
    EXPECT_TRUE (file.isDirectory());
    file.deleteRecursively();
}
} // namespace
