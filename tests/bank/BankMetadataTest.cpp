/*
 * Tests reading and writing a preset's description and tags, and keeping those writes from
 * clobbering other writers. Each test builds presets in the BankFixture bank and checks the same
 * things: the editor's fields, the exact result message, and the file's bytes or its PARAM
 * elements. A write is given a FileVersion, either taken just before it with FileVersion::of or
 * kept from readMetadataForEditing's opened field, and a file changed since then is refused. Other
 * processes are simulated with presettest::runInChild. The last test checks that the processor's
 * remembered time for the loaded preset moves only when no other writer touched the file.
 */
#include "bank/BankMetadata.h"
#include "bank/BankMoves.h"
#include "bank/BankOpsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace bankops;

// Parameter values as files of other versions or other hands may hold them.
const juce::String oddParams {
    "<PARAM id=\"vt_zeft_bits_s\" value=\"8.000\"/><PARAM id=\"vt_zeft_mix_s\" value=\"-0\"/>"
    "<PARAM id=\"vt_zeft_input_s\" value=\"1e-07\"/><PARAM id=\"vt_zeft_output_s\" value=\" 2.50 \"/>"
    "<PARAM id=\"vt_zeft_unknown_s\" value=\"0x10\"/>"
};

// Every PARAM element of a preset file, as the bytes hold it.
juce::StringArray paramElements (const juce::File& file)
{
    // The whole file, header included, is read so that the offset below can skip the header.
    const auto bytes = presettest::readBytes (file);
    // Past the wrapper's 8-byte header.
    const auto xml = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) bytes.getSize() - 8);
    juce::StringArray elements;

    // Each search restarts one character past the last match, so the loop advances and ends when
    // indexOf returns -1. Each element is cut at the first "/>" after its start, plus two
    // characters to keep the closing. Comparing these raw strings shows any change to a value's
    // spelling, such as "8.000" becoming "8".
    for (int start = xml.indexOf ("<PARAM"); start >= 0; start = xml.indexOf (start + 1, "<PARAM"))
        elements.add (xml.substring (start, xml.indexOf (start, "/>") + 2));

    return elements;
}

// A failed read is reported at this helper's line but still returns the default-constructed state,
// so callers compare against empty fields instead of crashing.
PresetState read (const juce::File& file)
{
    PresetState state;
    EXPECT_TRUE (readPresetFile (file, state)) << file.getFullPathName();
    return state;
}

using MetadataTest = BankFixture;

TEST_F (MetadataTest, TheEditorOpensWithWhatTheFileHolds)
{
    // The tags are given as "lead,  bright ,,x" and are expected trimmed, with the empty one
    // dropped and the rest joined by ", ".
    const auto file = preset ("Lead.ZEFTPreset", presetBytes (oddParams, "bright and thin", "lead,  bright ,,x"));
    const auto fields = readMetadataForEditing (file);
    EXPECT_TRUE (fields.ok);
    EXPECT_EQ (fields.name, "Lead");
    EXPECT_EQ (fields.description, "bright and thin");
    EXPECT_EQ (fields.tags, "lead, bright, x");

    // A wrapped file whose XML is not a preset: it exists and has the wrapper, but its content is
    // refused.
    const auto garbage = preset ("Garbage.ZEFTPreset", presettest::wrap ("<NOTZEFT/>"));
    // An empty File, a missing file and unreadable content each get their own sentence, checked
    // word for word.
    const std::pair<juce::File, juce::String> refusals[] = {
        { {}, "Select a preset first, then EDIT DESCRIPTION AND TAGS." },
        { area.getChildFile ("Gone.ZEFTPreset"), "That preset moved or vanished; nothing was changed." },
        { garbage, "Could not read that file." },
    };

    for (const auto& [f, message] : refusals)
    {
        const auto refused = readMetadataForEditing (f);
        EXPECT_FALSE (refused.ok);
        EXPECT_EQ (refused.message, message);
    }
}

TEST_F (MetadataTest, AnEditRewritesOnlyDescriptionAndTags)
{
    // oddParams holds five PARAM elements, with values in unusual spellings and one unknown id,
    // and the count is asserted first so that the comparisons below mean something.
    const auto file = preset ("Lead.ZEFTPreset", presetBytes (oddParams));
    const auto paramsBefore = paramElements (file);
    ASSERT_EQ (paramsBefore.size(), 5);

    // The version is taken right before the write, so nothing can have changed in between and the
    // write must go through.
    auto result = writeMetadata (processor(), file, FileVersion::of (file), "new words", "one, Two");
    EXPECT_TRUE (result.written);
    EXPECT_EQ (result.message, "Description and tags updated for \"Lead\".");
    EXPECT_EQ (paramElements (file), paramsBefore);
    EXPECT_EQ (read (file).note, "new words");
    EXPECT_EQ (read (file).tags, (juce::StringArray { "one", "Two" }));

    // "two" removes the stored "Two", so toggling matches tags without regard to case, while the
    // message quotes the tag as it was typed.
    result = toggleTagIn (processor(), file, "two");
    EXPECT_TRUE (result.written);
    EXPECT_EQ (result.message, "\"two\" removed from \"Lead\".");
    EXPECT_EQ (read (file).tags, (juce::StringArray { "one" }));

    // A new tag is added after the existing ones: "one" then "warm".
    result = toggleTagIn (processor(), file, "warm");
    EXPECT_EQ (result.message, "\"warm\" added to \"Lead\".");
    EXPECT_EQ (read (file).tags, (juce::StringArray { "one", "warm" }));
    EXPECT_EQ (read (file).note, "new words");
    EXPECT_EQ (paramElements (file), paramsBefore);
}

TEST_F (MetadataTest, RefusalsWriteNothing)
{
    // Twelve tags, a to l, so toggling one more in makes thirteen and goes over the limit of 12.
    const auto file = preset ("Pad.ZEFTPreset", presetBytes (oddParams, "calm", "a, b, c, d, e, f, g, h, i, j, k, l"));
    const auto bytes = presettest::readBytes (file);

    // Every call runs while the array is built, in order and on the same file, before any result
    // is checked. The 201-character description is one over the limit of 200, and "a, A" is a
    // duplicate because case is ignored.
    const std::pair<MetadataResult, juce::String> cases[] = {
        { writeMetadata (processor(), file, FileVersion::of (file), juce::String::repeatedString ("x", 201), "a"),
          "Description is 1 character over; the strip shows 200." },
        { writeMetadata (processor(), file, FileVersion::of (file), "ok", "a, #b"),
          "A tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that started with one could never be searched for." },
        { writeMetadata (processor(), file, FileVersion::of (file), "ok", "a, A"),
          "\"A\" and \"a\" are the same tag (case does not make two). Remove one." },
        { writeMetadata (processor(), area.getChildFile ("Gone.ZEFTPreset"),
                         FileVersion::of (area.getChildFile ("Gone.ZEFTPreset")), "ok", "a"),
          "\"Gone\" is gone (moved, renamed or deleted, in another ZEFT window or outside ZEFT). Nothing was "
          "written." },
        { toggleTagIn (processor(), file, "m"), "That is 13 tags; the limit is 12." },
        { toggleTagIn (processor(), file, "has,comma"),
          "A tag cannot contain a comma - the comma is what separates one tag from the next." },
        { toggleTagIn (processor(), area.getChildFile ("Gone.ZEFTPreset"), "a"), "Could not read that preset." },
    };

    for (const auto& [result, message] : cases)
    {
        EXPECT_FALSE (result.written) << message;
        EXPECT_EQ (result.message, message);
    }

    // Comparing the bytes shows that none of the seven refused calls changed the file.
    EXPECT_EQ (presettest::readBytes (file), bytes);
}

// Another instance, in another process, edits the description and tags while this instance's
// editor is open on the same preset: OK is refused, as RENAME's is, and the other edit stands.
TEST_F (MetadataTest, AnotherInstancesEditSinceTheEditorOpenedIsNeverOverwritten)
{
    const auto file = preset ("Shared.ZEFTPreset");
    // fields.opened holds the file's version as it was when the editor opened, and is kept for the
    // later write.
    const auto fields = readMetadataForEditing (file);
    ASSERT_TRUE (fields.ok);

    // The child's return value is 0 only if its own write went through, so a failure there stops
    // the test before the race is judged.
    const auto status = presettest::runInChild (
        [&]
        { return writeMetadata (processor(), file, FileVersion::of (file), "theirs", "their tag").written ? 0 : 1; },
        {});
    ASSERT_EQ (status, 0);
    const auto theirs = presettest::readBytes (file);

    // The write passes the stale opened version, not a fresh one, which is what makes it a race
    // that must be refused.
    const auto result = writeMetadata (processor(), file, fields.opened, "mine", "my tag");
    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.message,
               "\"Shared\" changed on disk since it was read (another instance, or the file manager). Nothing was "
               "written - open it again to work from the current contents.");
    EXPECT_EQ (presettest::readBytes (file), theirs);
    EXPECT_EQ (read (file).note, "theirs");

    // Opened again, the edit goes through.
    EXPECT_TRUE (writeMetadata (processor(), file, readMetadataForEditing (file).opened, "mine", "my tag").written);
    EXPECT_EQ (read (file).note, "mine");
}

// Another instance, in another process, rewrites the preset just after this instance read it for
// a tag picked from the menu: nothing is written over the other edit, and the sentence sends the
// musician back to the menu (nothing was opened that could be opened again).
TEST_F (MetadataTest, ATagPickThatLosesARaceSaysToPickItAgain)
{
    // The file starts with the tag "a" and the child replaces it with "b".
    const auto file = preset ("Shared.ZEFTPreset", presetBytes (oddParams, "calm", "a"));
    const presettest::FlockShim shim;
    // The shim's before hook runs the other process's write. The expected message shows it lands
    // after toggleTagIn has read the file and before it would write.
    presettest::FlockShim::before = [&]
    {
        const auto status = presettest::runInChild (
            [&] { return writeMetadata (processor(), file, FileVersion::of (file), "theirs", "b").written ? 0 : 1; },
            {});
        EXPECT_EQ (status, 0);
    };

    const auto result = toggleTagIn (processor(), file, "warm");
    EXPECT_FALSE (result.written);
    EXPECT_EQ (result.message,
               "\"Shared\" changed on disk since the tag was picked (another instance, or the file manager). Nothing "
               "was written - pick the tag again from the tags menu, which shows the preset's tags as they are now.");
    // The child's note and tag stand, and "warm" was never added.
    EXPECT_EQ (read (file).note, "theirs");
    EXPECT_EQ (read (file).tags, (juce::StringArray { "b" }));
}

// Another instance, in another process, saves over the loaded preset; then this instance edits
// or moves it. Its remembered time must stay the old one, so that its next SAVE still reports
// the other instance's change instead of overwriting it. Without such a change the time follows
// the edit, so that the next SAVE goes through.
TEST_F (MetadataTest, TheRememberedTimeIsRefreshedOnlyWhenNobodyElseChangedTheFile)
{
    // Two fixed times a year apart, with months counted from 0 in juce::Time, so the remembered
    // time can be told apart from the other save's.
    const juce::Time recorded (2020, 0, 1, 12, 0, 0, 0, false);
    const juce::Time otherSave (2021, 0, 1, 12, 0, 0, 0, false);
    const auto keys = folder ("Keys");
    const juce::Array<juce::File> folders { root, area, keys };

    // Each operation returns where the preset is afterwards, because the moves change its path.
    struct Operation
    {
        const char* what;
        std::function<juce::File (PluginProcessor&, const juce::File&)> run; // returns the file's new place
    };

    const Operation operations[] = {
        { "description edit", [] (PluginProcessor& p, const juce::File& f) { writeMetadata (p, f, FileVersion::of (f), "edited", "t"); return f; } },
        { "tag toggle", [] (PluginProcessor& p, const juce::File& f) { toggleTagIn (p, f, "extra"); return f; } },
        { "preset move", [&] (PluginProcessor& p, const juce::File& f) { return movePresetToFolder (p, f, folders, 2).target; } },
        { "folder move",
          [&] (PluginProcessor& p, const juce::File& f)
          {
              // The preset's own Sub folder is moved, so the preset's new path is the moved folder
              // plus its file name.
              const auto moved = moveFolderToFolder (p, f.getParentDirectory(), folders, 2).target;
              return moved.getChildFile (f.getFileName());
          } },
    };

    // n gives each of the eight runs its own Sub folder and name, so no run finds an earlier run's
    // files.
    int n = 0;

    for (const auto& op : operations)
    {
        for (const bool otherInstanceSaved : { true, false })
        {
            const auto name = "Shared" + juce::String (++n);
            const auto file = preset ("Sub" + juce::String (n) + "/" + name + ".ZEFTPreset");
            // The time is set before setLoadedPreset so that the remembered time is exactly
            // recorded, as the next line asserts.
            ASSERT_TRUE (file.setLastModificationTime (recorded));
            processor().setLoadedPreset (file, name);
            ASSERT_EQ (loadedTime().milliseconds(), recorded.toMilliseconds());

            if (otherInstanceSaved)
            {
                // The child rewrites the file and sets its time to otherSave, so the file on disk
                // no longer matches the remembered time.
                const auto status = presettest::runInChild (
                    [&]
                    {
                    presettest::writeBytes (file, presetBytes ("<PARAM id=\"vt_zeft_bits_s\" value=\"3\"/>"));
                    return file.setLastModificationTime (otherSave) ? 0 : 1;
                    },
                    {});
                ASSERT_EQ (status, 0);
            }

            const auto now = op.run (processor(), file);
            ASSERT_TRUE (now.existsAsFile()) << op.what;
            // The loaded record follows the file through moves and keeps its name.
            EXPECT_EQ (loadedFile(), now) << op.what;
            EXPECT_EQ (loadedName(), name) << op.what;
            // This is expected true only after another save: an operation must not refresh the
            // remembered time then, or the next SAVE would overwrite the other instance's change.
            EXPECT_EQ (isChangedOnDisk (loadedFile(), loadedTime()), otherInstanceSaved)
                << op.what << (otherInstanceSaved ? ", after another save" : "");
        }
    }
}
} // namespace
