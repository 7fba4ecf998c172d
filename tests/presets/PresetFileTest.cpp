/*
 * Tests reading and writing single preset files. A file is a four-byte tag, a little-endian length
 * and NUL-terminated XML text, with PARAM and EXTRA elements written in a fixed order and escaped.
 * The tests also cover how the reader drops bad values and refuses unreadable files, how metadata
 * updates rewrite only the note and tags, and how the Default preset keeps a window-width entry.
 * Further cases cover value formatting and check that failed writes keep the old file and leave no
 * temporary file. Files live under getPresetBankRoot or a scratch folder, and the byte helpers and
 * runInChild come from presettest.
 */
#include "core/PluginConstants.h"
#include "presets/PresetStore.h"
#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

namespace
{
namespace pc = PluginConstants;
using namespace presettest;

// Every written text starts with this declaration, trailing space included. Expected texts and
// hand-made files are built from it.
const juce::String xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::File bankFile (const juce::String& relativePath)
{
    return getPresetBankRoot().getChildFile (relativePath);
}

// The name and note hold XML special characters to check escaping, and one tag is padded to check
// trimming. fmt 7 shows the writer always writes fmt 1. The params are written sorted by id, not
// in the order set here.
PresetState sampleRecord()
{
    PresetState state;
    state.name = "Warm & <Dark>";
    state.note = "Tape \"hiss\" & grit";
    state.tags = { "warm", " dark " };
    state.fmt = 7;
    state.params[pc::outputId] = -3.5f;
    state.params[pc::bitsId] = 2.0f;
    state.params[pc::mixId] = 12.5f;
    return state;
}

// Skips the eight header bytes (four tag bytes and four length bytes) and the trailing NUL, hence
// 9: a 100-byte block gives 91 bytes of text.
juce::String textOf (const juce::MemoryBlock& block)
{
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
}

TEST (PresetFile, WritesTheWrapperWithElementsInOrderAndReadsBack)
{
    const auto file = bankFile ("Pads/Warm.ZEFTPreset");
    ASSERT_TRUE (writePresetFile (file, sampleRecord(), nullptr));

    const auto bytes = readBytes (file);
    // The check needs more than the header and the NUL, or textOf would read a negative length.
    ASSERT_GT (bytes.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4),
               (juce::uint32) bytes.getSize() - 9);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[bytes.getSize() - 1], 0);
    EXPECT_EQ (textOf (bytes), xmlHeader
                                   + "<ZEFT fmt=\"1\">"
                                     "<PARAM id=\"vt_zeft_bits_s\" value=\"2.0\"/>"
                                     "<PARAM id=\"vt_zeft_mix_s\" value=\"12.5\"/>"
                                     "<PARAM id=\"vt_zeft_output_s\" value=\"-3.5\"/>"
                                     "<EXTRA id=\"zeft_presetname\" value=\"Warm &amp; &lt;Dark&gt;\"/>"
                                     "<EXTRA id=\"zeft_presetnote\" value=\"Tape &quot;hiss&quot; &amp; grit\"/>"
                                     "<EXTRA id=\"zeft_presettags\" value=\"warm, dark\"/>"
                                     "</ZEFT>");

    PresetState back;
    ASSERT_TRUE (readPresetFile (file, back));
    // The name is taken from the file name, so the escaped stored name is not read back.
    EXPECT_EQ (back.name, "Warm"); // the file's name, not the stored entry
    EXPECT_EQ (back.note, "Tape \"hiss\" & grit");
    // Tags come back trimmed, as they were written.
    EXPECT_EQ (back.tags, juce::StringArray ({ "warm", "dark" }));
    EXPECT_EQ (back.fmt, 1);
    EXPECT_EQ (back.params, sampleRecord().params);

    // An empty record still writes a readable file with its three EXTRA entries.
    const auto empty = bankFile ("Empty.ZEFTPreset");
    // A default-constructed state writes empty values for all three EXTRA entries.
    ASSERT_TRUE (writePresetFile (empty, {}, nullptr));
    EXPECT_EQ (textOf (readBytes (empty)),
               xmlHeader
                   + "<ZEFT fmt=\"1\"><EXTRA id=\"zeft_presetname\" value=\"\"/><EXTRA id=\"zeft_presetnote\" "
                     "value=\"\"/><EXTRA id=\"zeft_presettags\" value=\"\"/></ZEFT>");
    EXPECT_TRUE (readPresetFile (empty, back));
    EXPECT_TRUE (back.params.empty());

    // No temporary file is left behind.
    EXPECT_EQ (filesIn (file.getParentDirectory()), juce::StringArray ({ "Warm.ZEFTPreset" }));
}

TEST (PresetFile, ReaderSkipsBadValuesAndFollowsTheRules)
{
    const auto file = bankFile ("Odd.ZEFTPreset");
    // The root and one PARAM are lower case, so element names match regardless of case. EXTRA ids
    // are matched exactly: ZEFT_PRESETTAGS is not read.
    writeBytes (file, wrap (xmlHeader
                            + "<zeft fmt=\"3\">"
                              "<PARAM id=\"nan\" value=\"nan\"/>"
                              "<PARAM id=\"inf\" value=\"inf\"/>"
                              "<PARAM id=\"negInf\" value=\"-inf\"/>"
                              "<PARAM id=\"tooBigForFloat\" value=\"1e39\"/>"
                              "<PARAM id=\"noValue\"/>"
                              "<PARAM value=\"4\"/>"
                              "<PARAM id=\"word\" value=\"abc\"/>"
                              "<param id=\"lower\" value=\"0.25\"/>"
                              "<PARAM id=\"twice\" value=\"1\"/><PARAM id=\"twice\" value=\"2\"/>"
                              "<PARAM id=\"max\" value=\"3.4028234663852886e38\"/>"
                              "<EXTRA id=\"zeft_presetname\" value=\"Ignored\"/>"
                              "<EXTRA id=\"zeft_presetnote\" value=\"first\"/>"
                              "<EXTRA id=\"zeft_presetnote\" value=\"second\"/>"
                              "<EXTRA id=\"ZEFT_PRESETTAGS\" value=\"not, read\"/>"
                              "<EXTRA id=\"zeft_presettags\" value=\" a ,,#b, a\"/>"
                              "text</zeft>"));

    PresetState state;
    ASSERT_TRUE (readPresetFile (file, state));
    // fmt is read from the file as it stands, even when it is not 1.
    EXPECT_EQ (state.fmt, 3);
    EXPECT_EQ (state.name, "Odd");
    // For duplicate entries the last one wins, for notes as for params ("twice" ends as 2).
    EXPECT_EQ (state.note, "second");
    // Tags are split on commas and trimmed, and empty pieces are dropped. Duplicates and "#" are
    // kept.
    EXPECT_EQ (state.tags, juce::StringArray ({ "a", "#b", "a" })); // no tag rule on reading

    // Dropped are NaN, infinities, values past float range, a missing value and a missing id. A
    // non-numeric value reads as 0, and FLT_MAX itself stays.
    const std::map<juce::String, float> expected {
        { "word", 0.0f }, { "lower", 0.25f }, { "twice", 2.0f }, { "max", FLT_MAX }
    };
    EXPECT_EQ (state.params, expected);
}

TEST (PresetFile, UnreadableFilesAreRefused)
{
    const auto folder = bankFile ("Bad");
    folder.createDirectory();

    const juce::String good = xmlHeader + "<ZEFT fmt=\"1\"><PARAM id=\"a\" value=\"1\"/></ZEFT>";
    juce::String deep64, deep65;
    // deep64 is 63 levels inside the root, 64 in all, and is accepted. deep65 is one level deeper
    // and is refused.
    for (int i = 0; i < 63; ++i)
        deep64 << "<a>";
    for (int i = 0; i < 63; ++i)
        deep64 << "</a>";
    for (int i = 0; i < 64; ++i)
        deep65 << "<a>";
    for (int i = 0; i < 64; ++i)
        deep65 << "</a>";

    PresetState state;
    writeBytes (folder.getChildFile ("Deep64.ZEFTPreset"), wrap (xmlHeader + "<ZEFT>" + deep64 + "</ZEFT>"));
    EXPECT_TRUE (readPresetFile (folder.getChildFile ("Deep64.ZEFTPreset"), state));

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "Plain", juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8()) },
        { "OtherRoot", wrap (xmlHeader + "<PRESET><PARAM id=\"a\" value=\"1\"/></PRESET>") },
        { "Malformed", wrap (xmlHeader + "<ZEFT><PARAM id=\"a\" value=\"1\"/>") },
        { "Deep65", wrap (xmlHeader + "<ZEFT>" + deep65 + "</ZEFT>") },
        { "Empty", juce::MemoryBlock() },
        { "Entity", wrap (xmlHeader + "<!DOCTYPE ZEFT [<!ENTITY a \"x&a;\">]><ZEFT v=\"&a;\"/>") },
    };

    for (const auto& [name, bytes] : cases)
    {
        const auto file = folder.getChildFile (juce::String (name) + ".ZEFTPreset");
        writeBytes (file, bytes);
        // Reset before each refusal, so the final check shows that no failed read wrote into
        // state.
        state.name = "untouched";
        EXPECT_FALSE (readPresetFile (file, state)) << name;
        EXPECT_EQ (loadPresetXml (file) == nullptr, juce::String (name) != "OtherRoot") << name;
    }

    EXPECT_EQ (state.name, "untouched");

    // Too large: a real preset is under 2 KiB.
    auto big = wrap (good);
    // Growing with zero fill makes the file one byte over the size limit while keeping valid
    // content at its start.
    big.setSize (maxPresetFileBytes + 1, true);
    writeBytes (folder.getChildFile ("Big.ZEFTPreset"), big);
    EXPECT_FALSE (readPresetFile (folder.getChildFile ("Big.ZEFTPreset"), state));

    EXPECT_FALSE (readPresetFile (folder.getChildFile ("Missing.ZEFTPreset"), state));
    folder.getChildFile ("Folder.ZEFTPreset").createDirectory();
    EXPECT_FALSE (readPresetFile (folder.getChildFile ("Folder.ZEFTPreset"), state));
}

TEST (PresetFile, MetadataUpdateRewritesOnlyNoteAndTags)
{
    const auto file = bankFile ("Lead.ZEFTPreset");
    writeBytes (file, wrap (xmlHeader
                            + "<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"0.100000001490116\"/>"
                              "<EXTRA id=\"zeft_presettags\" value=\"old\"/>"
                              "<EXTRA id=\"zeft_presetname\" value=\"Lead\"/>"
                              "<EXTRA id=\"zeft_presettags\" value=\"older\"/>"
                              "<EXTRA id=\"other\" value=\"kept\"/></ZEFT>"));

    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2014);
    // The note loses its padding and its leading "Saved in SIDE mode." sentence. Tags are split on
    // commas, and the blank entry is dropped.
    ASSERT_TRUE (updatePresetMetadata (file, "  Saved in SIDE mode. New words  ", { "b, c", " ", "d" }));
    // The first tags entry is rewritten in place and its duplicate removed. The PARAM text is kept
    // byte for byte, the other EXTRA stays, and the note, absent before, is appended.
    EXPECT_EQ (textOf (readBytes (file)),
               xmlHeader
                   + "<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"0.100000001490116\"/>"
                     "<EXTRA id=\"zeft_presettags\" value=\"b, c, d\"/>"
                     "<EXTRA id=\"zeft_presetname\" value=\"Lead\"/>"
                     "<EXTRA id=\"other\" value=\"kept\"/>"
                     "<EXTRA id=\"zeft_presetnote\" value=\"New words\"/></ZEFT>");

    // An update never creates a missing file.
    EXPECT_FALSE (updatePresetMetadata (bankFile ("Nope.ZEFTPreset"), "x", {}));
    EXPECT_FALSE (bankFile ("Nope.ZEFTPreset").exists());
}

TEST (PresetFile, DefaultWindowWidthIsKeptAcrossSaves)
{
    const auto defaultFile = getDefaultPresetFile();
    // The Default file must not exist yet; with no file the width reads as 0.
    ASSERT_FALSE (defaultFile.exists());
    EXPECT_EQ (readDefaultWindowWidth(), 0);

    ASSERT_TRUE (writeDefaultWindowWidth (1250));
    EXPECT_EQ (readDefaultWindowWidth(), 1250);
    // A new Default gets a note explaining that it holds only the window size.
    EXPECT_EQ (
        textOf (readBytes (defaultFile)),
        xmlHeader
            + "<ZEFT fmt=\"1\"><EXTRA id=\"zeft_presetnote\" value=\"Window size only - no startup sound is "
              "stored here yet. Save over this preset to set one.\"/><EXTRA id=\"vt_zeft_wwidth\" value=\"1250\"/></ZEFT>");

    PresetState widthOnly;
    ASSERT_TRUE (readPresetFile (defaultFile, widthOnly));
    // The width is an EXTRA entry, not a parameter.
    EXPECT_TRUE (widthOnly.params.empty());

    // Re-saving the Default keeps its width; another file never gets one.
    ASSERT_TRUE (writePresetFile (defaultFile, sampleRecord(), nullptr));
    EXPECT_EQ (readDefaultWindowWidth(), 1250);
    EXPECT_TRUE (textOf (readBytes (defaultFile)).endsWith ("<EXTRA id=\"vt_zeft_wwidth\" value=\"1250\"/></ZEFT>"));
    ASSERT_TRUE (writePresetFile (bankFile ("Other.ZEFTPreset"), sampleRecord(), nullptr));
    EXPECT_FALSE (textOf (readBytes (bankFile ("Other.ZEFTPreset"))).contains ("wwidth"));

    // Two entries become one.
    writeBytes (defaultFile, wrap (xmlHeader
                                   + "<ZEFT fmt=\"1\"><EXTRA id=\"vt_zeft_wwidth\" value=\"600\"/>"
                                     "<EXTRA id=\"vt_zeft_wwidth\" value=\"700\"/></ZEFT>"));
    // Of duplicate widths, the first is read, and rewriting collapses them into one entry.
    EXPECT_EQ (readDefaultWindowWidth(), 600);
    ASSERT_TRUE (writeDefaultWindowWidth (900));
    EXPECT_EQ (textOf (readBytes (defaultFile)),
               xmlHeader + "<ZEFT fmt=\"1\"><EXTRA id=\"vt_zeft_wwidth\" value=\"900\"/></ZEFT>");

    // Accepted widths lie from 500 to 2000, and halves round to even: 1250.5 gives 1250 and 1251.5
    // gives 1252. One value lies past the 32-bit range and is refused rather than wrapped into
    // range.
    const std::pair<const char*, int> widths[] = { { "499", 0 },       { "2001", 0 },      { "abc", 0 },
                                                   { "500.4", 500 },   { "2000", 2000 },   { "1e39", 0 },
                                                   { "1250.5", 1250 }, { "1251.5", 1252 }, { "nan", 0 },
                                                   { "-700", 0 },      { "4294968096", 0 } };

    for (const auto& [text, expected] : widths)
    {
        writeBytes (defaultFile,
                    wrap (xmlHeader + "<ZEFT><EXTRA id=\"vt_zeft_wwidth\" value=\"" + text + "\"/></ZEFT>"));
        EXPECT_EQ (readDefaultWindowWidth(), expected) << text;
    }

    // A Default that cannot be read is left alone.
    writeBytes (defaultFile, juce::MemoryBlock ("junk", 4));
    // An unreadable Default is not replaced, and its bytes stay the same.
    EXPECT_FALSE (writeDefaultWindowWidth (800));
    EXPECT_EQ (readBytes (defaultFile), juce::MemoryBlock ("junk", 4));
}

TEST (PresetFile, ValueTexts)
{
    juce::AudioParameterFloat holdRate ({ "r", 1 }, "r", { 1.0f, 16.0f, 0.1f, 0.6f }, 8.0f);
    juce::AudioParameterFloat segment ({ "s", 1 }, "s", { 10.0f, 90.0f, 1.0f, 1.0f }, 50.0f);
    juce::AudioParameterFloat gain ({ "g", 1 }, "g", { -24.0f, 24.0f, 0.01f, 1.0f }, 0.0f);
    juce::AudioParameterFloat mix ({ "m", 1 }, "m", { 0.0f, 100.0f, 0.1f, 1.0f }, 0.0f);
    juce::AudioParameterFloat free ({ "f", 1 }, "f", { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0f);
    juce::AudioParameterChoice bits ({ "b", 1 }, "b", pc::bitsChoices, 2);
    juce::AudioParameterBool bypass ({ "y", 1 }, "y", false);

    // Decimals follow the range's interval: 0.1 gives one, 1 gives none, 0.01 gives two. Values
    // are clamped and snapped first (99 gives "16.0", 7.96 gives "8.0"), and -0.001 prints as
    // "0.00" without a sign.
    const std::tuple<juce::RangedAudioParameter*, float, const char*> cases[] = {
        { &holdRate, 8.0f, "8.0" },   { &holdRate, 7.96f, "8.0" }, { &holdRate, 0.0f, "1.0" },
        { &holdRate, 99.0f, "16.0" }, { &segment, 50.0f, "50" },   { &segment, 49.6f, "50" },
        { &gain, -3.5f, "-3.50" },    { &gain, -0.001f, "0.00" },  { &gain, 24.0f, "24.00" },
        { &mix, 0.0f, "0.0" },        { &mix, 12.34f, "12.3" },    { &bits, 2.0f, "2" },
        { &bits, 11.0f, "11" },       { &bypass, 1.0f, "1" },      { &free, 0.25f, "0.25" },
        { &free, 1.0e-7f, "0" },
    };

    // A choice or a bool prints as an integer. With interval 0, formatParameterValue falls back to
    // a plain number.
    for (const auto& [parameter, value, text] : cases)
        EXPECT_EQ (formatParameterValue (*parameter, value), text) << parameter->paramID << " " << value;

    // Plain numbers keep at most six decimals and drop trailing zeros, so 1234.5678919 gives
    // 1234.567892 and values below that precision print "0".
    EXPECT_EQ (formatPlainNumber (0.25), "0.25");
    EXPECT_EQ (formatPlainNumber (2.0), "2");
    EXPECT_EQ (formatPlainNumber (-0.5), "-0.5");
    EXPECT_EQ (formatPlainNumber (0.0000001), "0");
    EXPECT_EQ (formatPlainNumber (-0.0000001), "0");
    EXPECT_EQ (formatPlainNumber (1234.5678919), "1234.567892");

    // Current ids and unknown ids both map to themselves.
    EXPECT_EQ (resolveParameterAlias ("vt_zeft_mix_s"), "vt_zeft_mix_s");
    EXPECT_EQ (resolveParameterAlias ("anything"), "anything");
}

TEST (PresetFile, FailedWritesLeaveTheOldFileAndNoTemporaryFile)
{
    ScratchFolder scratch;
    // The root is looked up here so the child processes do not create it themselves.
    getPresetBankRoot(); // settled before any child process runs

    const auto folder = scratch.folder.getChildFile ("Bank");
    folder.createDirectory();
    const auto target = folder.getChildFile ("Keep.ZEFTPreset");
    ASSERT_TRUE (writePresetFile (target, sampleRecord(), nullptr));
    const auto before = readBytes (target);

    auto bigger = sampleRecord();
    // 2000 copies of an 11-character phrase give 22000 characters, far more than the limit of the
    // old size plus 100 used below.
    bigger.note = juce::String::repeatedString ("long words ", 2000);

    // Disk full: the new content does not fit.
    const auto fullDisk = runInChild ([&] { return writePresetFile (target, bigger, nullptr) ? 1 : 0; },
                                      { false, (rlim_t) (before.getSize() + 100) });
    EXPECT_EQ (fullDisk, 0);
    EXPECT_EQ (readBytes (target), before);
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Keep.ZEFTPreset" }));

    // A folder the user cannot write to, holding a file the user owns.
    ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    const auto unwritable = runInChild (
        [&] { return validateSaveTarget (target).isEmpty() && ! writePresetFile (target, bigger, nullptr) ? 0 : 1; },
        { true, RLIM_INFINITY });
    EXPECT_EQ (unwritable, 0);
    EXPECT_EQ (readBytes (target), before);
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Keep.ZEFTPreset" }));

    // A read-only preset is refused with its sentence and not touched.
    ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), 0, 0), 0);
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), nobody, nobody), 0);
    const auto locked = runInChild (
        [&]
        {
        return validateSaveTarget (target) == "\"Keep\" is locked (read-only). Unlock it, then save again."
                       && ! writePresetFile (target, bigger, nullptr)
                   ? 0
                   : 1;
        },
        { true, RLIM_INFINITY });
    EXPECT_EQ (locked, 0);
    EXPECT_EQ (readBytes (target), before);
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Keep.ZEFTPreset" }));

    // A folder standing at the target's path.
    const auto folderTarget = folder.getChildFile ("Dir.ZEFTPreset");
    folderTarget.getChildFile ("inside.txt").create();
    EXPECT_EQ (validateSaveTarget (folderTarget),
               "\"Dir.ZEFTPreset\" is a folder on disk, not a preset. Move it or remove it, then try again.");
    // The write refuses, and the folder's contents are left as they were.
    EXPECT_FALSE (writePresetFile (folderTarget, sampleRecord(), nullptr));
    EXPECT_TRUE (folderTarget.getChildFile ("inside.txt").existsAsFile());
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Dir.ZEFTPreset", "Keep.ZEFTPreset" }));

    // A new name in a writable folder passes with an empty message.
    EXPECT_EQ (validateSaveTarget (folder.getChildFile ("New.ZEFTPreset")), "");
}

TEST (PresetFile, NamesThatLookLikePathsStayInTheirFolder)
{
    const auto folder = bankFile ("Folder");
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // childFileNamed takes the name literally, so the leading "~" stays in the folder.
    const auto target = childFileNamed (folder, "~x.ZEFTPreset");
    ASSERT_EQ (target.getParentDirectory(), folder);

    ASSERT_TRUE (writePresetFile (target, sampleRecord(), nullptr));
    EXPECT_TRUE (folder.getChildFile ("./~x.ZEFTPreset").existsAsFile());
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "~x.ZEFTPreset" }));
    EXPECT_FALSE (home.getChildFile ("x.ZEFTPreset").exists());
    // Updating metadata through the same target keeps the name and leaves no temporary file.
    EXPECT_TRUE (updatePresetMetadata (target, "note", {}));
    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "~x.ZEFTPreset" }));

    // A parent reference, a name containing a slash, or an empty name gives an empty File.
    EXPECT_EQ (childFileNamed (folder, ".."), juce::File());
    EXPECT_EQ (childFileNamed (folder, "a/b"), juce::File());
    EXPECT_EQ (childFileNamed (folder, ""), juce::File());
}
} // namespace
