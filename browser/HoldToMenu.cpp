#include "browser/HoldToMenu.h"

#include "gui/X11Window.h"

void HoldToMenu::mouseDown (const juce::MouseEvent& e)
{
    stopTimer();
    pendingPress.reset();
    firedThisPress = false;

    if (! e.mods.isLeftButtonDown() || e.mods.isRightButtonDown())
        return;

    // Holding a scroll bar's thumb is scrolling, not asking for a menu.
    if (auto* c = e.eventComponent)
        if (dynamic_cast<juce::ScrollBar*> (c) != nullptr
            || c->findParentComponentOfClass<juce::ScrollBar>() != nullptr)
            return;

    pendingPress.emplace (e);
    startTimer (holdMilliseconds);
}

void HoldToMenu::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingPress.has_value() && e.getDistanceFromDragStart() > holdTolerance)
    {
        stopTimer();
        pendingPress.reset();
    }
}

void HoldToMenu::mouseUp (const juce::MouseEvent&)
{
    stopTimer();
    pendingPress.reset();
}

void HoldToMenu::timerCallback()
{
    stopTimer();
    if (! pendingPress.has_value())
        return;

    if (pointerLeftThePress())
    {
        // The moves that ended the hold are still waiting behind a busy message thread: when they
        // arrive they start the drag the hand made.
        pendingPress.reset();
        return;
    }

    const auto& p = *pendingPress;
    const juce::MouseEvent held (p.source, p.position, p.mods.withFlags (juce::ModifierKeys::rightButtonModifier),
                                 p.pressure, p.orientation, p.rotation, p.tiltX, p.tiltY, p.eventComponent,
                                 p.originalComponent, p.eventTime, p.mouseDownPosition, p.mouseDownTime,
                                 p.getNumberOfClicks(), p.mouseWasDraggedSinceMouseDown());
    pendingPress.reset();

    fired = true;
    firedThisPress = true;
    firedDownTime = held.mouseDownTime;
    if (onHold)
        onHold (held);
}

bool HoldToMenu::pointerLeftThePress() const
{
    const auto& p = *pendingPress;
    auto* component = p.eventComponent;
    auto* peer = component != nullptr ? component->getPeer() : nullptr;
    juce::Point<float> now;
    if (peer == nullptr || ! getX11PointerInPeer (peer, now))
        return false;
    const auto pressed = peer->getComponent().getLocalPoint (component, p.position);
    return now.getDistanceFrom (pressed) > (float) holdTolerance;
}

bool HoldToMenu::mayStartDrag() const
{
    if (firedThisPress)
        return false;
    if (! pendingPress.has_value())
        return true;

    // The list asks before this listener hears of the move, so the pointer is read from its source.
    const auto& source = pendingPress->source;
    return source.getScreenPosition().getDistanceFrom (source.getLastMouseDownPosition()) > (float) holdTolerance;
}
