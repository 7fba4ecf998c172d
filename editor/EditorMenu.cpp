// The editor's main menu and its commands.

#include "editor/PluginEditor.h"

#include "browser/VTBankBrowser.h"
#include "core/PluginConstants.h"
#include "gui/ExternalOpen.h"
#include "gui/GuiStatics.h"
#include "presets/GlobalSettings.h"
#include "presets/PresetBank.h"
#include "presets/PresetFile.h"
#include "processor/PluginProcessor.h"

namespace
{
// Menu command IDs. The two negative ones have no case in handleMenuCommand, so choosing them runs
// no command there.
enum MenuIds
{
    aboutId = 1,
    guideEnPrintId = 3,
    guideDePrintId = 4,
    guideJaPrintId = 5,
    guideEnDarkId = 6,
    guideDeDarkId = 7,
    guideJaDarkId = 8,
    quickGuidesId = 9,
    presetFolderId = 10,
    defaultSizeId = 11,
    tooltipId = 12,
    backLink = -100,
    manualsLink = -101
};

// Opened by the Quick Guides item.
const juce::String quickGuideUrl ("https://vantrel.com/zeft_quick_guide/");

// The Default's width is only honoured in this range when an instance opens.
constexpr int defaultWidthMin = 500;
constexpr int defaultWidthMax = 2000;

} // namespace

// Looks under the user data home first, then in each system directory in order, and returns the
// first file that exists. When none exists it still returns the user path, so callers can check it
// or report it. For example, the suffix "DE_D" gives ".../User Guides/<name> User Guide-DE_D.pdf".
juce::File PluginEditor::findUserGuide (const juce::String& suffix, const juce::StringArray& systemDataDirectories)
{
    const auto& name = PluginConstants::displayName;
    const juce::String relative = "Vantrel/" + name + "/User Guides/" + name + " User Guide-" + suffix + ".pdf";
    const auto user = getUserDataHome().getChildFile (relative);
    if (user.exists())
        return user;
    for (const auto& dir : systemDataDirectories)
    {
        const juce::File system (dir + "/" + relative);
        if (system.exists())
            return system;
    }
    return user;
}

// Adds a Dark item and a Print item for each language. The Dark file's suffix gets "_D", and
// makeItem's third argument is whether that PDF exists as a file.
void PluginEditor::addUserGuideItems (std::vector<InlineMenu::Item>& items, const juce::String& language, int darkId,
                                      int printId) const
{
    items.push_back (InlineMenu::makeItem (darkId, language + " - Dark",
                                           findUserGuide (language + "_D", userGuideSystemDirectories).existsAsFile()));
    items.push_back (InlineMenu::makeItem (printId, language + " - Print",
                                           findUserGuide (language, userGuideSystemDirectories).existsAsFile()));
}

// Index 0 is the main level and index 1 is Manuals. The tooltip item's label and fourth argument
// both come from one read of helpTooltipsOn.
std::vector<std::vector<InlineMenu::Item>> PluginEditor::buildMenuLevels() const
{
    const bool helpOn = helpTooltipsOn.load() != 0;
    std::vector<InlineMenu::Item> main {
        InlineMenu::makeItem (aboutId, "About"),
        InlineMenu::makeItem (manualsLink, "Manuals"),
        InlineMenu::makeSeparator(),
        InlineMenu::makeItem (tooltipId, helpOn ? "Tooltip is ON" : "Tooltip is OFF", true, helpOn),
        InlineMenu::makeItem (presetFolderId, "Open Preset Folder"),
        InlineMenu::makeItem (defaultSizeId, "Set Default Size"),
    };
    std::vector<InlineMenu::Item> manuals {
        InlineMenu::makeItem (backLink, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9  Back"))),
        InlineMenu::makeHeader ("Manuals"),
        InlineMenu::makeItem (quickGuidesId, "Quick Guides"),
        InlineMenu::makeSeparator(),
    };
    addUserGuideItems (manuals, "EN", guideEnDarkId, guideEnPrintId);
    addUserGuideItems (manuals, "DE", guideDeDarkId, guideDePrintId);
    addUserGuideItems (manuals, "JA", guideJaDarkId, guideJaPrintId);
    return { std::move (main), std::move (manuals) };
}

void PluginEditor::showMenu()
{
    // The callback holds only a SafePointer, so a choice made after the editor is gone is dropped.
    // The menu opens at the button's bottom-left corner.
    juce::Component::SafePointer<PluginEditor> safe (this);
    showInlineMenuLevels (&menuButton, { 0, menuButton.getHeight() }, buildMenuLevels(),
                          [safe] (int id)
                          {
        if (auto* editor = safe.getComponent())
            editor->handleMenuCommand (id);
    });
}

void PluginEditor::openUserGuide (const juce::File& guide)
{
    // A guide removed after the menu was built gets the status message instead.
    if (guide.existsAsFile())
        openWithDesktop (guide.getFullPathName());
    else
        showStatusMessage ("MANUALS - that guide is not installed yet.", 4000);
}

void PluginEditor::handleMenuCommand (int id)
{
    static const std::map<int, const char*> guideSuffixes {
        { guideEnPrintId, "EN" },  { guideDePrintId, "DE" },  { guideJaPrintId, "JA" },
        { guideEnDarkId, "EN_D" }, { guideDeDarkId, "DE_D" }, { guideJaDarkId, "JA_D" },
    };

    // The six guide IDs go through the suffix map to one file lookup each. Every other ID falls to
    // the switch, where the links and unknown IDs do nothing.
    if (auto it = guideSuffixes.find (id); it != guideSuffixes.end())
    {
        openUserGuide (findUserGuide (it->second, userGuideSystemDirectories));
        return;
    }

    switch (id)
    {
        case aboutId: showAbout(); break;
        case quickGuidesId: openWithDesktop (quickGuideUrl); break;
        case presetFolderId:
        {
            const auto root = getPresetBankRoot();
            if (root.exists())
                openWithDesktop (root.getFullPathName());
            else
                showStatusMessage ("The preset folder is not there yet.", 4000);
            break;
        }
        case defaultSizeId:
        {
            int width = 0;
            if (setDefaultSize (&width))
            {
                showStatusMessage ("SIZE - a new instance will open at " + juce::String (width) + " px wide.", 4000);
                // The Default was rewritten: the open browser takes its new time as its own change.
                if (browser != nullptr && browser->isVisible() && ! browser->isPanelOpen())
                    browser->refresh();
            }
            else
                showStatusMessage ("SIZE - could not write the Default preset. The default size was NOT changed.",
                                   4000);
            break;
        }
        case tooltipId: toggleHelpTooltips(); break;
        default: break;
    }
}

// The window width is clamped to 500..2000: a 2400 px window stores 2000, and a 420 px one stores
// 500. The width is reported even if the write fails. The loaded preset version is refreshed only
// after a successful write, but the host is told of a non-parameter change either way.
bool PluginEditor::setDefaultSize (int* widthWritten)
{
    // A window narrower or wider than the Default may hold (some hosts allow either) stores the
    // nearest width a new instance will really open at.
    const int width = juce::jlimit (defaultWidthMin, defaultWidthMax, contentBounds().getWidth());
    if (widthWritten != nullptr)
        *widthWritten = width;

    const bool written = writeDefaultWindowWidth (width);
    if (written)
        processor.refreshLoadedPresetVersion (getDefaultPresetFile());
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return written;
}

void PluginEditor::saveHelpSwitch()
{
    // While another instance holds the settings file (it may be stopped), the switch is stored
    // once that one is done: the poll timer tries again, without waiting for it.
    const bool on = helpTooltipsOn.load() != 0;
    // Stays true only when the write failed because the file was busy. Any other failure leaves it
    // false, so the poll timer does not retry.
    helpSwitchUnsaved = ! GlobalSettings::write ("tooltip_on", on ? "1" : "0")
                        && GlobalSettings::lastFailure().kind == GlobalSettings::Failure::Kind::busy;
}

void PluginEditor::toggleHelpTooltips()
{
    int old = helpTooltipsOn.load();
    // On failure, compare_exchange_weak reloads old and the flip is recomputed, so a change from
    // another thread is not lost; the value alternates between 0 and 1.
    while (! helpTooltipsOn.compare_exchange_weak (old, old != 0 ? 0 : 1))
    {
    }
    // A failed write is not reported: the switch still holds for this process. A settings file
    // the write found damaged and set aside is.
    saveHelpSwitch();
    // Reset before the recovery notice check and the repaint of the status area.
    statusDeadline = 0;
    if (const auto notice = GlobalSettings::takeRecoveryNotice(); notice.isNotEmpty())
        showStatusMessage (notice, 8000);
    repaint (statusArea());
    controlPanel.repaint();
}
