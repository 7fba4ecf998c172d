#include "editor/PluginEditor.h"

#include "browser/VTBankBar.h"
#include "browser/VTBankBrowser.h"
#include "editor/EmbeddedFonts.h"
#include "editor/FittedText.h"
#include "editor/GuiStatics.h"
#include "editor/HelpTexts.h"
#include "editor/ThemePalette.h"
#include "editor/X11Window.h"
#include "presets/PresetFile.h"
#include "processor/HelpIds.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
enum TimerIds
{
    pollTimer = 0,
    displayTimer = 4,
    followerTimer = 100
};

const juce::String widthKey ("vt_zeft_wwidth");

// The stored width as whole pixels; 0 for anything a cast to int could not take.
int storedWidthIn (float value)
{
    return std::isfinite (value) && value >= 1.0f && value <= 100000.0f ? (int) value : 0;
}

const juce::String bypassId ("vt_zeft_bypass_b");

juce::String slotLetter (int slot) { return slot == 0 ? "A" : "B"; }

void paintButtonFace (juce::Graphics& g, juce::Button& b, bool lit)
{
    callThemePaintHook();
    const auto& palette = getThemePalette();
    const auto bounds = b.getLocalBounds().toFloat();
    const float v = bounds.getHeight() / 21.0f;
    const juce::Rectangle<float> r (bounds.getX() + v, bounds.getY() + v, juce::jmax (0.0f, bounds.getWidth() - 2 * v),
                                    juce::jmax (0.0f, bounds.getHeight() - 2 * v));
    g.setColour (lit ? palette[ThemePalette::buttonFaceOver] : palette[ThemePalette::buttonFace]);
    g.fillRoundedRectangle (r, 3 * v);
    g.setColour (palette[ThemePalette::buttonOutline]);
    g.drawRoundedRectangle (r, 3 * v, v);
}

juce::Rectangle<float> faceRect (juce::Button& b)
{
    const auto bounds = b.getLocalBounds().toFloat();
    const float v = bounds.getHeight() / 21.0f;
    return { bounds.getX() + v, bounds.getY() + v, juce::jmax (0.0f, bounds.getWidth() - 2 * v),
             juce::jmax (0.0f, bounds.getHeight() - 2 * v) };
}

} // namespace

//==============================================================================
PluginEditor::MenuButton::MenuButton() : juce::Button ("Menu") {}

void PluginEditor::MenuButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintButtonFace (g, *this, highlighted || down);
    const float w = (float) getWidth(), h = (float) getHeight();
    const float bw = w * 0.5f, bh = h * 0.09f;
    g.setColour (getThemePalette()[ThemePalette::buttonText]);
    for (float f : { 0.32f, 0.5f, 0.68f })
        g.fillRoundedRectangle ((w - bw) * 0.5f, h * f - bh * 0.5f, bw, bh, bh * 0.4f);
}

PluginEditor::StripButton::StripButton (const juce::String& name) : juce::Button (name) {}

void PluginEditor::StripButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    paintButtonFace (g, *this, highlighted || down);
    if (labelPainter)
        labelPainter (g, faceRect (*this));
}

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      startupWidthUnset (p.isWindowWidthUnset()),
      processor (p),
      controlPanel (p),
      aboutWindow (p)
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX && startupWidthUnset)
        processor.applyStartupDefault();

    setName ("Main editor");
    addAndMakeVisible (controlPanel);

    // Initial sizing.
    isLV2 = processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
    if (isLV2)
    {
        reaperMode = isReaperHost();
        ardourMode = isArdourHost();
        nudgeCountdown = reaperMode ? 9 : 0;
        ardourCountdown = ardourMode ? 60 : 0;
    }
    setResizable (true, ! isLV2);
    if (reaperMode && cornerResizer == nullptr)
    {
        cornerResizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
        addAndMakeVisible (*cornerResizer);
    }
    processor.editorDesignHeight = 500.0f;
    constrainer.setFixedAspectRatio (1000.0 / 540.0);
    if (! isLV2 && getConstrainer() != nullptr)
        getConstrainer()->setFixedAspectRatio (1000.0 / (40.0 + processor.editorDesignHeight));
    {
        const juce::ScopedLock sl (processor.stateLock);
        storedWidth = storedWidthIn (processor.getStateProperty (widthKey));
    }
    const int w = startupWidth();
    setSize (w, heightForWidth (w));
    applySizeLimits();
    if (! isLV2)
    {
        setSize (getWidth() + 1, getHeight() + 1);
        setSize (w, heightForWidth (w));
    }
    // REAPER may widen a scaled window after opening; the follower puts the stored width back.
    if (hostIsReaper() && storedWidth > 0 && storedWidth < getWidth() - 1)
    {
        reaperTargetWidth = getWidth();
        reaperFixCountdown = 90;
    }
    startTimer (followerTimer, 33);
    startTimer (displayTimer, 500);

    menuButton.setTitle ("Menu");
    menuButton.setWantsKeyboardFocus (false);
    menuButton.onClick = [this] { showMenu(); };
    addAndMakeVisible (menuButton);

    abButton.setWantsKeyboardFocus (false);
    abButton.labelPainter = [this] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const auto& palette = getThemePalette();
        g.setFont (getEmbeddedFont (true, r.getHeight() * 0.5f));
        const float m = r.getHeight() * 0.12f;
        const int current = processor.getABSlots().current;
        for (int i = 0; i < 2; ++i)
        {
            const juce::Rectangle<float> cell (r.getX() + (float) i * r.getWidth() * 0.5f + m, r.getY() + m,
                                               juce::jmax (0.0f, juce::jmax (0.0f, r.getWidth() * 0.5f) - 2 * m),
                                               juce::jmax (0.0f, r.getHeight() - 2 * m));
            if (i == current)
            {
                g.setColour (palette[ThemePalette::accent]);
                g.fillRoundedRectangle (cell, r.getHeight() * 0.1f);
                g.setColour (palette[ThemePalette::textOnAccent]);
            }
            else
            {
                g.setColour (palette[ThemePalette::buttonTextDim]);
            }
            g.drawText (slotLetter (i), cell, juce::Justification::centred, true);
        }
    };
    abButton.onClick = [this] { switchABSlot (1 - processor.getABSlots().current); };
    addAndMakeVisible (abButton);

    copyButton.setWantsKeyboardFocus (false);
    copyButton.labelPainter = [this] (juce::Graphics& g, juce::Rectangle<float> r)
    {
        const auto& palette = getThemePalette();
        const float m = r.getHeight() * 0.12f;
        const juce::Rectangle<float> cell (r.getX() + m, r.getY() + m, juce::jmax (0.0f, r.getWidth() - 2 * m),
                                           juce::jmax (0.0f, r.getHeight() - 2 * m));
        if (isCopyLit())
        {
            g.setColour (palette[ThemePalette::accent]);
            g.fillRoundedRectangle (cell, r.getHeight() * 0.1f);
            g.setColour (palette[ThemePalette::textOnAccent]);
        }
        else
        {
            g.setColour (palette[ThemePalette::buttonText]);
        }
        g.setFont (getEmbeddedFont (true, r.getHeight() * 0.42f));
        g.drawText ("COPY", cell, juce::Justification::centred, true);
    };
    copyButton.onClick = [this]
    {
        copyABSlot();
        copyLitUntil = now() + 130;
        if (copyLitUntil == 0)
            copyLitUntil = 1;
        copyButton.repaint();
    };
    addAndMakeVisible (copyButton);

    controlPanel.fallbackHelpText = [this]
    {
        const auto value = [this] (const juce::String& key)
        {
            return key == HelpIds::liveAbSlot && processor.getABSlots().current == 1 ? 1.0f : 0.0f;
        };
        // The buttons count alone; the preset bar counts with its arrows.
        if (menuButton.isMouseOver (false))
            return ::getHelpText (HelpIds::menu, value);
        if (abButton.isMouseOver (false))
            return ::getHelpText (HelpIds::ab, value);
        if (copyButton.isMouseOver (false))
            return ::getHelpText (HelpIds::abCopy, value);
        if (bar != nullptr && bar->isMouseOver (true))
            return ::getHelpText (HelpIds::preset, value);
        return juce::String();
    };
    shouldShowHelp() = [] { return helpTooltipsOn.load() != 0; };

    browser = std::make_unique<VTBankBrowser> (processor);
    addChildComponent (*browser);
    bar = std::make_unique<VTBankBar> (processor, browser.get());
    addAndMakeVisible (*bar);

    juce::String firstName = processor.getABSlots().names[processor.getABSlots().current];
    if (firstName.isEmpty())
    {
        const juce::ScopedLock sl (processor.stateLock);
        firstName = processor.loadedPresetName;
    }
    if (firstName.isNotEmpty())
    {
        bar->setPresetName (firstName);
        browser->loadedName = firstName;
    }

    bar->onNameClicked = [this] { browser->setOpen (! browser->isVisible()); };
    bar->onStep = [this] (int step) { browser->stepPreset (step); };
    browser->onPresetLoaded = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->loadedName = name;
        takeParameterSnapshot();
        adoptReference (parameterSnapshot);
        processor.getABSlots().referenceValues[processor.getABSlots().current] = parameterSnapshot;
        bar->setDirty (false);
    };
    browser->onPresetRenamed = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->loadedName = name;
    };
    browser->onStatusMessage = [this] (const juce::String& text) { showStatusMessage (text, 4000); };

    resized();

    const auto startupText = processor.takeStartupMessage();
    if (startupText.isNotEmpty())
        showStatusMessage (startupText, 8000);

    addChildComponent (aboutWindow);

    startTimer (pollTimer, 100);
    for (auto* b : juce::Array<juce::Component*> (getChildren()))
        if (dynamic_cast<juce::Button*> (b) != nullptr)
            b->setWantsKeyboardFocus (false);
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

    const auto& reference = processor.getABSlots().referenceValues[processor.getABSlots().current];
    if (! reference.empty())
        adoptReference (reference);
    else
        takeParameterSnapshot();
    lastStateChangeCount = processor.stateChangeCounter.load();
    if (bar != nullptr && ! parameterSnapshot.empty())
        checkDirty();
}

PluginEditor::~PluginEditor()
{
    juce::PopupMenu::dismissAllActiveMenus();
    controlPanel.fallbackHelpText = nullptr;
    if (bar != nullptr)
        processor.getABSlots().names[processor.getABSlots().current] = bar->getPresetName();
    stopTimer (pollTimer);
    inlineMenu.hide();
    // The members go in reverse order of declaration: panel, buttons, resizer, menu, then the bar
    // and last the browser.
}

//==============================================================================
const juce::Displays::Display* PluginEditor::findDisplay() const
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    if (isShowing() && getPeer() != nullptr)
    {
        const auto screen = getScreenBounds();
        if (screen.getWidth() > 0 && screen.getHeight() > 0)
            if (auto* d = displays.getDisplayForRect (screen))
                return d;
    }
    if (auto* d = displays.getDisplayForPoint (juce::Desktop::getMousePosition()))
        return d;
    return displays.getPrimaryDisplay();
}

float PluginEditor::scale() const
{
    const auto t = getTransform();
    const float det = std::abs (t.mat00 * t.mat11 - t.mat01 * t.mat10);
    return juce::jmax (0.1f, std::sqrt (det));
}

int PluginEditor::maxWidthForDisplay() const
{
    auto* display = findDisplay();
    if (display == nullptr)
        return 2000;
    const auto u = display->userArea;
    if (u.getWidth() <= 0 || u.getHeight() <= 0)
        return 2000;
    const float s = scale();
    const float d = processor.editorDesignHeight;
    const int byWidth = juce::roundToInt ((float) u.getWidth() * 0.9f / s);
    const int byHeight = juce::roundToInt ((float) u.getHeight() * 0.9f * 1000.0f / (40.0f + d) / s);
    return juce::jmin (byWidth, byHeight, 2000);
}

int PluginEditor::heightForWidth (int width) const
{
    return (int) std::lround ((40.0 + (double) processor.editorDesignHeight) * (double) width / 1000.0);
}

int PluginEditor::startupWidth() const
{
    int width;
    {
        const juce::ScopedLock sl (processor.stateLock);
        width = storedWidthIn (processor.getStateProperty (widthKey));
    }
    const int maxW = maxWidthForDisplay();
    if (width < 1)
    {
        width = readDefaultWindowWidth();
        if (width < 1)
            return juce::jmin (maxW, 1000);
    }
    return juce::jlimit (juce::jmin (maxW, 500), maxW, width);
}

void PluginEditor::applySizeLimits()
{
    if (auto* d = findDisplay())
        displayUserArea = d->userArea;
    const int maxW = maxWidthForDisplay();
    const int maxH = heightForWidth (maxW);
    const float s = scale();
    float e = 1.0f;
    int minW = 500;
    if (hostIsReaper() && s > 1.0f)
    {
        e = s;
        minW = juce::roundToInt (500.0f / e);
    }
    minW = juce::jmin (minW, maxW);
    const int minH = juce::jmin (juce::roundToInt ((40.0f + processor.editorDesignHeight) * 0.5f / e), maxH);
    if (isLV2)
    {
        lv2MaxWidth = maxW;
        setResizeLimits (minW, minH, 16384, juce::jmax (16384, maxH));
    }
    else
    {
        lv2MaxWidth = 0;
        setResizeLimits (minW, minH, maxW, maxH);
    }
    minWidth = minW;
    minHeight = minH;
    constrainer.setSizeLimits (minW, minH, maxW, maxH);

    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 && isArdourHost())
        setResizable (false, true);
}

juce::Rectangle<int> PluginEditor::contentBounds() const
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return getLocalBounds();
    const double k = 1000.0 / (40.0 + (double) processor.editorDesignHeight);
    const int wFit = (int) std::lround (H * k);
    const int hFit = (int) std::lround (W / k);
    const int a = lv2MaxWidth;
    int c, f;
    if (a > 0 && a + 1 < W && (int) std::lround (a / k) + 1 < H)
    {
        c = juce::jmin (wFit, W);
        f = (wFit >= W && hFit < H) ? hFit : H;
    }
    else
    {
        if (std::abs (wFit - W) <= 1 || std::abs (hFit - H) <= 1)
            return getLocalBounds();
        c = juce::jmin (wFit, W);
        f = (wFit < W || H < hFit) ? H : hFit;
    }
    if (a > 0 && a < c)
    {
        c = a;
        f = (int) std::lround (a / k);
    }
    return { W / 2 - c / 2, H / 2 - f / 2, c, f };
}

juce::Rectangle<int> PluginEditor::designRect (float x, float y, float w, float h, juce::Rectangle<int> c) const
{
    const float dh = 40.0f + processor.editorDesignHeight;
    return { (int) ((float) c.getX() + x * (float) c.getWidth() / 1000.0f),
             (int) ((float) c.getY() + y * (float) c.getHeight() / dh),
             (int) (w * (float) c.getWidth() / 1000.0f), (int) (h * (float) c.getHeight() / dh) };
}

juce::Rectangle<int> PluginEditor::statusArea() const
{
    const auto c = contentBounds();
    const float d = processor.editorDesignHeight;
    const int top = c.getY() + juce::roundToInt (d * (float) c.getHeight() / (40.0f + d));
    return { c.getX(), top, c.getWidth(), c.getBottom() - top };
}

//==============================================================================
void PluginEditor::resized()
{
    if (! isLV2 && ! resizeGuard)
    {
        const int maxW = maxWidthForDisplay();
        if (scale() > 1.01f && maxW < getWidth())
        {
            resizeGuard = true;
            setSize (maxW, heightForWidth (maxW));
            resizeGuard = false;
            return;
        }
    }

    const auto c = contentBounds();
    uiScale = (float) c.getWidth() / 1000.0f;
    processor.setStateProperty (widthKey, (float) c.getWidth());

    if (inlineMenu.isVisible())
    {
        const float s = uiScale > 0.0f ? uiScale : 1.0f;
        const auto t = juce::AffineTransform::scale (s).translated ((float) c.getX(), (float) c.getY());
        inlineMenu.setTransform (t);
        inlineMenu.getBackdrop().setTransform (t);
    }

    const float d = processor.editorDesignHeight;
    const int strip = juce::roundToInt ((float) c.getHeight() * 40.0f / (40.0f + d));
    controlPanel.setBounds (c.getX(), c.getY() + strip, c.getWidth(), juce::jmax (0, c.getHeight() - strip));

    if (bar != nullptr)
        bar->setBounds (designRect (340, 7, 320, 26, c));
    if (browser != nullptr)
        browser->setBounds (designRect (140, 42, 720, 368, c));
    menuButton.setBounds (designRect (963, 7, 30, 26, c));
    abButton.setBounds (designRect (839, 7, 64, 26, c));
    copyButton.setBounds (designRect (909, 7, 48, 26, c));

    aboutWindow.setBounds (c.getX() + c.getWidth() / 4, c.getY() + c.getHeight() / 4, c.getWidth() / 2, c.getHeight() / 2);

    if (cornerResizer != nullptr)
    {
        cornerResizer->setBounds (c.getRight() - 18, c.getBottom() - 18, 18, 18);
        cornerResizer->toFront (false);
    }

    if (isLV2 && minWidth > 0)
        pushMinimumSizeToWindowManager();
}

void PluginEditor::pushMinimumSizeToWindowManager()
{
    // Under LV2 the host window is resized by the window manager, which only learns the limit
    // from the window's size hints.
    auto* peer = getPeer();
    if (peer == nullptr)
        return;
    const auto inPeer = peer->getComponent().getLocalArea (this, juce::Rectangle<int> (0, 0, minWidth, minHeight));
    const double factor = peer->getPlatformScaleFactor();
    setX11MinimumSize (peer, juce::roundToInt (inPeer.getWidth() * factor), juce::roundToInt (inPeer.getHeight() * factor));
}

void PluginEditor::moved()
{
    if (auto* d = findDisplay(); d != nullptr && d->userArea != displayUserArea)
        applySizeLimits();
}

void PluginEditor::parentSizeChanged()
{
    juce::AudioProcessorEditor::parentSizeChanged();
    if (isLV2)
        pushMinimumSizeToWindowManager();
}

void PluginEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    postScaleNudgeWhenInHostWindow();
    if (isLV2)
        pushMinimumSizeToWindowManager();
}

int PluginEditor::getControlParameterIndex (juce::Component& c)
{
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

void PluginEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    applySizeLimits();
    const int maxW = maxWidthForDisplay();
    if (maxW < getWidth())
        setSize (maxW, heightForWidth (maxW));
    if (! isLV2)
    {
        scaleNudgePending = true;
        postScaleNudgeWhenInHostWindow();
    }
}

void PluginEditor::postScaleNudgeWhenInHostWindow()
{
    // A VST3 host usually hands over its scale before it attaches the view to a window. Until
    // then the framework runs this plug-in's messages on a private thread, and a resize from
    // there would reach the host's window from the wrong thread while the host is building it.
    // Once the view is attached, messages run on the host's own message thread.
    if (! scaleNudgePending || getPeer() == nullptr)
        return;

    scaleNudgePending = false;
    juce::Component::SafePointer<PluginEditor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* e = safe.getComponent())
        {
            const int m = e->maxWidthForDisplay();
            if (m < e->getWidth())
                e->setSize (m, e->heightForWidth (m));
            else if (e->getWidth() >= 2)
            {
                const int w = e->getWidth(), h = e->getHeight();
                e->setSize (w - 1, h);
                e->setSize (w, h);
            }
        }
    });
}

//==============================================================================
bool PluginEditor::reached (juce::uint32 nowMs, juce::uint32 deadline) noexcept
{
    // Differences in unsigned 32-bit arithmetic stay right across the counter's wrap.
    return (juce::int32) (nowMs - deadline) >= 0;
}

bool PluginEditor::isStatusVisibleNow() const
{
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

    auto& slots = processor.getABSlots();
    const int counter = processor.stateChangeCounter.load();
    if (counter != lastStateChangeCount)
    {
        lastStateChangeCount = counter;
        adoptReference (slots.referenceValues[slots.current]);
        juce::String name;
        {
            const juce::ScopedLock sl (processor.stateLock);
            name = processor.loadedPresetName;
        }
        if (name.isEmpty())
            name = "INIT";
        bar->setPresetName (name);
        browser->loadedName = name;
        browser->hideSavePanel();
        processor.setStateProperty (widthKey, (float) contentBounds().getWidth());
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
        abButton.repaint();
    }
    else if (slots.referenceValues[slots.current] != adoptedReference)
    {
        // The A/B seeding of a restore made on another thread has landed after the counter moved.
        adoptReference (slots.referenceValues[slots.current]);
    }

    if (bar != nullptr && ! parameterSnapshot.empty())
        checkDirty();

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

    syncAboutWindow();
}

void PluginEditor::adoptReference (const std::map<juce::String, float>& reference)
{
    parameterSnapshot = reference;
    adoptedReference = reference;
}

//==============================================================================
void PluginEditor::showStatusMessage (const juce::String& text, int milliseconds)
{
    statusText = text;
    statusShown = true;
    statusDeadline = now() + (juce::uint32) milliseconds;
    if (statusDeadline == 0)
        statusDeadline = 1;
    repaint (statusArea());
}

void PluginEditor::takeParameterSnapshot()
{
    parameterSnapshot.clear();
    auto& state = processor.getValueTreeState();
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p))
            if (auto* raw = state.getRawParameterValue (withId->paramID))
                parameterSnapshot[withId->paramID] = raw->load();
}

void PluginEditor::checkDirty()
{
    if (bar == nullptr)
        return;
    auto& state = processor.getValueTreeState();
    for (const auto& [id, stored] : parameterSnapshot)
    {
        if (id == bypassId)
            continue;
        if (auto* raw = state.getRawParameterValue (id))
        {
            const float value = raw->load();
            if (std::isnan (value) || std::isnan (stored) || value != stored)
            {
                bar->setDirty (true);
                return;
            }
        }
    }
    bar->setDirty (false);
}

void PluginEditor::switchABSlot (int target)
{
    auto& slots = processor.getABSlots();
    if (bar == nullptr || target == slots.current || target < 0 || target > 1)
        return;

    slots.names[slots.current] = bar->getPresetName();
    slots.referenceValues[slots.current] = parameterSnapshot;
    const int other = slots.current;

    juce::String message;
    if (slots.switchTo (target) == 2)
    {
        bar->setPresetName (slots.names[target]);
        adoptReference (slots.referenceValues[target]);
        if (auto* raw = processor.getValueTreeState().getRawParameterValue (bypassId))
            parameterSnapshot[bypassId] = raw->load();
        message = "A/B - now on " + slotLetter (target) + ": " + slots.names[target] + ".";
    }
    else
    {
        adoptedReference = slots.referenceValues[slots.current];
        message = "A/B - " + slotLetter (target) + " started from " + slotLetter (other)
                  + "; change something, then compare.";
    }

    showStatusMessage (message, 4000);
    checkDirty();
    abButton.repaint();
    copyButton.repaint();
}

void PluginEditor::copyABSlot()
{
    if (bar == nullptr)
        return;
    auto& slots = processor.getABSlots();
    slots.names[slots.current] = bar->getPresetName();
    slots.referenceValues[slots.current] = parameterSnapshot;
    adoptedReference = parameterSnapshot;
    slots.copyToOther();
    showStatusMessage ("A/B - copied " + slotLetter (slots.current) + " over " + slotLetter (1 - slots.current)
                           + "; both slots now match.",
                       4000);
}

//==============================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    const auto c = contentBounds();
    if (c != getLocalBounds())
        g.fillAll (juce::Colours::black);
    const float d = processor.editorDesignHeight;
    const int strip = juce::roundToInt ((float) c.getHeight() * 40.0f / (40.0f + d));
    g.setColour (juce::Colour (0xff181c23));
    g.fillRect (c.getX(), c.getY(), c.getWidth(), strip);
    const float u = (float) c.getHeight() / (40.0f + d);
    const float line = juce::jmax (u, 1.0f);
    g.setColour (juce::Colour (0xff2a3340));
    g.fillRect ((float) c.getX(), (float) (c.getY() + strip) - line, (float) c.getWidth(), line);

    if (aboutWindow.isOpen != 0)
    {
        if (aboutBackdrop.isValid())
            g.drawImage (aboutBackdrop, c.toFloat());
        g.fillAll (juce::Colours::black.withAlpha (0.2f));
    }
}

void PluginEditor::paintOverChildren (juce::Graphics& g)
{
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
    const auto p = anchorComponent != nullptr ? getLocalPoint (anchorComponent, point) : point;
    const auto c = contentBounds();
    const float s = c.getWidth() > 0 ? (float) c.getWidth() / 1000.0f : 1.0f;
    const juce::Point<int> designPoint (juce::roundToInt ((float) (p.x - c.getX()) / s),
                                        juce::roundToInt ((float) (p.y - c.getY()) / s));
    const auto t = juce::AffineTransform::scale (s).translated ((float) c.getX(), (float) c.getY());
    inlineMenu.setTransform (t);
    inlineMenu.getBackdrop().setTransform (t);
    inlineMenu.show (*this, designPoint, { 0, 0, 1000, (int) ((float) c.getHeight() / s) }, std::move (levels),
                     std::move (onResult));
}

void PluginEditor::showInlineMenu (juce::Component* anchorComponent, juce::Point<int> point,
                                   std::vector<InlineMenu::Item> items, std::function<void (int)> onResult)
{
    std::vector<std::vector<InlineMenu::Item>> levels;
    levels.push_back (std::move (items));
    showInlineMenuLevels (anchorComponent, point, std::move (levels), std::move (onResult));
}

//==============================================================================
void PluginEditor::followHostWindow()
{
    const int w = getWidth(), h = getHeight();

    // Nudge: some hosts only lay out an embedded window properly after its first resize.
    if (reaperMode)
    {
        if (nudgeCountdown > 0 && isShowing())
        {
            if (--nudgeCountdown == 0)
            {
                nudgeStep = minWidth >= w ? 1 : -1;
                nudgeSavedSize = { w, h };
                setSize (w + nudgeStep, h);
            }
        }
        else if (nudgeSavedSize != juce::Point<int>())
        {
            if (getWidth() == nudgeSavedSize.x + nudgeStep && getHeight() == nudgeSavedSize.y)
                setSize (nudgeSavedSize.x, nudgeSavedSize.y);
            nudgeSavedSize = {};
        }
    }

    // Follow the host window: these hosts resize their own window and expect the plug-in's to
    // fill it.
    if ((reaperMode || ardourMode) && nudgeCountdown == 0 && nudgeSavedSize == juce::Point<int>())
    {
        int sw = 0, sh = 0, pw = 0, ph = 0;
        auto* peer = getPeer();
        const bool measured = peer != nullptr && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                              && readParentSize && readParentSize (peer, sw, sh, pw, ph) && pw >= 1 && ph >= 1;
        if (! measured)
        {
            seenParentSize = {};
            stableCount = 0;
        }
        else
        {
            const bool shrink = pw < sw - 1 || ph < sh - 1;
            bool follow;
            int required = 3;
            if (pw > sw + 1)
            {
                if (ardourCountdown > 0)
                    --ardourCountdown;
                follow = reaperMode ? shrink : true;
            }
            else
            {
                bool isLong = false;
                if (ardourCountdown > 0)
                {
                    isLong = ph <= sh + 1 && shrink;
                    --ardourCountdown;
                }
                follow = reaperMode ? shrink : (ph > sh + 1 || isLong);
                required = isLong ? 9 : 3;
            }

            if (! follow)
            {
                seenParentSize = {};
                stableCount = 0;
            }
            else if (juce::Point<int> (pw, ph) != seenParentSize)
            {
                seenParentSize = { pw, ph };
                stableCount = 1;
            }
            else if (++stableCount >= required && juce::Point<int> (pw, ph) != appliedParentSize && sw > 0
                     && getWidth() > 0)
            {
                appliedParentSize = { pw, ph };
                const double r = (double) sw / (double) getWidth();
                const int newW = juce::jmax (minWidth, (int) std::lround (pw / r));
                const int newH = juce::jmax (minHeight, (int) std::lround (ph / r));
                if (newW != getWidth() || newH != getHeight())
                    setSize (newW, newH);
            }
        }
    }

    // REAPER width fix: a scaled REAPER opens the window wider than the stored width; once it has
    // settled, put the stored width back.
    if (reaperFixCountdown > 0)
    {
        if (--reaperFixCountdown == 0 || reaperFixTries > 2)
        {
            reaperFixCountdown = 0;
            return;
        }
        const float s = scale();
        if (! hostIsReaper() || s <= 1.0f || nudgeCountdown > 0 || nudgeSavedSize != juce::Point<int>()
            || juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() || std::abs (getWidth() - reaperTargetWidth) > 1)
        {
            reaperFixWaits = 0;
            return;
        }
        if (++reaperFixWaits <= 2)
            return;
        reaperFixWaits = 0;
        const int m = maxWidthForDisplay();
        const int c = juce::jmin (juce::roundToInt (500.0f / juce::jmax (s, 1.0f)), m);
        const int target = c > storedWidth ? c : juce::jmin (storedWidth, m);
        if (std::abs (target - getWidth()) > 1)
        {
            ++reaperFixTries;
            setSize (target, heightForWidth (target));
        }
    }
}

//==============================================================================
void PluginEditor::mouseDown (const juce::MouseEvent&)
{
    if (aboutWindow.isOpen != 0 && ! aboutWindow.link.isMouseOver())
        aboutWindow.isOpen = 0;
}

void PluginEditor::showAbout()
{
    const auto c = contentBounds();
    juce::Image snapshot;
    if (! (aboutWindow.isOpen != 0 && aboutBackdrop.isValid()))
        snapshot = juce::SoftwareImageType().convert (createComponentSnapshot (c, true, 1.0f));

    aboutWindow.setVisible (aboutWindow.isOpen != 0);
    if (aboutWindow.isOpen != 0)
        hideChildrenForAbout();
    else
        restoreChildrenAfterAbout();

    aboutWindow.isOpen = 1;

    if (snapshot.isValid())
    {
        // The framework's convolution forms pixel pointers up to half a kernel before each row
        // it reads, which is undefined before the image's first byte. Blurring a copy with a
        // transparent margin of that width keeps every pointer inside the image; the margin adds
        // nothing to the sums, so the result is the same.
        constexpr int kernelSize = 7, margin = kernelSize / 2;
        const int w = snapshot.getWidth(), h = snapshot.getHeight();
        juce::Image padded (snapshot.getFormat(), w + 2 * margin, h + 2 * margin, true, juce::SoftwareImageType());
        {
            juce::Graphics g (padded);
            g.drawImageAt (snapshot, margin, margin);
        }
        auto blurred = padded.createCopy();
        juce::ImageConvolutionKernel kernel (kernelSize);
        kernel.createGaussianBlur (3.0f);
        kernel.applyToImage (blurred, padded, { margin, margin, w, h });
        aboutBackdrop = blurred.getClippedImage ({ margin, margin, w, h }).createCopy();
    }
    repaint();
}

void PluginEditor::syncAboutWindow()
{
    if (aboutWindow.isOpen == aboutWindow.shownState)
        return;
    aboutWindow.setVisible (aboutWindow.isOpen != 0);
    if (aboutWindow.isOpen != 0)
        hideChildrenForAbout();
    else
        restoreChildrenAfterAbout();
    aboutWindow.shownState = aboutWindow.isOpen;
    repaint();
}

void PluginEditor::hideChildrenForAbout()
{
    inlineMenu.hide();
    if (! hiddenForAbout.isEmpty())
        return;
    for (auto* child : getChildren())
    {
        if (! child->isVisible() || child == &aboutWindow || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            continue;
        hiddenForAbout.add (child);
    }
    for (auto* child : hiddenForAbout)
        child->setVisible (false);
}

void PluginEditor::restoreChildrenAfterAbout()
{
    if (aboutWindow.isOpen != 0)
        return;
    for (auto* child : hiddenForAbout)
        child->setVisible (true);
    hiddenForAbout.clear();
}
