#pragma once

#include "editor/PluginEditor.h"
#include "editor/PluginGUI.h"
#include "gui/X11Window.h"
#include "processor/PluginProcessor.h"
#include "tests/support/MessagePump.h"
#include "tools/host/X11Tolerance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace paneltest
{
inline void setPlain (PluginProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

inline float getPlain (PluginProcessor& p, const juce::String& id)
{
    auto* parameter = p.getValueTreeState().getParameter (id);
    return parameter->convertFrom0to1 (parameter->getValue());
}

// The control panel alone in a top-level window of the test display, 1000 x 500 pixels: one
// design unit is one pixel across and one down.
struct PanelWindow
{
    explicit PanelWindow (bool stereo = true)
    {
        if (! stereo)
        {
            juce::AudioProcessor::BusesLayout mono;
            mono.inputBuses.add (juce::AudioChannelSet::mono());
            mono.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (mono);
        }
        tolerateMissingX11Atoms();
        panel = std::make_unique<PluginGUI> (processor);
        panel->setSize (1000, 500);
        panel->addToDesktop (0);
        panel->setVisible (true);
        // The scope and the help strip only run once the window is mapped.
        pumpMessagesUntil ([this] { return isX11WindowViewable (panel.get()); }, std::chrono::milliseconds (2000));
    }

    ~PanelWindow() { panel = nullptr; }

    void tick()
    {
        panel->timerCallback (0);
        panel->timerCallback (2);
    }

    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    PluginProcessor processor;
    std::unique_ptr<PluginGUI> panel;
};

// Mouse gestures sent through the window's peer, so they take the framework's whole mouse path
// (button state, the component under the mouse, drag thresholds, listeners).
struct Mouse
{
    explicit Mouse (juce::Component& windowContent)
        : top (windowContent)
    {
    }

    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys mods)
    {
        auto* peer = top.getPeer();
        if (peer == nullptr)
            return;
        const auto inTop = top.getLocalPoint (&target, local);
        juce::ModifierKeys::currentModifiers = mods;
        time += 20;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inTop, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    }

    // Hovering is judged from the display's live pointer, so it is moved there too. Tests run in
    // parallel on one display may move it away again: hover checks retry (see hoverUntil).
    void move (juce::Component& target, juce::Point<float> local, juce::ModifierKeys keys = {})
    {
        juce::Desktop::setMousePosition (target.localPointToGlobal (local).roundToInt());
        send (target, local, keys);
    }

    // Hovers over `target` and runs `check` until it holds, at most about a second.
    bool hoverUntil (juce::Component& target, juce::Point<float> local, const std::function<bool()>& check)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            move (target, local);
            if (check())
                return true;
            pumpMessagesFor (std::chrono::milliseconds (10));
        }
        return false;
    }

    // Press at `from`, drag in `steps` steps to `to`, release; `keys` is held throughout.
    void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 4,
               juce::ModifierKeys keys = {})
    {
        time += 1000; // never a double click
        const auto held = keys.withFlags (juce::ModifierKeys::leftButtonModifier);
        send (target, from, keys);
        send (target, from, held);
        for (int i = 1; i <= steps; ++i)
            send (target, from + (to - from) * ((float) i / (float) steps), held);
        send (target, to, keys);
        juce::ModifierKeys::currentModifiers = {};
    }

    void click (juce::Component& target, juce::Point<float> at) { drag (target, at, at, 0); }

    juce::Component& top;
    juce::int64 time = 100000;
};
} // namespace paneltest
