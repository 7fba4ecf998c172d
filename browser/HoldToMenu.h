#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// The press-and-hold that turns a long press on a list into a right click: a trackpad has no
// right button.
class HoldToMenu : public juce::MouseListener, public juce::Timer
{
public:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void timerCallback() override;

    // Whether the press now under way may start a drag: not while it could still become a hold
    // (the pointer within holdTolerance of where it went down), and never once it has become a
    // menu. A drag and a menu from one press would fight over the same release.
    bool mayStartDrag() const;
    // The pointer itself has gone further than the tolerance from where the press went down.
    bool pointerLeftThePress() const;

    static constexpr int holdMilliseconds = 1000;
    static constexpr int holdTolerance = 6;

    std::function<void (const juce::MouseEvent&)> onHold;
    std::optional<juce::MouseEvent> pendingPress;
    bool fired = false;
    juce::Time firedDownTime;
    // The press now under way (from its mouse-down to the next) opened a menu.
    bool firedThisPress = false;
};
