#pragma once

#include "e2e/HostFixture.h"
#include "e2e/InWindowMenus.h"
#include "support/FakeInput.h"
#include "support/MessagePump.h"

#include <limits>
#include <vector>

// What the browser's end-to-end tests share: preset files written as the plug-in writes them, the
// window placed where the pointer can reach it, and the points of the plug-in's design on screen.
namespace browsere2e
{
inline juce::MemoryBlock presetBytes (const juce::String& xml)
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
inline float storedValue (const juce::File& file, const juce::String& id)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() < 9)
        return std::numeric_limits<float>::quiet_NaN();
    const auto xml = juce::parseXML (
        juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9));
    if (xml != nullptr)
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == id)
                return (float) param->getDoubleAttribute ("value");
    return std::numeric_limits<float>::quiet_NaN();
}

// Smaller and in the screen's far corner, clear of the windows that the in-process tests running
// at the same time open at the top left, where the pointer's clicks would land instead.
inline void showInTheCorner (juce::AudioProcessorEditor& editor)
{
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible (true);
    pumpMessagesFor (std::chrono::milliseconds (300));
    editor.setSize (800, 432);
    pumpMessagesFor (std::chrono::milliseconds (300));
    editor.setTopLeftPosition (
        juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea.getBottomRight()
        - juce::Point<int> (editor.getWidth(), editor.getHeight()));
    pumpMessagesFor (std::chrono::milliseconds (300));
}

// The bank in the fixture's own data folder.
inline juce::File bankRoot()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}))
        .getChildFile ("Vantrel/ZEFT/Presets");
}

// A point of the plug-in's 1000 x 540 design, on the screen.
inline juce::Point<int> onScreen (const juce::Component& editor, float x, float y)
{
    const auto b = editor.getScreenBounds();
    return juce::Point<int> (b.getX() + juce::roundToInt (x * (float) b.getWidth() / 1000.0f),
                             b.getY() + juce::roundToInt (y * (float) b.getHeight() / 540.0f));
}

// A preset file's tags, or its description, as it holds them ("zeft_presettags",
// "zeft_presetnote"); "?" when the file or the value is missing.
inline juce::String storedExtra (const juce::File& file, const juce::String& id)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() < 9)
        return "?";
    const auto xml = juce::parseXML (
        juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9));
    if (xml != nullptr)
        for (auto* extra : xml->getChildWithTagNameIterator ("EXTRA"))
            if (extra->getStringAttribute ("id") == id)
                return extra->getStringAttribute ("value");
    return "?";
}

inline juce::String storedTags (const juce::File& file)
{
    return storedExtra (file, "zeft_presettags");
}

// Each test's own folder in the bank, and the bank's Default, go back to how they were after the
// test, however it ended: a new insert starts from the Default, and the next run's folders must
// sort first again.
class BrowserE2E : public HostedPlugin
{
protected:
    juce::File ownFolder (const juce::String& name)
    {
        folders.push_back (bankRoot().getChildFile (name));
        return folders.back();
    }

    juce::File keptDefault()
    {
        hadDefault = defaultFile.loadFileAsData (defaultBefore);
        defaultKept = true;
        return defaultFile;
    }

    void TearDown() override
    {
        pumpMessagesFor (std::chrono::milliseconds (50));
        for (auto& folder : folders)
            folder.deleteRecursively();
        if (defaultKept && hadDefault)
            defaultFile.replaceWithData (defaultBefore.getData(), defaultBefore.getSize());
        else if (defaultKept)
            defaultFile.deleteFile();
        HostedPlugin::TearDown();
    }

private:
    std::vector<juce::File> folders;
    const juce::File defaultFile { bankRoot().getChildFile ("Default.ZEFTPreset") };
    juce::MemoryBlock defaultBefore;
    bool defaultKept = false, hadDefault = false;
};

inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (64) == name)
            return p;
    return nullptr;
}
// Colours of the plug-in's palette as the screen shows them.
constexpr juce::uint32 menuFillColour = 0x1a2029;  // the in-window menu
constexpr juce::uint32 stripFillColour = 0x151a22; // the browser's frame

// Points of the open browser in the plug-in's 1000 x 540 design: the browser sits at (140, 42),
// 720 wide, its rows 24 high.
struct BrowserPoints
{
    const juce::Component& editor;

    juce::Point<int> at (float x, float y) const { return onScreen (editor, x, y); }
    juce::Point<int> presetRow (int row) const { return at (600, 93.0f + 24.0f * (float) row); }
    juce::Point<int> folderRow (int row) const { return at (245, 93.0f + 24.0f * (float) row); }
    juce::Point<int> searchField() const { return at (300, 63); }
    juce::Point<int> saveButton() const { return at (322, 388); }
    juce::Point<int> saveAsButton() const { return at (440, 388); }
    juce::Point<int> deleteButton() const { return at (673, 388); }
    juce::Point<int> closeButton() const { return at (790, 388); }
    // The save panel over the lists: its name field, OK and CANCEL.
    juce::Point<int> saveNameField() const { return at (480, 87); }
    juce::Point<int> saveOkButton() const { return at (585, 304); }
    juce::Point<int> saveCancelButton() const { return at (683, 304); }
    juce::Point<int> barName() const { return at (500, 20); }
    // The browser's left margin, which only its frame covers.
    juce::Point<int> frame() const { return at (145, 242); }
    // A design offset from a point on the screen.
    juce::Point<int> offset (juce::Point<int> screen, float dx, float dy) const
    {
        return screen
               + juce::Point<int> (juce::roundToInt (dx * (float) editor.getWidth() / 1000.0f),
                                   juce::roundToInt (dy * (float) editor.getHeight() / 540.0f));
    }
    // The row showing `text` of a menu that opened at `anchor` (its top left), well inside the
    // row's text.
    juce::Point<int> menuRow (juce::Point<int> anchor, const MenuLayout& menu, const juce::String& text) const
    {
        return offset (anchor, 60, menu.rowCentre (text));
    }
};

// The preset name in the bar opens the browser; folder row 3 is the first folder under the root,
// where each test's own folder, named "0 …", sorts.
inline void openFirstFolder (FakeInput& pointer, const juce::Component& editor)
{
    const BrowserPoints points { editor };
    pointer.click (points.barName());
    pointer.click (points.folderRow (3));
}

// The in-window menu opens with its top left at the point it was asked for; left of its rows'
// text, below its first row's top, it shows its own fill.
inline bool inWindowMenuAt (FakeInput& input, const BrowserPoints& points, juce::Point<int> anchor)
{
    return input.pointsShowing (points.offset (anchor, 10, 14), menuFillColour) >= 5;
}

inline bool browserShown (FakeInput& input, const BrowserPoints& points)
{
    return input.pointsShowing (points.frame(), stripFillColour) >= 5;
}
} // namespace browsere2e
