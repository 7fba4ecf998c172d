/*
 * Closes the browser when a click lands outside its open frame. After the close, it keeps taking
 * clicks until a rearm deadline one double-click timeout later, so the second click of a double
 * click lands nowhere. Clicks pass through while any visible InlineMenu sibling exists.
 */
#include "browser/BrowserOutsideCatcher.h"

#include "browser/Deadlines.h"
#include "gui/InlineMenu.h"

BrowserOutsideCatcher::BrowserOutsideCatcher (Frame& frame)
    : browser (frame)
{
}

BrowserOutsideCatcher::~BrowserOutsideCatcher()
{
    stopTimer();
}

void BrowserOutsideCatcher::mouseDown (const juce::MouseEvent&)
{
    if (! browser.isOpen() || browser.isPanelOpen())
        return;
    rearmDeadline = deadlines::after (browser.now(), (juce::uint32) juce::MouseEvent::getDoubleClickTimeout());
    browser.closeFrame();
}

void BrowserOutsideCatcher::visibilityChanged()
{
    if (isVisible() && ! browser.isOpen() && (rearmDeadline == 0 || (juce::int32) (browser.now() - rearmDeadline) >= 1))
        browser.syncOutsideCatcher();
}

bool BrowserOutsideCatcher::hitTest (int x, int y)
{
    if (auto* parent = getParentComponent())
        for (auto* child : parent->getChildren())
            if (child->isVisible() && dynamic_cast<InlineMenu*> (child) != nullptr)
                return false;

    if (browser.isOpen())
        return ! browser.frameBounds().contains (getPosition() + juce::Point<int> (x, y));

    // The uint32 difference is read as signed so clock wrap does no harm: with a deadline of
    // 4294967290 and a clock of 4, the int32 difference is 10, so the catch is over.
    return rearmDeadline != 0 && (juce::int32) (browser.now() - rearmDeadline) < 1;
}

void BrowserOutsideCatcher::timerCallback()
{
    stopTimer();
    rearmDeadline = 0;
    browser.syncOutsideCatcher();
}
