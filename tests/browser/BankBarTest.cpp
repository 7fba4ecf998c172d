/*
 * Tests the bank bar: how it splits its width into a left arrow, a name box and a right arrow,
 * which mouse buttons reach its step and name callbacks, and how its timer poll marks a loaded
 * preset whose file has vanished. The window tests call mouseDown and timerCallback directly on
 * the bar from the shared BrowserWindow fixture.
 */
#include "tests/browser/BrowserTestSupport.h"

using namespace browsertest;

namespace
{
TEST (BankBar, LayoutAtTwentyOnePixels)
{
    PluginProcessor processor;
    VTBankBar bar (processor, nullptr);
    // Each arrow takes 20 pixels at its end and the name keeps a 2-pixel gap from both: 300 - 2*20
    // - 2*2 = 256, starting at 22.
    bar.setBounds (0, 0, 300, 21);
    EXPECT_EQ (bar.getLeftArrowBox(), juce::Rectangle<int> (0, 0, 20, 21));
    EXPECT_EQ (bar.getRightArrowBox(), juce::Rectangle<int> (280, 0, 20, 21));
    EXPECT_EQ (bar.getNameBox(), juce::Rectangle<int> (22, 0, 256, 21));

    // Narrower than one arrow, the left arrow takes all 15 pixels and the other boxes get none.
    bar.setBounds (0, 0, 15, 21);
    EXPECT_EQ (bar.getLeftArrowBox().getWidth(), 15);
    EXPECT_TRUE (bar.getRightArrowBox().isEmpty());
    EXPECT_TRUE (bar.getNameBox().isEmpty());
}

using BankBarWindow = BrowserWindow;

// Any button steps on the arrows; a right click on the name does nothing.
TEST_F (BankBarWindow, ArrowsStepWithAnyButtonAndTheNameIgnoresRightClicks)
{
    juce::Array<int> steps;
    int nameClicks = 0;
    bar().onStep = [&] (int d) { steps.add (d); };
    bar().onNameClicked = [&] { ++nameClicks; };

    const auto press = [&] (juce::Rectangle<int> box, juce::ModifierKeys mods)
    {
        const auto p = box.getCentre().toFloat();
        bar().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, &bar(), &bar(), juce::Time::getCurrentTime(), p,
                                           juce::Time::getCurrentTime(), 1, false));
    };
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier),
        left (juce::ModifierKeys::leftButtonModifier);
    press (bar().getLeftArrowBox(), right);
    press (bar().getRightArrowBox(), left);
    press (bar().getNameBox(), right);
    // Left arrow steps -1 and right arrow +1 whatever the button; the right click on the name adds
    // nothing.
    EXPECT_EQ (steps, juce::Array<int> ({ -1, 1 }));
    EXPECT_EQ (nameClicks, 0);
    press (bar().getNameBox(), left);
    EXPECT_EQ (nameClicks, 1);
}

// A loaded preset deleted outside shows as deleted at the next poll, and recovers with its file.
TEST_F (BankBarWindow, DeletedLoadedFileIsMarked)
{
    const auto file = presetIn (bank.root, "Gone/Soon");
    ASSERT_TRUE (banktest::writePreset (file));
    window.processor.setLoadedPreset (file, "Soon");
    // Each timerCallback is one poll, so the deleted flag changes only on the call after the file
    // does.
    bar().timerCallback();
    EXPECT_FALSE (bar().isFileDeleted());
    file.deleteFile();
    bar().timerCallback();
    EXPECT_TRUE (bar().isFileDeleted());
    banktest::writePreset (file);
    bar().timerCallback();
    EXPECT_FALSE (bar().isFileDeleted());
}
} // namespace
