/*
 * Checks bank search over a built index. A query is split into words, and each word must match a
 * preset's name, folder, description or tags. A word that starts with '#' matches tags only. The
 * fixture writes six presets into a temporary bank and builds the index with one pass. The tests
 * then search that index, sometimes with a predicate that drops paths. Results carry the matching
 * paths in order, plus a total count that keeps counting past the row cap.
 */
#include "bank/BankSearch.h"
#include "presets/SearchFolding.h"
#include "presets/favourites/FavouritesSnapshot.h"
#include "tests/bank/BankTestSupport.h"

#include <gtest/gtest.h>

using namespace banktest;

namespace
{
// Reduces each result path to its file name without extension, keeping the order, so expected
// results can be written as preset names.
juce::StringArray namesOf (const BankSearchResult& r)
{
    juce::StringArray names;
    for (const auto& p : r.paths)
        names.add (juce::File (p).getFileNameWithoutExtension());
    return names;
}

struct SearchBank : ::testing::Test
{
    SearchBank()
    {
        // The six presets cover each field a word can hit: a root-level name, folders (Pads,
        // Keys), a description, tags and accented description text. Plain has a tag but no text
        // that any query below reaches except the bare "#".
        writePreset (bank.root.getChildFile (presetName ("Warm Pad")));
        writePreset (bank.root.getChildFile ("Pads/" + presetName ("Glass")));
        writePreset (bank.root.getChildFile ("Keys/" + presetName ("Described")), "a soft pad for strings");
        writePreset (bank.root.getChildFile ("Keys/" + presetName ("Tagged")), {}, { "Pad", "lukewarm" });
        writePreset (bank.root.getChildFile ("Keys/" + presetName ("Plain")), "nothing here", { "bass" });
        writePreset (bank.root.getChildFile ("Keys/" + presetName ("Accent")),
                     juce::String::fromUTF8 ("CR\xC3\x88ME br\xC3\xBBl\xC3\xA9"
                                             "e"));
        // One pass with the default read budget, so descriptions and tags are in the index. A pass
        // with no budget leaves them out, as UnreadEntriesMatchByNameAndFolder shows.
        index = pass (bank.root);
    }

    // Splits the query into words before searching. An empty skip function drops no path.
    BankSearchResult search (const juce::String& query, std::function<bool (const juce::String&)> skip = {})
    {
        return searchBankIndex (index, splitSearchQuery (query), skip);
    }

    TempBank bank;
    BankIndex index;
};

TEST_F (SearchBank, WordsAndTagsAcrossTheBank)
{
    struct Case
    {
        const char* query;
        juce::StringArray names;
    };
    // Every word must match. "PAD keys" keeps only presets under Keys/ that also hit "pad", case
    // ignored. "warm #pad" and "#pad warm" both give Tagged alone: Warm Pad has no tags, and
    // Tagged's plain "warm" is found inside its "lukewarm" tag, which is also why "#warm" finds
    // it. A bare "#" keeps every preset that has any tag. The expected order follows the paths:
    // Keys/ before Pads/ before the root file.
    const Case cases[] = {
        { "pad", { "Described", "Tagged", "Glass", "Warm Pad" } },
        { "#warm", { "Tagged" } },
        { "#", { "Plain", "Tagged" } },
        { "warm #pad", { "Tagged" } },
        { "#pad warm", { "Tagged" } },
        { "PAD keys", { "Described", "Tagged" } },
        { "creme brulee", { "Accent" } },
        { "zzz", {} },
    };
    for (const auto& c : cases)
    {
        const auto r = search (c.query);
        EXPECT_EQ (namesOf (r), c.names) << c.query;
        // There are fewer than 500 matches here, so the count equals the number of rows.
        EXPECT_EQ (r.matchCount, c.names.size()) << c.query;
    }
}

TEST_F (SearchBank, SkippedPathsAndFavouritesOnly)
{
    // Skipping a path removes its row, so Tagged drops out of the "pad" results.
    const auto tagged = bank.root.getChildFile ("Keys/" + presetName ("Tagged")).getFullPathName();
    EXPECT_EQ (namesOf (search ("pad", [&] (const juce::String& p) { return p == tagged; })),
               juce::StringArray ({ "Described", "Glass", "Warm Pad" }));

    // Keys compare exactly: "warm pad" is another preset's star, not this one's.
    const juce::StringArray keys { "Keys/Tagged.ZEFTPreset", "warm pad.ZEFTPreset", "Warm Pad.ZEFTPreset", "" };
    // A snapshot whose keys are paths relative to the bank root, with one flag per key. Using "not
    // a favourite" as the skip keeps only Keys/Tagged and Warm Pad.
    const FavouritesSnapshot favourites (keys.joinIntoString ("\n"), bank.root.getFullPathName().toStdString(), keys,
                                         std::vector<char> ((size_t) keys.size(), 1), {}, false);
    EXPECT_EQ (namesOf (search ("pad", [&] (const juce::String& p) { return ! favourites.containsPath (p); })),
               juce::StringArray ({ "Tagged", "Warm Pad" }));

    // none() holds no path, so every row is skipped, and skipped rows add nothing to matchCount.
    const auto none = FavouritesSnapshot::none();
    EXPECT_EQ (search ("pad", [&] (const juce::String& p) { return ! none->containsPath (p); }).matchCount, 0);
}

TEST (BankSearch, RowsStopAtFiveHundredButEveryMatchCounts)
{
    TempBank bank;
    BankIndex index;
    // 600 entries made by hand, with no files read; each search text contains "lead".
    for (int i = 0; i < 600; ++i)
    {
        BankIndex::Entry e;
        e.path = bank.root.getChildFile ("p" + juce::String (i)).getFullPathName();
        e.searchText = "p" + juce::String (i) + " lead";
        index.entries.push_back (e);
    }
    const auto r = searchBankIndex (index, { "lead" }, {});
    // Rows stop at 500 while all 600 matches are counted.
    EXPECT_EQ (r.paths.size(), 500);
    EXPECT_EQ (r.matchCount, 600);
}

// Entries a pass listed without reading match by name and folder only.
TEST (BankSearch, UnreadEntriesMatchByNameAndFolder)
{
    TempBank bank;
    writePreset (bank.root.getChildFile ("Leads/" + presetName ("Saw")), "bright", { "edm" });
    // A read budget of 0 lists the preset without reading it, so unread is 1.
    const auto unreadIndex = pass (bank.root, nullptr, 0);
    EXPECT_EQ (unreadIndex.unread, 1);
    // The folder "Leads" matches the lowercase word, but the description and tag are not in the
    // index yet.
    EXPECT_EQ (searchBankIndex (unreadIndex, { "leads" }, {}).matchCount, 1);
    EXPECT_EQ (searchBankIndex (unreadIndex, { "bright" }, {}).matchCount, 0);
    EXPECT_EQ (searchBankIndex (unreadIndex, { "#edm" }, {}).matchCount, 0);
    // A second pass, given the first index as the old one, reads the preset, and both words now
    // match.
    const auto readIndex = pass (bank.root, &unreadIndex);
    EXPECT_EQ (searchBankIndex (readIndex, { "bright", "#edm" }, {}).matchCount, 1);
}
// Names, folders, descriptions and tags written with separate combining accents, as some systems
// and archivers store them, are found by plain words and by accented ones, composed or not.
TEST (BankSearch, DecomposedAccentsAreFound)
{
    const auto utf8 = [] (const char* text) { return juce::String::fromUTF8 (text); };
    TempBank bank;
    // The folder, name, description and tag are all written with combining accents.
    writePreset (bank.root.getChildFile (utf8 ("De\xCC\x81sserts/") + presetName (utf8 ("Cre\xCC\x80me"))),
                 utf8 ("bru\xCC\x82le\xCC\x81"
                       "e"),
                 { utf8 ("Fro\xCC\x82id") });
    // A control preset that none of the queries may return.
    writePreset (bank.root.getChildFile (presetName ("Tart")), "plain", { "warm" });
    const auto index = pass (bank.root);

    // The queries mix plain letters, precomposed accents, combining accents and upper case. Each
    // one must return only the accented preset.
    for (const char* query : { "creme", "Cr\xC3\xA8me", "CRE\xCC\x80ME", "brulee",
                               "br\xC3\xBBl\xC3\xA9"
                               "e",
                               "desserts", "d\xC3\xA9sserts", "#froid", "#fr\xC3\xB4id", "#fro\xCC\x82id" })
    {
        const auto r = searchBankIndex (index, splitSearchQuery (utf8 (query)), {});
        EXPECT_EQ (namesOf (r), juce::StringArray (utf8 ("Cre\xCC\x80me"))) << query;
    }
}
} // namespace
