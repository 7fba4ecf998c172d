#include "browser/VTBankBar.h"
#include "browser/VTBankBrowser.h"
#include "tests/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The window's corner resizer stays usable while the About window is open.
std::vector<juce::Component*> visibleChildren (juce::Component& c)
{
    std::vector<juce::Component*> list;
    for (auto* child : c.getChildren())
        if (child->isVisible() && dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            list.push_back (child);
    return list;
}
} // namespace

TEST (AboutWindow, OpensOverABlurredEditorHidingTheRestAndAClickOutsideTheLinkClosesIt)
{
    TestEditor w;
    auto& e = *w.editor;
    auto& about = e.getAboutWindow();
    EXPECT_FALSE (about.isVisible());
    EXPECT_EQ (about.getBounds(), juce::Rectangle<int> (250, 135, 500, 270));
    EXPECT_TRUE (about.getPanelText().startsWith ("ZEFT v1.0.0\n\nBuild date: "));

    e.showMenu();
    const auto before = visibleChildren (e);
    ASSERT_TRUE (e.getInlineMenu().isVisible());
    e.handleMenuCommand (1);
    EXPECT_EQ (about.isOpen, 1);
    EXPECT_FALSE (about.isVisible()); // shown by the next timer tick

    // The backdrop is the editor's picture, blurred: a hard edge (the top strip's line) is soft.
    const auto& backdrop = e.getAboutBackdrop();
    ASSERT_TRUE (backdrop.isValid());
    EXPECT_EQ (backdrop.getBounds(), e.contentBounds().withZeroOrigin());
    const auto sharp = e.createComponentSnapshot (e.contentBounds());
    int changed = 0;
    for (int y = 30; y < 50; ++y)
        if (sharp.getPixelAt (500, y) != backdrop.getPixelAt (500, y))
            ++changed;
    EXPECT_GT (changed, 2);

    w.tick();
    EXPECT_TRUE (about.isVisible());
    EXPECT_FALSE (e.getInlineMenu().isVisible());
    EXPECT_EQ (visibleChildren (e), std::vector<juce::Component*> { &about });

    // The link opens the site and leaves the window open.
    juce::StringArray opened;
    about.link.open = [&] (const juce::String& url)
    {
        opened.add (url);
        return true;
    };
    w.click (e.getLocalPoint (&about.link, about.link.getLocalBounds().getCentre()));
    EXPECT_EQ (opened, juce::StringArray ("https://vantrel.com"));
    w.tick();
    EXPECT_EQ (about.isOpen, 1);

    // A click elsewhere in the panel closes it; the rest comes back as it was (the menu stays
    // closed: it was closed by the About window, not hidden).
    w.click (e.getLocalPoint (&about, juce::Point<int> (20, 20)));
    EXPECT_EQ (about.isOpen, 0);
    w.tick();
    EXPECT_FALSE (about.isVisible());
    auto after = before;
    after.erase (std::remove_if (after.begin(), after.end(),
                                 [&] (juce::Component* c)
                                 { return c == &e.getInlineMenu() || c == &e.getInlineMenu().getBackdrop(); }),
                 after.end());
    EXPECT_EQ (visibleChildren (e), after);
}

TEST (AboutWindow, ChildrenHiddenBeforeStayHiddenAndASecondOpenKeepsTheBackdrop)
{
    TestEditor w;
    auto& e = *w.editor;
    auto& about = e.getAboutWindow();
    ASSERT_FALSE (e.getBrowser()->isVisible());

    e.handleMenuCommand (1);
    w.tick();
    const auto firstBackdrop = e.getAboutBackdrop();
    e.handleMenuCommand (1); // again while open
    EXPECT_TRUE (e.getAboutBackdrop().getPixelData() == firstBackdrop.getPixelData());
    EXPECT_EQ (visibleChildren (e), std::vector<juce::Component*> { &about });

    // A click on the editor itself (outside the panel) closes it too.
    w.click ({ 10, 10 });
    w.tick();
    EXPECT_FALSE (about.isVisible());
    EXPECT_FALSE (e.getBrowser()->isVisible());
    EXPECT_TRUE (e.getBar()->isVisible());
    EXPECT_TRUE (e.getMenuButton().isVisible());

    // While open the editor paints the blurred picture dimmed.
    e.handleMenuCommand (1);
    w.tick();
    const auto shown = e.createComponentSnapshot (e.getLocalBounds());
    const auto expected = e.getAboutBackdrop().getPixelAt (5, 5).interpolatedWith (juce::Colours::black, 0.2f);
    const auto got = shown.getPixelAt (5, 5);
    EXPECT_NEAR (got.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (got.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (got.getBlue(), expected.getBlue(), 2);
}
