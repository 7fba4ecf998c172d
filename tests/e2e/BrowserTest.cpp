#include "e2e/HostFixture.h"
#include "support/MessagePump.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <limits>

namespace
{
// The plug-in's window is the plug-in's own X11 window inside the host's: only the X server can
// click it. XTest is loaded at run time, as the framework loads X11 itself.
struct FakePointer
{
    FakePointer()
    {
        x11 = ::dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        xtst = ::dlopen ("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr || xtst == nullptr)
            return;
        openDisplay = (OpenDisplay) ::dlsym (x11, "XOpenDisplay");
        closeDisplay = (CloseDisplay) ::dlsym (x11, "XCloseDisplay");
        flush = (Flush) ::dlsym (x11, "XFlush");
        motion = (Motion) ::dlsym (xtst, "XTestFakeMotionEvent");
        button = (Button) ::dlsym (xtst, "XTestFakeButtonEvent");
        key = (Key) ::dlsym (xtst, "XTestFakeKeyEvent");
        grabServer = (Flush) ::dlsym (x11, "XGrabServer");
        ungrabServer = (Flush) ::dlsym (x11, "XUngrabServer");
        stringToKeysym = (StringToKeysym) ::dlsym (x11, "XStringToKeysym");
        keysymToKeycode = (KeysymToKeycode) ::dlsym (x11, "XKeysymToKeycode");
        if (openDisplay && closeDisplay && flush && motion && button && key && stringToKeysym && keysymToKeycode && grabServer
            && ungrabServer)
            display = openDisplay (nullptr);
    }
    ~FakePointer()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    bool ready() const { return display != nullptr; }

    // Other tests on the same display move the pointer too: with the server held, the move, the
    // press and the release reach it with nothing in between. Nothing is pumped while it is held,
    // since the plug-in's own connection waits for it.
    void click (juce::Point<int> screen, unsigned int which = 1)
    {
        grabServer (display);
        motion (display, -1, screen.x, screen.y, 0);
        button (display, which, True, 0);
        button (display, which, False, 0);
        ungrabServer (display);
        flush (display);
        // Past the double-click time, so the next click is a click of its own.
        pumpMessagesFor (std::chrono::milliseconds (500));
    }

    // Lower-case letters and digits, pressed where the pointer is.
    void type (const char* text)
    {
        for (const char* c = text; *c != 0; ++c)
        {
            const char name[2] = { *c, 0 };
            const auto code = keysymToKeycode (display, stringToKeysym (name));
            key (display, code, True, 0);
            key (display, code, False, 0);
            flush (display);
            pumpMessagesFor (std::chrono::milliseconds (30));
        }
    }

    using OpenDisplay = Display* (*) (const char*);
    using CloseDisplay = int (*) (Display*);
    using Flush = int (*) (Display*);
    using Motion = int (*) (Display*, int, int, int, unsigned long);
    using Button = int (*) (Display*, unsigned int, Bool, unsigned long);
    void* x11 = nullptr;
    void* xtst = nullptr;
    OpenDisplay openDisplay = nullptr;
    CloseDisplay closeDisplay = nullptr;
    Flush flush = nullptr;
    Flush grabServer = nullptr;
    Flush ungrabServer = nullptr;
    Motion motion = nullptr;
    Button button = nullptr;
    using Key = int (*) (Display*, unsigned int, Bool, unsigned long);
    using StringToKeysym = KeySym (*) (const char*);
    using KeysymToKeycode = KeyCode (*) (Display*, KeySym);
    Key key = nullptr;
    StringToKeysym stringToKeysym = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    Display* display = nullptr;
};

juce::MemoryBlock presetBytes (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    out.flush();
    return block;
}

// A parameter's value as a preset file holds it; NaN when the file or the value is missing.
float storedValue (const juce::File& file, const juce::String& id)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() < 9)
        return std::numeric_limits<float>::quiet_NaN();
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                             (int) block.getSize() - 9));
    if (xml != nullptr)
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return (float) param->getDoubleAttribute ("value");
    return std::numeric_limits<float>::quiet_NaN();
}

// Smaller and in the screen's far corner, clear of the windows that the in-process tests running
// at the same time open at the top left, where the pointer's clicks would land instead.
void showInTheCorner (juce::AudioProcessorEditor& editor)
{
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    pumpMessagesFor (std::chrono::milliseconds (300));
    editor.setSize (800, 432);
    pumpMessagesFor (std::chrono::milliseconds (300));
    editor.setTopLeftPosition (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getBottomRight()
                               - juce::Point<int> (editor.getWidth(), editor.getHeight()));
    pumpMessagesFor (std::chrono::milliseconds (300));
}

// The bank in the fixture's own data folder.
juce::File bankRoot()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {})).getChildFile ("Vantrel/ZEFT/Presets");
}

// A point of the plug-in's 1000 x 540 design, on the screen.
juce::Point<int> onScreen (const juce::Component& editor, float x, float y)
{
    const auto b = editor.getScreenBounds();
    return juce::Point<int> (b.getX() + juce::roundToInt (x * (float) b.getWidth() / 1000.0f),
                             b.getY() + juce::roundToInt (y * (float) b.getHeight() / 540.0f));
}

// The preset name in the bar opens the browser; folder row 3 is the first folder under the root,
// where each test's own folder, named "0 …", sorts.
void openFirstFolder (FakePointer& pointer, const juce::Component& editor)
{
    pointer.click (onScreen (editor, 500, 20));
    pointer.click (onScreen (editor, 245, 164));
}

// A preset file's tags as it holds them; "?" when the file or its tags are missing.
juce::String storedTags (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() < 9)
        return "?";
    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                             (int) block.getSize() - 9));
    if (xml != nullptr)
        for (auto* extra : xml->getChildWithTagNameIterator ("EXTRA"))
            if (extra->getStringAttribute ("id") == "zeft_presettags")
                return extra->getStringAttribute ("value");
    return "?";
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}

using BrowserE2E = HostedPlugin;

// Through the built bundle: the preset name opens the browser, a folder and a preset are clicked
// with the X server's pointer, and the host sees the preset's parameter values.
TEST_F (BrowserE2E, Vst3EditorLoadsAPresetClickedInTheBrowser)
{
    FakePointer pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    // Its own folder, whose name sorts before any other, holding one preset.
    const auto folder = bankRoot().getChildFile ("0 E2E");
    ASSERT_TRUE (folder.createDirectory());
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/>"
                                    "<PARAM id=\"vt_zeft_bits_s\" value=\"6\"/></ZEFT>");
    ASSERT_TRUE (folder.getChildFile ("Clicked.ZEFTPreset").replaceWithData (bytes.getData(), bytes.getSize()));

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    auto* bits = parameterNamed (*plugin, "Bits");
    ASSERT_NE (mix, nullptr);
    ASSERT_NE (bits, nullptr);
    EXPECT_NEAR (mix->getValue(), 0.0f, 1e-6f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    const auto at = [&] (float x, float y) { return onScreen (*editor, x, y); };

    openFirstFolder (pointer, *editor);
    pointer.click (at (600, 92));   // preset row 0

    const bool arrived = pumpMessagesUntil ([&] { return std::abs (mix->getValue() - 0.375f) < 1e-4f; },
                                            std::chrono::seconds (60));
    EXPECT_TRUE (arrived) << "Mix is " << mix->getValue();
    EXPECT_NEAR (bits->getValue(), 6.0f / 11.0f, 1e-4f);

    editor = nullptr;
    pumpMessagesFor (std::chrono::milliseconds (50));
    folder.deleteRecursively();
}

// Through the built bundle: a loaded preset saved over with SAVE and OK, then saved as a new
// preset with SAVE AS, a typed name and OK; the files hold the host's parameter values.
TEST_F (BrowserE2E, Vst3EditorSavesAndSavesAsFromTheBrowser)
{
    FakePointer pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    const auto folder = bankRoot().getChildFile ("0 E2E Save");
    ASSERT_TRUE (folder.createDirectory());
    const auto loaded = folder.getChildFile ("Loaded.ZEFTPreset");
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/></ZEFT>");
    ASSERT_TRUE (loaded.replaceWithData (bytes.getData(), bytes.getSize()));

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    const auto at = [&] (float x, float y) { return onScreen (*editor, x, y); };
    // The browser's SAVE and SAVE AS buttons, and the form's OK, in the 1000 x 540 design.
    const auto saveButton = at (322, 388), saveAsButton = at (440, 388), okButton = at (585, 342);

    openFirstFolder (pointer, *editor);
    pointer.click (at (600, 92));   // preset row 0
    ASSERT_TRUE (pumpMessagesUntil ([&] { return std::abs (mix->getValue() - 0.375f) < 1e-4f; }, std::chrono::seconds (60)));

    mix->setValueNotifyingHost (0.5f);
    pointer.click (saveButton);
    pointer.click (okButton);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (storedValue (loaded, "vt_zeft_mix_s") - 50.0f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (loaded, "vt_zeft_mix_s");

    mix->setValueNotifyingHost (0.25f);
    pointer.click (saveAsButton);
    pointer.type ("fresh");
    pointer.click (okButton);
    const auto fresh = folder.getChildFile ("fresh.ZEFTPreset");
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (storedValue (fresh, "vt_zeft_mix_s") - 25.0f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (fresh, "vt_zeft_mix_s");
    EXPECT_NEAR (storedValue (loaded, "vt_zeft_mix_s"), 50.0f, 1e-3f);

    editor = nullptr;
    pumpMessagesFor (std::chrono::milliseconds (50));
    folder.deleteRecursively();
}

// Through the built bundle: a right click on a preset opens its menu inside the window; its tag
// menu's entry takes a tag off the file, and the menu's startup-default entry writes the bank's
// Default with the host's parameter values.
TEST_F (BrowserE2E, Vst3EditorPresetMenuWritesTagsAndTheStartupDefault)
{
    FakePointer pointer;
    if (! pointer.ready())
        GTEST_SKIP() << "no XTest on this display";

    const auto root = bankRoot();
    const auto folder = root.getChildFile ("0 E2E Menu");
    ASSERT_TRUE (folder.createDirectory());
    const auto tagged = folder.getChildFile ("Tagged.ZEFTPreset");
    const auto bytes = presetBytes ("<ZEFT fmt=\"1\"><PARAM id=\"vt_zeft_mix_s\" value=\"37.5\"/>"
                                    "<EXTRA id=\"zeft_presettags\" value=\"e2etag, warm\"/></ZEFT>");
    ASSERT_TRUE (tagged.replaceWithData (bytes.getData(), bytes.getSize()));

    // A new insert starts from the bank's Default: this test's own must not outlive it.
    const auto defaultFile = root.getChildFile ("Default.ZEFTPreset");
    juce::MemoryBlock defaultBefore;
    const bool hadDefault = defaultFile.loadFileAsData (defaultBefore);

    auto plugin = load (vst3Bundle());
    ASSERT_NE (plugin, nullptr);
    auto* mix = parameterNamed (*plugin, "Mix");
    ASSERT_NE (mix, nullptr);
    mix->setValueNotifyingHost (0.625f);

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    showInTheCorner (*editor);

    const auto at = [&] (float x, float y) { return onScreen (*editor, x, y); };
    // The menus open with their top left at the click, in the 1000 x 540 design; their rows follow
    // a 4-point margin: a header of 18, items of 22, separators of 7.
    const float rowX = 600.0f, rowY = 92.0f;
    const auto menuRow = [&] (float centreBelowTop) { return at (rowX + 60.0f, rowY + centreBelowTop); };
    const auto tagsEntry = menuRow (4 + 18 + 22 + 7 + 22 * 3 + 11);
    const auto startupDefaultEntry = menuRow (4 + 18 + 22 + 7 + 22 * 5 + 7 + 11);
    const auto firstTag = menuRow (4 + 18 + 11);

    openFirstFolder (pointer, *editor);

    pointer.click (at (rowX, rowY), 3); // preset row 0's menu
    pointer.click (tagsEntry);
    pointer.click (firstTag); // the preset's own first tag, ticked: a click takes it off
    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedTags (tagged) == "warm"; }, std::chrono::seconds (60)))
        << storedTags (tagged);
    EXPECT_NEAR (storedValue (tagged, "vt_zeft_mix_s"), 37.5f, 1e-3f) << "the tag edit kept the sound";

    pointer.click (at (rowX, rowY), 3);
    pointer.click (startupDefaultEntry);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return std::abs (storedValue (defaultFile, "vt_zeft_mix_s") - 62.5f) < 1e-3f; },
                                    std::chrono::seconds (60)))
        << storedValue (defaultFile, "vt_zeft_mix_s");

    editor = nullptr;
    pumpMessagesFor (std::chrono::milliseconds (50));
    folder.deleteRecursively();
    if (hadDefault)
        defaultFile.replaceWithData (defaultBefore.getData(), defaultBefore.getSize());
    else
        defaultFile.deleteFile();
}
} // namespace
