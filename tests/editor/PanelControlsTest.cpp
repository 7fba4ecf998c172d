/*
 * Checks the panel's controls by painting them into images and probing single pixels, and drives
 * the panel's logic with hand-made inputs. The look tests paint components off-screen through
 * `render` and test them with `blank` and `at`. Tests that need real mouse events, popups or
 * timers put a window on the desktop first, directly or through `PanelWindow`. The segment-arc
 * tests feed `PluginGUI::followHits` a list of hit values and read `safeFraction` and
 * `lastHitCount`. The level tests step a `PeakHolder` by calling `push` and its timer callback
 * themselves instead of waiting for real time.
 */
#include "editor/PanelControls.h"
#include "core/PluginConstants.h"
#include "editor/PanelLAFs.h"
#include "editor/PluginGUI.h"
#include "editor/ScopeAndLevels.h"
#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"
#include "tests/editor/PanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pc = PluginConstants;

namespace
{
// Paints the component and all its children off-screen, at one pixel per unit of its size, without
// needing a window.
juce::Image render (juce::Component& c)
{
    // Created cleared (last argument), so any pixel still at alpha 0 afterwards was never painted.
    juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (img);
    c.paintEntireComponent (g, true);
    return img;
}

// True only when every pixel is fully transparent; an image of zero width or height also counts as
// blank.
bool blank (const juce::Image& img)
{
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// A point at `angle` (0 up, clockwise) and `radius` from the centre of a square image.
juce::Colour at (const juce::Image& img, float angle, float radius)
{
    const float c = (float) img.getWidth() / 2.0f;
    // Example: in a 200-pixel image, angle pi/2 and radius 61 give pixel (161, 100), straight
    // right of the centre.
    return img.getPixelAt ((int) std::lround (c + radius * std::sin (angle)),
                           (int) std::lround (c - radius * std::cos (angle)));
}
} // namespace

// With look 1 the toggle paints nothing at all while off, and a red outline around a faint fill
// while on.
TEST (PanelLooks, BypassSwitchDrawsOnlyItsOnGlow)
{
    LAFs::ButtonLAF look (1);
    EXPECT_EQ (look.caption, "BYPASS");
    MToggleButton button;
    button.setLookAndFeel (&look);
    button.setSize (108, 38);

    // Off: not a single pixel is painted, not even the caption.
    EXPECT_TRUE (blank (render (button)));

    button.setToggleState (true, juce::dontSendNotification);
    const auto on = render (button);
    // The outline runs along the inset rectangle (inset 1 + 0.06 x 36 pixels).
    const auto edge = on.getPixelAt (54, 3);
    // The outline is strongly red with little green.
    EXPECT_GT (edge.getRed(), 200);
    EXPECT_LT (edge.getGreen(), 90);
    EXPECT_LT (on.getPixelAt (54, 19).getAlpha(), 40); // a faint fill inside
    // Detaches the look before `look` goes out of scope.
    button.setLookAndFeel (nullptr);
}

// The knob's arc starts at -0.75 pi and reaches straight up at half the range, with the pointer
// drawn on a smaller radius.
TEST (PanelLooks, KnobDrawsItsValueArcAndPointerOnly)
{
    LAFs::SliderLAF look (2);
    MSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRange (0.0, 100.0);
    knob.setLookAndFeel (&look);
    knob.setSize (200, 200);

    const float pi = juce::MathConstants<float>::pi;
    // Radii as fractions of the 100-pixel half-width: 94.1 pixels for the arc, 61 for the pointer.
    const float arcRadius = 0.941f * 100.0f, pointerRadius = 0.61f * 100.0f;

    // 0 and 0.05 (0.05 % of the range) must look the same: no visible arc, only the pointer at the
    // start angle.
    for (double value : { 0.0, 0.05 })
    {
        knob.setValue (value);
        const auto img = render (knob);
        // 0.3 radians past the start angle, where any arc would already show.
        EXPECT_EQ (at (img, -0.75f * pi + 0.3f, arcRadius).getAlpha(), 0) << value; // no arc
        EXPECT_GT (at (img, -0.75f * pi, pointerRadius).getBrightness(), 0.9f) << value;
        EXPECT_EQ (at (img, 0.0f, pointerRadius).getAlpha(), 0) << value;
    }

    // Half the range turns the pointer from -0.75 pi to 0, straight up, so the arc covers the left
    // side (-0.5 pi) and stops before the right (0.5 pi).
    knob.setValue (50.0);
    const auto half = render (knob);
    EXPECT_GT (at (half, -0.5f * pi, arcRadius).getAlpha(), 200); // arc up to the top
    EXPECT_EQ (at (half, 0.5f * pi, arcRadius).getAlpha(), 0);
    EXPECT_GT (at (half, 0.0f, pointerRadius).getBrightness(), 0.9f);
    knob.setLookAndFeel (nullptr);
}

// In a 200 by 40 box the text label starts 11 pixels in and is 150 wide, leaving the right 50
// pixels, a quarter, to the arrow; its font is 18.4 high, 0.46 of the box height.
TEST (PanelLooks, ComboTextLeavesTheArrowItsQuarter)
{
    LAFs::ComboBoxLAF look;
    MComboBox box;
    box.setLookAndFeel (&look);
    box.setSize (200, 40);
    juce::Label label;
    look.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (11, 0, 150, 40));
    EXPECT_NEAR (label.getFont().getHeight(), 18.4f, 1e-4f);
    // Highlighted menu items use the theme's dark accent.
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), ThemePalette::colourAccentDark);
    box.setLookAndFeel (nullptr);
}

// The drop-down list opens in the in-window menu's font and border colour, on the panel's dark
// fill, instead of the framework's font with a grey frame.
TEST (PanelLooks, DropDownListInTheMenusLook)
{
    // The box goes onto the desktop so it can open its popup, so missing X11 atoms are tolerated
    // first.
    tolerateMissingX11Atoms();
    LAFs::ComboBoxLAF look;
    MComboBox box;
    box.setLookAndFeel (&look);
    // Item IDs start at 1, so ID 2 selects the second item.
    box.addItemList ({ "Linear", "SP-1200", "M.93", "ZX Spectrum 128" }, 1);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setBounds (100, 100, 200, 40);
    box.addToDesktop (0);
    box.setVisible (true);

    auto& desktop = juce::Desktop::getInstance();
    // The popup must appear as exactly one new desktop component, which is then taken as the last
    // one.
    const int before = desktop.getNumComponents();
    box.showPopup();
    ASSERT_EQ (desktop.getNumComponents(), before + 1);
    auto* list = desktop.getComponent (desktop.getNumComponents() - 1);
    // Captured while the list is still open.
    const auto picture = list->createComponentSnapshot (list->getLocalBounds(), true, 1.0f);
    juce::PopupMenu::dismissAllActiveMenus();

    const auto border = getThemePalette()[ThemePalette::border];
    const auto fill = juce::Colour (0xff0f141cu);
    // Colours match when the summed red, green and blue differences stay under 12: differences of
    // 5, 4 and 2 pass, 6, 4 and 2 fail.
    auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                   + std::abs (a.getBlue() - b.getBlue())
               < 12;
    };
    const int w = picture.getWidth(), h = picture.getHeight();
    ASSERT_GT (w, 20);
    ASSERT_GT (h, 20);
    // Left, right and top edge pixels must show the border; (2, 2), just inside, the dark fill.
    EXPECT_TRUE (near (picture.getPixelAt (0, h / 2), border)) << picture.getPixelAt (0, h / 2).toDisplayString (true);
    EXPECT_TRUE (near (picture.getPixelAt (w - 1, h / 2), border));
    EXPECT_TRUE (near (picture.getPixelAt (w / 2, 0), border));
    EXPECT_TRUE (near (picture.getPixelAt (2, 2), fill)) << picture.getPixelAt (2, 2).toDisplayString (true);

    const auto font = look.getPopupMenuFont();
    EXPECT_EQ (font.getTypefaceName(), getEmbeddedTypeface (false)->getName());
    // The popup font is the embedded typeface (the `false` variant) at 14.4 pixels.
    EXPECT_FLOAT_EQ (font.getHeight(), 14.4f);
    box.setLookAndFeel (nullptr);
}

// A knob swallows wheel events over it whether or not its wheel is enabled, and only changes value
// once `wheelEnabled` is set.
TEST (PanelLooks, WheelOverAKnobWithoutWheelGoesNowhere)
{
    struct Behind : juce::Component
    {
        // Counts every wheel event that reaches the parent.
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    } behind;
    MSlider knob;
    knob.setRange (0.0, 100.0);
    knob.setValue (50.0);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    behind.setSize (200, 200);
    knob.setBounds (50, 50, 100, 100);
    behind.addAndMakeVisible (knob);
    tolerateMissingX11Atoms();
    behind.addToDesktop (0);
    behind.setVisible (true);
    // Waits up to two seconds for the window to be mapped, so its peer can deliver the events.
    pumpMessagesUntil ([&behind] { return isX11WindowViewable (&behind); }, std::chrono::milliseconds (2000));

    auto wheel = [&behind]
    {
        // A vertical step of 0.5 only; not reversed, smooth or inertial.
        juce::MouseWheelDetails d { 0.0f, 0.5f, false, false, false };
        // Sent through the peer at (100, 100), the centre of the knob spanning 50 to 150 both
        // ways, so it takes the framework's normal routing to the component under the point.
        behind.getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, { 100.0f, 100.0f },
                                            juce::Time::currentTimeMillis(), d);
    };

    wheel();
    EXPECT_EQ (knob.getValue(), 50.0);
    // Even with its wheel off, the knob does not pass the event on to the parent.
    EXPECT_EQ (behind.wheels, 0);

    knob.wheelEnabled = true;
    wheel();
    EXPECT_GT (knob.getValue(), 50.0);
    EXPECT_EQ (behind.wheels, 0);
}

// Hits are fractions from 0 to 1, and the segment's 10..90 range maps to 0.1..0.9. In these cases
// mode 2 needs six hits, and the shown fraction matches the largest of the last 64 hits.
TEST (PanelSegmentArc, FollowsTheLatestSafeHitOnlyInSync)
{
    juce::Slider segment;
    segment.setRange (10.0, 90.0, 1.0);
    MSegmentArc arc (&segment);
    std::vector<float> hits (200, 0.95f);
    auto hitAt = [&hits] (int i) { return hits[(size_t) i]; };

    // Five hits are not enough: nothing is shown and the count is not stored.
    PluginGUI::followHits (arc, 2, 5, hitAt);
    EXPECT_EQ (arc.safeFraction, -1.0f);
    EXPECT_EQ (arc.lastHitCount, -1);

    // The sixth hit is the first to count; 0.95 lies above 0.9, the top of the segment's range, so
    // the fraction drops to 0.1, its bottom.
    PluginGUI::followHits (arc, 2, 6, hitAt); // every hit beyond the range: the floor
    EXPECT_FLOAT_EQ (arc.safeFraction, 0.1f);
    EXPECT_EQ (arc.lastHitCount, 6);

    // Only the last 64 hits count, 0.9 itself is in range.
    for (int i = 0; i < 70; ++i)
        hits[(size_t) i] = i < 6 ? 0.85f : 0.3f;
    // With 70 hits the window is indices 6 to 69: the 0.85 values fall outside it, and 0.6 is the
    // largest left.
    hits[40] = 0.6f;
    PluginGUI::followHits (arc, 2, 70, hitAt);
    EXPECT_FLOAT_EQ (arc.safeFraction, 0.6f);
    // The largest becomes 0.605, a change of 0.005: the shown fraction stays, yet the count still
    // moves on to 71.
    hits[70] = 0.605f; // too small a change to show
    PluginGUI::followHits (arc, 2, 71, hitAt);
    EXPECT_FLOAT_EQ (arc.safeFraction, 0.6f);
    EXPECT_EQ (arc.lastHitCount, 71);
    hits[71] = 0.9f;
    hits[72] = 0.8f;
    // Same count as before: the new values at 71 and 72 are not read.
    PluginGUI::followHits (arc, 2, 71, hitAt); // no new hit: nothing read
    EXPECT_FLOAT_EQ (arc.safeFraction, 0.6f);
    PluginGUI::followHits (arc, 2, 73, hitAt);
    // Count 73 reads indices 9 to 72; 0.9 at index 71 is the largest.
    EXPECT_FLOAT_EQ (arc.safeFraction, 0.9f);

    // Leaving mode 2 clears both fields back to -1.
    PluginGUI::followHits (arc, 1, 73, hitAt);
    EXPECT_EQ (arc.safeFraction, -1.0f);
    EXPECT_EQ (arc.lastHitCount, -1);
}

TEST (PanelSegmentArc, DrawsFromTheSafeSegmentToTheTopOfTheRange)
{
    juce::Slider segment;
    segment.setRange (10.0, 90.0, 1.0);
    MSegmentArc arc (&segment);
    arc.setSize (200, 200);
    const float pi = juce::MathConstants<float>::pi;

    // Both -1 (nothing to show) and 0 leave the arc unpainted.
    for (float none : { -1.0f, 0.0f })
    {
        arc.safeFraction = none;
        EXPECT_TRUE (blank (render (arc)));
    }

    arc.safeFraction = 0.5f; // 50 % is half way: straight up; 90 % is the end of the travel
    const auto img = render (arc);
    // Probes at 86 pixels from the centre: 45 degrees past the top is green, 0.7 pi near the end
    // is painted, and 45 degrees before the top is empty, so the arc runs from the safe fraction
    // up to 0.9.
    const auto green = at (img, 0.25f * pi, 86.0f);
    EXPECT_GT (green.getGreen(), 200);
    EXPECT_LT (green.getRed(), 120);
    EXPECT_GT (at (img, 0.7f * pi, 86.0f).getAlpha(), 200);
    EXPECT_EQ (at (img, -0.25f * pi, 86.0f).getAlpha(), 0);
}

// Fed at 1000/33 pushes a second, an 800 ms release is 800 / 33 ≈ 24.2, so 24 pushes; each push in
// the fall takes 1/24 off a peak of 1.0.
TEST (PanelLevels, PeakIsHeldThenFallsInAStraightLine)
{
    PeakHolder peak;
    peak.setRate (1000.0 / 33.0, 1);
    peak.setRest (0.0f);
    peak.setHold (1000.0f);
    peak.setRelease (800.0f);

    peak.push (1.0);
    for (int i = 0; i < 20; ++i)
        peak.push (0.0);
    // No message loop runs, so the hold only ends when the test calls the timer callback itself;
    // until then the peak stays at 1.0.
    EXPECT_EQ (peak.get(), 1.0);
    EXPECT_EQ (MBitScope::levelText ("OUT ", MBitScope::levelDb (peak.get())), "OUT 0.0");

    peak.timerCallback (0); // the hold time has passed
    peak.push (0.0);
    // The first push after the hold still reads 1.0; the fall starts with the next one.
    EXPECT_EQ (peak.get(), 1.0);
    for (int i = 1; i <= 12; ++i)
        peak.push (0.0);
    EXPECT_NEAR (peak.get(), 0.5, 1e-12); // 12 of the 24 steps
    for (int i = 1; i <= 12; ++i)
        peak.push (0.0);
    EXPECT_EQ (peak.get(), 0.0);
    EXPECT_EQ (MBitScope::levelText ("OUT ", MBitScope::levelDb (peak.get())), "OUT -inf");

    // A higher peak during a fall jumps there and holds again.
    peak.push (1.0);
    peak.timerCallback (0);
    for (int i = 0; i < 8; ++i)
        peak.push (0.0);
    // 1 - 7/24 = 0.7083333: the first of the eight pushes keeps 1.0, and the other seven each take
    // 1/24.
    EXPECT_NEAR (peak.get(), 0.7083333, 1e-6);
    peak.push (0.8);
    EXPECT_EQ (peak.get(), 0.8);
    // The jump ends the fall and restarts the hold timer.
    EXPECT_FALSE (peak.isReleasing());
    EXPECT_TRUE (peak.isTimerRunning (0));

    // Only a strictly higher value restarts the hold.
    peak.stopTimer (0);
    // Equal to the held 0.8: the stopped timer stays stopped.
    peak.push (0.8);
    EXPECT_FALSE (peak.isTimerRunning (0));
    peak.push (0.81);
    EXPECT_TRUE (peak.isTimerRunning (0));
    // The restarted timer runs for the 1000 ms hold.
    EXPECT_EQ (peak.getTimerInterval (0), 1000);
}

TEST (PanelLevels, ReadOutTexts)
{
    // levelDb (0.5) is about -6.02 dB and prints as -6.0; zero prints -inf; 1e-9 (-180 dB) is
    // floored to -120; the text turns to -inf between -99.0 and -99.5.
    EXPECT_EQ (MBitScope::levelText ("OUT ", MBitScope::levelDb (0.5)), "OUT -6.0");
    EXPECT_EQ (MBitScope::levelText ("IN ", MBitScope::levelDb (0.0)), "IN -inf");
    EXPECT_EQ (MBitScope::levelDb (1e-9), -120.0f);
    EXPECT_EQ (MBitScope::levelText ("IN ", -99.5f), "IN -inf");
    EXPECT_EQ (MBitScope::levelText ("IN ", -99.0f), "IN -99.0");
}

// A sine with a 64-sample period, shifted by 10 samples. The window is 256 samples long, starts
// where the signal crosses zero upward, lies within the last 512 samples and still ends by the
// last sample.
TEST (PanelScope, TraceStartsAtARisingZeroCrossing)
{
    juce::Array<float> sine;
    for (int i = 0; i < 4096; ++i)
        sine.add (std::sin (2.0f * juce::MathConstants<float>::pi * (float) (i + 10) / 64.0f));
    const auto window = MBitScope::traceWindow (sine);
    EXPECT_EQ (window.getLength(), 256);
    EXPECT_LT (sine[window.getStart() - 1], 0.0f);
    EXPECT_GE (sine[window.getStart()], 0.0f);
    EXPECT_GT (window.getStart(), 4096 - 2 * 256);
    EXPECT_LE (window.getStart(), 4096 - 256);

    // A signal that never crosses zero falls back to the last 256 samples, 3840 to 4095.
    juce::Array<float> positive;
    positive.insertMultiple (0, 0.25f, 4096);
    EXPECT_EQ (MBitScope::traceWindow (positive), juce::Range<int> (3840, 4096));
}

TEST (PanelScope, BlankUntilTheFirstTickThenLevelsAndTraces)
{
    paneltest::PanelWindow w;
    auto& scope = w.panel->getScope();
    // A scope whose panel has not ticked draws nothing at all.
    {
        // Built off the desktop and never ticked, so `hasLevels` stays false and the scope paints
        // nothing.
        PluginGUI offscreen (w.processor);
        offscreen.setSize (1000, 500);
        EXPECT_FALSE (offscreen.getScope().hasLevels);
        EXPECT_TRUE (blank (render (offscreen.getScope())));
    }

    // Silence: both traces on the centre line, both read-outs dimmed.
    w.panel->timerCallback (2);
    // Timer 2 fills in the levels; with no audio both read the -120 floor.
    ASSERT_TRUE (scope.hasLevels);
    EXPECT_EQ (scope.inputDb, -120.0f);
    EXPECT_EQ (scope.outputDb, -120.0f);
    const auto img = render (scope);
    // Both traces lie on the centre line, drawn green; a quarter of the way down nothing is
    // painted.
    const auto centre = img.getPixelAt (scope.getWidth() / 2, scope.getHeight() / 2);
    EXPECT_GT (centre.getGreen(), 150);
    EXPECT_EQ (img.getPixelAt (scope.getWidth() / 2, scope.getHeight() / 4).getAlpha(), 0);
}

TEST (PanelSegmentArc, ShowsTheSafeSegmentOfTheEnginesHits)
{
    paneltest::PanelWindow w;
    paneltest::setPlain (w.processor, pc::holdId, 2);
    paneltest::setPlain (w.processor, pc::divisionId, 3); // 1/8 at the default 120 BPM: 0.25 s
    // At 48 kHz one 1/8 period of 0.25 s is 12000 samples.
    w.processor.prepareToPlay (48000.0, 512);

    // A click 60 ms into every period of the grid, for three seconds.
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < 3 * 48000; start += 512)
    {
        // Samples 2880 to 2899 of each 12000 are 0.8 on both channels: 2880 / 48000 = 60 ms, a
        // 20-sample click. The 3 s are 144000 samples, sent in 282 blocks of 512.
        block.clear();
        for (int i = 0; i < 512; ++i)
            if ((start + i) % 12000 >= 2880 && (start + i) % 12000 < 2900)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.8f);
        w.processor.processBlock (block, midi);
    }

    const int hits = w.processor.getHoldHitCount();
    // Six is the fewest hits for which followHits shows a fraction.
    ASSERT_GE (hits, 6);
    // After timer 0 the arc has read every hit the processor counted, and it shows a fraction
    // inside the segment's range.
    w.panel->timerCallback (0);
    const auto& arc = w.panel->getSegmentArc();
    EXPECT_EQ (arc.lastHitCount, hits);
    EXPECT_GT (arc.safeFraction, 0.1f);
    EXPECT_LE (arc.safeFraction, 0.9f);

    // HOLD 1, not Sync, clears the arc on the next tick.
    paneltest::setPlain (w.processor, pc::holdId, 1);
    w.panel->timerCallback (0);
    EXPECT_EQ (arc.safeFraction, -1.0f);
}
