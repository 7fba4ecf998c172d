/*
 * Tests where the preset bank lives and the rules for files inside it. These include deriving the
 * user root from XDG_DATA_HOME, creating the bank root once per process, seeding factory presets
 * from data directories, and renames that refuse to replace. They also cover counting folder
 * contents, detecting changes on disk, and mapping files to bank keys and back. Cases share the
 * process environment and the bank root returned by getPresetBankRoot. DataHome limits an
 * environment change to one loop iteration, and FactoryFixture builds scratch data directories
 * plus a separate bank folder for the seeding cases.
 */
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"
#include "support/FreshProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace presettest;

// Expected paths are built from whatever home directory the test process has, so the cases hold
// under any user.
juce::File home()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// Restores XDG_DATA_HOME when a case changes it.
struct DataHome
{
    // A null value removes the variable; anything else overwrites it, since the third argument of
    // setenv is nonzero.
    explicit DataHome (const char* value)
    {
        if (value != nullptr)
            ::setenv ("XDG_DATA_HOME", value, 1);
        else
            ::unsetenv ("XDG_DATA_HOME");
    }

    // Writes back the value captured in saved when the scope ends, so the next iteration and later
    // tests see it.
    ~DataHome() { ::setenv ("XDG_DATA_HOME", saved.toRawUTF8(), 1); }

    // A default member initializer runs before the constructor body, so this captures the old
    // value before setenv or unsetenv changes it.
    juce::String saved = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
};

TEST (PresetBank, UserRootFollowsXdgDataHome)
{
    // Fallback root under the home directory, expected whenever the variable is unset, empty,
    // relative or an unusable "~user" form.
    const auto localShare = home().getChildFile (".local/share/Vantrel/ZEFT/Presets");
    // Only an absolute path or a "~/" path is taken: "/data" gives /data plus the vendor and
    // preset subpath, and "~/d" gives that subpath under the home child d.
    const std::pair<const char*, juce::File> cases[] = {
        { "relative/dir", localShare },
        { "", localShare },
        { nullptr, localShare },
        { "/data", juce::File ("/data/Vantrel/ZEFT/Presets") },
        { "~/d", home().getChildFile ("d/Vantrel/ZEFT/Presets") },
        // An unknown user's home is no path: the framework would leave it relative.
        { "~no-such-user-zeft/d", localShare },
    };

    for (const auto& [value, expected] : cases)
    {
        // One guard per iteration, so each case's setting is undone before the next begins.
        DataHome env (value);
        // The streamed value names the failing case; a null pointer is printed as "(unset)"
        // because a null char pointer cannot be streamed.
        EXPECT_EQ (getUserPresetRoot(), expected) << (value != nullptr ? value : "(unset)");
    }
}

TEST (PresetBank, RootIsCreatedOnceAndNotRecreatedWhenDeleted)
{
    // The case needs a process in which the root has not yet been looked up, because the next
    // assertion expects it to be absent on disk.
    RUN_IN_A_FRESH_PROCESS();

    const auto root = getUserPresetRoot();
    ASSERT_FALSE (root.exists());
    // The first lookup creates the folder as a side effect, which the next line checks.
    EXPECT_EQ (getPresetBankRoot(), root);
    EXPECT_TRUE (root.isDirectory());
    EXPECT_EQ (getDefaultPresetFile(), root.getChildFile ("Default.ZEFTPreset"));

    // Deleting the root and asking again shows creation happens once per process: the same path
    // comes back but nothing is recreated.
    ASSERT_TRUE (root.deleteRecursively());
    EXPECT_EQ (getPresetBankRoot(), root);
    EXPECT_FALSE (root.exists());
}

// usrLocal comes first in dataDirs and so is the first source; root is the bank being seeded,
// outside both sources.
struct FactoryFixture : ::testing::Test
{
    ScratchFolder scratch;
    juce::File usrLocal = scratch.folder.getChildFile ("usr/local/share");
    juce::File usr = scratch.folder.getChildFile ("usr/share");
    juce::File root = scratch.folder.getChildFile ("bank");

    // Maps a data directory to its presets subfolder, the same suffix the user root uses.
    static juce::File presetsIn (const juce::File& dataDir) { return dataDir.getChildFile ("Vantrel/ZEFT/Presets"); }

    static void put (const juce::File& file, const juce::String& text)
    {
        // The parent is created first so nested paths such as "Drums/..." can be written in one
        // call.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }

    // Lists every file under root recursively, without following links, as root-relative paths
    // sorted case-sensitively, so expectations compare as an ordered list.
    juce::StringArray bankFiles() const
    {
        juce::StringArray names;
        for (const auto& entry :
             juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            names.add (entry.getFile().getRelativePathFrom (root));
        names.sort (false);
        return names;
    }

    // The order matters: seeding takes the first listed source that holds presets.
    juce::StringArray dataDirs() const { return { usrLocal.getFullPathName(), usr.getFullPathName() }; }
};

TEST_F (FactoryFixture, OnlyTheFirstSourceIsCopiedAndUserFilesStay)
{
    put (presetsIn (usrLocal).getChildFile ("Drums/Crunch.ZEFTPreset"), "factory crunch");
    put (presetsIn (usrLocal).getChildFile ("Top.ZEFTPreset"), "factory top");
    // A file without the preset extension is not copied.
    put (presetsIn (usrLocal).getChildFile ("Drums/readme.txt"), "not a preset");
    // A hidden folder and a dot-named preset are both skipped.
    put (presetsIn (usrLocal).getChildFile (".hidden/Secret.ZEFTPreset"), "hidden");
    put (presetsIn (usrLocal).getChildFile (".Dot.ZEFTPreset"), "hidden");
    // The path is joined by hand because getChildFile would read a leading "~" as the home
    // directory.
    put (juce::File (presetsIn (usrLocal).getFullPathName() + "/~x/Tilde.ZEFTPreset"), "tilde");
    // The second source is ignored because the first one exists and has presets.
    put (presetsIn (usr).getChildFile ("Second.ZEFTPreset"), "second set");
    // A user file at the same relative path must survive seeding untouched.
    put (root.getChildFile ("Drums/Crunch.ZEFTPreset"), "the user's own");

    seedBankFromFactoryPresets (root, dataDirs());

    EXPECT_EQ (bankFiles(), juce::StringArray ({ "Drums/Crunch.ZEFTPreset", "Top.ZEFTPreset", "~x/Tilde.ZEFTPreset" }));
    EXPECT_EQ (root.getChildFile ("Drums/Crunch.ZEFTPreset").loadFileAsString(), "the user's own");
    EXPECT_EQ (root.getChildFile ("Top.ZEFTPreset").loadFileAsString(), "factory top");
    // The "~x" folder was copied under the bank, never resolved into the home directory.
    EXPECT_FALSE (home().getChildFile ("x").exists());
}

TEST_F (FactoryFixture, TheSecondSourceServesWhenTheFirstIsMissingAndLinkLoopsEnd)
{
    // Only the second data directory has presets, so the first is missing and seeding falls
    // through to this one.
    const auto source = presetsIn (usr);
    put (source.getChildFile ("A/One.ZEFTPreset"), "one");
    // A/loop points back to A, A/up points to the source root, and "self" points to itself. Every
    // walk must end despite these cycles.
    ASSERT_TRUE (source.getChildFile ("A").createSymbolicLink (source.getChildFile ("A/loop"), false));
    ASSERT_TRUE (source.createSymbolicLink (source.getChildFile ("A/up"), false));
    // Raw symlink makes a link whose target is its own name, which the JUCE call is not used for
    // here.
    ASSERT_EQ (::symlink ("self", source.getChildFile ("self").getFullPathName().toRawUTF8()), 0);

    seedBankFromFactoryPresets (root, dataDirs());
    EXPECT_TRUE (root.getChildFile ("A/One.ZEFTPreset").existsAsFile());

    int presets = -1, others = -1;
    // Counting the same looping tree must also end, and it still finds One.
    countFolderContents (source, presets, others);
    EXPECT_GE (presets, 1);

    // The source is never the bank itself.
    const auto before = bankFiles();
    // Seeding the source folder from its own data directory leaves the earlier bank listing
    // unchanged.
    seedBankFromFactoryPresets (source, { usr.getFullPathName() });
    EXPECT_EQ (bankFiles(), before);
}

TEST (PresetBank, RenameNeverReplaces)
{
    const auto root = getPresetBankRoot();
    const auto a = root.getChildFile ("A.ZEFTPreset");
    const auto b = root.getChildFile ("B.ZEFTPreset");
    const auto emptyFolder = root.getChildFile ("Empty");
    const auto folder = root.getChildFile ("Full");
    a.replaceWithText ("a");
    b.replaceWithText ("b");
    emptyFolder.createDirectory();
    folder.createDirectory();
    folder.getChildFile ("x.ZEFTPreset").replaceWithText ("x");

    using Rename = bool (*) (const juce::File&, const juce::File&);

    // Both functions run the same table; the casts give the braced list one function-pointer type.
    for (Rename rename : { (Rename) renameNoReplace, (Rename) moveNoReplaceWithoutRenameat2 })
    {
        // The five calls attempt file onto file, file onto an empty folder, folder onto an empty
        // folder, folder onto a file, and a missing source. Each is refused.
        EXPECT_FALSE (rename (a, b));
        EXPECT_FALSE (rename (a, emptyFolder));
        EXPECT_FALSE (rename (folder, emptyFolder));
        EXPECT_FALSE (rename (folder, b));
        EXPECT_FALSE (rename (root.getChildFile ("Missing"), root.getChildFile ("Other")));
        // After every refusal, all contents are as they were.
        EXPECT_EQ (a.loadFileAsString(), "a");
        EXPECT_EQ (b.loadFileAsString(), "b");
        EXPECT_TRUE (emptyFolder.isDirectory());
        EXPECT_EQ (folder.getChildFile ("x.ZEFTPreset").loadFileAsString(), "x");
    }

    // Renaming an entry onto itself counts as success.
    EXPECT_TRUE (renameNoReplace (a, a));

    EXPECT_TRUE (renameNoReplace (a, root.getChildFile ("C.ZEFTPreset")));
    EXPECT_TRUE (
        moveNoReplaceWithoutRenameat2 (root.getChildFile ("C.ZEFTPreset"), emptyFolder.getChildFile ("D.ZEFTPreset")));
    EXPECT_FALSE (a.exists());
    EXPECT_EQ (emptyFolder.getChildFile ("D.ZEFTPreset").loadFileAsString(), "a");

    // A folder moves with its contents.
    EXPECT_TRUE (moveNoReplaceWithoutRenameat2 (folder, root.getChildFile ("Moved")));
    EXPECT_EQ (root.getChildFile ("Moved/x.ZEFTPreset").loadFileAsString(), "x");
    // "Full" is free again after the previous move, so the folder can go back under its old name.
    EXPECT_TRUE (renameNoReplace (root.getChildFile ("Moved"), root.getChildFile ("Full")));
    EXPECT_FALSE (root.getChildFile ("Moved").exists());
    EXPECT_EQ (folder.getChildFile ("x.ZEFTPreset").loadFileAsString(), "x");
}

TEST (PresetBank, CountsChangesAndNamesOnDisk)
{
    const auto root = getPresetBankRoot();
    const auto folder = root.getChildFile ("Count");
    folder.getChildFile ("Sub").createDirectory();
    folder.getChildFile (".git").createDirectory();
    folder.getChildFile ("a.ZEFTPreset").create();
    folder.getChildFile ("Sub/b.ZEFTPreset").create();
    folder.getChildFile ("Sub/notes.txt").create();
    folder.getChildFile (".hidden.ZEFTPreset").create();
    folder.getChildFile (".git/c.ZEFTPreset").create();

    int presets = -1, others = -1;
    countFolderContents (folder, presets, others);
    // a and Sub/b count. The dot-named preset and everything under .git are skipped.
    EXPECT_EQ (presets, 2);
    // notes.txt is the only non-preset file.
    EXPECT_EQ (others, 1);
    // A file path instead of a folder resets both outputs to zero rather than leaving the earlier
    // counts.
    countFolderContents (folder.getChildFile ("a.ZEFTPreset"), presets, others);
    EXPECT_EQ (presets, 0);
    EXPECT_EQ (others, 0);

    const auto file = folder.getChildFile ("a.ZEFTPreset");
    const auto t = juce::Time (2024, 2, 3, 4, 5, 6);
    ASSERT_TRUE (file.setLastModificationTime (t));
    // A time remembered by an older saved session: whole seconds only.
    const auto remembered = FileVersion::fromMilliseconds (file.getLastModificationTime().toMilliseconds());
    EXPECT_EQ (remembered.milliseconds() % 1000, 0);

    // Without a remembered version, nothing counts as changed.
    EXPECT_FALSE (isChangedOnDisk (file, {}));
    // A missing file with no remembered version is not a change, but one with a version (next
    // line) is.
    EXPECT_FALSE (isChangedOnDisk (folder.getChildFile ("gone.ZEFTPreset"), {}));
    EXPECT_TRUE (isChangedOnDisk (folder.getChildFile ("gone.ZEFTPreset"), remembered));
    EXPECT_FALSE (isChangedOnDisk (file, remembered));
    ASSERT_TRUE (file.setLastModificationTime (t + juce::RelativeTime::seconds (1)));
    // One second newer than the remembered time is a change.
    EXPECT_TRUE (isChangedOnDisk (file, remembered));

    // A name that changed only in letter case counts as changed.
    const auto upper = folder.getChildFile ("Case.ZEFTPreset");
    upper.create();
    ASSERT_TRUE (upper.setLastModificationTime (t));
    const auto lower = folder.getChildFile ("case.ZEFTPreset");
    // findNameOnDisk matches regardless of letter case and returns the spelling stored on disk, or
    // "" when nothing matches.
    EXPECT_EQ (findNameOnDisk (lower), "Case.ZEFTPreset");
    EXPECT_EQ (findNameOnDisk (upper), "Case.ZEFTPreset");
    EXPECT_EQ (findNameOnDisk (folder.getChildFile ("none.ZEFTPreset")), "");
    // After the rename, the lower-case path matches its time, while the old spelling reports a
    // change because only the case differs.
    ASSERT_TRUE (upper.moveFileTo (lower));
    ASSERT_TRUE (lower.setLastModificationTime (t));
    EXPECT_FALSE (isChangedOnDisk (lower, remembered));
    EXPECT_TRUE (isChangedOnDisk (upper, remembered));

    // The same, whether the accents are encoded as marks of their own or not, and outside ASCII in
    // the "C" locale too, where the C library knows no letter case but ASCII's.
    const auto marked = juce::String::fromUTF8 ("E\xCC\x81"
                                                "clair.ZEFTPreset");
    ASSERT_TRUE (folder.getChildFile (marked).create());
    // Both spellings below must find the name created with a separate combining mark, in either
    // letter case.
    for (const auto* name : { "\xC3\x89"
                              "clair",
                              "\xC3\xA9"
                              "CLAIR" })
        EXPECT_EQ (findNameOnDisk (folder.getChildFile (juce::String::fromUTF8 (name) + ".ZEFTPreset")), marked)
            << name;
    // A second name checks case folding on non-ASCII letters in both directions.
    const auto accented = juce::String::fromUTF8 ("\xC3\x9Cr\xC3\xBCn.ZEFTPreset");
    ASSERT_TRUE (folder.getChildFile (accented).create());
    EXPECT_EQ (findNameOnDisk (folder.getChildFile (juce::String::fromUTF8 ("\xC3\xBCR\xC3\x9CN.ZEFTPreset"))),
               accented);
}

TEST (PresetBank, BankKeysNeverLeaveTheBank)
{
    const auto root = getPresetBankRoot();

    EXPECT_EQ (bankKeyFor (root.getChildFile ("Drums/Crunchy.ZEFTPreset")), "Drums/Crunchy.ZEFTPreset");
    // Only a path inside the bank root, with safe characters, has a key.
    EXPECT_EQ (bankKeyFor (root.getChildFile ("~x.ZEFTPreset")), ""); // getChildFile took it as a home path
    EXPECT_EQ (bankKeyFor (childFileNamed (root, "~x.ZEFTPreset")), "~x.ZEFTPreset");
    EXPECT_EQ (bankKeyFor (root), "");
    EXPECT_EQ (bankKeyFor ({}), "");
    EXPECT_EQ (bankKeyFor (juce::File ("/etc/passwd")), "");
    // A sibling folder whose name starts with the root's path text is outside the bank, so a plain
    // prefix check would not do.
    EXPECT_EQ (bankKeyFor (juce::File (root.getFullPathName() + "Other/x.ZEFTPreset")), "");
    // A backslash or a line break in any path segment makes the key empty.
    EXPECT_EQ (bankKeyFor (root.getChildFile ("a\\b/x.ZEFTPreset")), "");
    EXPECT_EQ (bankKeyFor (root.getChildFile ("line\nbreak/x.ZEFTPreset")), "");

    EXPECT_EQ (fileForBankKey ("a/b.ZEFTPreset"), root.getChildFile ("a/b.ZEFTPreset"));
    // The key's text is appended to the root as it stands, so "~x" stays a name inside the bank.
    EXPECT_EQ (fileForBankKey ("a/~x.ZEFTPreset"), juce::File (root.getFullPathName() + "/a/~x.ZEFTPreset"));

    // A leading "~" is a name in the bank root, never the home folder: such a preset keeps its key
    // (and so its star and its place in a saved session).
    const auto tilde = childFileNamed (root, "~x.ZEFTPreset");
    EXPECT_EQ (fileForBankKey (bankKeyFor (tilde)), tilde);
    // Even "~/" and a bare "~" resolve inside the bank root.
    EXPECT_EQ (fileForBankKey ("~/.bashrc"), juce::File (root.getFullPathName() + "/~/.bashrc"));
    EXPECT_EQ (fileForBankKey ("~"), juce::File (root.getFullPathName() + "/~"));

    for (const char* key :
         { "", "../x", "..", "/etc/passwd", "a/../../x", "a/./b", "./a", "a//b", "a/", "a\\b", "a\nb", "a\tb" })
        EXPECT_EQ (fileForBankKey (key), juce::File()) << key;

    // Round trip.
    const auto file = root.getChildFile ("Sub Folder/Pad (2).ZEFTPreset");
    // Spaces and parentheses survive the round trip.
    EXPECT_EQ (fileForBankKey (bankKeyFor (file)), file);
}
} // namespace
