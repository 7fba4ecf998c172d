#include "browser/VTBankBrowser.h"

#include "editor/GuiStatics.h"
#include "editor/ThemePalette.h"

VTBankBrowser::VTBankBrowser (PluginProcessor& p) : processor (p) {}

VTBankBrowser::~VTBankBrowser() = default;

void VTBankBrowser::setOpen (bool open)
{
    setVisible (open);
    if (open)
        toFront (false);
}

void VTBankBrowser::stepPreset (int) {}

void VTBankBrowser::hideSavePanel() {}

void VTBankBrowser::showStatus (const juce::String& text)
{
    // While hidden the editor's strip shows the text; the browser's own strip comes with its lists.
    if (! isVisible() && onStatusMessage)
        onStatusMessage (text);
}

void VTBankBrowser::paint (juce::Graphics& g)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    g.fillAll (palette[ThemePalette::windowBackground]);
    g.setColour (palette[ThemePalette::border]);
    g.drawRect (getLocalBounds());
}
