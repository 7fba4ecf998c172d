#include "editor/VersionWindowGui.h"

#include "core/PluginConstants.h"
#include "gui/EmbeddedFonts.h"
#include "gui/ExternalOpen.h"
#include "gui/GuiStatics.h"
#include "gui/ThemePalette.h"
#include "processor/PluginProcessor.h"

const juce::String VersionWindowGui::siteUrl ("https://vantrel.com");
const juce::String VersionWindowGui::siteText ("vantrel.com");

VersionWindowGui::Link::Link (const juce::String& text, const juce::URL& url)
    : juce::HyperlinkButton (text, url),
      open ([] (const juce::String& address) { return openWithDesktop (address); })
{
}

// Overriding clicked keeps the base button from launching the URL itself; with no open function
// set, a click does nothing.
void VersionWindowGui::Link::clicked()
{
    if (open)
        open (getURL().toString (true));
}

// buildYear is declared after buildDate, so it reads an initialised string. It takes the last four
// characters of __DATE__, which hold the year.
VersionWindowGui::VersionWindowGui (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      link (siteText, juce::URL (siteUrl)),
      version (JucePlugin_VersionString),
      buildDate (__DATE__),
      buildYear (buildDate.getLastCharacters (4)),
      processor (p)
{
    setSize (designWidth, designHeight);
    link.setColour (juce::HyperlinkButton::textColourId, getThemePalette()[ThemePalette::linkText]);
    addAndMakeVisible (link);
}

VersionWindowGui::~VersionWindowGui() = default;

void VersionWindowGui::mouseDown (const juce::MouseEvent&)
{
    // isOpen is cleared only when the pointer is not over the link.
    if (! link.isMouseOver())
        isOpen = 0;
}

juce::String VersionWindowGui::getPanelText() const
{
    return PluginConstants::displayName + " v" + version + "\n\nBuild date: " + buildDate + "\n\n"
           + juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + buildYear + " Vantrel";
}

void VersionWindowGui::paint (juce::Graphics& g)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    const float w = (float) getWidth(), h = (float) getHeight();

    g.setColour (palette[ThemePalette::stripFill]);
    g.setOpacity (0.94f);
    // The fill alone is translucent; opacity goes back to 1 so the border and text draw opaque.
    // The corner radius is 2% of the width, 9.6 at design size.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 0.02f * w);
    g.setOpacity (1.0f);
    g.setColour (palette[ThemePalette::border]);
    // The half-pixel inset puts the 1-pixel border on pixel centres inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 0.02f * w, 1.0f);

    // The font is 12 at the design height and scales with it; for example, a 500-high panel gets
    // 24.
    g.setFont (getEmbeddedFont (false, h * 12.0f / (float) designHeight));
    g.setColour (palette[ThemePalette::textPrimary]);
    // The bottom 15% is left free for the link. The text may wrap to 10 lines and is never
    // squashed horizontally.
    g.drawFittedText (getPanelText(), 0, 0, getWidth(), getHeight() - (int) (0.15f * h), juce::Justification::centred,
                      10, 1.0f);
}

void VersionWindowGui::resized()
{
    const int w = getWidth(), h = getHeight();
    const int lh = (int) (0.06 * h);
    const int lw = (int) (0.9 * w);
    // The link is 6% of the height and 90% of the width, centred at 95% of the height. At 480 by
    // 250 that gives bounds (24, 230, 432, 15).
    link.setBounds ((int) (0.5 * w) - lw / 2, (int) (0.95 * h) - lh / 2, lw, lh);
}
