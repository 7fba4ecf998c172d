#include "PresetTestSupport.h"
#include "support/NotTextNames.h"

#include "presets/AtomicFile.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace presettest;

// Sanitizers reserve far more address space than a memory limit would allow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZEFT_UNDER_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define ZEFT_UNDER_SANITIZER 1
 #endif
#endif

namespace
{
// Runs `body` in a child that is killed when it takes longer than `seconds` (a reader blocked on a
// FIFO) and, outside sanitizer builds, cannot take more than 1 GiB (a reader flooded by
// /dev/zero). 0 when the body returned 0 in time.
int finishesWithin (unsigned seconds, const std::function<int()>& body)
{
    return runInChild (
        [&]
        {
        ::alarm (seconds);
#if ! defined(ZEFT_UNDER_SANITIZER)
        const rlimit memory { rlim_t (1) << 30, rlim_t (1) << 30 };
        ::setrlimit (RLIMIT_AS, &memory);
#endif
        return body();
        },
        {});
}

enum class Hostile
{
    fifo,
    deviceLink,
    sparse2GiB
};

const std::pair<Hostile, const char*> hostileKinds[] = { { Hostile::fifo, "FIFO" },
                                                         { Hostile::deviceLink, "link to /dev/zero" },
                                                         { Hostile::sparse2GiB, "2 GiB sparse file" } };

void makeHostile (const juce::File& file, Hostile kind)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    const auto path = file.getFullPathName().toRawUTF8();

    switch (kind)
    {
        case Hostile::fifo: ASSERT_EQ (::mkfifo (path, 0644), 0); break;
        case Hostile::deviceLink: ASSERT_EQ (::symlink ("/dev/zero", path), 0); break;
        case Hostile::sparse2GiB:
        {
            const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE (fd, 0);
            ASSERT_EQ (::ftruncate (fd, (off_t) 2 << 30), 0);
            ::close (fd);
            break;
        }
    }
}

TEST (OutsideFiles, EveryReaderRefusesAFifoADeviceAndAHugeFileInTime)
{
    const auto bank = getPresetBankRoot();
    ScratchFolder scratch;
    const auto factory = scratch.folder.getChildFile ("share/Vantrel/ZEFT/Presets");
    const auto seeded = scratch.folder.getChildFile ("seeded");

    struct Reader
    {
        const char* name;
        juce::File file;
        std::function<bool()> refuses;
    };
    const Reader readers[] = {
        { "shared reader", bank.getChildFile ("Raw.ZEFTPreset"), [&]
          {
              juce::MemoryBlock out;
              const auto r = readRegularFileCapped (bank.getChildFile ("Raw.ZEFTPreset"), 4096, out);
              return (r == CappedReadResult::notRegularFile || r == CappedReadResult::tooLarge) && out.isEmpty();
          } },
        { "preset", bank.getChildFile ("Lead.ZEFTPreset"), [&]
          {
              PresetState state;
              return ! readPresetFile (bank.getChildFile ("Lead.ZEFTPreset"), state);
          } },
        { "Default", getDefaultPresetFile(), [] { return readDefaultWindowWidth() == 0 && ! writeDefaultWindowWidth (800); } },
        { "settings", GlobalSettings::getFile(), [] { return GlobalSettings::read().size() == 0; } },
        { "factory copy", factory.getChildFile ("Pad.ZEFTPreset"), [&]
          {
              seedBankFromFactoryPresets (seeded, { scratch.folder.getChildFile ("share").getFullPathName() });
              return ! seeded.getChildFile ("Pad.ZEFTPreset").exists();
          } },
    };

    for (const auto& [kind, kindName] : hostileKinds)
    {
        for (const auto& reader : readers)
        {
            SCOPED_TRACE (juce::String (reader.name) + ", " + kindName);
            makeHostile (reader.file, kind);
            seeded.createDirectory();
            EXPECT_EQ (finishesWithin (10, [&] { return reader.refuses() ? 0 : 1; }), 0);
            reader.file.deleteFile();
        }
    }
}

TEST (OutsideFiles, SavingThroughALinkUpdatesItsTargetAndKeepsTheLink)
{
    ScratchFolder scratch;
    const auto bank = getPresetBankRoot();

    // A preset linked in from elsewhere, by a relative link.
    const auto shared = scratch.folder.getChildFile ("shared/Lead.ZEFTPreset");
    PresetState state;
    state.params["vt_zeft_mix_s"] = 10.0f;
    ASSERT_TRUE (writePresetFile (shared, state, nullptr));
    const auto link = bank.getChildFile ("Linked/Lead.ZEFTPreset");
    link.getParentDirectory().createDirectory();
    const auto relative = shared.getRelativePathFrom (link.getParentDirectory());
    ASSERT_TRUE (relative.startsWith (".."));
    ASSERT_EQ (::symlink (relative.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (link.existsAsFile());

    state.params["vt_zeft_mix_s"] = 60.0f;
    ASSERT_TRUE (writePresetFile (link, state, nullptr));
    ASSERT_TRUE (updatePresetMetadata (link, "Shared", { "warm" }));

    EXPECT_TRUE (link.isSymbolicLink());
    PresetState back;
    ASSERT_TRUE (readPresetFile (shared, back));
    EXPECT_EQ (back.params.at ("vt_zeft_mix_s"), 60.0f);
    EXPECT_EQ (back.note, "Shared");
    EXPECT_EQ (filesIn (link.getParentDirectory()), juce::StringArray ({ "Lead.ZEFTPreset" }));
    EXPECT_EQ (filesIn (shared.getParentDirectory()), juce::StringArray ({ "Lead.ZEFTPreset" }));

    // The settings file kept in a dotfiles folder and linked into place.
    const auto dotfiles = scratch.folder.getChildFile ("dotfiles/ZEFT_Globals.settings");
    dotfiles.getParentDirectory().createDirectory();
    ASSERT_TRUE (dotfiles.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES/>\n"));
    const auto settings = GlobalSettings::getFile();
    settings.getParentDirectory().createDirectory();
    settings.deleteFile();
    ASSERT_TRUE (dotfiles.createSymbolicLink (settings, true));

    ASSERT_TRUE (GlobalSettings::write ("favourites", "Linked/Lead.ZEFTPreset"));
    EXPECT_TRUE (settings.isSymbolicLink());
    EXPECT_TRUE (dotfiles.loadFileAsString().contains ("Linked/Lead.ZEFTPreset"));
    // Beside the link only the lock that every change of the file takes.
    EXPECT_EQ (filesIn (settings.getParentDirectory()),
               juce::StringArray ({ ".ZEFT_Globals.settings.lock", "ZEFT_Globals.settings" }));
    settings.deleteFile();
}

// Only temporary files that are provably ours go, and only once stale. Names of the pattern older
// builds used are ordinary preset names now: the musician's "Groove_temp120" stays, however old.
TEST (OutsideFiles, StaleTemporaryFilesOfOursAreClearedWhenTheFolderIsNextWritten)
{
    const auto folder = getPresetBankRoot().getChildFile ("Crashed");
    folder.createDirectory();
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);

    const auto put = [&] (const juce::String& name, bool stale)
    {
        const auto file = childFileNamed (folder, name);
        file.replaceWithText ("x");
        if (stale)
            file.setLastModificationTime (old);
        return file;
    };

    const auto ours = [] (const char* target, juce::uint32 n) { return temporaryFileNameFor (target, n); };

    put (ours ("Lead.ZEFTPreset", 0x1a2b3c4d), true);                // left by a crash: goes
    put (ours ("Pad.ZEFTPreset", 0xf), true);                        // goes
    put (ours ("Bass.ZEFTPreset", 0x9e), false);                     // another save may be writing it now: stays
    const auto foreign = put (ours ("Keys.ZEFTPreset", 0x77), true); // another user's: stays
    ASSERT_EQ (::chown (foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    put (".Keys.ZEFTPreset.zeft-temp-ABCDEF12", true); // not our pattern: stays
    for (const auto* preset : { "Lead_temp1a2b3c4d.ZEFTPreset", "Pad_tempf.ZEFTPreset", "Groove_temp120.ZEFTPreset",
                                "Kick_temp1.ZEFTPreset", "My_temp.ZEFTPreset" })
        put (preset, true); // presets: stay
    ASSERT_EQ (
        ::symlink ("/etc/hostname", folder.getChildFile (ours ("Link.ZEFTPreset", 1)).getFullPathName().toRawUTF8()),
        0);

    PresetState state;
    ASSERT_TRUE (writePresetFile (folder.getChildFile ("New.ZEFTPreset"), state, nullptr));

    juce::StringArray left { ours ("Bass.ZEFTPreset", 0x9e), ours ("Keys.ZEFTPreset", 0x77),
                             ours ("Link.ZEFTPreset", 1) };
    left.addArray ({ ".Keys.ZEFTPreset.zeft-temp-ABCDEF12", "Groove_temp120.ZEFTPreset", "Kick_temp1.ZEFTPreset",
                     "Lead_temp1a2b3c4d.ZEFTPreset", "My_temp.ZEFTPreset", "New.ZEFTPreset", "Pad_tempf.ZEFTPreset" });
    left.sort (false);
    EXPECT_EQ (filesIn (folder), left);

    // The settings folder likewise: its older temporary name stays, a stale one of ours goes.
    const auto settingsFolder = GlobalSettings::getFile().getParentDirectory();
    settingsFolder.createDirectory();
    const auto olderName = settingsFolder.getChildFile ("ZEFT_Globals_temp5c.settings");
    const auto stale = settingsFolder.getChildFile (ours ("ZEFT_Globals.settings", 0x5c));
    for (const auto& f : { olderName, stale })
    {
        f.replaceWithText ("x");
        f.setLastModificationTime (old);
    }
    ASSERT_TRUE (GlobalSettings::write ("tooltip_on", "1"));
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (olderName.exists());
}

TEST (OutsideFiles, AFactoryCopyCutShortByAFullDiskIsCompletedAtTheNextStartOnly)
{
    ScratchFolder scratch;
    const auto share = scratch.folder.getChildFile ("share");
    const auto factory = share.getChildFile ("Vantrel/ZEFT/Presets");
    for (const auto* name : { "Drums/Crunch.ZEFTPreset", "Keys/Glass.ZEFTPreset", "Top.ZEFTPreset" })
    {
        factory.getChildFile (name).getParentDirectory().createDirectory();
        factory.getChildFile (name).replaceWithText ("factory preset " + juce::String (name));
    }

    const auto root = scratch.folder.getChildFile ("bank");
    const juce::StringArray dirs { share.getFullPathName() };

    // First start on a full disk: folders can be made, no byte can be written.
    ASSERT_EQ (runInChild (
                   [&]
                   {
        prepareBankRoot (root, dirs);
        return 0;
                   },
                   { false, 1 }),
               0);
    EXPECT_TRUE (root.getChildFile ("Drums").isDirectory());
    EXPECT_FALSE (root.getChildFile ("Drums/Crunch.ZEFTPreset").exists());

    // The user saved a preset of their own at a factory path meanwhile.
    root.getChildFile ("Top.ZEFTPreset").replaceWithText ("the user's own");

    prepareBankRoot (root, dirs);
    EXPECT_EQ (root.getChildFile ("Drums/Crunch.ZEFTPreset").loadFileAsString(),
               "factory preset Drums/Crunch.ZEFTPreset");
    EXPECT_TRUE (root.getChildFile ("Keys/Glass.ZEFTPreset").existsAsFile());
    EXPECT_EQ (root.getChildFile ("Top.ZEFTPreset").loadFileAsString(), "the user's own");

    // A finished copy is never repeated: a factory preset the user deleted stays deleted.
    ASSERT_TRUE (root.getChildFile ("Keys/Glass.ZEFTPreset").deleteFile());
    prepareBankRoot (root, dirs);
    EXPECT_FALSE (root.getChildFile ("Keys/Glass.ZEFTPreset").exists());
}

// A factory preset this user may not read cannot be copied at any later start either: it must not
// keep the copy "unfinished", or every start would bring back the factory presets the user deleted.
TEST (OutsideFiles, AFactoryPresetTheUserCannotReadDoesNotRepeatTheCopy)
{
    ScratchFolder scratch;
    const auto factory = scratch.folder.getChildFile ("share/Vantrel/ZEFT/Presets");
    ASSERT_TRUE (factory.createDirectory());
    for (auto dir = factory; dir != scratch.folder; dir = dir.getParentDirectory())
        ::chmod (dir.getFullPathName().toRawUTF8(), 0755);
    ASSERT_TRUE (factory.getChildFile ("Open.ZEFTPreset").replaceWithText ("open"));
    ASSERT_TRUE (factory.getChildFile ("Locked.ZEFTPreset").replaceWithText ("locked"));
    ::chmod (factory.getChildFile ("Open.ZEFTPreset").getFullPathName().toRawUTF8(), 0644);
    ::chmod (factory.getChildFile ("Locked.ZEFTPreset").getFullPathName().toRawUTF8(), 0600);

    const auto home = scratch.folder.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    ASSERT_EQ (::chown (home.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    const auto root = home.getChildFile ("bank");
    const juce::StringArray dirs { scratch.folder.getChildFile ("share").getFullPathName() };
    const auto start = [&]
    {
        return runInChild (
            [&]
            {
            prepareBankRoot (root, dirs);
            return 0;
            },
            { true });
    };

    ASSERT_EQ (start(), 0);
    EXPECT_EQ (root.getChildFile ("Open.ZEFTPreset").loadFileAsString(), "open");
    EXPECT_FALSE (root.getChildFile ("Locked.ZEFTPreset").exists());
    EXPECT_EQ (filesIn (root), juce::StringArray ({ "Open.ZEFTPreset" })) << "no unfinished-copy marker";

    // The musician deletes the factory preset; the next start leaves it deleted.
    ASSERT_TRUE (root.getChildFile ("Open.ZEFTPreset").deleteFile());
    ASSERT_EQ (start(), 0);
    EXPECT_FALSE (root.getChildFile ("Open.ZEFTPreset").exists());
}

TEST (OutsideFiles, FolderWalksStayInsideTheBank)
{
    const auto folder = getPresetBankRoot().getChildFile ("Walk");
    folder.getChildFile ("Sub").createDirectory();
    folder.getChildFile ("a.ZEFTPreset").replaceWithText ("x");
    folder.getChildFile ("Sub/b.ZEFTPreset").replaceWithText ("x");
    ASSERT_EQ (::symlink ("/", folder.getChildFile ("root").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/usr", folder.getChildFile ("Sub/usr").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("../Sub", folder.getChildFile ("Sub/again").getFullPathName().toRawUTF8()), 0);

    EXPECT_EQ (finishesWithin (20,
                               [&]
                               {
        int presets = -1, others = -1;
        countFolderContents (folder, presets, others);
        return presets == 2 && others == 0 ? 0 : 1;
               }),
               0);

    // A factory folder that links to the system's folders copies only its own presets.
    ScratchFolder scratch;
    const auto factory = scratch.folder.getChildFile ("share/Vantrel/ZEFT/Presets");
    factory.createDirectory();
    factory.getChildFile ("Own.ZEFTPreset").replaceWithText ("x");
    ASSERT_EQ (::symlink ("/usr", factory.getChildFile ("usr").getFullPathName().toRawUTF8()), 0);
    const auto root = scratch.folder.getChildFile ("bank");
    root.createDirectory();

    EXPECT_EQ (finishesWithin (20,
                               [&]
                               {
        seedBankFromFactoryPresets (root, { scratch.folder.getChildFile ("share").getFullPathName() });
        return 0;
               }),
               0);
    EXPECT_EQ (filesIn (root), juce::StringArray ({ "Own.ZEFTPreset" }));
}
// Names that are not UTF-8 (a pack unpacked in another system's encoding) are passed over by every
// walk of the store, before a string is made of them: the framework would write such a name past
// the end of its string, which the address-sanitizer stage reports.
TEST (OutsideFiles, NamesThatAreNotTextArePassedOverByTheStoresWalks)
{
    const auto folder = getPresetBankRoot().getChildFile ("Foreign");
    folder.createDirectory();
    folder.getChildFile ("Kept.ZEFTPreset").replaceWithText ("x");
    const auto& notText = notTextName;
    const auto dir = folder.getFullPathName().toStdString();
    RemovedWithSystemCalls made;
    made.paths = { dir + "/" + notText + ".ZEFTPreset", dir + "/" + notText + "_tempab12.ZEFTPreset" };
    for (const auto& path : made.paths)
        ASSERT_EQ (::close (::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)), 0);

    // Counted, though never made into strings: they go with the folder too.
    int presets = -1, others = -1;
    countFolderContents (folder, presets, others);
    EXPECT_EQ (presets, 3);
    EXPECT_EQ (others, 0);
    EXPECT_EQ (findNameOnDisk (folder.getChildFile ("kept.ZEFTPreset")), "Kept.ZEFTPreset");
    removeStaleTemporaryFiles (folder);
}
} // namespace
