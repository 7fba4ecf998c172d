/*
 * Tests of the bank's SAVE, SAVE AS, RENAME, folder and startup-default operations, each run
 * against a real PluginProcessor and a folder of its own in the shared preset bank. A test drives
 * the operations the way a window would: openSave or openRename builds the form or ticket, then
 * confirmSave, renamePreset, folderAction or saveStartupDefault acts on it. It then checks the
 * returned result fields, the processor's loaded-preset record and the files left on disk.
 * Refusals are checked by their exact sentences and by byte-for-byte comparison of the files they
 * must leave alone. Races with other instances run in child processes, either released together
 * through a StartLine or stopped with SIGSTOP at a chosen moment, and the outcomes are counted
 * over many rounds.
 */
#include "bank/BankSaveOps.h"
#include "bank/BankMetadata.h"
#include "bank/BankOpsTestSupport.h"
#include "core/PluginConstants.h"
#include "presets/InstanceLock.h"
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"
#include "presets/favourites/Favourites.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>

namespace
{
namespace pc = PluginConstants;
using namespace presettest;
using BankSaveOps::BankOpResult;
using Tell = BankOpResult::Tell;

// A fixed time in the past, stamped on every preset writePreset makes, so that a later write by
// SAVE changes the time, and a test can fake an outside change by setting the time a few seconds
// later (longAgo plus 3 or 5 seconds).
const juce::Time longAgo { 2021, 2, 3, 4, 5, 6 };

// Sets a parameter by its plain value, such as 5 bits, so that capturePresetState and every save
// that follows record that value.
void setParameter (PluginProcessor& processor, const juce::String& id, float plain)
{
    // The value tree state holds each parameter normalized, so the plain value goes through
    // convertTo0to1 first; setValueNotifyingHost makes the change as a host-visible edit.
    auto* parameter = processor.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The stored value of one parameter in a preset file, or -12345 when the file cannot be read or
// lacks that id.
float storedValue (const juce::File& file, const juce::String& id)
{
    PresetState state;
    // The sentinel is never a value these tests set, so an unreadable or missing file fails any
    // equality check instead of passing by chance.
    return readPresetFile (file, state) && state.params.count (id) > 0 ? state.params[id] : -12345.0f;
}

// The processor's remembered modification time of its loaded preset in milliseconds, compared
// against the file's own time right after a save.
juce::int64 rememberedTime (PluginProcessor& processor)
{
    return processor.getLoadedPresetMtime();
}

juce::String loadedName (PluginProcessor& processor)
{
    return processor.getLoadedPreset().name;
}

// Files left anywhere below a folder, as paths relative to it.
juce::StringArray everythingUnder (const juce::File& folder)
{
    juce::StringArray paths;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        paths.add (f.getRelativePathFrom (folder));
    // Sorted so that a before/after comparison does not depend on the order the directory listing
    // returns; false keeps the sort case-sensitive.
    paths.sort (false);
    return paths;
}

// A processor and a folder of its own in the shared test bank.
struct BankSaveOpsTest : ::testing::Test
{
    // Each test gets the folder "ops-" plus its test name below the bank root, so tests never see
    // each other's files.
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = getPresetBankRoot().getChildFile (juce::String ("ops-") + info->name());
        // Cleared first, so that a folder left behind by an aborted earlier run cannot change what
        // this test finds.
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
    }

    // The bank root itself is shared and is not cleared; tests that write beside the Default or
    // into the root delete those files themselves.
    void TearDown() override { folder.deleteRecursively(); }

    // A preset written the way another instance would, with a fixed modification time.
    juce::File writePreset (const juce::String& relativePath, const juce::String& note = {},
                            juce::StringArray tags = {})
    {
        // Joined as a path string, so a relative path such as "A/Lead.ZEFTPreset" or
        // "Drums/Kick.ZEFTPreset" lands in that subfolder of the test folder.
        const juce::File file (folder.getFullPathName() + "/" + relativePath);
        // The preset takes the processor's current settings and the file's base name as its name;
        // the tags are set on the captured state afterwards.
        auto state = processor.capturePresetState (file.getFileNameWithoutExtension(), note);
        state.tags = tags;
        EXPECT_TRUE (writePresetFile (file, state, nullptr));
        // Backdated so the processor's next write gives a different time, and an outside rewrite
        // stamped a few seconds later counts as a change on disk.
        EXPECT_TRUE (file.setLastModificationTime (longAgo));
        return file;
    }

    // Records the file as this processor's loaded preset, named after the file's base name, as
    // loading it in a window would.
    void load (const juce::File& file) { processor.setLoadedPreset (file, file.getFileNameWithoutExtension()); }

    // A fresh processor for each test, made before SetUp runs; every operation under test reads
    // and updates its loaded-preset record.
    PluginProcessor processor;
    juce::File folder;
};

// SAVE AS with a padded name, then SAVE on the result, then a run of SAVE AS and SAVE refusals
// that must all leave the file untouched.
TEST_F (BankSaveOpsTest, SaveAsThenSaveWriteTheSettingsAndRecordTheLoadedPreset)
{
    setParameter (processor, pc::bitsId, 5.0f);
    // The name "  Lead " is trimmed to "Lead"; the tags text "warm, dark" comes back unchanged in
    // the form opened afterwards.
    auto result = BankSaveOps::confirmSave (processor, true, "  Lead ", "bright", "warm, dark", folder);
    const auto lead = folder.getChildFile ("Lead.ZEFTPreset");

    EXPECT_EQ (result.message, "Saved Lead");
    // A SAVE AS that succeeds closes the panel and rebuilds the list, and tells the window that a
    // preset is now loaded.
    EXPECT_TRUE (result.closePanel && result.rebuild);
    EXPECT_EQ (result.selectFile, lead);
    EXPECT_EQ (result.tell, Tell::presetLoaded);
    EXPECT_EQ (result.loadedName, "Lead");
    EXPECT_EQ (processor.getLoadedPresetFile(), lead);
    // The remembered time equals the file's own time, so the next SAVE sees no outside change and
    // overwrites without a refusal.
    EXPECT_EQ (rememberedTime (processor), lead.getLastModificationTime().toMilliseconds());
    EXPECT_EQ (storedValue (lead, pc::bitsId), 5.0f);

    // Opening SAVE (asNew false) fills the form from the loaded preset's file: name, description
    // and tags as saved above.
    const auto form = BankSaveOps::openSave (processor, false);
    EXPECT_EQ (form.refusal, "");
    EXPECT_EQ (form.name, "Lead");
    EXPECT_EQ (form.description, "bright");
    EXPECT_EQ (form.tags, "warm, dark");

    // SAVE takes the loaded name whatever the (read-only) name field holds.
    setParameter (processor, pc::bitsId, 7.0f);
    // An empty folder is passed: SAVE writes back to the loaded preset's own file, whatever name
    // and folder the form carries.
    result = BankSaveOps::confirmSave (processor, false, "ignored", form.description, form.tags, {});
    EXPECT_EQ (result.message, "Saved Lead");
    EXPECT_EQ (storedValue (lead, pc::bitsId), 7.0f);
    // The folder still holds one file: SAVE replaced Lead in place and left no second copy or
    // temporary file.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Lead.ZEFTPreset" }));

    // Refusals keep the panel open and change nothing.
    const auto before = readBytes (lead);
    // Each row is asNew, name, description, tags, and the exact sentence expected; the description
    // of 201 characters is one over the limit of 200.
    const std::tuple<bool, const char*, juce::String, const char*, const char*> refusals[] = {
        { true, "Lead", "", "", "That IS the loaded preset. Use SAVE." },
        { true, "a:b", "", "", "Names cannot contain  / \\ : * ? \" < > |" },
        { false, "", juce::String::repeatedString ("x", 201), "",
          "Description is 1 character over; the strip shows 200." },
        { false, "", "", "warm, Warm", "\"Warm\" and \"warm\" are the same tag (case does not make two). Remove one." },
    };

    // A refusal keeps the panel open, asks for no rebuild and tells nobody; the byte check after
    // the loop proves no row wrote anything.
    for (const auto& [asNew, name, description, tags, sentence] : refusals)
    {
        result = BankSaveOps::confirmSave (processor, asNew, name, description, tags, folder);
        EXPECT_EQ (result.message, sentence);
        EXPECT_FALSE (result.closePanel || result.rebuild);
        EXPECT_EQ (result.tell, Tell::nobody);
    }

    EXPECT_EQ (readBytes (lead), before);
}

// SAVE needs a loaded file; with none, or with one that has vanished, SAVE refuses and points to
// SAVE AS, while SAVE AS stays open.
TEST_F (BankSaveOpsTest, SaveWithNothingLoaded)
{
    // An empty file with the name "Default" is the record a host state restore can leave, with no
    // preset file behind it.
    processor.setLoadedPreset ({}, "Default");
    EXPECT_EQ (BankSaveOps::openSave (processor, false).refusal,
               "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");
    EXPECT_EQ (BankSaveOps::openSave (processor, true).refusal, "");

    // The host restored a state while the SAVE form was open.
    const auto result = BankSaveOps::confirmSave (processor, false, "Lead", "", "", folder);
    // The form was opened while a file was loaded, so confirmSave checks the record again; this
    // refusal closes the panel, since the form no longer matches anything.
    EXPECT_EQ (result.message,
               "There is nothing loaded to overwrite any more (the host restored this session's state). Use SAVE AS.");
    EXPECT_TRUE (result.closePanel);
    EXPECT_FALSE (result.rebuild);

    // The record names a file that never existed in the folder, the same as a preset deleted after
    // it was loaded.
    load (folder.getChildFile ("Gone.ZEFTPreset"));
    EXPECT_EQ (BankSaveOps::openSave (processor, false).refusal,
               "The loaded preset's file is gone (moved, renamed or deleted, in another ZEFT window or outside "
               "ZEFT). Use SAVE AS.");
}

// A preset whose name carries a channel suffix and a mode sentence in its note: SAVE strips both,
// renames the file and carries its favourite star across.
TEST_F (BankSaveOpsTest, SaveDropsTheChannelSuffixAndTheStarFollows)
{
    // The note starts with the mode sentence "Saved in L mode."; the form's description keeps only
    // the text after it, "Soft".
    const auto suffixed =
        writePreset (juce::String::fromUTF8 ("Pad \xe2\x80\x94 L.ZEFTPreset"), "Saved in L mode. Soft", { "air" });
    juce::String error;
    // The star is put on the suffixed file first, so the test can check that it moves to the
    // renamed file.
    ASSERT_TRUE (toggleFavourite (suffixed, error));
    load (suffixed);

    const auto form = BankSaveOps::openSave (processor, false);
    EXPECT_EQ (form.name, "Pad");
    EXPECT_EQ (form.description, "Soft");

    const auto result = BankSaveOps::confirmSave (processor, false, form.name, form.description, form.tags, {});
    const auto pad = folder.getChildFile ("Pad.ZEFTPreset");
    EXPECT_EQ (result.message, "Saved Pad");
    // pendingFile is the old suffixed path that the window must drop; afterwards the folder holds
    // only Pad and the processor records Pad.
    EXPECT_EQ (result.pendingFile, suffixed);
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Pad.ZEFTPreset" }));
    EXPECT_EQ (processor.getLoadedPresetFile(), pad);
    EXPECT_TRUE (isFavourite (pad));
    EXPECT_FALSE (isFavourite (suffixed));
    // Turns the star off again, since the favourites list lives outside the test folder and is not
    // cleared by TearDown.
    toggleFavourite (pad, error);
}

// A SAVE over a preset whose name starts like the Default's adds a note only when that preset sits
// in the bank root beside it.
TEST_F (BankSaveOpsTest, SavingAPresetNamedLikeTheDefaultBesideItSaysTheDefaultIsKept)
{
    // Written straight into the bank root, where the startup Default lives, rather than into the
    // test folder.
    const auto defaultLike = getPresetBankRoot().getChildFile ("Default copy.ZEFTPreset");
    writePresetFile (defaultLike, processor.capturePresetState ("Default copy", ""), nullptr);
    load (defaultLike);

    auto result = BankSaveOps::confirmSave (processor, false, "", "", "", {});
    EXPECT_EQ (result.message, "Saved Default copy - your startup Default is kept unchanged");

    // Not beside the Default: nothing said.
    load (writePreset ("Default here.ZEFTPreset"));
    result = BankSaveOps::confirmSave (processor, false, "", "", "", {});
    EXPECT_EQ (result.message, "Saved Default here");
    // Removed by hand: TearDown clears only the test's own folder, not the bank root.
    defaultLike.deleteFile();
}

// A name is text: it lands in the folder meant, whatever it looks like, and nothing runs.
TEST_F (BankSaveOpsTest, NamesThatLookLikePathsOrCommandsStayInTheFolderMeant)
{
    // A scratch working folder: a name taken as a relative path would land there, not in the checkout.
    ScratchFolder scratchCwd;
    // The working folder is swapped for a scratch one, so a name that slipped through as a
    // relative path would show up as a new file in cwd.
    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratchCwd.folder.setAsCurrentWorkingDirectory());
    // A unique_ptr with a custom deleter acts as a scope guard that restores the working folder
    // even when an ASSERT returns early; the pointer must be non-null, or the deleter would never
    // run.
    const auto restoreCwd = std::unique_ptr<void, std::function<void (void*)>> (
        &scratchCwd, [previousCwd] (void*) { previousCwd.setAsCurrentWorkingDirectory(); });

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto cwd = scratchCwd.folder;
    // A listing of ~/.config taken before, compared after the loop, proves that no tilde name
    // reached the home folder.
    const auto homeBefore = everythingUnder (home.getChildFile (".config")); // the bank itself changes below
    const auto cwdBefore = filesIn (cwd);

    // Tilde forms a shell would expand to home folders, and command substitutions that would
    // create a file named pwned if any name were run through a shell.
    const juce::String names[] = { "~x", "~root", "~nobody", "$(touch pwned)", "`touch pwned`", "a $(id) `id` b" };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        // Recreated empty on each round, so each round's listing holds only the files that round
        // made.
        const auto sub = folder.getChildFile ("in");
        sub.deleteRecursively();
        ASSERT_TRUE (sub.createDirectory());

        // SAVE AS with the name as typed: the file must be exactly the name plus the extension,
        // inside sub.
        auto result = BankSaveOps::confirmSave (processor, true, name, "", "", sub);
        EXPECT_EQ (result.message, "Saved " + name);
        EXPECT_EQ (result.selectFile.getParentDirectory(), sub);
        EXPECT_EQ (filesIn (sub), juce::StringArray ({ name + ".ZEFTPreset" }));

        const auto plain = writePreset ("in/plain.ZEFTPreset");
        // A rename through a fresh ticket of a plain preset to the name plus " 2": the folder then
        // holds both files, each named literally.
        result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (plain), name + " 2", "", "", "");
        EXPECT_EQ (result.message, "Renamed to " + name + " 2");
        EXPECT_EQ (filesIn (sub), juce::StringArray (name + " 2.ZEFTPreset", name + ".ZEFTPreset"));

        // folderAction with no folder to rename and sub as the parent makes a new folder; with a
        // folder first and none second, as below, it renames that folder.
        result = BankSaveOps::folderAction (processor, {}, sub, name + " dir", {});
        EXPECT_EQ (result.message, "Folder \"" + name + " dir\" ready; Save will put presets in it.");
        // The "./" prefix pins the lookup to a child of sub, so a name that starts with a tilde
        // cannot be resolved anywhere else.
        EXPECT_TRUE (sub.getChildFile ("./" + name + " dir").isDirectory());
        EXPECT_EQ (result.showFolder.getParentDirectory(), sub);

        const auto moving = folder.getChildFile ("moving");
        ASSERT_TRUE (moving.createDirectory());
        // A folder rename keeps the folder's parent: "moving" in the test folder becomes the new
        // name in the same place.
        result = BankSaveOps::folderAction (processor, moving, {}, name + " moved", {});
        EXPECT_EQ (result.message, "Folder renamed to \"" + name + " moved\".");
        EXPECT_TRUE (folder.getChildFile ("./" + name + " moved").isDirectory());
        EXPECT_FALSE (moving.exists());
        // Removed so the next round can create "moving" again and find only its own renamed
        // folder.
        folder.getChildFile ("./" + name + " moved").deleteRecursively();
    }

    // ".." is refused by the name rules everywhere.
    const auto dots = "A leading dot makes a hidden file the browser cannot show.";
    const auto plain = writePreset ("plain.ZEFTPreset");
    // The same dot rule refuses ".." in SAVE AS, RENAME, new folder and folder rename, so no name
    // can point to a parent folder.
    EXPECT_EQ (BankSaveOps::confirmSave (processor, true, "..", "", "", folder).message, dots);
    EXPECT_EQ (BankSaveOps::renamePreset (processor, BankSaveOps::openRename (plain), "..", "", "", "").message, dots);
    EXPECT_EQ (BankSaveOps::folderAction (processor, {}, folder, "..", {}).message, dots);
    EXPECT_EQ (BankSaveOps::folderAction (processor, folder.getChildFile ("in"), {}, "..", {}).message, dots);

    // After all rounds nothing appeared in ~/.config or the scratch cwd, no file appeared under
    // /root, and no pwned file exists.
    EXPECT_EQ (everythingUnder (home.getChildFile (".config")), homeBefore);
    EXPECT_EQ (filesIn (cwd), cwdBefore);
    EXPECT_FALSE (juce::File ("/root/x.ZEFTPreset").exists());
    EXPECT_FALSE (cwd.getChildFile ("pwned").exists());
}

// A file or folder already standing under the target name is named in the refusal, and nothing in
// the way is replaced or moved.
TEST_F (BankSaveOpsTest, SomethingInTheWayIsNamedAndNothingIsReplaced)
{
    // SAVE AS onto a folder that carries the preset's file name.
    const auto dir = folder.getChildFile ("Dir.ZEFTPreset");
    ASSERT_TRUE (dir.getChildFile ("inside.txt").create());
    auto result = BankSaveOps::confirmSave (processor, true, "Dir", "", "", folder);
    EXPECT_EQ (result.message,
               "\"Dir.ZEFTPreset\" is a folder on disk, not a preset. Move it or remove it, then try again.");
    // The panel stays open on this refusal so the user can pick another name.
    EXPECT_FALSE (result.closePanel);
    EXPECT_TRUE (dir.getChildFile ("inside.txt").existsAsFile());

    // A rename onto that folder, or onto another preset, changes nothing.
    const auto lead = writePreset ("Lead.ZEFTPreset", "note");
    const auto other = writePreset ("Other.ZEFTPreset");
    const auto leadBytes = readBytes (lead);
    const auto otherBytes = readBytes (other);
    // One ticket serves both attempts: the first refusal leaves Lead as it was, so the ticket
    // still matches the file.
    const auto ticket = BankSaveOps::openRename (lead);
    EXPECT_EQ (BankSaveOps::renamePreset (processor, ticket, "Other", "changed", "", "").message,
               "\"Other\" already exists there. Nothing was renamed.");
    // A folder in the way gets its own sentence, not the "already exists" one given for a preset.
    EXPECT_EQ (BankSaveOps::renamePreset (processor, ticket, "Dir", "changed", "", "").message,
               "Could not rename that file to \"Dir\": a folder already has that name. Nothing was renamed.");
    EXPECT_EQ (readBytes (lead), leadBytes);
    EXPECT_EQ (readBytes (other), otherBytes);

    // A new folder where a file or a folder already stands.
    EXPECT_EQ (BankSaveOps::folderAction (processor, {}, folder, "Lead.ZEFTPreset", {}).message,
               "Could not create that folder: a file already has that name.");
    EXPECT_EQ (BankSaveOps::folderAction (processor, {}, folder, "Dir.ZEFTPreset", {}).message,
               "Folder \"Dir.ZEFTPreset\" already exists.");
    // Renaming the folder onto an existing preset's name is refused, and the listing below shows
    // all three entries unchanged.
    EXPECT_EQ (BankSaveOps::folderAction (processor, dir, {}, "Lead.ZEFTPreset", {}).message,
               "\"Lead.ZEFTPreset\" already exists.");
    EXPECT_EQ (readBytes (lead), leadBytes);
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Dir.ZEFTPreset", "Lead.ZEFTPreset", "Other.ZEFTPreset" }));
}

// Each failed SAVE runs in a child process under chosen limits; the parent then checks that Keep's
// bytes and the folder's listing are as before.
TEST_F (BankSaveOpsTest, FailedSavesLeaveTheOldFileAndNoTemporaryFileAndSayWhy)
{
    ScratchFolder scratch;
    getPresetBankRoot();
    // The presets for this test live in a scratch folder outside the bank, so ownership can be
    // changed without touching the bank root.
    const auto place = scratch.folder.getChildFile ("Bank");
    ASSERT_TRUE (place.createDirectory());
    const auto keep = place.getChildFile ("Keep.ZEFTPreset");
    ASSERT_TRUE (writePresetFile (keep, processor.capturePresetState ("Keep", "old"), nullptr));
    // Keep's bytes before any attempt; every failure below must leave exactly these bytes.
    const auto before = readBytes (keep);
    load (keep);
    setParameter (processor, pc::bitsId, 3.0f);

    // Each case runs the save in a child process and reports whether the sentence was as expected.
    auto saveInChild = [&] (bool asNew, const juce::String& name, const juce::String& sentence, ChildLimits limits)
    {
        return runInChild (
            [&]
            {
            // The description is "long words " repeated 18 times, 198 characters under the limit
            // of 200, so the new content is larger than the old file with its note "old".
            const auto result = BankSaveOps::confirmSave (processor, asNew, name,
                                                          juce::String::repeatedString ("long words ", 18), "", place);
            // A wrong sentence is printed to the standard error so the failing child's answer
            // shows in the test output.
            if (result.message != sentence || result.closePanel)
                std::fprintf (stderr, "got: %s\n", result.message.toRawUTF8());
            // The child's exit status is 0 only for the expected sentence with the panel kept
            // open; the parent checks that status.
            return result.message == sentence && ! result.closePanel ? 0 : 1;
            },
            limits);
    };

    // A full disk: the new content does not fit, and the sentence says so.
    EXPECT_EQ (
        saveInChild (false, "",
                     "Could not write that file: the disk is full, or the file is larger than this system allows.",
                     { false, (rlim_t) before.getSize() + 20 }),
        0);
    // The failed write left Keep whole, and no temporary file remains in the folder.
    EXPECT_EQ (readBytes (keep), before);
    EXPECT_EQ (filesIn (place), juce::StringArray ({ "Keep.ZEFTPreset" }));

    // A folder the user cannot write to is named.
    ASSERT_EQ (::chown (keep.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    // Keep now belongs to nobody, and the expected sentence names the folder "Bank" as read-only;
    // these chown calls must succeed, so the test needs the right to change owners.
    EXPECT_EQ (
        saveInChild (false, "",
                     "Could not write that file: the folder \"Bank\" is read-only (no permission to write there).",
                     { true, RLIM_INFINITY }),
        0);
    EXPECT_EQ (readBytes (keep), before);
    EXPECT_EQ (filesIn (place), juce::StringArray ({ "Keep.ZEFTPreset" }));

    // A read-only preset, saved in place and under a new name, says it is locked.
    ASSERT_EQ (::chown (keep.getFullPathName().toRawUTF8(), 0, 0), 0);
    // Keep goes back to owner 0 and the folder to nobody: now the expected sentence names the
    // preset as locked instead of the folder.
    ASSERT_EQ (::chown (place.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    const auto locked = "\"Keep\" is locked (read-only). Unlock it, then save again.";
    // The in-place SAVE of a locked preset names it by its current name, "Keep".
    EXPECT_EQ (saveInChild (false, "", locked, { true, RLIM_INFINITY }), 0);
    // A suffixed name makes SAVE want to rename too; the locked sentence must still name the file
    // by the name it has now.
    keep.moveFileTo (
        place.getChildFile (juce::String::fromUTF8 ("Keep \xe2\x80\x94 R.ZEFTPreset"))); // SAVE then renames to "Keep"
    const auto suffixed = place.getChildFile (juce::String::fromUTF8 ("Keep \xe2\x80\x94 R.ZEFTPreset"));
    // The processor must record the suffixed file before the SAVE, or SAVE would act on the old
    // path, which no longer exists.
    load (suffixed);
    EXPECT_EQ (saveInChild (false, "",
                            juce::String::fromUTF8 (
                                "\"Keep \xe2\x80\x94 R\" is locked (read-only). Unlock it, then save again."),
                            { true, RLIM_INFINITY }),
               0);
    // After the refused SAVE the suffixed file keeps the old bytes and name, and the processor
    // still records it.
    EXPECT_EQ (readBytes (suffixed), before);
    EXPECT_EQ (filesIn (place), juce::StringArray ({ juce::String::fromUTF8 ("Keep \xe2\x80\x94 R.ZEFTPreset") }));
    EXPECT_EQ (processor.getLoadedPresetFile(), suffixed);
}

// Another process rewrites the loaded preset; an operation of this instance that records the
// loaded file again must not make the next SAVE overwrite that change unasked.
TEST_F (BankSaveOpsTest, AnOutsideChangeStillStopsTheNextSaveAfterARecordingOperation)
{
    // The refusal a SAVE must give when the loaded preset's file changed after it was loaded.
    const auto changedSentence =
        "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.";

    // Runs in a child as another instance would: it writes bits 11 and stamps the time 5 seconds
    // past longAgo, so both content and time differ.
    auto otherInstanceRewrites = [&] (const juce::File& file)
    {
        const auto status = runInChild (
            [&]
            {
            PresetState theirs;
            theirs.params[pc::bitsId] = 11.0f;
            // The child's exit status is 0 only when both the write and the time stamp succeed;
            // the ASSERT below stops the test otherwise.
            return writePresetFile (file, theirs, nullptr)
                           && file.setLastModificationTime (longAgo + juce::RelativeTime::seconds (5))
                       ? 0
                       : 1;
            },
            {});
        ASSERT_EQ (status, 0);
    };

    // SAVE with an empty name and no folder: the loaded preset's own file is the only target.
    auto nextSave = [&] { return BankSaveOps::confirmSave (processor, false, "", "", "", {}).message; };

    // The unchanged pass shows that each recording operation still leaves the next SAVE free; the
    // changed pass shows that it keeps the refusal.
    for (bool outsideChange : { false, true })
    {
        SCOPED_TRACE (outsideChange ? "changed outside" : "unchanged");

        // A rename of the folder holding the loaded preset.
        const auto lead = writePreset ("A/Lead.ZEFTPreset");
        load (lead);
        if (outsideChange)
            otherInstanceRewrites (lead);
        // Renaming folder A to B moves the loaded preset, so its record is rewritten to the new
        // path; the recorded version must stay the one loaded, not the one now on disk.
        auto result = BankSaveOps::folderAction (processor, folder.getChildFile ("A"), {}, "B", {});
        ASSERT_EQ (result.message, "Folder renamed to \"B\".");
        EXPECT_EQ (processor.getLoadedPresetFile(), folder.getChildFile ("B/Lead.ZEFTPreset"));
        EXPECT_EQ (nextSave(), outsideChange ? changedSentence : "Saved Lead");
        // Cleared so the next pass can create A/Lead again from scratch.
        folder.getChildFile ("B").deleteRecursively();

        // A rename of the loaded preset, opened after the other instance's change.
        const auto pad = writePreset ("Pad.ZEFTPreset");
        load (pad);
        if (outsideChange)
            otherInstanceRewrites (pad);
        // The ticket is taken after the outside rewrite, so the rename itself goes through; only
        // the next SAVE must still refuse.
        result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (pad), "Pad 2", "", "", "Pad");
        ASSERT_EQ (result.message, "Renamed to Pad 2");
        EXPECT_EQ (nextSave(), outsideChange ? changedSentence : "Saved Pad 2");
        folder.getChildFile ("Pad 2.ZEFTPreset").deleteFile();

        // The startup default while the Default is loaded.
        const auto defaultFile = getDefaultPresetFile();
        // Backdated first, so the outside rewrite stamped 5 seconds later gives the Default a
        // different time than the one recorded at load.
        ASSERT_TRUE (defaultFile.setLastModificationTime (longAgo));
        load (defaultFile);
        if (outsideChange)
            otherInstanceRewrites (defaultFile);
        // saveStartupDefault writes the Default from the current settings; with the outside change
        // it records the loaded version again, and the next SAVE must still refuse.
        result = BankSaveOps::saveStartupDefault (processor);
        EXPECT_EQ (nextSave(), outsideChange ? changedSentence : "Saved Default");
    }
}

// Saving the startup Default from a window-only Default: settings stored, default description set,
// window width kept, custom description and tags preserved later.
TEST_F (BankSaveOpsTest, StartupDefault)
{
    const auto defaultFile = getDefaultPresetFile();
    // Removed so the Default is rebuilt from the window width alone, which is what the 900 below
    // is for.
    ASSERT_TRUE (defaultFile.deleteFile());
    ASSERT_TRUE (writeDefaultWindowWidth (900));
    setParameter (processor, pc::bitsId, 4.0f);
    // Nothing is loaded, under the shown name "Default".
    processor.setLoadedPreset ({}, "Default");

    auto result = BankSaveOps::saveStartupDefault (processor);
    EXPECT_EQ (
        result.message,
        "Saved as the startup default (in the bank root); every new insert of ZEFT starts here. Save over it again to change it.");
    // The result leaves search, rebuilds, keeps the panel open, shows the bank root and selects
    // the Default file, but tells nobody.
    EXPECT_TRUE (result.leaveSearch && result.rebuild);
    EXPECT_FALSE (result.closePanel);
    EXPECT_EQ (result.showFolder, getPresetBankRoot());
    EXPECT_EQ (result.selectFile, defaultFile);
    EXPECT_EQ (result.tell, Tell::nobody);
    // Saving the startup default does not load it: the processor's record still has no file.
    EXPECT_EQ (processor.getLoadedPresetFile(), juce::File());

    // The window-only Default said it held no sound; now it does, and says what a Default says.
    PresetState stored;
    ASSERT_TRUE (readPresetFile (defaultFile, stored));
    EXPECT_EQ (stored.note, "Loaded on every new instance of ZEFT.");
    // The Default holds the 4 bits set before the save, and the 900 width written before it.
    EXPECT_EQ (stored.params[pc::bitsId], 4.0f);
    EXPECT_EQ (readDefaultWindowWidth(), 900);

    // The Default's own description and tags survive the next save.
    ASSERT_TRUE (updatePresetMetadata (defaultFile, "My start", { "mine" }));
    // A second save with 6 bits keeps the description "My start" and the tag "mine" written just
    // before it.
    setParameter (processor, pc::bitsId, 6.0f);
    BankSaveOps::saveStartupDefault (processor);
    ASSERT_TRUE (readPresetFile (defaultFile, stored));
    EXPECT_EQ (stored.note, "My start");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "mine" }));
    EXPECT_EQ (stored.params[pc::bitsId], 6.0f);

    // A Default that still carries the window-only sentence next to settings loses it too.
    ASSERT_TRUE (updatePresetMetadata (
        defaultFile, "Window size only - no startup sound is stored here yet. Save over this preset to set one.", {}));
    // The window-only sentence left next to stored settings is swapped for the default description
    // on the next save.
    BankSaveOps::saveStartupDefault (processor);
    ASSERT_TRUE (readPresetFile (defaultFile, stored));
    EXPECT_EQ (stored.note, "Loaded on every new instance of ZEFT.");
}

// RENAME of the loaded, starred preset: new name, description and tags, then the refusals of a
// stale ticket, a vanished file and the Default.
TEST_F (BankSaveOpsTest, RenamePreset)
{
    // The note's leading "Saved in MID mode." sentence is dropped from the ticket, which shows
    // "Bright" as the description.
    const auto lead = writePreset ("Lead.ZEFTPreset", "Saved in MID mode. Bright", { "warm" });
    juce::String error;
    // Starred before the rename, to check that the star follows the file to its new name.
    ASSERT_TRUE (toggleFavourite (lead, error));
    load (lead);

    auto ticket = BankSaveOps::openRename (lead);
    EXPECT_EQ (ticket.refusal, "");
    EXPECT_EQ (ticket.name, "Lead");
    EXPECT_EQ (ticket.description, "Bright");
    EXPECT_EQ (ticket.tags, "warm");

    // The name is trimmed to "Lead 2" and the tags "warm, hot" are split into two; the last
    // argument is the loaded name as passed here.
    auto result = BankSaveOps::renamePreset (processor, ticket, " Lead 2 ", "Brighter", "warm, hot", "Lead");
    const auto lead2 = folder.getChildFile ("Lead 2.ZEFTPreset");
    EXPECT_EQ (result.message, "Renamed to Lead 2");
    EXPECT_EQ (result.tell, Tell::presetRenamed);
    EXPECT_EQ (result.loadedName, "Lead 2");
    // pendingFile is the old path for the window to drop, selectFile the new one; the processor's
    // record follows the new file and name.
    EXPECT_EQ (result.pendingFile, lead);
    EXPECT_EQ (result.selectFile, lead2);
    EXPECT_TRUE (result.closePanel && result.rebuild);
    EXPECT_EQ (processor.getLoadedPresetFile(), lead2);
    EXPECT_EQ (loadedName (processor), "Lead 2");
    EXPECT_TRUE (isFavourite (lead2));
    PresetState stored;
    ASSERT_TRUE (readPresetFile (lead2, stored));
    EXPECT_EQ (stored.note, "Brighter");
    EXPECT_EQ (stored.tags, juce::StringArray ({ "warm", "hot" }));
    toggleFavourite (lead2, error);

    // Keeping the name rewrites only the description and tags.
    result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (lead2), "Lead 2", "Calm", "", "Lead 2");
    EXPECT_EQ (result.message, "Renamed to Lead 2");
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Lead 2.ZEFTPreset" }));

    // Changed by someone else since RENAME opened: refused.
    ticket = BankSaveOps::openRename (lead2);
    // Moving the time 3 seconds past longAgo after the ticket was opened makes the file look
    // changed by someone else.
    ASSERT_TRUE (lead2.setLastModificationTime (longAgo + juce::RelativeTime::seconds (3)));
    EXPECT_EQ (
        BankSaveOps::renamePreset (processor, ticket, "Lead 3", "", "", "").message,
        "\"Lead 2\" changed on disk since you opened RENAME (another instance, or the file manager). Nothing was renamed - "
        "close this and reopen RENAME to work from the current contents.");

    // Gone meanwhile.
    ticket = BankSaveOps::openRename (lead2);
    // The ticket was opened while the file existed; renaming after it is deleted gives the "is
    // gone" sentence.
    ASSERT_TRUE (lead2.deleteFile());
    EXPECT_EQ (BankSaveOps::renamePreset (processor, ticket, "Lead 3", "", "", "").message,
               "\"Lead 2\" is gone (moved, renamed or deleted, in another ZEFT window or outside ZEFT). Nothing "
               "was renamed.");
    // openRename on a file already missing refuses up front, with a sentence of its own.
    EXPECT_EQ (BankSaveOps::openRename (lead2).refusal, "That preset moved or vanished; nothing was renamed.");

    // The Default is refused at openRename, before any form is shown.
    EXPECT_EQ (
        BankSaveOps::openRename (getDefaultPresetFile()).refusal,
        "\"Default\" is the startup preset and cannot be renamed. Every new instance looks for it by that name.");
}

// With only a name loaded, renaming a preset of that name renames the shown name; with another
// preset loaded, the record and the shown name stay as they are.
TEST_F (BankSaveOpsTest, RenameWhileNothingIsLoadedKeepsTheProcessorsNameInStep)
{
    const auto pad = writePreset ("Pad.ZEFTPreset");
    // No file loaded, just the name "Pad", the same as the file about to be renamed.
    processor.setLoadedPreset ({}, "Pad");

    auto result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (pad), "Pad 2", "", "", "Pad");
    EXPECT_EQ (result.tell, Tell::presetRenamed);
    EXPECT_EQ (result.loadedName, "Pad 2");
    EXPECT_EQ (loadedName (processor), "Pad 2");
    // The record still has no file: only the name followed the rename.
    EXPECT_EQ (processor.getLoadedPresetFile(), juce::File());

    // Another preset is loaded: neither its record nor the shown name changes.
    const auto other = writePreset ("Other.ZEFTPreset");
    load (other);
    result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (folder.getChildFile ("Pad 2.ZEFTPreset")),
                                        "Pad 3", "", "", "Other");
    EXPECT_EQ (result.tell, Tell::nobody);
    EXPECT_EQ (loadedName (processor), "Other");
    EXPECT_EQ (processor.getLoadedPresetFile(), other);
}

// NEW FOLDER, a rename to the folder's own name, a rename that moves the loaded and starred
// presets with it, and a rename onto a taken name.
TEST_F (BankSaveOpsTest, NewFolderAndFolderRename)
{
    // The name " Drums " is trimmed; the result shows the new folder and closes the panel with a
    // rebuild.
    auto result = BankSaveOps::folderAction (processor, {}, folder, " Drums ", {});
    const auto drums = folder.getChildFile ("Drums");
    EXPECT_EQ (result.message, "Folder \"Drums\" ready; Save will put presets in it.");
    EXPECT_TRUE (drums.isDirectory());
    EXPECT_EQ (result.showFolder, drums);
    EXPECT_TRUE (result.closePanel && result.rebuild);
    EXPECT_EQ (BankSaveOps::folderAction (processor, {}, folder, "Drums", {}).message,
               "Folder \"Drums\" already exists.");

    const auto kick = writePreset ("Drums/Kick.ZEFTPreset");
    const auto snare = writePreset ("Drums/Snare.ZEFTPreset");
    juce::String error;
    ASSERT_TRUE (toggleFavourite (snare, error));
    // The loaded name "Kick!" differs from the file's base name, so the test can see that a folder
    // rename keeps the shown name.
    processor.setLoadedPreset (kick, "Kick!");

    // Its own name: closes silently.
    result = BankSaveOps::folderAction (processor, drums, {}, "Drums", snare);
    EXPECT_TRUE (result.closePanel);
    EXPECT_FALSE (result.rebuild);
    EXPECT_EQ (result.message, "");

    result = BankSaveOps::folderAction (processor, drums, {}, "Perc", snare);
    const auto perc = folder.getChildFile ("Perc");
    EXPECT_EQ (result.message, "Folder renamed to \"Perc\".");
    // pendingFolder is the old path for the window to drop; selectFile maps the Snare file passed
    // in to its place in Perc.
    EXPECT_EQ (result.pendingFolder, drums);
    EXPECT_EQ (result.showFolder, perc);
    EXPECT_EQ (result.selectFile, perc.getChildFile ("Snare.ZEFTPreset"));
    EXPECT_EQ (result.tell, Tell::nobody);
    EXPECT_EQ (processor.getLoadedPresetFile(), perc.getChildFile ("Kick.ZEFTPreset"));
    // The record moves to Perc/Kick while the shown name stays "Kick!", and the tell is nobody.
    EXPECT_EQ (loadedName (processor), "Kick!");
    EXPECT_TRUE (isFavourite (perc.getChildFile ("Snare.ZEFTPreset")));
    toggleFavourite (perc.getChildFile ("Snare.ZEFTPreset"), error);

    ASSERT_TRUE (folder.getChildFile ("Keys").createDirectory());
    // The rename onto an existing Keys folder is refused, and Perc keeps its contents.
    EXPECT_EQ (BankSaveOps::folderAction (processor, perc, {}, "Keys", {}).message, "\"Keys\" already exists.");
    EXPECT_TRUE (perc.getChildFile ("Kick.ZEFTPreset").existsAsFile());
}
// A name that differs from another beside it only in how its accents are encoded is that name:
// RENAME and NEW FOLDER refuse it as taken, and a preset or folder given its own name encoded
// another way keeps the name its file has. Files named by other tools stay as they are.
TEST_F (BankSaveOpsTest, ANameWithItsAccentsEncodedAnotherWayIsTheSameName)
{
    // cafe and cafeMarked hold the same name with the accent encoded two ways, and so do ete and
    // eteMarked; the files on disk use the marked forms.
    const auto cafe = juce::String::fromUTF8 ("Caf\xC3\xA9"), cafeMarked = juce::String::fromUTF8 ("Cafe\xCC\x81");
    const auto ete = juce::String::fromUTF8 ("\xC3\x89t\xC3\xA9"),
               eteMarked = juce::String::fromUTF8 ("E\xCC\x81te\xCC\x81");
    const auto preset = writePreset (cafeMarked + ".ZEFTPreset", "old");
    const auto other = writePreset ("Other.ZEFTPreset");
    const auto etes = folder.getChildFile (eteMarked), keys = folder.getChildFile ("Keys");
    ASSERT_TRUE (etes.createDirectory() && keys.createDirectory());
    // A snapshot of every path, compared at the end: nothing on disk is renamed by any step in
    // between.
    const auto everything = everythingUnder (folder);

    // Renaming Other to cafe is refused, since cafeMarked already stands there as that name.
    EXPECT_EQ (BankSaveOps::renamePreset (processor, BankSaveOps::openRename (other), cafe, "", "", "").message,
               "\"" + cafe + "\" already exists there. Nothing was renamed.");
    EXPECT_EQ (BankSaveOps::folderAction (processor, {}, folder, ete, {}).message,
               "Folder \"" + ete + "\" already exists.");
    EXPECT_EQ (BankSaveOps::folderAction (processor, keys, {}, ete, {}).message, "\"" + ete + "\" already exists.");

    // Renaming the folder eteMarked to ete is its own name: the panel closes with no rebuild and
    // no message.
    auto result = BankSaveOps::folderAction (processor, etes, {}, ete, {});
    EXPECT_TRUE (result.closePanel);
    EXPECT_FALSE (result.rebuild);
    EXPECT_EQ (result.message, "");

    load (preset);
    // Renaming the preset to its own name encoded another way keeps the file's name, cafeMarked,
    // and rewrites only the note.
    result = BankSaveOps::renamePreset (processor, BankSaveOps::openRename (preset), cafe, "new", "", cafeMarked);
    EXPECT_EQ (result.message, "Renamed to " + cafeMarked);
    // The processor still records the same path, since the file was not moved.
    EXPECT_EQ (processor.getLoadedPresetFile(), preset);
    PresetState stored;
    ASSERT_TRUE (readPresetFile (preset, stored));
    EXPECT_EQ (stored.note, "new");

    EXPECT_EQ (everythingUnder (folder), everything);
}
} // namespace

namespace
{
// A name that older builds took for one of their temporary files is a preset like any other: it is
// saved, listed, and never cleared away as a leftover, however old it gets.
TEST_F (BankSaveOpsTest, APresetNamedLikeAnOlderTemporaryFileIsSavedAndKept)
{
    // A SAVE AS of a name that ends in a temp-like suffix is saved like any other name.
    auto result = BankSaveOps::confirmSave (processor, true, "Groove_temp120", "", "", folder);
    ASSERT_EQ (result.message, "Saved Groove_temp120");
    const auto groove = folder.getChildFile ("Groove_temp120.ZEFTPreset");
    // Backdated 2 hours, so it is as old as a leftover temporary file and would be cleared if it
    // were taken for one.
    ASSERT_TRUE (groove.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    // Every later write into its folder clears stale temporary files first.
    result = BankSaveOps::confirmSave (processor, true, "Other", "", "", folder);
    ASSERT_EQ (result.message, "Saved Other");
    // The SAVE AS of Other cleared stale files first; Groove must still be there, so SAVE over it
    // succeeds.
    load (groove);
    result = BankSaveOps::confirmSave (processor, false, "", "", "", folder);
    EXPECT_EQ (result.message, "Saved Groove_temp120");
    // Both presets survive, and no temporary file of either write is left.
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Groove_temp120.ZEFTPreset", "Other.ZEFTPreset" }));
}

// Creating a new preset never replaces a file that took its name after the plan said it was free:
// the last step of the write is a no-replace rename (or, where the file system has none, a hard
// link). The loser of the race is told the name is taken; nothing is lost.
TEST_F (BankSaveOpsTest, ANameTakenJustBeforeTheLastStepIsNeverReplaced)
{
    // With 0 the shim is set to no error; EINVAL and ENOSYS are the errors a system without the
    // no-replace rename gives, so those rounds take the fallback named above.
    for (const int noReplaceRename : { 0, EINVAL, ENOSYS })
    {
        SCOPED_TRACE (noReplaceRename);
        const auto target = folder.getChildFile ("Race.ZEFTPreset");
        // Removed each round, so the name is free when the save plans its write.
        target.deleteFile();
        // The shim's setup lasts for one round, as a local of the loop body.
        bankops::RenameShim shim;
        bankops::RenameShim::failWith = noReplaceRename;
        // Just before the last step renames into Race, another instance's file is put at that
        // path, after the save's checks found the name free.
        bankops::RenameShim::before = [&] (const char*, const char* to)
        {
            if (juce::String::fromUTF8 (to) == target.getFullPathName())
                target.replaceWithText ("another instance's preset");
        };

        // The save must fail with "is taken here", keep the panel open and leave the other
        // instance's text in the file.
        const auto result = BankSaveOps::confirmSave (processor, true, "Race", "", "", folder);
        EXPECT_EQ (result.message, "\"Race\" is taken here. Pick another name, or rename the other one first.");
        EXPECT_FALSE (result.closePanel);
        EXPECT_EQ (target.loadFileAsString(), "another instance's preset");
        EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Race.ZEFTPreset" }));
    }
}

// Two instances in two processes SAVE AS the same new name at the same moment, round after round:
// one is told "Saved", the other that the name is taken, and the file holds the winner's settings.
TEST_F (BankSaveOpsTest, TwoProcessesSavingTheSameNewNameNeverBothSave)
{
    // Twenty rounds, each with a new name, raise the chance that the two children meet in the
    // narrow window.
    constexpr int rounds = 20;
    int bothSaved = 0;

    for (int round = 0; round < rounds; ++round)
    {
        // A new name each round, so every round starts with the name free.
        const auto name = "Race " + juce::String (round);
        StartLine start;
        pid_t children[2];

        for (int i = 0; i < 2; ++i)
        {
            children[i] = startChild (
                [&, i]
                {
                // Each child sets its own bits before waiting: 3 for child 0, 7 for child 1, so
                // the file shows which one won.
                setParameter (processor, pc::bitsId, i == 0 ? 3.0f : 7.0f);
                start.waitInChild();
                // Exit status 0 is "Saved", 1 is the taken sentence, 2 anything else.
                const auto message = BankSaveOps::confirmSave (processor, true, name, "", "", folder).message;
                return message == "Saved " + name                                                              ? 0
                       : message.endsWith ("is taken here. Pick another name, or rename the other one first.") ? 1
                                                                                                               : 2;
            });
        }

        start.open();
        const int first = waitForChild (children[0]), second = waitForChild (children[1]);
        // Both told "Saved" is let through so the round can be counted; 1 and 1, or any 2, stops
        // the test here.
        ASSERT_TRUE ((first == 0 && second == 1) || (first == 1 && second == 0) || (first == 0 && second == 0))
            << first << " " << second;
        bothSaved += first == 0 && second == 0 ? 1 : 0;

        if (first != second)
        {
            // With one winner the file must hold the winner's bits; child 0 set 3 and child 1 set
            // 7.
            EXPECT_EQ (storedValue (folder.getChildFile (name + ".ZEFTPreset"), pc::bitsId), first == 0 ? 3.0f : 7.0f);
        }
    }

    // Any round with two "Saved" answers means one preset replaced the other.
    EXPECT_EQ (bothSaved, 0) << "rounds in which both were told \"Saved\" and one preset was replaced";
}

// Another instance saves over the loaded preset within the same second as this instance loaded it:
// whole-second times cannot tell, the exact version can, so this SAVE does not overwrite it.
TEST_F (BankSaveOpsTest, ASaveByAnotherProcessInTheSameSecondStopsTheNextSave)
{
    // Written with the time longAgo, which has no part below one second.
    const auto shared = writePreset ("Shared.ZEFTPreset");
    // The file's time in whole milliseconds, which the child stamps back onto its rewrite.
    const auto second = juce::Time (shared.getLastModificationTime().toMilliseconds());
    load (shared);

    const auto status = runInChild (
        [&]
        {
        PresetState theirs;
        theirs.params[pc::bitsId] = 11.0f;
        // The child writes bits 11 and restores the same time, so nothing that compares only the
        // modification time can see the change.
        return writePresetFile (shared, theirs, nullptr) && shared.setLastModificationTime (second) ? 0 : 1;
        },
        {});
    ASSERT_EQ (status, 0);
    // The time is the same as at load; only the version can tell.
    ASSERT_EQ (shared.getLastModificationTime(), second);

    const auto result = BankSaveOps::confirmSave (processor, false, "", "", "", folder);
    EXPECT_EQ (
        result.message,
        "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.");
    // The refused SAVE left the other instance's bits 11 in place.
    EXPECT_EQ (storedValue (shared, pc::bitsId), 11.0f);
}

// Two instances in two processes change the same preset at the same moment, each from the version
// it read, round after round. Every change told done is in the bank afterwards: the second of two
// that would replace each other is refused.
TEST_F (BankSaveOpsTest, TwoInstancesChangingOnePresetAtOnceNeverLoseAChangeToldDone)
{
    // Fifteen rounds per pairing; each round rewrites Shared and takes a fresh version and ticket
    // before the children start.
    constexpr int rounds = 15;
    setParameter (processor, pc::bitsId, 5.0f);
    const auto shared = folder.getChildFile ("Shared.ZEFTPreset");
    const auto renamed = folder.getChildFile ("Renamed.ZEFTPreset");
    // Each child's bits differ from the 5 the preset starts with, so a kept SAVE can be told apart
    // from an untouched file.
    const float bits[] = { 3.0f, 7.0f };
    const auto tagOf = [] (int who) { return "tag " + juce::String (who); };
    const auto noteOf = [] (int who) { return "note " + juce::String (who); };
    // A SAVE may land before or after a RENAME moved the file, so its bits count as kept at either
    // path.
    const auto holdsBits = [&] (int who)
    { return storedValue (shared, pc::bitsId) == bits[who] || storedValue (renamed, pc::bitsId) == bits[who]; };

    struct Outcome
    {
        bool done;
        juce::String message;
    };
    // Declared outside the rounds and captured by reference, so each child sees the version and
    // ticket taken in its round.
    FileVersion opened;
    BankSaveOps::RenameTicket ticket;
    // SAVE with an empty name and no folder; done only when the answer is "Saved Shared".
    const auto save = [&] (int who) -> Outcome
    {
        setParameter (processor, pc::bitsId, bits[who]);
        const auto message = BankSaveOps::confirmSave (processor, false, "", "", "", folder).message;
        return { message == "Saved Shared", message };
    };

    struct Race
    {
        const char* what;
        std::function<Outcome (int who)> change;
        std::function<bool (int who)> kept;
    };
    // Each race runs one change for both children, except SAVE and RENAME, where child 0 saves and
    // child 1 renames.
    const Race races[] = {
        { "SAVE and SAVE", save, holdsBits },
        { "two description edits",
          [&] (int who) -> Outcome
          {
              const auto result = writeMetadata (processor, shared, opened, noteOf (who), "");
              return { result.written, result.message };
          },
          [&] (int who)
          {
              PresetState state;
              return readPresetFile (shared, state) && state.note == noteOf (who);
          } },
        { "two tag toggles",
          [&] (int who) -> Outcome
          {
              const auto result = toggleTagIn (processor, shared, tagOf (who));
              return { result.written, result.message };
          },
          [&] (int who)
          {
              PresetState state;
              return readPresetFile (shared, state) && state.tags.contains (tagOf (who));
          } },
        { "SAVE and RENAME",
          [&] (int who) -> Outcome
          {
              if (who == 0)
                  return save (who);
              // The rename uses the ticket of this round; kept means Renamed exists afterwards.
              const auto message = BankSaveOps::renamePreset (processor, ticket, "Renamed", "", "", "").message;
              return { message == "Renamed to Renamed", message };
          },
          [&] (int who) { return who == 0 ? holdsBits (who) : renamed.existsAsFile(); } },
    };

    for (const auto& race : races)
    {
        SCOPED_TRACE (race.what);
        int lost = 0;

        for (int round = 0; round < rounds; ++round)
        {
            // Reset before each round: no Renamed left, bits back to 5, and Shared written again
            // and loaded.
            renamed.deleteFile();
            setParameter (processor, pc::bitsId, 5.0f);
            load (writePreset ("Shared.ZEFTPreset"));
            opened = FileVersion::of (shared);
            // The version and ticket are taken after the rewrite, so both children start from the
            // same version.
            ticket = BankSaveOps::openRename (shared);

            StartLine start;
            pid_t children[2];
            for (int who = 0; who < 2; ++who)
                children[who] = startChild (
                    [&, who]
                    {
                    start.waitInChild();
                    // A done change returns 0; a refusal returns 1 if its sentence is a known lost
                    // race, and 2 with the sentence printed otherwise.
                    const auto outcome = race.change (who);
                    if (outcome.done)
                        return 0;
                    // Refused: the other one's change came first, or is being written.
                    const auto& m = outcome.message;
                    // The sentences a lost race may give: a change on disk, a file gone, or the
                    // bank held by another window.
                    const bool known = m.containsIgnoreCase ("changed on disk") || m.contains ("is gone")
                                       || m.startsWith ("Another ZEFT window is writing to the preset bank");
                    if (! known)
                        std::fprintf (stderr, "%s\n", m.toRawUTF8());
                    return known ? 1 : 2;
                });

            start.open();
            const int results[] = { waitForChild (children[0]), waitForChild (children[1]) };
            // Each result must be 0 or 1; a 2 stops the test with the printed sentence above.
            ASSERT_LE (results[0], 1);
            ASSERT_LE (results[1], 1);
            ASSERT_GE (results[0], 0);
            ASSERT_GE (results[1], 0);
            // At least one of the two must be done; both refused would mean the lock or the checks
            // turned away a change with no one else's to keep.
            EXPECT_TRUE (results[0] == 0 || results[1] == 0) << "neither was done in round " << round;

            // A change told done whose result is not in the bank afterwards counts as lost.
            for (int who = 0; who < 2; ++who)
                if (results[who] == 0 && ! race.kept (who))
                    ++lost;
        }

        EXPECT_EQ (lost, 0) << "changes told done and then lost to the other instance's";
    }
}

// Another instance stopped while it writes to the bank (a host suspended with Ctrl-Z, a debugger)
// holds the bank's lock: every change of this window that checks and replaces a preset answers at
// once that another window is busy, and changes nothing; SAVE AS, which replaces nothing, still
// works. Once the other one goes on, so does this one.
TEST_F (BankSaveOpsTest, AStoppedInstanceWritingToTheBankNeverHoldsThisWindow)
{
    // Set before the preset is written, so Shared holds 5 bits and the SAVE cases have a known
    // start.
    setParameter (processor, pc::bitsId, 5.0f);
    const auto shared = writePreset ("Shared.ZEFTPreset", "theirs", { "warm" });
    const auto defaultFile = getDefaultPresetFile();
    load (shared);
    const auto opened = FileVersion::of (shared);
    const auto ticket = BankSaveOps::openRename (shared);
    // Bytes of Shared and of the Default, taken before the holder stops; every refused case must
    // leave both.
    const auto sharedBytes = readBytes (shared);
    const auto defaultBytes = readBytes (defaultFile);

    // The child takes the bank's lock on Shared and stops itself with SIGSTOP while holding it.
    const auto holder = startChild (
        [&]
        {
        const PresetBankLock lock (shared);
        ::raise (SIGSTOP);
        // After SIGCONT the child reports whether it still held the lock; the parent asserts 0
        // below.
        return lock.isHeld() ? 0 : 1;
    });
    int status = 0;
    // WUNTRACED makes waitpid return once the child has stopped, so the lock is held before the
    // first case runs.
    ASSERT_EQ (::waitpid (holder, &status, WUNTRACED), holder);
    ASSERT_TRUE (WIFSTOPPED (status));

    // The first part of every busy sentence; each case adds what it did not do.
    const juce::String busy { "Another ZEFT window is writing to the preset bank right now, or is stopped while it "
                              "does (a paused host, a debugger)." };
    struct Case
    {
        const char* what;
        std::function<juce::String()> change;
        juce::String answer;
    };
    // The last case is the default window size: writeDefaultWindowWidth must return false while
    // the bank is held.
    const Case cases[] = {
        { "SAVE", [&] { return BankSaveOps::confirmSave (processor, false, "", "mine", "", folder).message; },
          busy + " Nothing was saved; try again in a moment." },
        { "description edit", [&] { return writeMetadata (processor, shared, opened, "mine", "").message; },
          busy + " Nothing was written; try again in a moment." },
        { "tag toggle", [&] { return toggleTagIn (processor, shared, "bright").message; },
          busy + " Nothing was written; try again in a moment." },
        { "RENAME", [&] { return BankSaveOps::renamePreset (processor, ticket, "Renamed", "", "", "").message; },
          busy + " Nothing was renamed; try again in a moment." },
        { "startup default", [&] { return BankSaveOps::saveStartupDefault (processor).message; },
          busy + " The startup default was not changed; try again in a moment." },
        { "default window size", [&] { return juce::String (writeDefaultWindowWidth (777) ? "written" : "refused"); },
          "refused" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::int64 tookMs = 0;
        // Each answer must come within answerAtOnceMs, so a change that waited on the stopped
        // holder's lock fails here.
        const auto answer = presettest::answerWithQuickestTime (c.change, presettest::answerAtOnceMs, tookMs);
        EXPECT_LT (tookMs, presettest::answerAtOnceMs);
        RecordProperty ((juce::String (c.what) + " ms").toStdString(), (int) tookMs);
        EXPECT_EQ (answer, c.answer);
        // After every case, Shared and the Default keep the bytes taken before the holder stopped.
        EXPECT_EQ (readBytes (shared), sharedBytes);
        EXPECT_EQ (readBytes (defaultFile), defaultBytes);
    }

    // SAVE AS to a new name replaces nothing, and goes through while the lock is held.
    EXPECT_EQ (BankSaveOps::confirmSave (processor, true, "Beside", "", "", folder).message, "Saved Beside");

    ::kill (holder, SIGCONT);
    // The holder was resumed with SIGCONT just before; exit 0 means it held the lock the whole
    // time.
    ASSERT_EQ (waitForChild (holder), 0);
    // Loaded again, so the record holds Shared's version as it stands now, after all the refused
    // cases.
    load (shared);
    // With the holder gone, the same SAVE that was refused above goes through.
    EXPECT_EQ (BankSaveOps::confirmSave (processor, false, "", "mine", "", folder).message, "Saved Shared");
}

// A bank root that is a file, or a link to nowhere, is named in the sentence of a failed write.
TEST_F (BankSaveOpsTest, AWriteIntoABankRootThatIsNoFolderSaysWhy)
{
    // The real bank root is moved aside, and a file or a broken link is put at its path.
    const auto root = getPresetBankRoot();
    const auto away = root.getSiblingFile ("Presets-away");
    ASSERT_TRUE (root.moveFileTo (away));
    // A unique_ptr scope guard, non-null so its deleter runs: it unlinks whatever stands at the
    // root path, then moves the real bank back, even when an ASSERT returns early.
    const auto restore = std::unique_ptr<void, std::function<void (void*)>> (this,
                                                                             [&] (void*)
                                                                             {
        ::unlink (root.getFullPathName().toRawUTF8());
        // Moving back after the unlink, so the real bank is never put over the placeholder.
        away.moveFileTo (root);
    });

    // The bank root's path now holds a plain file with text, not a folder.
    ASSERT_TRUE (root.replaceWithText ("not a folder"));
    auto result = BankSaveOps::confirmSave (processor, true, "New", "", "", root);
    EXPECT_EQ (result.message, "Could not write that file: the preset bank's folder \"" + root.getFullPathName()
                                   + "\" is a file, not a folder.");

    ASSERT_TRUE (root.deleteFile());
    // A symlink whose target does not exist; the sentence must say the link leads nowhere.
    ASSERT_EQ (::symlink ("/nonexistent/zeft-bank", root.getFullPathName().toRawUTF8()), 0);
    result = BankSaveOps::confirmSave (processor, true, "New", "", "", root);
    EXPECT_EQ (result.message, "Could not write that file: the preset bank's folder \"" + root.getFullPathName()
                                   + "\" is a link to a place that does not exist.");
}
} // namespace
