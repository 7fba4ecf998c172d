#include "browser/BrowserOutsideCatcher.h"

#include "browser/VTBankBrowser.h"
#include "gui/InlineMenu.h"

BrowserOutsideCatcher::BrowserOutsideCatcher (VTBankBrowser& owner)
    : browser (&owner)
{
}

BrowserOutsideCatcher::~BrowserOutsideCatcher()
{
    stopTimer();
}

void BrowserOutsideCatcher::mouseDown (const juce::MouseEvent&)
{
    if (! browser->isVisible() || browser->savePanel.isVisible() || browser->warningPanel.isVisible())
        return;
    rearmDeadline =
        VTBankBrowser::deadlineAfter (browser->now(), (juce::uint32) juce::MouseEvent::getDoubleClickTimeout());
    browser->setOpen (false);
}

void BrowserOutsideCatcher::visibilityChanged()
{
    if (isVisible() && ! browser->isVisible()
        && (rearmDeadline == 0 || (juce::int32) (browser->now() - rearmDeadline) >= 1))
        browser->syncOutsideCatcher();
}

bool BrowserOutsideCatcher::hitTest (int x, int y)
{
    if (auto* parent = getParentComponent())
        for (auto* child : parent->getChildren())
            if (child->isVisible() && dynamic_cast<InlineMenu*> (child) != nullptr)
                return false;

    if (browser->isVisible())
        return ! browser->getBounds().contains (getPosition() + juce::Point<int> (x, y));

    return rearmDeadline != 0 && (juce::int32) (browser->now() - rearmDeadline) < 1;
}

void BrowserOutsideCatcher::timerCallback()
{
    stopTimer();
    rearmDeadline = 0;
    browser->syncOutsideCatcher();
}
