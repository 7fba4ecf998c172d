/*
 * Checks the free functions of PresetNames.h against fixed expectations: name, tag, tag-list and
 * description rules, text sanitising, channel-mode marks and notes, and temporary file names. Each
 * rule function returns a sentence for the first rule the input breaks, or an empty string when it
 * passes. Table-driven tests compare each case in order and stream its input into the failure
 * message.
 */
#include "presets/PresetNames.h"

#include <gtest/gtest.h>

namespace
{
// The dash that every channel-mode mark puts between the name and its mode, built from its code
// point.
const juce::String emDash = juce::String::charToString ((juce::juce_wchar) 0x2014);

// Appends `piece` `times` times; zero or a negative count gives an empty string.
juce::String repeated (const juce::String& piece, int times)
{
    juce::String s;
    for (int i = 0; i < times; ++i)
        s << piece;
    return s;
}

// One input and the sentence expected back; an empty sentence means the input is accepted.
struct RuleCase
{
    juce::String input;
    juce::String sentence;
};

TEST (PresetNames, NameRulesGiveTheirSentencesInOrder)
{
    const juce::String forbidden = "names cannot contain  / \\ : * ? \" < > |";
    const juce::String tooLong =
        "that name is too long (the limit is 231 bytes - accented or emoji characters cost 2-4 bytes each).";
    // Two bytes in UTF-8, so 115 copies make 230 bytes and fit, while 116 make 232 and pass the
    // 231-byte limit.
    const juce::String eAcute = juce::String::charToString ((juce::juce_wchar) 0xe9);

    // Surrounding spaces are trimmed first, so "  Warm Pad  " passes and "   " counts as empty.
    // Reserved device names match in any case and before the first dot, even with a space before
    // it ("lpt9 .x"). Longer names such as COM10 and CONSOLE pass.
    const RuleCase cases[] = {
        { "  Warm Pad  ", "" },
        { "", "the name is empty." },
        { "   ", "the name is empty." },
        { "a/b", forbidden },
        { "a\\b", forbidden },
        { "x:y", forbidden },
        { "what?", forbidden },
        { "pipe|", forbidden },
        { "\"q\"", forbidden },
        // The character rule comes before the length rule.
        { repeated ("a", 300) + "*", forbidden },
        { repeated ("a", 231), "" },
        { repeated ("a", 232), tooLong },
        { repeated (eAcute, 116), tooLong },
        { repeated (eAcute, 115), "" },
        { "tab\there", "names cannot contain control characters." },
        { ".hidden", "a leading dot makes a hidden file the browser cannot show." },
        { "name.", "names cannot end with a dot." },
        { "con", "that name is reserved on Windows." },
        { "Com1.old", "that name is reserved on Windows." },
        { "lpt9 .x", "that name is reserved on Windows." },
        { "AUX", "that name is reserved on Windows." },
        { "COM10", "" },
        { "CONSOLE", "" },
        { "~x", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validatePresetName (c.input), c.sentence) << c.input;
}

TEST (PresetNames, TagRulesAndTagLists)
{
    // The too-long sentence counts the excess and picks the singular: 25 characters give "1
    // character", 27 give "3 characters".
    const RuleCase tagCases[] = {
        { " warm ", "" },
        { "", "a tag cannot be empty." },
        { "a,b", "a tag cannot contain a comma - the comma is what separates one tag from the next." },
        { "a\nb", "a tag cannot contain control characters." },
        { "#bright", "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that "
                     "started with one could never be searched for." },
        { repeated ("t", 24), "" },
        { repeated ("t", 25), "that tag is 1 character too long (the limit is 24)." },
        { repeated ("t", 27), "that tag is 3 characters too long (the limit is 24)." },
    };

    for (const auto& c : tagCases)
        EXPECT_EQ (validateTag (c.input), c.sentence) << c.input;

    // Empty pieces between commas are skipped. Duplicates are compared without case. In a list,
    // the first bad tag's own sentence is reported (tagCases[4] is the # rule).
    const RuleCase listCases[] = {
        { "", "" },
        { " , ,", "" },
        { "warm, #bright", tagCases[4].sentence },
        { "warm, Warm", "\"Warm\" and \"warm\" are the same tag (case does not make two). Remove one." },
        // The count is checked before any single tag.
        { "a,b,c,d,e,f,g,h,i,j,k,#l,m", "that is 13 tags; the limit is 12." },
        { "a,b,c,d,e,f,g,h,i,j,k,l", "" },
    };

    for (const auto& c : listCases)
        EXPECT_EQ (validateTagList (c.input), c.sentence) << c.input;

    EXPECT_EQ (descriptionLengthWarning (repeated ("d", 200)), "");
    // The length is counted after trimming: the 201 d's are one over 200, and the four spaces add
    // nothing.
    EXPECT_EQ (descriptionLengthWarning ("  " + repeated ("d", 201) + "  "),
               "description is 1 character over; the strip shows 200.");
    EXPECT_EQ (descriptionLengthWarning (repeated ("d", 205)),
               "description is 5 characters over; the strip shows 200.");
}

TEST (PresetNames, SplitAndJoinTags)
{
    EXPECT_EQ (splitTags (" warm ,, dark,"), juce::StringArray ({ "warm", "dark" }));
    // Entries are trimmed and empty ones dropped. An entry holding a comma becomes two tags, and
    // the result is joined with ", ".
    EXPECT_EQ (joinTags ({ " a ", "", "b,c" }), "a, b, c");
    EXPECT_EQ (joinTags ({}), "");
}

TEST (PresetNames, SanitiseTextDropsControlsAndMarksAndCutsOnACharacter)
{
    const juce::String rlm = juce::String::charToString ((juce::juce_wchar) 0x200f);
    const juce::String bom = juce::String::charToString ((juce::juce_wchar) 0xfeff);
    const juce::String isolate = juce::String::charToString ((juce::juce_wchar) 0x2067);
    // Control characters, direction marks, the byte-order mark and the isolate are removed without
    // inserting a space, so "one\nLine" joins into "oneLine". The ends are trimmed too.
    EXPECT_EQ (sanitiseText ("  Line one\nLine" + rlm + " two\t" + bom + isolate + "  "), "Line oneLine two");

    const juce::String eAcute = juce::String::charToString ((juce::juce_wchar) 0xe9);
    // 1023 bytes plus the two-byte é make 1025, over the 1024-byte cap, so the whole é is dropped
    // rather than half of it.
    const auto cut = sanitiseText (repeated ("a", 1023) + eAcute);
    EXPECT_EQ (cut, repeated ("a", 1023));

    // 1022 plus two bytes is exactly 1024, so é stays and the "b" after it is cut.
    const auto fits = sanitiseText (repeated ("a", 1022) + eAcute + "b");
    EXPECT_EQ (fits, repeated ("a", 1022) + eAcute);
    EXPECT_EQ (fits.getNumBytesAsUTF8(), 1024u);

    // Other scripts and emoji pass untouched.
    const juce::String emoji = juce::String::charToString ((juce::juce_wchar) 0x1f3b9);
    EXPECT_EQ (sanitiseText (emoji + " Piano"), emoji + " Piano");
}

TEST (PresetNames, ChannelModeMarksAreStripped)
{
    // Builds a mark as " — MODE".
    const auto mark = [] (const char* mode) { return " " + emDash + " " + mode; };

    EXPECT_EQ (channelModeSuffix (0), "");
    EXPECT_EQ (channelModeSuffix (2), mark ("SIDE"));
    EXPECT_EQ (channelModeSuffix (9), mark ("NONE"));

    // Every trailing mark is stripped before one for the given mode is added. A plain hyphen is
    // not a mark. A name that stripping leaves empty gets no mark.
    EXPECT_EQ (applyChannelModeSuffix ("Pad" + mark ("L") + mark ("R"), false, 0), "Pad");
    EXPECT_EQ (applyChannelModeSuffix ("  Pad" + mark ("MID") + "  ", true, 3), "Pad" + mark ("L"));
    EXPECT_EQ (applyChannelModeSuffix ("Pad - L", false, 0), "Pad - L");
    EXPECT_EQ (applyChannelModeSuffix (mark ("R"), true, 1), "");

    // Only "Saved in … mode." notes at the start are stripped; one after other text stays. With no
    // text left, the note stands alone.
    EXPECT_EQ (applyChannelModeNote ("Saved in MID mode. Saved in L mode. Warm", false, 0), "Warm");
    EXPECT_EQ (applyChannelModeNote ("Warm. Saved in L mode. Dark", false, 0), "Warm. Saved in L mode. Dark");
    EXPECT_EQ (applyChannelModeNote (" Warm ", true, 4), "Saved in R mode. Warm");
    EXPECT_EQ (applyChannelModeNote ("", true, 7), "Saved in NONE mode.");
}

// The writer's temporary files carry a mark no preset name can have (a leading dot) and fit the
// file system's 255-byte name limit for any target a name rule allows. The pattern older builds
// used is a preset name like any other now.
TEST (PresetNames, TemporaryFileNamesAreTheWritersAlone)
{
    // A target at the name byte limit made of two-byte characters, the worst case for the 255-byte
    // bound.
    const auto longest =
        juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), maxPresetNameBytes / 2) + "x.ZEFTPreset";

    for (const auto& target : { juce::String ("Lead.ZEFTPreset"), juce::String ("ZEFT_Globals.settings"), longest })
    {
        // The smallest, a middle and the largest 32-bit number, so every width of the number part
        // is checked.
        for (const juce::uint32 n : { 0u, 0x1a2bu, 0xffffffffu })
        {
            const auto name = temporaryFileNameFor (target, n);
            EXPECT_TRUE (isTemporaryFileName (name)) << name;
            EXPECT_LE (name.getNumBytesAsUTF8(), 255u) << name;
            EXPECT_TRUE (name.startsWithChar ('.'));
            EXPECT_FALSE (name.endsWith (".ZEFTPreset")) << "a folder view would list it";
        }
    }

    // Rejected names: ones without the leading dot, upper-case or seven-digit numbers, a mark with
    // no target before it, and the empty name.
    for (const char* name :
         { "Lead_temp1a2b.ZEFTPreset", "Lead_tempf", "Groove_temp120.ZEFTPreset", "Lead.zeft-temp-1a2b3c4d",
           ".Lead.zeft-temp-1A2B3C4D", ".Lead.zeft-temp-1a2b3c4", ".zeft-temp-1a2b3c4d", "" })
        EXPECT_FALSE (isTemporaryFileName (name)) << name;
}
} // namespace
