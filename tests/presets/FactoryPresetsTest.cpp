/*
 * Walks every file under the checkout's factory preset folder and requires each to read through
 * readPresetFile with a valid name, tags and note and exactly 13 parameters inside their ranges.
 * It then writes each record again with writePresetFile and compares the bytes. Across the whole
 * set it requires at least eight files, model values exactly 0 to 3, and both hold modes 1 and 2.
 */
#include "core/PluginConstants.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
namespace pc = PluginConstants;

juce::File factoryFolder()
{
    return juce::File (ZEFT_SOURCE_ROOT).getChildFile ("resources/factory-presets");
}

TEST (FactoryPresets, EveryOneReadsBackWithValidSettingsAndRules)
{
    const auto folder = factoryFolder();
    ASSERT_TRUE (folder.isDirectory()) << folder.getFullPathName();

    PluginProcessor processor;
    auto& tree = processor.getValueTreeState();
    std::set<int> models, holdModes;
    int count = 0;

    // Recursive scan for files only: subfolders are entered but never counted.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        SCOPED_TRACE (file.getFullPathName());
        ++count;

        ASSERT_TRUE (file.getFileName().endsWith (pc::presetExtension));
        EXPECT_NE (file.getParentDirectory(), folder); // a Default here would stop the startup Default being written

        PresetState state;
        ASSERT_TRUE (readPresetFile (file, state));
        EXPECT_EQ (validatePresetName (state.name), "");
        EXPECT_EQ (validateTagList (joinTags (state.tags)), "");
        EXPECT_FALSE (state.tags.isEmpty());
        EXPECT_EQ (descriptionLengthWarning (state.note), "");
        EXPECT_TRUE (state.note.isNotEmpty());
        // A processor that gains or loses a parameter fails here until every shipped file matches.
        EXPECT_EQ (state.params.size(), 13u);

        for (const auto& [id, value] : state.params)
        {
            auto* parameter = tree.getParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            const auto& range = parameter->getNormalisableRange();
            EXPECT_GE (value, range.start) << id;
            EXPECT_LE (value, range.end) << id;
            // snapToLegalValue giving the value back unchanged means it lies on the range's step,
            // so a stepped choice holds a whole value.
            EXPECT_EQ (range.snapToLegalValue (value), value) << id;
        }

        EXPECT_EQ (state.params.at (pc::bypassId), 0.0f);
        // The float is cast to int, so these sets collect the whole-number values the choice
        // parameters carry.
        models.insert ((int) state.params.at (pc::modelId));
        holdModes.insert ((int) state.params.at (pc::holdId));

        // Written by the project's own writer: writing the record again gives the same bytes.
        const auto again = getPresetBankRoot().getChildFile ("again/" + file.getFileName());
        // The copy goes to an "again" folder under the bank root, so the shipped file is never
        // overwritten; equal bytes mean the shipped files are exactly in the writer's format.
        ASSERT_TRUE (writePresetFile (again, state, nullptr));
        juce::MemoryBlock shipped, rewritten;
        file.loadFileAsData (shipped);
        again.loadFileAsData (rewritten);
        EXPECT_EQ (shipped, rewritten);
    }

    EXPECT_GE (count, 8);
    // Every model value from 0 to 3 must appear in some file, and no other value.
    EXPECT_EQ (models, (std::set<int> { 0, 1, 2, 3 }));
    // Hold values 1 and 2 must each appear at least once; other values are not ruled out.
    EXPECT_TRUE (holdModes.count (1) == 1 && holdModes.count (2) == 1);
}
} // namespace
