// What the plug-in accepts, it writes back so that it reads again with the same values: the saved
// state, preset files (saved anew, their description edited, the Default's width set) and the
// settings file. Run over every seed of the fuzz corpora and the hostile cases below.
#include "core/PluginConstants.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "support/WrappedXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pc = PluginConstants;

namespace
{
// Each fuzz target has a seed folder of the same name under tests/fuzz/corpus, located from
// ZEFT_SOURCE_ROOT.
juce::File corpus (const char* target)
{
    return juce::File (ZEFT_SOURCE_ROOT).getChildFile ("tests/fuzz/corpus").getChildFile (target);
}

// One test case: a label for SCOPED_TRACE and the bytes handed to the reader under test.
struct Input
{
    juce::String name;
    juce::MemoryBlock bytes;
};

// Returns the hand-written cases first, then every corpus file of the target in sorted path order,
// so a failure names the same case from one run to the next.
std::vector<Input> inputsFrom (const char* target, std::vector<Input> extra)
{
    // Only the folder's own files are taken, not those in subfolders.
    auto files = corpus (target).findChildFiles (juce::File::findFiles, false, "*");
    files.sort();
    // EXPECT rather than ASSERT: with an empty or missing corpus the test fails but the
    // hand-written cases still run.
    EXPECT_FALSE (files.isEmpty()) << target;

    for (const auto& file : files)
    {
        juce::MemoryBlock bytes;
        // A file that fails to load is reported but still added, with its block as loadFileAsData
        // left it.
        EXPECT_TRUE (file.loadFileAsData (bytes));
        extra.push_back ({ file.getFileName(), bytes });
    }

    return extra;
}

// The bytes without their terminating zero, for settings files that are written and compared as
// raw text.
juce::MemoryBlock text (const char* bytes)
{
    return { bytes, std::strlen (bytes) };
}

// The framework's wrapper around raw bytes, which need not be UTF-8.
juce::MemoryBlock wrapRaw (const char* xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    // This is the layout getXmlFromBinary reads: a header word, the text's byte count, the text,
    // then a zero byte. For "abc" that gives 4 + 4 + 3 + 1 = 12 bytes.
    out.writeInt (0x21324356);
    // The count excludes the terminating zero written below.
    out.writeInt ((int) std::strlen (xml));
    out.write (xml, std::strlen (xml));
    out.writeByte (0);
    // Flushing makes the block hold exactly the bytes written before it is returned.
    out.flush();
    return block;
}

// Captures what a host would store for the instance.
juce::MemoryBlock saveState (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

TEST (RoundTrip, EveryAcceptedStateSavesAndRestoresWithTheSameValues)
{
    // 30,000 repetitions of a two-byte sequence make 60,000 bytes of UTF-8 in one attribute.
    const auto longForeign = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 30000);
    const auto inputs = inputsFrom (
        "fuzz_plugin_state",
        {
            { "surrogate",
              wrapRaw ("<ZEFT other=\"a\xed\xa0\x80\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/></ZEFT>") },
            { "beyond U+10FFFF",
              wrapRaw (
                  "<ZEFT zeft_loadedname=\"a\xf4\x90\x80\x80\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/></ZEFT>") },
            { "long foreign property", wrapXmlText ("<ZEFT zeft_loadedname=\"Warm \xc3\xa9\" other=\"" + longForeign
                                                    + "\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/></ZEFT>") },
            { "width nan",
              wrapXmlText ("<ZEFT vt_zeft_wwidth=\"nan\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/></ZEFT>") },
            { "width 1e39", wrapXmlText ("<ZEFT vt_zeft_wwidth=\"1e39\"/>") },
            { "width 900", wrapXmlText ("<ZEFT vt_zeft_wwidth=\"900\"/>") },
            { "lower-case root", wrapXmlText ("<zeft><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/></zeft>") },
            { "lower-case param", wrapXmlText ("<ZEFT><param id=\"vt_zeft_mix_s\" value=\"40\"/></ZEFT>") },
        });

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        PluginProcessor first;
        first.setStateInformation (input.bytes.getData(), (int) input.bytes.getSize());
        const auto saved = saveState (first);
        // The bound holds for every input, including the long foreign property, whose attribute
        // alone is 60,000 bytes before any escaping.
        ASSERT_LE (saved.getSize(), (size_t) 65536);
        // The framework's own reader must accept what the processor wrote.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // The root is written as ZEFT even for the lower-case root input.
        EXPECT_EQ (xml->getTagName(), "ZEFT");

        // A fresh instance, so nothing held by the first can reach what the second restores.
        PluginProcessor second;
        second.setStateInformation (saved.getData(), (int) saved.getSize());

        // Every listed parameter must restore to the exact raw value the first instance held after
        // its own restore.
        for (const auto* id :
             { &pc::bypassId, &pc::modelId, &pc::bitsId, &pc::rateId, &pc::multiplyId, &pc::zxChannelsId, &pc::holdId,
               &pc::holdRateId, &pc::divisionId, &pc::holdSegmentId, &pc::inputId, &pc::mixId, &pc::outputId })
            EXPECT_EQ (first.getValueTreeState().getRawParameterValue (*id)->load(),
                       second.getValueTreeState().getRawParameterValue (*id)->load())
                << *id;

        // The loaded preset's name, file and modification time, and the window-width property,
        // must travel in the state too.
        EXPECT_EQ (first.getLoadedPreset().name, second.getLoadedPreset().name);
        EXPECT_EQ (first.getLoadedPresetFile(), second.getLoadedPresetFile());
        EXPECT_EQ (first.getLoadedPresetMtime(), second.getLoadedPresetMtime());
        EXPECT_EQ (first.getStateProperty (pc::windowWidthKey), second.getStateProperty (pc::windowWidthKey));
        // A second save must match the first byte for byte. After one pass through the processor,
        // saving is a fixed point, so repeated saves and restores by a host cannot drift.
        EXPECT_EQ (saveState (second), saved);
    }
}

TEST (RoundTrip, EveryAcceptedPresetFileReadsAgainAfterASaveAnEditAndSetDefaultSize)
{
    const auto bank = getPresetBankRoot();
    const auto inputs = inputsFrom (
        "fuzz_preset_file",
        {
            { "surrogate in the description",
              wrapRaw (
                  "<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/><EXTRA id=\"zeft_presetnote\" value=\"a\xed\xa0\x80\"/></ZEFT>") },
            { "beyond U+10FFFF in the description",
              wrapRaw (
                  "<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/><EXTRA id=\"zeft_presetnote\" value=\"\xf4\x90\x80\x80\"/></ZEFT>") },
            { "largest float",
              wrapXmlText ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"3.4028234663852886e38\"/>"
                           "<PARAM id=\"vt_zeft_input_s\" value=\"-3.4028234663852886e38\"/></ZEFT>") },
            { "overlong slash",
              wrapRaw ("<ZEFT fmt=\"1\"><EXTRA id=\"zeft_presetnote\" value=\"\xe0\x80\xaf\"/></ZEFT>") },
            { "foreign text",
              wrapXmlText (juce::String::fromUTF8 (
                  "<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"0.1\"/>"
                  "<EXTRA id=\"zeft_presetnote\" value=\"Warm \xc3\xa9 \xe4\xbd\xa0 \xf0\x9f\x8e\xb9 &amp; &lt;\"/>"
                  "<EXTRA id=\"zeft_presettags\" value=\"\xc3\xa9t\xc3\xa9, pad\"/></ZEFT>")) },
        });

    // Parameters and tags are compared between a and b, but b's note is compared against the note
    // given, because the metadata edit may store a note other than the one read.
    const auto same = [] (const PresetState& a, const PresetState& b, const juce::String& note)
    {
        EXPECT_EQ (a.params, b.params);
        EXPECT_EQ (b.note, note);
        EXPECT_EQ (a.tags, b.tags);
    };

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        // Each case overwrites the same file, so no earlier case's file survives into the next.
        const auto file = bank.getChildFile ("Case.ZEFTPreset");
        ASSERT_TRUE (file.replaceWithData (input.bytes.getData(), input.bytes.getSize()));

        PresetState read;

        // Files the reader rejects are skipped; only what it accepts must round-trip.
        if (! readPresetFile (file, read))
            continue;

        // SAVE AS of what was loaded.
        const auto copy = bank.getChildFile ("Copy.ZEFTPreset");
        // The copy is written from the state as read, not from the original bytes.
        ASSERT_TRUE (writePresetFile (copy, read, nullptr));
        PresetState back;
        ASSERT_TRUE (readPresetFile (copy, back));
        same (read, back, read.note);

        // A description and tag edit that changes nothing.
        ASSERT_TRUE (updatePresetMetadata (file, read.note, read.tags));
        ASSERT_TRUE (readPresetFile (file, back));
        // After the edit, the stored note must equal applyChannelModeNote of the read note with
        // false and 0, not the read note itself.
        same (read, back, applyChannelModeNote (read.note, false, 0));

        // The same file as the Default, then Set Default Size.
        const auto defaultFile = getDefaultPresetFile();
        // The Default preset gets the same bytes, so the width write below must work on every
        // accepted file.
        ASSERT_TRUE (defaultFile.replaceWithData (input.bytes.getData(), input.bytes.getSize()));
        ASSERT_TRUE (writeDefaultWindowWidth (812));
        // Writing the width must leave the Default's parameters, note and tags as they were.
        ASSERT_TRUE (readPresetFile (defaultFile, back));
        same (read, back, read.note);
        EXPECT_EQ (readDefaultWindowWidth(), 812);
        // Leaves the Default's width at 900 after each case.
        EXPECT_TRUE (writeDefaultWindowWidth (900));
    }
}

TEST (RoundTrip, AnEditThatWouldGrowAPresetPastWhatTheReaderTakesLeavesItAsItWas)
{
    // 300,000 accented letters: 600 KB as read, 1.8 MB once the writer has escaped them.
    const auto file = getPresetBankRoot().getChildFile ("Long.ZEFTPreset");
    // 300,000 repetitions of a two-byte sequence, which is 600,000 bytes in the file as written
    // here.
    const auto note = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 300000);
    const auto bytes =
        wrapRaw (("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"40\"/><EXTRA id=\"zeft_presetnote\" value=\""
                  + note + "\"/></ZEFT>")
                     .toRawUTF8());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    PresetState read;
    // The reader takes the file at this size.
    ASSERT_TRUE (readPresetFile (file, read));

    // Adding a tag would make the writer escape the note to about 1.8 MB, so the edit must be
    // refused.
    EXPECT_FALSE (updatePresetMetadata (file, read.note, { "warm" }));
    PresetState back;
    // The refused edit must leave the file readable, with its note unchanged.
    ASSERT_TRUE (readPresetFile (file, back));
    EXPECT_EQ (back.note, note);
}

TEST (RoundTrip, AFileNameTheReadersCouldNotStoreIsSavedReadably)
{
    // File names are bytes: one may hold an encoded surrogate, which the name of the preset
    // then carries into the file.
    const auto folder = getPresetBankRoot().getChildFile ("Odd");
    folder.createDirectory();
    // The path is built from bytes, not through juce::String, so the sequence after "Lead" reaches
    // the file system unchanged.
    const auto path = folder.getFullPathName() + "/Lead";
    std::string raw = path.toStdString() + "\xed\xa0\x80.ZEFTPreset";
    // POSIX open creates the file with exactly those bytes as its name; the framework never
    // encodes it.
    const int fd = ::open (raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE (fd, 0);
    ::close (fd);

    // The framework decodes the same bytes into its own string for the file's path.
    const juce::File odd (juce::String (juce::CharPointer_UTF8 (raw.c_str())));
    ASSERT_TRUE (odd.existsAsFile());
    PresetState state;
    // The preset's name, and the note copied from it, carry whatever the framework made of those
    // bytes.
    state.name = odd.getFileNameWithoutExtension();
    state.note = state.name;
    state.params[pc::mixId] = 33.0f;

    // The preset is written to that odd path, so the file name itself must still resolve.
    ASSERT_TRUE (writePresetFile (odd, state, nullptr));
    PresetState back;
    ASSERT_TRUE (readPresetFile (odd, back));
    EXPECT_EQ (back.params.at (pc::mixId), 33.0f);
    // The note comes back as "Lead" followed by one U+FFFD replacement character in place of the
    // bytes that could not be stored.
    EXPECT_EQ (back.note, juce::String ("Lead") + juce::String::charToString (0xFFFD));
}

TEST (RoundTrip, EveryReadableSettingsFileKeepsItsValuesThroughAWrite)
{
    const auto inputs = inputsFrom (
        "fuzz_global_settings",
        {
            { "comment", text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <!-- mine -->\n"
                               "  <VALUE name=\"favourites\" val=\"a.ZEFTPreset\"/>\n</PROPERTIES>\n") },
            { "xml entry",
              text (
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"w\"><W x=\"1\"/></VALUE>\n"
                  "  <VALUE name=\"favourites\" val=\"a.ZEFTPreset\"/>\n</PROPERTIES>\n") },
            { "surrogate", text ("<PROPERTIES><VALUE name=\"favourites\" val=\"\xed\xa0\x80\"/></PROPERTIES>") },
            { "foreign",
              text ("<PROPERTIES><VALUE name=\"favourites\" val=\"\xc3\xa9t\xc3\xa9.ZEFTPreset&#10;b.ZEFTPreset\"/>"
                    "<VALUE name=\"Favourites\" val=\"x\"/></PROPERTIES>") },
        });

    const auto file = GlobalSettings::getFile();
    // The settings folder may not exist yet, and without it replaceWithData fails.
    file.getParentDirectory().createDirectory();

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.name);
        ASSERT_TRUE (file.replaceWithData (input.bytes.getData(), input.bytes.getSize()));
        // The values the settings reader takes from the file before any write.
        const auto before = GlobalSettings::read();

        // The writer may refuse a file, and each branch checks the rule for its own outcome.
        if (GlobalSettings::write ("zeft_probe", "1"))
        {
            auto after = GlobalSettings::read();
            EXPECT_EQ (after["zeft_probe"], "1");

            // What this process reads after its own write is what the framework reads on disk.
            const auto written = juce::parseXML (file);
            ASSERT_NE (written, nullptr);
            // false makes keys case-sensitive, so "favourites" and "Favourites" in the foreign
            // case stay two entries.
            juce::StringPairArray onDisk (false);
            // Counts as a value only a VALUE with no child element and a non-empty name, so the
            // nested W in the xml entry case is left out.
            for (auto* e : written->getChildWithTagNameIterator ("VALUE"))
                if (e->getFirstChildElement() == nullptr && e->getStringAttribute ("name").isNotEmpty())
                    onDisk.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
            EXPECT_EQ (after, onDisk);

            // Once the probe is removed, the write must have kept every other value exactly.
            after.remove ("zeft_probe");
            EXPECT_EQ (after, before);
        }
        else
        {
            // A refused write must leave the file's bytes untouched.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            EXPECT_EQ (bytes, input.bytes) << "a file that was not written must stay as it was";
        }
    }
}
} // namespace
