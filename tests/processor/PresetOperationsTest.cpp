/*
 * Exercises how the processor writes, reads and applies its startup Default preset, and how it
 * captures, applies and records presets. Several startup tests run in a fresh child process so
 * that anything read once per process is read anew, then construct a PluginProcessor, whose
 * constructor creates or reads the Default and may leave a one-shot startup message. The helpers
 * read and set parameters in plain units through the value-tree state. A listener counts host
 * notifications so the tests can show that applying unchanged values sends nothing. The FIFO test
 * constructs on a separate thread and unblocks it only if it stalls.
 */
#include "core/PluginConstants.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "support/FreshProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
namespace pc = PluginConstants;

// Reads the parameter's current plain value from its atomic; the id must be one the value-tree
// state knows, since the pointer is used without a check.
float rawValue (PluginProcessor& p, const juce::String& id)
{
    return p.getValueTreeState().getRawParameterValue (id)->load();
}

// Converts the plain value into the parameter's normalised 0..1 range before setting it, so the
// host is notified the way a real edit would be.
void setPlain (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::String loadedName (PluginProcessor& p)
{
    return p.getLoadedPreset().name;
}

// Counts the gestures and host notifications that parameter changes send.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    // Non-parameter changes are ignored, so only parameter traffic is counted.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    int changes = 0, gestures = 0;
};

TEST (StartupDefault, ConstructorWritesAMissingDefaultWithFormattedValuesAndAppliesIt)
{
    RUN_IN_A_FRESH_PROCESS();

    const auto defaultFile = getDefaultPresetFile();
    ASSERT_FALSE (defaultFile.exists());

    PluginProcessor processor;
    ASSERT_TRUE (defaultFile.existsAsFile());

    juce::MemoryBlock bytes;
    defaultFile.loadFileAsData (bytes);
    // Skips the first 8 bytes and the last byte of the file, so the checks below see only the XML
    // text between them.
    const auto text =
        juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + 8, (int) bytes.getSize() - 9);
    EXPECT_TRUE (text.startsWith (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_bits_s\" value=\"2\"/>"));
    // Each element is checked on its own, so the exact formatting of each value (its decimal
    // places) is tested without fixing the order after the first parameter.
    for (
        const char* element :
        { "<PARAM id=\"vt_zeft_holdrate_s\" value=\"8.0\"/>", "<PARAM id=\"vt_zeft_holdsegment_s\" value=\"50\"/>",
          "<PARAM id=\"vt_zeft_input_s\" value=\"0.00\"/>", "<PARAM id=\"vt_zeft_mix_s\" value=\"0.0\"/>",
          "<PARAM id=\"vt_zeft_bypass_b\" value=\"0\"/>", "<EXTRA id=\"zeft_presetname\" value=\"Default\"/>",
          "<EXTRA id=\"zeft_presetnote\" value=\"Loaded on every new instance of ZEFT. An update replaces this preset.\"/>" })
        EXPECT_TRUE (text.contains (element)) << element;

    PresetState state;
    ASSERT_TRUE (readPresetFile (defaultFile, state));
    // The file holds all 13 parameters, not only the ones checked above.
    EXPECT_EQ (state.params.size(), 13u);

    EXPECT_EQ (loadedName (processor), "Default");
    // Applying the startup Default records its name but no file, so the loaded-file entry stays
    // empty.
    EXPECT_EQ (processor.getLoadedPresetFile(), juce::File());
    // A successful write leaves no startup message to show.
    EXPECT_EQ (processor.takeStartupMessage(), "");

    // The startup Default seeded both slots, so the first switch restores B rather than starting it.
    auto& slots = processor.getABSlots();
    EXPECT_TRUE (slots.valid[0] && slots.valid[1]);
    EXPECT_EQ (slots.names[0], "Default");
    EXPECT_EQ (slots.switchTo (1), 2);

    // SAVE right after start has nothing loaded to overwrite.
    EXPECT_EQ (planPresetSave (processor.getLoadedPresetFile(), {}, getPresetBankRoot(), false, "Default").error,
               "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");
}

TEST (StartupDefault, AnExistingDefaultIsKeptAndAppliedWithoutItsBypass)
{
    // Runs without a fresh process: it writes its own Default, with an unknown id and a window
    // width, before constructing.
    const auto defaultFile = getDefaultPresetFile();
    PresetState stored;
    stored.params[pc::bitsId] = 6.0f;
    stored.params[pc::bypassId] = 1.0f;
    stored.params[pc::holdRateId] = 4.0f;
    // An id the processor does not know must be passed over on load.
    stored.params["vt_zeft_unknown_s"] = 3.0f;
    ASSERT_TRUE (writePresetFile (defaultFile, stored, nullptr));
    // The width is written after the preset, and the byte comparison below shows the constructor
    // leaves the resulting file as it is.
    ASSERT_TRUE (writeDefaultWindowWidth (1200));

    juce::MemoryBlock before;
    defaultFile.loadFileAsData (before);

    PluginProcessor processor;
    juce::MemoryBlock after;
    defaultFile.loadFileAsData (after);
    EXPECT_EQ (after, before);

    EXPECT_EQ (rawValue (processor, pc::bitsId), 6.0f);
    EXPECT_EQ (rawValue (processor, pc::holdRateId), 4.0f);
    // Stored as 1, but the Default is applied without its bypass, so the processor starts
    // unbypassed.
    EXPECT_EQ (rawValue (processor, pc::bypassId), 0.0f);
    EXPECT_EQ (rawValue (processor, pc::mixId), 0.0f); // missing from the Default: its default value
    EXPECT_EQ (loadedName (processor), "Default");

    // Applied once per instance.
    setPlain (processor, pc::bitsId, 3.0f);
    // A second call after construction changes nothing: bits stays at the 3 set by hand, not the
    // stored 6.
    processor.applyStartupDefault();
    EXPECT_EQ (rawValue (processor, pc::bitsId), 3.0f);
}

TEST (StartupDefault, AWidthOnlyDefaultAppliesNothing)
{
    RUN_IN_A_FRESH_PROCESS();

    // The Default then holds only a window width and no parameters, so startup applies no preset,
    // keeps bits at its default of 2 and seeds neither A/B slot.
    ASSERT_TRUE (writeDefaultWindowWidth (800));

    PluginProcessor processor;
    EXPECT_EQ (loadedName (processor), "");
    EXPECT_EQ (rawValue (processor, pc::bitsId), 2.0f);
    EXPECT_FALSE (processor.getABSlots().valid[0]);
    EXPECT_FALSE (processor.getABSlots().valid[1]);

    // With no seeding the first switch starts B from the current settings.
    EXPECT_EQ (processor.getABSlots().switchTo (1), 1);
}

TEST (StartupDefault, AFolderInTheDefaultsPlaceIsReportedAndAFailedAttemptIsNotRepeated)
{
    RUN_IN_A_FRESH_PROCESS();

    const auto defaultFile = getDefaultPresetFile();
    // A directory under the Default's name stops the constructor from writing the preset there.
    defaultFile.createDirectory();

    PluginProcessor processor;
    EXPECT_EQ (
        processor.takeStartupMessage(),
        "The startup Default could not be written: \"Default.ZEFTPreset\" is a folder on disk, not a preset. Move it or "
        "remove it, then try again.");
    EXPECT_EQ (loadedName (processor), "");

    // Even once the folder is replaced by a real Default with bits 9, a later applyStartupDefault
    // does nothing, because the failed attempt at construction was the one attempt for this
    // instance.
    defaultFile.deleteRecursively();
    PresetState stored;
    stored.params[pc::bitsId] = 9.0f;
    ASSERT_TRUE (writePresetFile (defaultFile, stored, nullptr));
    processor.applyStartupDefault();
    EXPECT_EQ (rawValue (processor, pc::bitsId), 2.0f);
}

TEST (StartupDefault, AnUnwritableBankGivesTheGeneralReason)
{
    RUN_IN_A_FRESH_PROCESS();

    // A file where the bank root should be: nothing can be created inside it.
    const auto root = getUserPresetRoot();
    // The parent is created first so that replaceWithText can put a plain file at the root path.
    root.getParentDirectory().createDirectory();
    ASSERT_TRUE (root.replaceWithText ("not a folder"));

    PluginProcessor processor;
    EXPECT_EQ (processor.takeStartupMessage(),
               "The startup Default could not be written: the preset bank could not be written to. Check the folder "
               "exists and that you can write to it.");
    // The failed attempt leaves that file's text untouched.
    EXPECT_EQ (root.loadFileAsString(), "not a folder");
}

TEST (PresetOperations, CaptureHoldsEveryParameterAndStripsChannelMarks)
{
    PluginProcessor processor;
    setPlain (processor, pc::outputId, -3.5f);

    // The dash character joins the channel marks that capture must strip from the name.
    const auto dash = juce::String::charToString ((juce::juce_wchar) 0x2014);
    const auto state =
        processor.capturePresetState ("  Pad " + dash + " L " + dash + " R ", " Saved in MID mode. Warm ");
    EXPECT_EQ (state.name, "Pad");
    EXPECT_EQ (state.note, "Warm");
    EXPECT_EQ (state.fmt, 1);
    EXPECT_TRUE (state.tags.isEmpty());
    // A preset holds all 13 parameters including bypass, and the loop below checks that each id
    // appears exactly once.
    EXPECT_EQ (state.params.size(), 13u);
    EXPECT_EQ (state.params.at (pc::outputId), -3.5f);

    for (const auto& id : processor.getParameterIds())
        EXPECT_EQ (state.params.count (id), 1u) << id;

    const auto slot = processor.captureSlotState();
    // A slot capture holds 12 values, the 13 minus bypass, so a slot does not carry the bypass
    // state.
    EXPECT_EQ (slot.params.size(), 12u);
    EXPECT_EQ (slot.params.count (pc::bypassId), 0u);
}

TEST (PresetOperations, ApplyingSetsOnlyWhatDiffers)
{
    PluginProcessor processor;
    HostListener host;
    processor.addListener (&host);

    // Every value as it is: no gesture, no notification.
    processor.applyParameterMap (processor.capturePresetState ({}, {}).params);
    EXPECT_EQ (host.gestures, 0);
    EXPECT_EQ (host.changes, 0);

    setPlain (processor, pc::mixId, 30.0f);
    setPlain (processor, pc::bypassId, 1.0f);
    // Clears the count left by the two setPlain calls above.
    host.changes = 0;

    // The map alone leaves missing parameters where they are; unknown IDs are passed over.
    processor.applyParameterMap ({ { pc::bitsId, 5.0f }, { "vt_zeft_nothing_s", 1.0f } });
    // One gesture only: bits is the sole value that differs, and the unknown id adds none.
    EXPECT_EQ (host.gestures, 1);
    EXPECT_EQ (rawValue (processor, pc::bitsId), 5.0f);
    EXPECT_EQ (rawValue (processor, pc::mixId), 30.0f);

    // A record without a bypass leaves it; missing parameters go back to their defaults.
    PresetState record;
    record.params[pc::holdId] = 2.0f;
    // Unlike applyParameterMap, applyPresetState resets every parameter the record lacks to its
    // default, except bypass, which stays at 1.
    processor.applyPresetState (record, "Stutter");
    EXPECT_EQ (rawValue (processor, pc::holdId), 2.0f);
    EXPECT_EQ (rawValue (processor, pc::bitsId), 2.0f);
    EXPECT_EQ (rawValue (processor, pc::mixId), 0.0f);
    EXPECT_EQ (rawValue (processor, pc::bypassId), 1.0f);
    EXPECT_EQ (processor.getABSlots().names[1], "Stutter");

    // A record saved while bypassed loads bypassed.
    record.params[pc::bypassId] = 0.0f;
    processor.applyPresetState (record, "Stutter");
    EXPECT_EQ (rawValue (processor, pc::bypassId), 0.0f);

    processor.removeListener (&host);
}

TEST (PresetOperations, LoadedPresetIsRecordedWithItsTime)
{
    PluginProcessor processor;
    const auto file = getPresetBankRoot().getChildFile ("Lead.ZEFTPreset");
    // The file is written from a capture named Lead, then given a fixed modification time that is
    // checked below.
    ASSERT_TRUE (writePresetFile (file, processor.capturePresetState ("Lead", {}), nullptr));
    const juce::Time when (2023, 1, 2, 3, 4, 5);
    ASSERT_TRUE (file.setLastModificationTime (when));

    {
        // A record with a missing file and a missing name set is restored first, so the test can
        // show that setLoadedPreset clears both.
        auto record = processor.getLoadedPreset();
        record.missingFile = file;
        record.missingName = "Lead";
        processor.restoreLoadedPreset (record);
    }

    processor.setLoadedPreset (file, "Lead");
    EXPECT_EQ (processor.getLoadedPresetFile(), file);

    const auto loaded = processor.getLoadedPreset();
    // The stored time keeps whole seconds only: 1234567 ms would read as 1234000.
    EXPECT_EQ (processor.getLoadedPresetMtime(), when.toMilliseconds() / 1000 * 1000);
    EXPECT_EQ (loaded.name, "Lead");
    EXPECT_EQ (loaded.missingFile, juce::File());
    EXPECT_EQ (loaded.missingName, "");

    // A file that does not exist gives a modification time of 0.
    processor.setLoadedPreset (getPresetBankRoot().getChildFile ("Gone.ZEFTPreset"), "Gone");
    EXPECT_EQ (processor.getLoadedPresetMtime(), 0);
}
} // namespace

namespace
{
// A FIFO where the Default belongs would hold the constructor for ever (during a host's plug-in
// scan) if it were opened for reading; a writer is made to appear only to release a stuck test.
TEST (PresetOperations, AFifoNamedDefaultNeverHoldsUpTheConstructor)
{
    const auto file = getDefaultPresetFile();
    file.deleteFile();
    // Replaces any Default with a named pipe of mode 0644; opening it for reading would block
    // until a writer appears.
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0644), 0);

    std::atomic<bool> constructed { false };
    std::unique_ptr<PluginProcessor> processor;
    // Constructs on another thread so this thread can time the construction and unblock it.
    std::thread host (
        [&]
        {
        processor = std::make_unique<PluginProcessor>();
        constructed = true;
    });

    // Polls every 5 ms for up to 10 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! constructed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const bool inTime = constructed;

    // Only if construction stalled, a non-blocking writer opens the pipe so that a blocked reader
    // returns and join cannot hang.
    if (! inTime)
        if (const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);

    host.join();
    EXPECT_TRUE (inTime);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getLoadedPreset().name, "") << "nothing is applied from it";
    // The processor is destroyed before the pipe is removed.
    processor.reset();
    file.deleteFile();
}
} // namespace
