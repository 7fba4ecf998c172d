#include "bank/BankIndex.h"
#include "presets/PresetNames.h"
#include "support/NotTextNames.h"
#include "tests/bank/BankTestSupport.h"
#include "tests/presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace banktest;

namespace
{
TEST (BankIndex, PathHashAndEmptyBank)
{
    EXPECT_EQ (bankPathHash ("abc"), 999494);
    TempBank bank;
    EXPECT_EQ (bankFingerprint (bank.root), 0);
    EXPECT_EQ (bankFingerprint (bank.root.getChildFile ("missing")), 0);
    BankIndex index;
    EXPECT_FALSE (buildIndex (bank.root.getChildFile ("missing"), {}, index, nullptr));
}

// Every visible entry counts, whatever its type; hidden names and links do not.
TEST (BankIndex, FingerprintFollowsEveryVisibleChange)
{
    TempBank bank;
    ASSERT_TRUE (writePreset (bank.root.getChildFile ("Pads/" + presetName ("Warm"))));
    setTime (bank.root.getChildFile ("Pads"), 1'600'000'000);

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> change;
        bool changes;
    };
    const Case cases[] = {
        { "a file of another type", [] (const juce::File& r) { r.getChildFile ("notes.txt").replaceWithText ("x"); },
          true },
        { "an empty folder", [] (const juce::File& r) { r.getChildFile ("Empty").createDirectory(); }, true },
        { "a touched folder", [] (const juce::File& r) { setTime (r.getChildFile ("Pads"), 1'600'000'100); }, true },
        { "a preset named like an older build's temporary file",
          [] (const juce::File& r) { writePreset (r.getChildFile (presetName ("x_temp1a2b"))); }, true },
        { "a temporary file of a write",
          [] (const juce::File& r)
          { r.getChildFile (temporaryFileNameFor (presetName ("x"), 0x1a2b3c4du)).replaceWithText ("x"); },
          false },
        { "a hidden file", [] (const juce::File& r) { r.getChildFile (".hidden").replaceWithText ("x"); }, false },
        { "a hidden folder's file", [] (const juce::File& r) { r.getChildFile (".cache/y.txt").create(); }, false },
        { "a link loop",
          [] (const juce::File& r)
          { ::symlink (r.getFullPathName().toRawUTF8(), r.getChildFile ("loop").getFullPathName().toRawUTF8()); },
          false },
    };

    for (const auto& c : cases)
    {
        // Hidden and link changes also touch their parent folder's time: pin the root's.
        setTime (bank.root, 1'500'000'000);
        const auto before = bankFingerprint (bank.root);
        c.change (bank.root);
        if (! juce::String (c.what).contains ("touched"))
            setTime (bank.root, 1'500'000'000);
        const auto after = bankFingerprint (bank.root);
        EXPECT_EQ (after != before, c.changes) << c.what;
    }

    // The walk with an index gives the same sum. A temporary file of a write is never indexed; a
    // preset whose name merely looks like an older build's temporary file is a preset.
    const auto index = pass (bank.root);
    EXPECT_EQ (index.fingerprint, bankFingerprint (bank.root));
    ASSERT_EQ (index.entries.size(), 2u);
    EXPECT_EQ (index.entries[0].path, bank.root.getChildFile ("Pads/" + presetName ("Warm")).getFullPathName());
    EXPECT_EQ (index.entries[1].path, bank.root.getChildFile (presetName ("x_temp1a2b")).getFullPathName());
}

TEST (BankIndex, EntriesAreSortedNaturallyAndCarryTheirText)
{
    TempBank bank;
    writePreset (bank.root.getChildFile ("B/" + presetName ("x")));
    writePreset (bank.root.getChildFile ("a10/" + presetName ("x")));
    writePreset (bank.root.getChildFile ("a2/" + presetName ("Pad 10")));
    writePreset (bank.root.getChildFile ("a2/" + presetName ("pad 9")), juce::String::fromUTF8 ("Caf\xC3\xA9 noir"),
                 { "Warm", "LoFi" });
    writePreset (bank.root.getChildFile (presetName ("Root one")));
    bank.root.getChildFile ("lower.zeftpreset").replaceWithText ("not a preset");
    // Written with its accent as a mark of its own, a name sorts where its composed form does: "É"
    // after "Z".
    const auto eclair = juce::String::fromUTF8 ("E\xCC\x81"
                                                "clair.ZEFTPreset");
    writePreset (bank.root.getChildFile (presetName ("Zebra")));
    writePreset (bank.root.getChildFile (eclair));

    const auto index = pass (bank.root);
    juce::StringArray rel;
    for (const auto& e : index.entries)
        rel.add (juce::File (e.path).getRelativePathFrom (bank.root));
    juce::StringArray expected ({ "a2/pad 9.ZEFTPreset", "a2/Pad 10.ZEFTPreset", "a10/x.ZEFTPreset", "B/x.ZEFTPreset",
                                  "lower.zeftpreset", "Root one.ZEFTPreset", "Zebra.ZEFTPreset" });
    expected.add (eclair);
    EXPECT_EQ (rel, expected);

    const auto* pad9 = index.find (bank.root.getChildFile ("a2/pad 9.ZEFTPreset").getFullPathName());
    ASSERT_NE (pad9, nullptr);
    EXPECT_EQ (pad9->flags, 0x101);
    EXPECT_EQ (pad9->description, juce::String::fromUTF8 ("Caf\xC3\xA9 noir"));
    EXPECT_EQ (pad9->tags, juce::StringArray ({ "Warm", "LoFi" }));
    EXPECT_EQ (pad9->foldedTags, juce::StringArray ({ "warm", "lofi" }));
    EXPECT_EQ (pad9->searchText, "pad 9 a2 cafe noir warm lofi");

    const auto* bad = index.find (bank.root.getChildFile ("lower.zeftpreset").getFullPathName());
    ASSERT_NE (bad, nullptr);
    EXPECT_EQ (bad->flags, 0x001);
    EXPECT_EQ (bad->searchText, "lower   ");
    EXPECT_EQ (index.unread, 0);
}

// A big bank fills up over several passes; unchanged entries are reused, changed ones re-read.
TEST (BankIndex, BigBankIsReadOverTwoPasses)
{
    TempBank bank;
    const auto model = bank.root.getChildFile ("model.bin");
    ASSERT_TRUE (writePreset (model, "desc", { "t" }));
    juce::MemoryBlock bytes;
    model.loadFileAsData (bytes);
    model.deleteFile();
    for (int i = 0; i < 2500; ++i)
        presettest::writeBytes (
            bank.root.getChildFile ("F" + juce::String (i / 25) + "/" + presetName ("p" + juce::String (i))), bytes);

    const auto first = pass (bank.root);
    EXPECT_EQ (first.entries.size(), 2500u);
    EXPECT_EQ (first.unread, 500);
    const auto unreadEntries =
        std::count_if (first.entries.begin(), first.entries.end(), [] (auto& e) { return ! e.wasRead(); });
    EXPECT_EQ (unreadEntries, 500);

    const auto second = pass (bank.root, &first);
    EXPECT_EQ (second.unread, 0);
    for (const auto& e : second.entries)
        ASSERT_TRUE (e.readOk()) << e.path;

    // Saved again within the same second: a new version all the same (a save makes a new file),
    // read again.
    const auto p0 = bank.root.getChildFile ("F0/" + presetName ("p0"));
    const auto t0 = p0.getLastModificationTime().toMilliseconds() / 1000;
    writePreset (p0, "new words");
    setTime (p0, t0);
    const auto third = pass (bank.root, &second);
    EXPECT_EQ (third.find (p0.getFullPathName())->description, "new words");
    EXPECT_EQ (third.unread, 0);
}

// A preset caught half-copied reads as unreadable; when the copy completes within the same
// second, the next pass must read it again rather than keep the failure.
TEST (BankIndex, FailedReadIsTriedAgainAtTheSameTime)
{
    TempBank bank;
    const auto file = bank.root.getChildFile (presetName ("Copied"));
    file.replaceWithText ("VC2!");
    setTime (file, 1'700'000'000);
    const auto first = pass (bank.root);
    ASSERT_FALSE (first.find (file.getFullPathName())->readOk());

    ASSERT_TRUE (writePreset (file, "whole now"));
    setTime (file, 1'700'000'000);
    const auto second = pass (bank.root, &first);
    const auto* entry = second.find (file.getFullPathName());
    ASSERT_NE (entry, nullptr);
    EXPECT_TRUE (entry->readOk());
    EXPECT_EQ (entry->description, "whole now");
}

// Every name the rules accept is a preset the index lists, and any name it would leave out is
// refused by the rules with one sentence. A musician's "Groove_temp120" is such a preset.
TEST (BankIndex, EveryNameTheRulesAcceptIsIndexed)
{
    TempBank bank;
    const char* names[] = { "Groove_temp120",       "Kick_temp1",        "Snare_temp2", "Pad_tempf",
                            "Beat_temp120",         "Lead_temp1a2b3c4d", "Plain",       "~x",
                            "x.zeft-temp-1a2b3c4d", ".hidden",           "._Apple",     ".Lead.zeft-temp-1a2b3c4d" };

    // Joined by text: "~x" is a name in the bank, not a home folder.
    const auto fileFor = [&] (const char* name)
    { return juce::File (bank.root.getFullPathName() + "/" + presetName (name)); };

    for (const auto* name : names)
        ASSERT_TRUE (writePreset (fileFor (name))) << name;

    const auto index = pass (bank.root);

    for (const auto* name : names)
    {
        const auto* entry = index.find (fileFor (name).getFullPathName());
        const bool listed = entry != nullptr && entry->readOk();
        EXPECT_EQ (listed, validatePresetName (name).isEmpty()) << name << ": " << validatePresetName (name);
    }
}

// Files that never read (a pack of garbage) are not read again every pass and do not come out of
// the pass's read budget, so the rest of the bank is still read in full; they are tried again
// when they change, and otherwise only once their wait is over, a bounded number per pass.
TEST (BankIndex, FilesThatDoNotReadNeitherHoldBackTheRestNorAreReadEveryPass)
{
    TempBank bank;
    constexpr int budget = 40;
    ASSERT_TRUE (bank.root.getChildFile ("Junk").createDirectory());
    for (int i = 0; i < budget + 20; ++i)
        bank.root.getChildFile ("Junk/" + presetName ("junk" + juce::String (i))).replaceWithText ("garbage");
    for (int i = 0; i < 10; ++i)
        writePreset (bank.root.getChildFile ("Good/" + presetName ("good" + juce::String (i))), {}, { "good" });

    const auto tries = [] (const BankIndex& index, const juce::String& folder)
    {
        int most = 0;
        for (const auto& e : index.entries)
            if (e.path.contains ("/" + folder + "/"))
                most = juce::jmax (most, e.failedReads);
        return most;
    };

    const auto first = pass (bank.root, nullptr, budget, 0);
    EXPECT_EQ (first.unread, 30);
    const auto second = pass (bank.root, &first, budget, 1500);
    EXPECT_EQ (second.unread, 0);
    const auto goodOnes =
        std::count_if (second.entries.begin(), second.entries.end(),
                       [] (const BankIndex::Entry& e) { return e.readOk() && e.tags.contains ("good"); });
    EXPECT_EQ (goodOnes, 10);
    EXPECT_EQ (tries (second, "Junk"), 1) << "read once, not again 1.5 s later";

    // Once the wait is over they are tried again, outside the budget, and then wait twice as long.
    const auto third = pass (bank.root, &second, 0, firstReadRetryDelayMs + 1500);
    EXPECT_EQ (tries (third, "Junk"), 2);
    EXPECT_EQ (third.unread, 0);
    const auto fourth = pass (bank.root, &third, budget, 2 * firstReadRetryDelayMs + 1500);
    EXPECT_EQ (tries (fourth, "Junk"), 2);

    // Mended: a new version is read at once.
    const auto mended = bank.root.getChildFile ("Junk/" + presetName ("junk0"));
    ASSERT_TRUE (writePreset (mended, "whole now"));
    const auto fifth = pass (bank.root, &fourth, budget, 2 * firstReadRetryDelayMs + 1600);
    EXPECT_TRUE (fifth.find (mended.getFullPathName())->readOk());
}

// Hostile files in a downloaded pack: a FIFO must never block the pass, and nothing that is not a
// small well-formed preset is taken for one.
TEST (BankIndex, HostileFilesNeitherBlockNorRead)
{
    TempBank bank;
    const auto fifo = bank.root.getChildFile ("Pack/" + presetName ("pipe"));
    fifo.getParentDirectory().createDirectory();
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    juce::MemoryBlock huge (maxPresetFileBytes + 10, true);
    presettest::writeBytes (bank.root.getChildFile ("Pack/" + presetName ("huge")), huge);
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<A>";
    presettest::writeBytes (bank.root.getChildFile ("Pack/" + presetName ("deep")), presettest::wrap ("<ZEFT>" + deep));
    writePreset (bank.root.getChildFile ("Pack/" + presetName ("fine")), "ok");

    auto done = std::async (std::launch::async, [&] { return pass (bank.root); });
    if (done.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
    {
        // Let the stuck reader go, so the test fails instead of hanging.
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        ::close (fd);
        FAIL() << "the pass blocked on a FIFO";
    }
    const auto index = done.get();
    EXPECT_EQ (index.find (fifo.getFullPathName()), nullptr);
    EXPECT_FALSE (index.find (bank.root.getChildFile ("Pack/" + presetName ("huge")).getFullPathName())->readOk());
    EXPECT_FALSE (index.find (bank.root.getChildFile ("Pack/" + presetName ("deep")).getFullPathName())->readOk());
    EXPECT_TRUE (index.find (bank.root.getChildFile ("Pack/" + presetName ("fine")).getFullPathName())->readOk());

    PresetState state;
    auto direct = std::async (std::launch::async, [&] { return readPresetFile (fifo, state); });
    if (direct.wait_for (std::chrono::seconds (5)) != std::future_status::ready)
    {
        const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY);
        ::close (fd);
        FAIL() << "a load blocked on a FIFO";
    }
    EXPECT_FALSE (direct.get());
}

// Names in another system's encoding, as a pack unpacked without converting them has: neither
// such a preset nor such a folder is indexed (its bytes would overrun the string made of them),
// and the fingerprint still counts them.
TEST (BankIndex, NamesThatAreNotTextAreLeftOut)
{
    TempBank bank;
    const auto fine = bank.root.getChildFile ("Pack/" + presetName ("fine"));
    writePreset (fine, "ok");
    const auto bytes = fine.loadFileAsString().toStdString();
    const auto write = [&] (const std::string& path)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        return fd >= 0 && ::write (fd, bytes.data(), bytes.size()) == (ssize_t) bytes.size() && ::close (fd) == 0;
    };
    const auto& notText = notTextName;
    RemovedWithSystemCalls made;
    const auto root = bank.root.getFullPathName().toStdString();
    const auto badPreset = root + "/Pack/" + notText + ".ZEFTPreset";
    made.paths = { root + "/" + notText, root + "/" + notText + "/Inside.ZEFTPreset", badPreset };
    ASSERT_EQ (::mkdir ((root + "/" + notText).c_str(), 0755), 0);
    ASSERT_TRUE (write (root + "/" + notText + "/Inside.ZEFTPreset"));
    ASSERT_TRUE (write (badPreset));

    const auto index = pass (bank.root);
    ASSERT_EQ (index.entries.size(), 1u);
    EXPECT_EQ (index.entries[0].path, fine.getFullPathName());
    EXPECT_EQ (index.fingerprint, bankFingerprint (bank.root));

    setTime (bank.root.getChildFile ("Pack"), 1'600'000'000);
    const auto withIt = bankFingerprint (bank.root);
    ::unlink (badPreset.c_str());
    setTime (bank.root.getChildFile ("Pack"), 1'600'000'000);
    EXPECT_NE (bankFingerprint (bank.root), withIt);
}

// However deep the bank goes, a walk holds a folder or two open at a time, not one per level: a
// deep bank would otherwise run a host with a low descriptor limit out of them.
TEST (BankIndex, WalkHoldsFewDescriptorsAtAnyDepth)
{
    TempBank bank;
    auto path = bank.root.getFullPathName().toStdString();
    for (int i = 0; i < 300; ++i)
    {
        path += "/d";
        ASSERT_EQ (::mkdir (path.c_str(), 0755), 0);
    }
    ASSERT_TRUE (writePreset (juce::File (juce::String (path) + "/" + presetName ("Deep"))));

    const int before = openDescriptors();
    int most = 0;
    const ScanStopCheck count = [&]
    {
        most = std::max (most, openDescriptors() - before);
        return false;
    };
    BankIndex index;
    ASSERT_TRUE (buildIndex (bank.root, count, index, nullptr));
    EXPECT_EQ (index.entries.size(), 1u);
    EXPECT_EQ (index.folders.size(), 300);
    EXPECT_LE (most, 2);

    most = 0;
    int budget = 0;
    EXPECT_EQ (scanFolder (bank.root, bank.root, count, nullptr, nullptr, budget), index.fingerprint);
    EXPECT_LE (most, 2);
}

// The folders a pass hands over are the folder list's: every folder below the root in its order,
// hidden ones, links and anything below a name that is not text left out.
TEST (BankIndex, PassListsTheFoldersAsTheFolderListDoes)
{
    TempBank bank;
    const auto root = bank.root;
    for (const char* folder : { "b", "B/x10", "B/x9", "a 2", "a 10", "Empty", ".hidden/inner" })
        ASSERT_TRUE (root.getChildFile (folder).createDirectory());
    ASSERT_TRUE (writePreset (root.getChildFile ("B/x9/" + presetName ("p"))));
    ASSERT_EQ (::symlink (root.getChildFile ("B").getFullPathName().toRawUTF8(),
                          root.getChildFile ("Link").getFullPathName().toRawUTF8()),
               0);
    const auto notText = root.getFullPathName().toStdString() + "/" + notTextName;
    ASSERT_EQ (::mkdir (notText.c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((notText + "/Below").c_str(), 0755), 0);

    const auto index = pass (root);
    ::rmdir ((notText + "/Below").c_str());
    ::rmdir (notText.c_str());

    juce::StringArray listed;
    for (const auto& f : index.folders)
        listed.add (f.getRelativePathFrom (root));
    EXPECT_TRUE (index.foldersListed);
    EXPECT_EQ (listed.joinIntoString ("|"), "a 2|a 10|B|B/x9|B/x10|b|Empty");
}

// A pass keeps, for each folder it read, the version the folder had before its subfolders were
// read, so the browser can check its tree later instead of reading it again; but only where the
// folder's times lay well in the past, as a change within the same tick would leave them as they
// were. Folders that cannot be listed or that the list leaves out get none.
TEST (BankIndex, PassKeepsFolderVersionsOnlyWhereTheyCanStand)
{
    TempBank bank;
    const auto root = bank.root;
    for (const char* folder : { "A/B", "C", "Locked", ".hidden/inner" })
        ASSERT_TRUE (root.getChildFile (folder).createDirectory());
    ASSERT_EQ (::chmod (root.getChildFile ("Locked").getFullPathName().toRawUTF8(), 0), 0);
    const auto notText = root.getFullPathName().toStdString() + "/" + notTextName;
    ASSERT_EQ (::mkdir (notText.c_str(), 0755), 0);
    ASSERT_EQ (::mkdir ((notText + "/Below").c_str(), 0755), 0);
    const auto madeAt = juce::Time::currentTimeMillis();
    while (juce::Time::currentTimeMillis() <= madeAt + FolderVersion::settleMs + 100)
        juce::Thread::sleep (20);
    ASSERT_TRUE (root.getChildFile ("C/Young").createDirectory());

    const auto index = pass (root);
    juce::StringArray stamped;
    for (const auto& [path, version] : index.folderVersions)
    {
        const juce::File folder (path);
        stamped.add (folder == root ? juce::String ("(root)") : folder.getRelativePathFrom (root));
        struct stat info;
        ASSERT_EQ (::stat (path.toRawUTF8(), &info), 0) << path;
        EXPECT_TRUE (version == FolderVersion::of (info)) << path;
    }
    ::rmdir ((notText + "/Below").c_str());
    ::rmdir (notText.c_str());
    ::chmod (root.getChildFile ("Locked").getFullPathName().toRawUTF8(), 0755);
    stamped.sort (false);
    // C changed a moment ago (C/Young was made) and Young is new; a folder this user may not
    // read shows in the list but was never listed (the superuser reads it).
    const bool readsAll = ::geteuid() == 0;
    EXPECT_EQ (stamped.joinIntoString ("|"), readsAll ? "(root)|A|A/B|Locked" : "(root)|A|A/B");
}

TEST (BankIndex, StopEndsThePassAtTheNextEntry)
{
    TempBank bank;
    for (int i = 0; i < 50; ++i)
        writePreset (bank.root.getChildFile ("F" + juce::String (i % 5) + "/" + presetName ("p" + juce::String (i))));

    std::atomic<int> checks { 0 };
    const auto stopAfter = [&] (int n) { return [&checks, n] { return ++checks > n; }; };
    EXPECT_FALSE (runBankScan (nullptr, bank.root, 3, 7, stopAfter (10)).has_value());

    checks = 0;
    const auto result = runBankScan (nullptr, bank.root, 3, 7, [] { return false; });
    ASSERT_TRUE (result.has_value());
    EXPECT_EQ (result->generation, 3);
    EXPECT_EQ (result->changeCount, 7u);
    ASSERT_NE (result->index, nullptr);
    EXPECT_EQ (result->fingerprint, bankFingerprint (bank.root));

    const auto missing = runBankScan (nullptr, bank.root.getChildFile ("gone"), 1, 1, {});
    ASSERT_TRUE (missing.has_value());
    EXPECT_EQ (missing->index, nullptr);
    EXPECT_EQ (missing->fingerprint, 0);
}
} // namespace
