/*
 * Builds the plug-in window: a top strip holding the preset bar and the A/B, Copy and Menu
 * buttons, the control panel below it, the preset browser and the in-window menu, all placed from
 * a 1000-unit-wide design inside contentBounds(). The constructor runs its steps in a fixed order
 * so that the bar and browser exist before the first layout and before polling starts. Three
 * timers drive it: a 33 ms host-window follower, a 500 ms display check through moved(), and a 100
 * ms poll. The poll picks up state restores, checks dirtiness, expires the status message and Copy
 * light, and retries saving the help switch. The processor's A/B slots are shared state, read on
 * open and written back on preset loads and on close.
 */
#include "editor/PluginEditor.h"

#include "browser/VTBankBar.h"
#include "browser/VTBankBrowser.h"
#include "core/HelpIds.h"
#include "core/PluginConstants.h"
#include "editor/HelpTexts.h"
#include "gui/EmbeddedFonts.h"
#include "gui/FittedText.h"
#include "gui/GuiStatics.h"
#include "presets/GlobalSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/PresetHostOf.h"

#include <cmath>
#include <mutex>

namespace
{
// Only the distinct values matter: timerCallback dispatches on them, with intervals of 100 ms
// (poll), 500 ms (display) and 33 ms (follower).
enum TimerIds
{
    pollTimer = 0,
    displayTimer = 4,
    followerTimer = 100
};
} // namespace

// The settings file is parsed with the same guards as every other untrusted file rather than by
// the framework's properties class, which would expand entity declarations in it without limit.
void PluginEditor::readStoredHelpSwitchOnce()
{
    static std::once_flag once;
    // The first editor in the process reads the file; a stored value of exactly 1 turns help on,
    // and anything else, including a missing key (default 0), turns it off.
    std::call_once (once, [] { helpTooltipsOn.exchange (GlobalSettings::getIntValue ("tooltip_on", 0) == 1 ? 1 : 0); });
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      startupWidthUnset (p.isWindowWidthUnset()),
      processor (p),
      controlPanel (p),
      aboutWindow (p)
{
    // Under AAX, a window opened with no stored width applies the startup default before any
    // sizing step runs.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX && startupWidthUnset)
        processor.applyStartupDefault();

    readStoredHelpSwitchOnce();
    setName ("Main editor");
    addAndMakeVisible (controlPanel);

    setInitialSize();
    startTimer (followerTimer, 33);
    startTimer (displayTimer, 500);

    wireMenuButton();
    wireABButtons();
    wireHelp();
    createBrowserAndBar();

    // Called by hand once the bar and browser exist, since resized() only places them when their
    // pointers are non-null.
    resized();
    showStartupMessage();
    addChildComponent (aboutWindow);

    // Started after the bar and browser exist, because pickUpStateChanges() uses both without a
    // null check.
    startTimer (pollTimer, 100);
    // Runs after every child has been added, so the recursive walk reaches all of them.
    keepButtonsFromKeyboardFocus();
    takeStartingSnapshot();
}

void PluginEditor::wireMenuButton()
{
    menuButton.setTitle ("Menu");
    menuButton.setWantsKeyboardFocus (false);
    menuButton.onClick = [this] { showMenu(); };
    addAndMakeVisible (menuButton);
}

void PluginEditor::wireHelp()
{
    controlPanel.fallbackHelpText = [this]
    {
        // Help texts may vary with a value; only the live-slot key has one, 1.0 while slot B
        // (index 1) is current and 0.0 otherwise.
        const auto value = [this] (const juce::String& key)
        { return key == HelpIds::liveAbSlot && processor.getABSlots().current == 1 ? 1.0f : 0.0f; };
        // The buttons count alone; the preset bar counts with its arrows.
        if (menuButton.isMouseOver (false))
            return ::getHelpText (HelpIds::menu, value);
        if (abButton.isMouseOver (false))
            return ::getHelpText (HelpIds::ab, value);
        if (copyButton.isMouseOver (false))
            return ::getHelpText (HelpIds::abCopy, value);
        if (bar != nullptr && bar->isMouseOver (true))
            return ::getHelpText (HelpIds::preset, value);
        // An empty text means none of the strip's controls is under the mouse.
        return juce::String();
    };
    // Reads the shared atomic on every call, so a toggle made in any window takes effect in all of
    // them.
    shouldShowHelp() = [] { return helpTooltipsOn.load() != 0; };
}

void PluginEditor::createBrowserAndBar()
{
    // The browser is made first because the bar is given a pointer to it.
    browser = std::make_unique<VTBankBrowser> (presetHostOf (processor));
    addChildComponent (*browser);
    bar = std::make_unique<VTBankBar> (presetHostOf (processor), browser.get());
    addAndMakeVisible (*bar);

    // The current A/B slot's stored name wins, falling back to the loaded preset's name; when both
    // are empty, the bar and browser keep their own defaults.
    juce::String firstName = processor.getABSlots().names[processor.getABSlots().current];
    if (firstName.isEmpty())
        firstName = processor.getLoadedPreset().name;
    if (firstName.isNotEmpty())
    {
        bar->setPresetName (firstName);
        browser->setLoadedName (firstName);
    }

    bar->onNameClicked = [this] { browser->setOpen (! browser->isVisible()); };
    bar->onStep = [this] (int step) { browser->stepPreset (step); };
    // Order matters: the snapshot is taken from the newly loaded values, becomes the reference for
    // dirty checks, and is stored as the current slot's reference before the bar is marked clean.
    browser->onPresetLoaded = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->setLoadedName (name);
        takeParameterSnapshot();
        adoptReference (parameterSnapshot);
        processor.getABSlots().referenceValues[processor.getABSlots().current] = parameterSnapshot;
        bar->setDirty (false);
    };
    browser->onPresetRenamed = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->setLoadedName (name);
    };
    browser->onStatusMessage = [this] (const juce::String& text) { showStatusMessage (text, 4000); };
    browser->onInlineMenu = [this] (juce::Component* anchor, juce::Point<int> point,
                                    std::vector<InlineMenu::Item> items, std::function<void (int)> onResult)
    { showInlineMenu (anchor, point, std::move (items), std::move (onResult)); };
}

void PluginEditor::showStartupMessage()
{
    const auto startupText = processor.takeStartupMessage();
    if (startupText.isNotEmpty())
        showStatusMessage (startupText, 8000);
}

void PluginEditor::keepButtonsFromKeyboardFocus()
{
    for (auto* b : juce::Array<juce::Component*> (getChildren()))
        if (dynamic_cast<juce::Button*> (b) != nullptr)
            b->setWantsKeyboardFocus (false);
    // std::function lets the lambda call itself; the walk is depth-first and clears focus on every
    // Button at any depth.
    std::function<void (juce::Component&)> noFocus = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (dynamic_cast<juce::Button*> (child) != nullptr)
                child->setWantsKeyboardFocus (false);
            noFocus (*child);
        }
    };
    noFocus (*this);
}

PluginEditor::~PluginEditor()
{
    // Open popups could otherwise call back into an editor that is being torn down.
    juce::PopupMenu::dismissAllActiveMenus();
    // The panel's help lambda captures this, so it is cleared before any member goes.
    controlPanel.fallbackHelpText = nullptr;
    if (bar != nullptr)
        processor.getABSlots().names[processor.getABSlots().current] = bar->getPresetName();
    stopTimer (pollTimer);
    inlineMenu.hide();
    // The members go in reverse order of declaration: panel, buttons, resizer, menu, then the bar
    // and last the browser.
}

//==============================================================================
void PluginEditor::resized()
{
    if (! isLV2 && ! resizeGuard)
    {
        const int maxW = maxWidthForDisplay();
        // When scaled above 1 and wider than the display allows, the window shrinks to the limit.
        // The nested setSize() re-enters resized() with the guard set and lays everything out, so
        // this call returns.
        if (scale() > 1.01f && maxW < getWidth())
        {
            resizeGuard = true;
            setSize (maxW, heightForWidth (maxW));
            resizeGuard = false;
            return;
        }
    }

    const auto c = contentBounds();
    // For example, content 1500 px wide gives uiScale 1.5.
    uiScale = (float) c.getWidth() / 1000.0f;
    processor.setStateProperty (PluginConstants::windowWidthKey, (float) c.getWidth());

    if (inlineMenu.isVisible())
    {
        // A zero-width content area would give a zero scale, so 1 is used instead.
        const float s = uiScale > 0.0f ? uiScale : 1.0f;
        const auto t = juce::AffineTransform::scale (s).translated ((float) c.getX(), (float) c.getY());
        inlineMenu.setTransform (t);
        inlineMenu.getBackdrop().setTransform (t);
    }

    const float d = processor.editorDesignHeight;
    // The strip is 40 design units above a panel of d units. For example, with d = 460 and content
    // 500 px high, the strip is 500 * 40 / 500 = 40 px.
    const int strip = juce::roundToInt ((float) c.getHeight() * 40.0f / (40.0f + d));
    // jmax keeps the panel height at zero or more when the strip takes the whole height.
    controlPanel.setBounds (c.getX(), c.getY() + strip, c.getWidth(), juce::jmax (0, c.getHeight() - strip));

    if (bar != nullptr)
        bar->setBounds (designRect (340, 7, 320, 26, c));
    if (browser != nullptr)
        browser->setBounds (designRect (140, 42, 720, 368, c));
    menuButton.setBounds (designRect (963, 7, 30, 26, c));
    abButton.setBounds (designRect (839, 7, 64, 26, c));
    copyButton.setBounds (designRect (909, 7, 48, 26, c));

    aboutWindow.setBounds (c.getX() + c.getWidth() / 4, c.getY() + c.getHeight() / 4, c.getWidth() / 2,
                           c.getHeight() / 2);

    if (cornerResizer != nullptr)
    {
        // 18 px square in the bottom-right corner, brought to front so the panel and browser do
        // not cover it.
        cornerResizer->setBounds (c.getRight() - 18, c.getBottom() - 18, 18, 18);
        cornerResizer->toFront (false);
    }

    if (isLV2 && minWidth > 0)
        pushMinimumSizeToWindowManager();
}

int PluginEditor::getControlParameterIndex (juce::Component& c)
{
    // Matches the component's name against parameter IDs; PluginGUI names each control with its
    // parameter ID. Returns -1 for an unnamed component or when nothing matches.
    const auto name = c.getName();
    if (name.isEmpty())
        return -1;
    const auto& params = processor.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]))
            if (withId->paramID == name)
                return i;
    return -1;
}

//==============================================================================
bool PluginEditor::reached (juce::uint32 nowMs, juce::uint32 deadline) noexcept
{
    // Differences in unsigned 32-bit arithmetic stay right across the counter's wrap.
    return (juce::int32) (nowMs - deadline) >= 0;
}

bool PluginEditor::isStatusVisibleNow() const
{
    // A deadline of 0 means no message is pending.
    return statusDeadline != 0 && ! reached (now(), statusDeadline);
}

bool PluginEditor::isCopyLit() const
{
    return copyLitUntil != 0 && ! reached (now(), copyLitUntil);
}

void PluginEditor::timerCallback (int timerID)
{
    if (timerID == displayTimer)
    {
        // The display check is piggy-backed on moved(), run every 500 ms.
        moved();
        return;
    }
    if (timerID == followerTimer)
    {
        followHostWindow();
        return;
    }
    if (timerID != pollTimer)
        return;

    pickUpStateChanges();

    // Dirty checking needs a snapshot to compare with, so it waits until one has been taken.
    if (bar != nullptr && ! parameterSnapshot.empty())
        checkDirty();

    expireStatusAndCopyLight();
    syncAboutWindow();

    // Retried on every poll until no other instance holds the settings lock.
    if (helpSwitchUnsaved && GlobalSettings::lockIsFree())
        saveHelpSwitch();
}

void PluginEditor::pickUpStateChanges()
{
    auto& slots = processor.getABSlots();
    const int counter = processor.stateChangeCounter.load();
    // The processor bumps the counter on each state restore; a changed value means the shown name,
    // reference and host display must all be refreshed.
    if (counter != lastStateChangeCount)
    {
        lastStateChangeCount = counter;
        adoptReference (slots.referenceValues[slots.current]);
        auto name = processor.getLoadedPreset().name;
        // A restored state with no preset name shows as "INIT".
        if (name.isEmpty())
            name = "INIT";
        bar->setPresetName (name);
        browser->setLoadedName (name);
        browser->hideSavePanel();
        // Writes the current width back, so the restored state carries this window's size.
        processor.setStateProperty (PluginConstants::windowWidthKey, (float) contentBounds().getWidth());
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        abButton.repaint();
    }
    else if (slots.referenceValues[slots.current] != adoptedReference)
    {
        // The A/B seeding of a restore made on another thread has landed after the counter moved.
        adoptReference (slots.referenceValues[slots.current]);
    }
}

void PluginEditor::expireStatusAndCopyLight()
{
    // A shown message with no deadline also counts as expired.
    if (statusShown && (statusDeadline == 0 || reached (now(), statusDeadline)))
    {
        statusShown = false;
        repaint (statusArea());
    }
    if (copyLitUntil != 0 && reached (now(), copyLitUntil))
    {
        copyLitUntil = 0;
        copyButton.repaint();
    }
}

//==============================================================================
void PluginEditor::showStatusMessage (const juce::String& text, int milliseconds)
{
    // Nothing to say takes the shown message away (a preset loaded without a description).
    if (text.isEmpty())
    {
        statusText.clear();
        statusShown = false;
        statusDeadline = 0;
        repaint (statusArea());
        return;
    }

    statusText = text;
    statusShown = true;
    statusDeadline = now() + (juce::uint32) milliseconds;
    // 0 means no deadline, so a sum that wraps to exactly 0 is nudged to 1. For example, now =
    // 4294963296 plus 4000 ms wraps to 0 and becomes 1.
    if (statusDeadline == 0)
        statusDeadline = 1;
    repaint (statusArea());
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    const auto c = contentBounds();
    // Black fills the margins when the kept aspect ratio leaves the content smaller than the
    // window.
    if (c != getLocalBounds())
        g.fillAll (juce::Colours::black);
    const float d = processor.editorDesignHeight;
    // Same formula as in resized(), so the painted strip lines up with the panel's top edge.
    const int strip = juce::roundToInt ((float) c.getHeight() * 40.0f / (40.0f + d));
    g.setColour (juce::Colour (0xff181c23));
    g.fillRect (c.getX(), c.getY(), c.getWidth(), strip);
    const float u = (float) c.getHeight() / (40.0f + d);
    const float line = juce::jmax (u, 1.0f);
    g.setColour (juce::Colour (0xff2a3340));
    // The divider is the strip's last row, at least 1 px thick.
    g.fillRect ((float) c.getX(), (float) (c.getY() + strip) - line, (float) c.getWidth(), line);

    if (aboutWindow.isOpen != 0)
    {
        // While the About window is open, the captured backdrop is drawn and darkened by 20 %.
        if (aboutBackdrop.isValid())
            g.drawImage (aboutBackdrop, c.toFloat());
        g.fillAll (juce::Colours::black.withAlpha (0.2f));
    }
}

void PluginEditor::paintOverChildren (juce::Graphics& g)
{
    // Goes by the deadline rather than statusShown, so the message disappears on time even before
    // the next poll clears the flag.
    if (! isStatusVisibleNow())
        return;
    const auto c = contentBounds();
    const auto area = statusArea();
    const float d = processor.editorDesignHeight;
    const float u = (float) c.getHeight() / (40.0f + d);
    g.setColour (juce::Colour (0xff0b0e14));
    g.fillRect (area);
    g.setColour (juce::Colour (0xff2a3340));
    g.fillRect ((float) c.getX(), (float) area.getY(), (float) c.getWidth(), juce::jmax (u, 1.0f));
    g.setColour (juce::Colour (0xffe6f0ff));
    g.setFont (getEmbeddedFont (true, 13.5f * u));
    // The text is inset 30 design units on each side and runs from the top of the status area to
    // the content's bottom.
    drawFittedParagraph (g, statusText,
                         { juce::roundToInt ((float) c.getX() + 30.0f * u), area.getY(),
                           juce::roundToInt (juce::jmax (0.0f, (float) c.getWidth() - 60.0f * u)),
                           juce::jmax (0, c.getBottom() - area.getY()) },
                         juce::Justification::centredLeft, 2, 0.9f);
}

//==============================================================================
void PluginEditor::showInlineMenuLevels (juce::Component* anchorComponent, juce::Point<int> point,
                                         std::vector<std::vector<InlineMenu::Item>> levels,
                                         std::function<void (int)> onResult)
{
    // A point given relative to an anchor is turned into editor coordinates; with no anchor it is
    // already in them.
    const auto p = anchorComponent != nullptr ? getLocalPoint (anchorComponent, point) : point;
    const auto c = contentBounds();
    const float s = c.getWidth() > 0 ? (float) c.getWidth() / 1000.0f : 1.0f;
    // For example, content at x = 100 and 1500 px wide (s = 1.5), with p.x = 400, gives design x
    // (400 - 100) / 1.5 = 200.
    const juce::Point<int> designPoint (juce::roundToInt ((float) (p.x - c.getX()) / s),
                                        juce::roundToInt ((float) (p.y - c.getY()) / s));
    const auto t = juce::AffineTransform::scale (s).translated ((float) c.getX(), (float) c.getY());
    inlineMenu.setTransform (t);
    inlineMenu.getBackdrop().setTransform (t);
    // Every menu, however it was opened, stays above the bottom strip: a status message is drawn
    // over everything there, and would hide the rows that reach into it. A press anywhere in the
    // window still closes the menu.
    const juce::Rectangle<int> window (0, 0, 1000, (int) ((float) c.getHeight() / s));
    // The status area's top in design units, floored so the menu never reaches into it; jlimit
    // below keeps it within 0 and the window height.
    const int stripTop = (int) std::floor ((float) (statusArea().getY() - c.getY()) / s);
    inlineMenu.show (*this, designPoint, window.withBottom (juce::jlimit (0, window.getBottom(), stripTop)),
                     std::move (levels), std::move (onResult), window);
}

void PluginEditor::showInlineMenu (juce::Component* anchorComponent, juce::Point<int> point,
                                   std::vector<InlineMenu::Item> items, std::function<void (int)> onResult)
{
    // A single list is shown as a one-level menu.
    std::vector<std::vector<InlineMenu::Item>> levels;
    levels.push_back (std::move (items));
    showInlineMenuLevels (anchorComponent, point, std::move (levels), std::move (onResult));
}
