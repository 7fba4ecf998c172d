#pragma once

#include "browser/VTBankBar.h"
#include "browser/VTBankBrowser.h"
#include "presets/PresetBank.h"
#include "presets/favourites/Favourites.h"
#include "tests/bank/BankTestSupport.h"
#include "tests/editor/EditorTestSupport.h"

namespace browsertest
{
// The process's bank root, emptied before the editor (whose processor writes the Default) exists
// and again afterwards, so each scenario starts from a known bank.
struct CleanBank
{
    CleanBank() { clear(); }
    ~CleanBank() { clear(); }

    static void clear()
    {
        for (const auto& f : getPresetBankRoot().findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            f.isDirectory() ? (void) f.deleteRecursively() : (void) f.deleteFile();
        saveFavourites ({});
    }

    juce::File root { getPresetBankRoot() };
};

// A real editor in a window on the test display, over a clean bank.
struct BrowserWindow : ::testing::Test
{
    VTBankBrowser& browser() { return *window.editor->getBrowser(); }
    VTBankBar& bar() { return *window.editor->getBar(); }
    PluginEditor& editor() { return *window.editor; }

    juce::Point<int> centreOf (juce::Component& c, juce::Rectangle<int> area)
    {
        return editor().getLocalPoint (&c, area.getCentre());
    }
    juce::Point<int> folderRow (int row)
    {
        return centreOf (browser().cats, browser().cats.getRowPosition (row, true));
    }
    juce::Point<int> presetRow (int row)
    {
        // Right of the star box, on the name.
        auto r = browser().files.getRowPosition (row, true);
        return editor().getLocalPoint (&browser().files,
                                       juce::Point<int> (r.getX() + r.getWidth() / 2, r.getCentreY()));
    }
    void clickName() { window.click (editor().getLocalPoint (&bar(), bar().getNameBox().getCentre())); }

    float parameter (const char* id) { return window.processor.getValueTreeState().getRawParameterValue (id)->load(); }

    // Waits for the poll thread's result to be installed.
    bool waitForIndex (const std::function<bool (const BankIndex&)>& ready = {})
    {
        return pumpMessagesUntil (
            [&]
            {
            return browser().scan.bankIndex != nullptr && ! browser().scan.pollThread.isThreadRunning()
                   && (! ready || ready (*browser().scan.bankIndex));
            },
            std::chrono::seconds (60));
    }

    // What typing does, without waiting for the field's posted change message.
    void search (const juce::String& text)
    {
        browser().searchBox.setText (text, false);
        browser().runSearch();
    }

    // Six timer ticks: the browser starts its next pass on the sixth.
    void tickPass()
    {
        for (int i = 0; i < 6; ++i)
            browser().timerCallback();
    }

    CleanBank bank;
    TestEditor window;
};

inline juce::File presetIn (const juce::File& root, const juce::String& relative)
{
    return root.getChildFile (relative + ".ZEFTPreset");
}
} // namespace browsertest
