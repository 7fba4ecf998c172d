// Draws the real editor into a PNG: a processor with the requested bus and parameters plays a
// short drum-like loop so the scope and meters have something to show, then the whole editor is
// snapshotted from a top-level window. Needs an X display (run under xvfb-run).
//
//   zeft_snapshot --out editor.png [--width 1000] [--mono|--stereo] [--help-on] [--browser]
//                 [paramID=value ...]
//
// --browser draws the editor with the bank browser open over a small demo bank, which is made in a
// temporary data directory so the user's own bank is never shown or touched.
//
// A value that reads as a number is the parameter's plain value (a choice's index, 0/1 for a
// switch); anything else is the text the parameter shows ("SP-1200", "Sync").

#include "browser/VTBankBrowser.h"
#include "editor/GuiStatics.h"
#include "presets/Favourites.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tools/host/X11Tolerance.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>


#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pumpFor (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}


bool setParameter (PluginProcessor& processor, const juce::String& id, const juce::String& value)
{
    auto* parameter = processor.getValueTreeState().getParameter (id);
    if (parameter == nullptr)
        return false;

    const auto trimmed = value.trim();
    const bool numeric = trimmed.containsOnly ("0123456789.-+eE") && trimmed.isNotEmpty();
    const float normalised = numeric ? parameter->convertTo0to1 (trimmed.getFloatValue())
                                     : parameter->getValueForText (trimmed);
    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    return true;
}

// Kick-and-chord loop: a decaying low sine every half second under a sustained triad.
void playLoop (PluginProcessor& processor, int channels, double sampleRate, double seconds)
{
    constexpr int blockSize = 512;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto total = (juce::int64) (seconds * sampleRate);

    for (juce::int64 start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (double) (start + i) / sampleRate;
            const double beat = std::fmod (t, 0.5);
            const double kick = std::sin (2.0 * juce::MathConstants<double>::pi * 55.0 * beat) * std::exp (-beat * 9.0);
            double chord = 0.0;
            for (double f : { 220.0, 277.18, 329.63 })
                chord += std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
            const float sample = (float) (0.6 * kick + 0.12 * chord);
            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, c == 0 ? sample : sample * 0.9f);
        }
        processor.processBlock (buffer, midi);
    }
}
// A temporary HOME and data directory with a few folders of presets, set before anything asks for
// the bank root (which is fixed once per process).
juce::File makeDemoBank()
{
    char pattern[] = "/tmp/zeft-snapshot-XXXXXX";
    const juce::File home (juce::String (::mkdtemp (pattern)));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    const auto root = getUserPresetRoot();
    root.createDirectory();

    struct Demo { const char* path; const char* note; const char* tags; float bits; float mix; };
    const Demo demos[] = {
        { "Drums/Crushed Kit", "Twelve bits of punch for a whole drum bus.", "drums, punchy", 4, 60 },
        { "Drums/Dusty Snare", "Sampler grit on the snare only.", "drums, dusty", 5, 45 },
        { "Drums/Hat Fizz", "", "drums, bright", 7, 30 },
        { "Drums/Room 8 bit", "Eight bits and a short hold for the room mics.", "drums, lofi", 6, 70 },
        { "Keys/Glass Keys", "Soft aliasing around electric piano.", "keys, warm", 3, 35 },
        { "Keys/Toy Organ", "", "keys", 8, 50 },
        { "Lo-Fi/Tape/Wobble Bed", "Warm and dark bed for chords.", "lofi, warm", 4, 55 },
        { "Lo-Fi/Cassette Pad", "A pad from a cassette deck.", "pad, warm", 5, 40 },
    };
    for (const auto& d : demos)
    {
        PresetState state;
        state.note = d.note;
        state.tags = juce::StringArray::fromTokens (d.tags, ",", {});
        state.tags.trim();
        state.params["vt_zeft_bits_s"] = d.bits;
        state.params["vt_zeft_mix_s"] = d.mix;
        const auto file = root.getChildFile (juce::String (d.path) + ".ZEFTPreset");
        file.getParentDirectory().createDirectory();
        writePresetFile (file, state, nullptr);
    }
    saveFavourites ({ "Drums/Crushed Kit.ZEFTPreset", "Keys/Glass Keys.ZEFTPreset" });
    return home;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    tolerateMissingX11Atoms();

    juce::File out;
    int width = 0;
    bool stereo = true;
    bool helpOn = false;
    bool browserOpen = false;
    juce::StringArray assignments;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--out" && i + 1 < argc)
            out = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[++i]));
        else if (arg == "--width" && i + 1 < argc)
            width = juce::String (argv[++i]).getIntValue();
        else if (arg == "--mono")
            stereo = false;
        else if (arg == "--stereo")
            stereo = true;
        else if (arg == "--help-on")
            helpOn = true;
        else if (arg == "--browser")
            browserOpen = true;
        else if (arg.contains ("="))
            assignments.add (arg);
        else
        {
            std::cerr << "usage: zeft_snapshot --out FILE.png [--width W] [--mono|--stereo] [--help-on] [--browser] [paramID=value ...]\n";
            return 2;
        }
    }

    if (out == juce::File())
    {
        std::cerr << "zeft_snapshot: --out is required\n";
        return 2;
    }

    const auto demoHome = browserOpen ? makeDemoBank() : juce::File();

    constexpr double sampleRate = 48000.0;
    auto processor = std::make_unique<PluginProcessor>();
    const auto bus = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (bus);
    layout.outputBuses.add (bus);
    if (! processor->setBusesLayout (layout))
    {
        std::cerr << "zeft_snapshot: the bus layout was refused\n";
        return 1;
    }

    // After construction: the first processor of a process reads the stored switch.
    if (helpOn)
        helpTooltipsOn.store (1);

    if (width > 0)
        processor->setStateProperty ("vt_zeft_wwidth", (float) width);

    for (const auto& assignment : assignments)
    {
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        if (! setParameter (*processor, id, assignment.fromFirstOccurrenceOf ("=", false, false)))
        {
            std::cerr << "zeft_snapshot: no parameter " << id << "\n";
            return 2;
        }
    }

    processor->prepareToPlay (sampleRate, 512);
    const int channels = stereo ? 2 : 1;
    playLoop (*processor, channels, sampleRate, 4.0);

    int status = 0;
    {
        PluginEditor editor (*processor);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);

        // Let the panel's timers pick up the model and the meters while audio keeps flowing,
        // as it would in a playing host.
        for (int i = 0; i < 12; ++i)
        {
            playLoop (*processor, channels, sampleRate, 0.05);
            pumpFor (std::chrono::milliseconds (40));
        }

        if (browserOpen)
        {
            // Open on the Drums folder with one of its presets loaded, once the first pass is in.
            auto& browser = *editor.getBrowser();
            browser.setOpen (true);
            browser.showFolder (browser.folders.indexOf (getPresetBankRoot().getChildFile ("Drums")));
            browser.selectFolderRow (browser.selectedFolder + 2);
            browser.loadRow (3, false);
            for (int i = 0; i < 100 && (browser.bankIndex == nullptr || browser.pollThread.isThreadRunning()); ++i)
                pumpFor (std::chrono::milliseconds (20));
            playLoop (*processor, channels, sampleRate, 0.3);
            pumpFor (std::chrono::milliseconds (200));
        }

        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        out.getParentDirectory().createDirectory();
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "zeft_snapshot: cannot write " << out.getFullPathName() << "\n";
            status = 1;
        }
        else
        {
            std::cout << out.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
        }
    }

    processor->releaseResources();
    processor = nullptr;
    if (demoHome != juce::File())
        demoHome.deleteRecursively();
    return status;
}
