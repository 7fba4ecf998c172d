// Draws the real editor into a PNG: a processor with the requested bus and parameters plays a
// short drum-like loop so the scope and meters have something to show, then the whole editor is
// snapshotted from a top-level window. Needs an X display (run under xvfb-run).
//
//   zeft_snapshot --out editor.png [--width 1000] [--mono|--stereo] [--help-on] [--state NAME]
//                 [paramID=value ...]
//
// --state picks what a musician would be looking at (see `states` below; --list-states prints
// them): the panel alone, the Menu button's menu, the About window, an open drop-down list, or the
// bank browser in one of its views, panels and menus. The browser states run over a small demo
// bank made in a temporary data directory, so the user's own bank is never shown or touched.
// --browser is the same as --state browser.
//
// A value that reads as a number is the parameter's plain value (a choice's index, 0/1 for a
// switch); anything else is the text the parameter shows ("SP-1200", "Sync").

#include "browser/VTBankBrowser.h"
#include "editor/PluginEditor.h"
#include "editor/PluginGUI.h"
#include "gui/GuiStatics.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "presets/favourites/Favourites.h"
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
    const float normalised =
        numeric ? parameter->convertTo0to1 (trimmed.getFloatValue()) : parameter->getValueForText (trimmed);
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

    struct Demo
    {
        const char* path;
        const char* note;
        const char* tags;
        float bits;
        float mix;
    };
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

// The editor on the desktop with its processor playing, and what each state needs to reach it.
struct Scene
{
    PluginProcessor& processor;
    PluginEditor& editor;
    int channels;

    static constexpr double sampleRate = 48000.0;

    // Lets the timers, the browser's pass and the meters catch up while audio keeps flowing, as it
    // would in a playing host.
    void settle (int rounds = 8)
    {
        for (int i = 0; i < rounds; ++i)
        {
            playLoop (processor, channels, sampleRate, 0.05);
            pumpFor (std::chrono::milliseconds (40));
        }
    }

    VTBankBrowser& browser() { return *editor.getBrowser(); }

    juce::Image picture()
    {
        settle();
        return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }
};

// A click on a row of a list as the list passes it to its model, given in the list's own
// coordinates, away from the star at the row's left end.
juce::MouseEvent clickOnRow (juce::ListBox& list, int row, bool rightButton)
{
    const auto area = list.getRowPosition (row, true).toFloat();
    const juce::Point<float> at (area.getX() + 0.4f * area.getWidth(), area.getCentreY());
    const auto now = juce::Time::getCurrentTime();
    const juce::ModifierKeys mods (rightButton ? juce::ModifierKeys::rightButtonModifier
                                               : juce::ModifierKeys::leftButtonModifier);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &list, &list, now, at, now, 1, false);
}

int presetRowNamed (VTBankBrowser& browser, const juce::String& name)
{
    for (int r = 0; r < browser.lists.rows.size(); ++r)
        if (browser.lists.rows.getReference (r).getFileNameWithoutExtension() == name)
            return r;
    return -1;
}

int folderRowNamed (VTBankBrowser& browser, const juce::String& relativePath)
{
    // The folder list starts with Favorites and Search.
    return browser.lists.folders.indexOf (getPresetBankRoot().getChildFile (relativePath)) + 2;
}

void clickPreset (VTBankBrowser& browser, const juce::String& name, bool rightButton = false)
{
    const int row = presetRowNamed (browser, name);
    browser.listBoxItemClicked (row, clickOnRow (browser.files, row, rightButton));
}

void clickFolderRow (VTBankBrowser& browser, int row, bool rightButton = false)
{
    browser.catModel.listBoxItemClicked (row, clickOnRow (browser.cats, row, rightButton));
}

//==============================================================================
// One function per state.

juce::Image drawPanel (Scene& s)
{
    return s.picture();
}

juce::Image drawMenu (Scene& s)
{
    s.editor.getMenuButton().triggerClick();
    return s.picture();
}

juce::Image drawAbout (Scene& s)
{
    s.editor.showAbout();
    return s.picture();
}

// The list opens in a window of its own on the desktop, so it is drawn on its own and laid over
// the editor's picture where it stands on the screen.
juce::Image drawDropDown (Scene& s)
{
    auto* box = dynamic_cast<juce::ComboBox*> (s.editor.getControlPanel().getControl ("vt_zeft_model_s"));
    if (box == nullptr)
        return {};

    auto& desktop = juce::Desktop::getInstance();
    const int before = desktop.getNumComponents();
    // The list closes itself at once unless the window has the keyboard focus, as it would
    // after a click; a display without a window manager gives it none of its own accord.
    box->grabKeyboardFocus();
    s.settle (2);
    box->showPopup();
    s.settle();

    juce::Component* list = nullptr;
    for (int i = before; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->isVisible())
            list = desktop.getComponent (i);
    if (list == nullptr)
        return {};

    // The list may hang below the plug-in's window, as it does over a host: the picture grows to
    // hold it, transparent where neither is.
    const auto editorPicture = s.picture();
    const auto listPicture = list->createComponentSnapshot (list->getLocalBounds(), true, 1.0f);
    const auto editorArea = s.editor.getScreenBounds();
    const auto listArea = list->getScreenBounds();
    const auto canvas = editorArea.getUnion (listArea);
    juce::Image image (juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
    {
        juce::Graphics g (image);
        g.drawImageAt (editorPicture, editorArea.getX() - canvas.getX(), editorArea.getY() - canvas.getY());
        g.drawImageAt (listPicture, listArea.getX() - canvas.getX(), listArea.getY() - canvas.getY());
    }
    juce::PopupMenu::dismissAllActiveMenus();
    return image;
}

// The browser open on the Drums folder with one of its presets loaded by a click, once the first
// pass over the bank is in.
void openBrowserOnDrums (Scene& s)
{
    auto& browser = s.browser();
    browser.setOpen (true);
    for (int i = 0; i < 100 && (browser.scan.bankIndex == nullptr || browser.scan.pollThread.isThreadRunning()); ++i)
        pumpFor (std::chrono::milliseconds (20));
    clickFolderRow (browser, folderRowNamed (browser, "Drums"));
    clickPreset (browser, "Room 8 bit");
    s.settle();
}

juce::Image drawBrowser (Scene& s)
{
    openBrowserOnDrums (s);
    return s.picture();
}

juce::Image drawFavorites (Scene& s)
{
    openBrowserOnDrums (s);
    clickFolderRow (s.browser(), 0);
    return s.picture();
}

juce::Image drawSearch (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    clickFolderRow (browser, 1);
    browser.searchBox.setText ("warm", true);
    return s.picture();
}

// SAVE AS's panel as a musician has it after typing into its empty fields.
juce::Image drawSaveAs (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    auto& panel = browser.savePanel;
    browser.ops.doSave (true);
    panel.nameEditor.setText ("Snare Grit", true);
    panel.descriptionEditor.setText ("Dusty snare with a shorter hold; darker than the original.", true);
    panel.tagsEditor.setText ("drums, dusty, dark", true);
    panel.nameEditor.moveCaretToEnd();
    return s.picture();
}

juce::Image drawConfirmDelete (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    clickPreset (browser, "Hat Fizz");
    browser.deleteButton.triggerClick();
    return s.picture();
}

juce::Image drawPresetMenu (Scene& s)
{
    openBrowserOnDrums (s);
    clickPreset (s.browser(), "Dusty Snare", true);
    return s.picture();
}

juce::Image drawFolderMenu (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    clickFolderRow (browser, folderRowNamed (browser, "Drums"), true);
    return s.picture();
}

juce::Image drawTagMenu (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    clickPreset (browser, "Crushed Kit");
    browser.tagsButton.triggerClick();
    return s.picture();
}

// The line under the lists while the mouse rests on a preset: the display's pointer is left
// alone, the browser is told where the mouse is.
juce::Image drawHover (Scene& s)
{
    openBrowserOnDrums (s);
    auto& browser = s.browser();
    const auto inList = browser.files.getRowPosition (presetRowNamed (browser, "Dusty Snare"), true).getCentre();
    browser.mousePosition = [&browser, inList] { return browser.getLocalPoint (&browser.files, inList); };
    browser.updateHoverHelp();
    return s.picture();
}

struct State
{
    const char* name;
    bool needsDemoBank;
    juce::Image (*draw) (Scene&);
};

const State states[] = {
    { "editor", false, drawPanel },
    { "menu", false, drawMenu },
    { "about", false, drawAbout },
    { "dropdown", false, drawDropDown },
    { "browser", true, drawBrowser },
    { "favorites", true, drawFavorites },
    { "search", true, drawSearch },
    { "save-as", true, drawSaveAs },
    { "confirm-delete", true, drawConfirmDelete },
    { "preset-menu", true, drawPresetMenu },
    { "folder-menu", true, drawFolderMenu },
    { "tag-menu", true, drawTagMenu },
    { "hover", true, drawHover },
};

const State* findState (const juce::String& name)
{
    for (const auto& state : states)
        if (name == state.name)
            return &state;
    return nullptr;
}

void printUsage()
{
    std::cerr
        << "usage: zeft_snapshot --out FILE.png [--width W] [--mono|--stereo] [--help-on] [--state NAME] [paramID=value ...]\n"
           "       zeft_snapshot --list-states\n";
}

bool writePng (const juce::Image& image, const juce::File& out)
{
    out.getParentDirectory().createDirectory();
    out.deleteFile();
    juce::FileOutputStream stream (out);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char** argv)
{
    juce::File out;
    int width = 0;
    bool stereo = true;
    bool helpOn = false;
    const State* state = findState ("editor");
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
            state = findState ("browser");
        else if (arg == "--state" && i + 1 < argc)
        {
            state = findState (argv[++i]);
            if (state == nullptr)
            {
                std::cerr << "zeft_snapshot: no state " << argv[i] << " (--list-states lists them)\n";
                return 2;
            }
        }
        else if (arg == "--list-states")
        {
            for (const auto& s : states)
                std::cout << s.name << "\n";
            return 0;
        }
        else if (arg.contains ("="))
            assignments.add (arg);
        else
        {
            printUsage();
            return 2;
        }
    }

    if (out == juce::File())
    {
        std::cerr << "zeft_snapshot: --out is required\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tolerateMissingX11Atoms();

    const auto demoHome = state->needsDemoBank ? makeDemoBank() : juce::File();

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

    // After the stored switch is read: the first window of a process reads it.
    PluginEditor::readStoredHelpSwitchOnce();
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

    processor->prepareToPlay (Scene::sampleRate, 512);
    const int channels = stereo ? 2 : 1;
    playLoop (*processor, channels, Scene::sampleRate, 4.0);

    int status = 0;
    {
        PluginEditor editor (*processor);
        editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor.setVisible (true);

        Scene scene { *processor, editor, channels };
        scene.settle (12);
        const auto image = state->draw (scene);

        if (! image.isValid())
        {
            std::cerr << "zeft_snapshot: the " << state->name << " state could not be reached\n";
            status = 1;
        }
        else if (! writePng (image, out))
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
