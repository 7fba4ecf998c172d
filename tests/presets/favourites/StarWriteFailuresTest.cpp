#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"
#include "presets/favourites/Favourites.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/mount.h>

// A star whose settings file cannot be written says why, as the preset actions do, and names the
// file: a read-only disk, a full one, a folder this user may not write. Nothing is changed.
namespace
{
// "label\tmessage" lines, as the children write them.
std::string row (const juce::String& label, const juce::String& message)
{
    return (label + "\t" + message + "\n").toStdString();
}

juce::File presetInBank (const juce::String& name)
{
    const auto file = getUserPresetRoot().getChildFile (name + ".ZEFTPreset");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("x");
    return file;
}

// A star for `file` that is refused: its message, or what went wrong instead. The settings file
// must hold the same bytes afterwards.
juce::String refusedStar (const juce::File& file)
{
    const auto settings = GlobalSettings::getFile();
    const auto before = settings.loadFileAsString();
    juce::String error;

    if (toggleFavourite (file, error))
        return "STARRED";
    if (settings.loadFileAsString() != before)
        return "THE FILE CHANGED: " + error;
    return error;
}

// Two presets, one of them starred, in a settings file the test writes afresh.
struct StarWriteFailures : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (saveFavourites ({}));
        juce::String error;
        ASSERT_TRUE (toggleFavourite (kept, error)) << error;
    }

    const juce::File kept = presetInBank ("Kept");
    const juce::File added = presetInBank ("Added");
};

juce::String cannotBeSaved (const juce::String& reason)
{
    return "The favorites list could not be saved: its settings file \"" + GlobalSettings::getFile().getFullPathName()
           + "\" could not be written - " + reason + ". Nothing was changed; the stars are as they were.";
}

// Real mounts, made in a namespace of the test's own: the settings folder mounted read-only, and a
// small disk of its own that fills up.
TEST_F (StarWriteFailures, AReadOnlyOrFullDiskIsNamed)
{
    const auto folder = GlobalSettings::getFile().getParentDirectory();

    const auto child = presettest::runInChildWithOutput (
        [&]
        {
        std::string out;

        if (! presettest::bindMount (folder, true))
            ::_exit (presettest::cannotMount);

        out += row ("read-only", refusedStar (added));

        if (::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH) != 0
            || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
            ::_exit (presettest::cannotMount);

        // The first star finds room; then the disk fills up.
        juce::String firstError;
        if (! toggleFavourite (kept, firstError))
            out += row ("a star on the empty disk", firstError);

        const auto filler = folder.getChildFile ("filler").getFullPathName();
        const int fd = ::open (filler.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block (4096, 'x');
        while (fd >= 0 && ::write (fd, block.data(), block.size()) > 0)
        {
        }
        ::close (fd);

        out += row ("full", refusedStar (added));
        return out;
        },
        true, false);

    if (child.status == presettest::cannotMount)
        GTEST_SKIP() << "this system lets the test make no mounts of its own";

    ASSERT_EQ (child.status, 0);
    const std::map<juce::String, juce::String> expected {
        { "read-only", cannotBeSaved ("the disk is mounted read-only") },
        { "full", cannotBeSaved ("the disk is full") },
    };
    EXPECT_EQ (presettest::messagesIn (child.lines), expected);
    EXPECT_EQ (loadFavourites(), juce::StringArray { bankKeyFor (kept) });
}

// A settings folder this user may not write. Root writes anywhere: the child then gives up root,
// and may read (not write) what it needs.
TEST_F (StarWriteFailures, AFolderWithoutPermissionIsNamed)
{
    const auto settings = GlobalSettings::getFile();
    const auto folder = settings.getParentDirectory();

    // Let another user in, down to the bank and the file.
    for (const auto& inside : { folder, getUserPresetRoot() })
        presettest::letOtherUsersReach (inside);
    for (const auto& file : { settings, kept, added })
        ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0555);

    const auto child = presettest::runInChildWithOutput ([&] { return row ("no permission", refusedStar (added)); },
                                                         false, ::geteuid() == 0);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);

    ASSERT_EQ (child.status, 0);
    const std::map<juce::String, juce::String> expected {
        { "no permission", cannotBeSaved ("the folder \"Settings\" is read-only (no permission to write there)") },
    };
    EXPECT_EQ (presettest::messagesIn (child.lines), expected);
    EXPECT_EQ (loadFavourites(), juce::StringArray { bankKeyFor (kept) });
}
} // namespace
