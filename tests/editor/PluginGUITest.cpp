#include "tests/editor/PanelTestSupport.h"

#include "core/PluginConstants.h"

#include <gtest/gtest.h>

namespace pc = PluginConstants;
using paneltest::getPlain;
using paneltest::Mouse;
using paneltest::PanelWindow;
using paneltest::setPlain;

namespace
{
template <typename T>
T& control (PanelWindow& w, const juce::String& id)
{
    auto* c = dynamic_cast<T*> (w.panel->getControl (id));
    if (c == nullptr)
        throw std::runtime_error (("no control " + id).toStdString());
    return *c;
}

// A parameter change made outside the panel, as a host makes it. The controls follow on their
// bindings' timer; the poll stands in for its next tick.
void hostSets (PanelWindow& w, const juce::String& id, float plain)
{
    setPlain (w.processor, id, plain);
    w.panel->getParameterBindings().poll();
}

struct GestureCount : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int changes = 0, begins = 0, ends = 0;
};

// Counts the gestures of one parameter while it lives.
struct ScopedGestureCount : GestureCount
{
    explicit ScopedGestureCount (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~ScopedGestureCount() override { parameter.removeListener (this); }
    juce::AudioProcessorParameter& parameter;
};

bool isLitCyan (juce::Colour c)
{
    return c.getGreen() > 150 && c.getBlue() > 150 && c.getRed() < 120;
}
} // namespace

// Every parameter can be changed from its control in a real window, and a change made by the
// host shows on the control.
TEST (PanelControls, EveryParameterFollowsItsControlAndTheHost)
{
    enum Kind
    {
        knob,
        box,
        toggle
    };
    struct Case
    {
        const juce::String* id;
        Kind kind;
        float holdMode, model; // the settings under which the control is in use
        float hostValue;       // plain value the host sets afterwards
    };
    const Case cases[] = {
        { &pc::bypassId, toggle, 0, 0, 0 },    { &pc::holdId, box, 0, 0, 1 },
        { &pc::divisionId, box, 2, 0, 9 },     { &pc::modelId, box, 0, 0, 3 },
        { &pc::bitsId, box, 0, 0, 7 },         { &pc::rateId, box, 0, 0, 6 },
        { &pc::multiplyId, box, 0, 2, 3 },     { &pc::zxChannelsId, box, 0, 3, 1 },
        { &pc::holdRateId, knob, 1, 0, 3.5f }, { &pc::holdSegmentId, knob, 2, 0, 70 },
        { &pc::inputId, knob, 0, 0, -6.5f },   { &pc::mixId, knob, 0, 0, 25 },
        { &pc::outputId, knob, 0, 0, 4.25f },
    };
    ASSERT_EQ (std::size (cases), 13u);

    PanelWindow w;
    Mouse mouse (*w.panel);

    for (const auto& c : cases)
    {
        const auto& id = *c.id;
        SCOPED_TRACE (id.toStdString());
        setPlain (w.processor, pc::holdId, c.holdMode);
        setPlain (w.processor, pc::modelId, c.model);
        w.tick();
        auto* component = w.panel->getControl (id);
        ASSERT_NE (component, nullptr);
        EXPECT_EQ (component->getName(), id);
        EXPECT_TRUE (component->isShowing());
        EXPECT_TRUE (component->isEnabled());

        auto& parameter = *w.processor.getValueTreeState().getParameter (id);
        const float before = getPlain (w.processor, id);
        // Each change made on a control is one whole gesture for the host.
        auto expectOneGesture = [&parameter] (const std::function<void()>& userAction)
        {
            ScopedGestureCount gestures (parameter);
            userAction();
            EXPECT_GE (gestures.changes, 1);
            EXPECT_EQ (gestures.begins, 1);
            EXPECT_EQ (gestures.ends, 1);
        };
        if (c.kind == knob)
        {
            auto& k = control<MSlider> (w, id);
            const auto centre = k.getLocalBounds().getCentre().toFloat();
            expectOneGesture ([&] { mouse.drag (k, centre, centre.translated (0, -40)); });
            EXPECT_GT (getPlain (w.processor, id), before);
            EXPECT_NEAR (getPlain (w.processor, id), k.getValue(), 1e-4);

            hostSets (w, id, c.hostValue);
            EXPECT_NEAR (k.getValue(), c.hostValue, 1e-4);

            // A double click returns the knob to the parameter's default.
            const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
            for (int i = 0; i < 2; ++i)
            {
                mouse.send (k, centre, held);
                mouse.send (k, centre, {});
            }
            EXPECT_NEAR (getPlain (w.processor, id), parameter.convertFrom0to1 (parameter.getDefaultValue()), 1e-4);
            EXPECT_NEAR (k.getValue(), getPlain (w.processor, id), 1e-4);
        }
        else if (c.kind == box)
        {
            auto& b = control<MComboBox> (w, id);
            const int target = b.getSelectedItemIndex() == 1 ? 2 : 1;
            // What the box's menu does with the chosen item.
            expectOneGesture ([&] { b.setSelectedItemIndex (target, juce::sendNotificationSync); });
            EXPECT_EQ ((int) getPlain (w.processor, id), target);

            hostSets (w, id, c.hostValue);
            EXPECT_EQ (b.getSelectedItemIndex(), (int) c.hostValue);
            EXPECT_EQ (b.getText(), w.processor.getValueTreeState().getParameter (id)->getCurrentValueAsText());
        }
        else
        {
            auto& t = control<MToggleButton> (w, id);
            expectOneGesture ([&] { mouse.click (t, t.getLocalBounds().getCentre().toFloat()); });
            EXPECT_EQ (getPlain (w.processor, id), 1.0f);
            EXPECT_TRUE (t.getToggleState());

            hostSets (w, id, c.hostValue);
            EXPECT_FALSE (t.getToggleState());
        }
    }
}

TEST (PanelControls, ChoiceBoxesListTheChoicesAndStartAtTheParameter)
{
    PanelWindow w;
    setPlain (w.processor, pc::rateId, 4);
    PluginGUI second (w.processor); // built while Rate already reads 22.05 kHz
    auto& rate = dynamic_cast<MComboBox&> (*second.getControl (pc::rateId));
    EXPECT_EQ (rate.getNumItems(), pc::rateChoices.size());
    EXPECT_EQ (rate.getItemId (0), 1);
    EXPECT_EQ (rate.getText(), "22.05 kHz");
    EXPECT_EQ (dynamic_cast<MComboBox&> (*second.getControl (pc::modelId)).getItemText (3), "ZX Spectrum 128");

    // The order of the controls is the help order: a later one wins when several are hovered.
    const char* order[] = { "vt_zeft_bypass_b",   "vt_zeft_hold_s",        "vt_zeft_division_s", "vt_zeft_model_s",
                            "vt_zeft_bits_s",     "vt_zeft_rate_s",        "vt_zeft_multiply_s", "vt_zeft_zxchannels_s",
                            "vt_zeft_holdrate_s", "vt_zeft_holdsegment_s", "vt_zeft_input_s",    "vt_zeft_mix_s",
                            "vt_zeft_output_s" };
    ASSERT_EQ (second.getControls().size(), 13);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (second.getControls()[i]->getName(), order[i]);
        EXPECT_FALSE (second.getControls()[i]->getWantsKeyboardFocus());
    }
}

TEST (PanelLayout, PlacesEveryControlOnTheDesignAndScales)
{
    PanelWindow w;
    auto bounds = [&w] (const juce::String& id) { return w.panel->getControl (id)->getBounds(); };
    using R = juce::Rectangle<int>;

    EXPECT_EQ (bounds (pc::holdRateId), R (205, 163, 125, 125));
    EXPECT_EQ (bounds (pc::holdSegmentId), R (343, 163, 125, 125));
    EXPECT_EQ (bounds (pc::inputId), R (481, 163, 125, 125));
    EXPECT_EQ (bounds (pc::mixId), R (619, 163, 125, 125));
    EXPECT_EQ (bounds (pc::outputId), R (757, 163, 125, 125));
    EXPECT_EQ (w.panel->getSegmentArc().getBounds(), bounds (pc::holdSegmentId));
    EXPECT_EQ (bounds (pc::bypassId), R (826, 59, 107, 37));
    EXPECT_EQ (w.panel->getScope().getBounds(), R (332, 50, 334, 56));
    EXPECT_EQ (bounds (pc::holdId), R (63, 175, 125, 30));
    EXPECT_EQ (bounds (pc::divisionId), R (63, 259, 125, 30));
    EXPECT_EQ (bounds (pc::modelId), R (60, 371, 158, 30));
    EXPECT_EQ (bounds (pc::rateId), R (420, 371, 158, 30));
    // Bits, Multiply and ZX Channels share one place.
    EXPECT_EQ (bounds (pc::bitsId), R (240, 371, 158, 30));
    EXPECT_EQ (bounds (pc::multiplyId), bounds (pc::bitsId));
    EXPECT_EQ (bounds (pc::zxChannelsId), bounds (pc::bitsId));
    EXPECT_EQ (w.panel->getValueLabel (0)->getBounds(), R (217, 301, 101, 20));
    EXPECT_EQ (w.panel->getValueLabel (3)->getBounds(), R (631, 301, 101, 20));
    EXPECT_NEAR (w.panel->getValueLabel (0)->getFont().getHeight(), 53 * 0.5f * 0.48f, 1e-4);
    EXPECT_EQ (w.panel->helpStripBounds(), R (0, 460, 1000, 40));

    w.panel->setSize (700, 350);
    EXPECT_EQ (bounds (pc::holdRateId), R (143, 114, 87, 87));
    EXPECT_EQ (w.panel->helpStripBounds(), R (0, 322, 700, 28));
}

TEST (PanelValueLabels, OnlyANumberChangesTheKnob)
{
    PanelWindow w;
    hostSets (w, pc::inputId, -3.0f);
    w.tick();
    auto* label = w.panel->getValueLabel (2); // Input
    EXPECT_EQ (label->getText(), "-3.00 dB");

    const struct
    {
        const char* typed;
        float expected;
    } cases[] = {
        { "abc", -3.0f },  { "", -3.0f },   { "-", -3.0f },       { "+3", 3.0f },
        { " 12 ", 12.0f }, { "99", 24.0f }, { "-7.5 dB", -7.5f },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        label->showEditor();
        ASSERT_NE (label->getCurrentTextEditor(), nullptr);
        EXPECT_EQ (label->getCurrentTextEditor()->getJustificationType(), juce::Justification::centred);
        label->getCurrentTextEditor()->setText (c.typed, false);
        label->hideEditor (false);
        EXPECT_FLOAT_EQ (getPlain (w.processor, pc::inputId), c.expected);
        EXPECT_EQ (label->getText(),
                   w.processor.getValueTreeState().getParameter (pc::inputId)->getCurrentValueAsText());
    }

    // The labels follow the host and the knob's enabled state on the 100 ms tick.
    hostSets (w, pc::mixId, 33.3f);
    setPlain (w.processor, pc::holdId, 0);
    w.panel->timerCallback (0);
    EXPECT_EQ (w.panel->getValueLabel (3)->getText(), "33.3% D");
    EXPECT_FALSE (w.panel->getValueLabel (0)->isEnabled());
    EXPECT_FALSE (w.panel->getValueLabel (1)->isEnabled());
    EXPECT_TRUE (w.panel->getValueLabel (2)->isEnabled());
}

TEST (PanelLink, ShiftDragOnOneGainMovesTheOtherTheOppositeWay)
{
    PanelWindow w;
    Mouse mouse (*w.panel);
    auto& input = control<MSlider> (w, pc::inputId);
    auto& output = control<MSlider> (w, pc::outputId);
    const auto centre = input.getLocalBounds().getCentre().toFloat();

    // No SHIFT: Output stays.
    mouse.drag (input, centre, centre.translated (0, -20));
    const float raised = getPlain (w.processor, pc::inputId);
    EXPECT_GT (raised, 0.5f);
    EXPECT_EQ (getPlain (w.processor, pc::outputId), 0.0f);

    // SHIFT: Output falls by what Input rises, one gesture of its own per step.
    GestureCount outputGestures;
    w.processor.getValueTreeState().getParameter (pc::outputId)->addListener (&outputGestures);
    mouse.drag (input, centre, centre.translated (0, -20), 4, juce::ModifierKeys::shiftModifier);
    const float rise = getPlain (w.processor, pc::inputId) - raised;
    EXPECT_GT (rise, 0.5f);
    EXPECT_NEAR (getPlain (w.processor, pc::outputId), -rise, 0.011f);
    EXPECT_GE (outputGestures.begins, 2);
    EXPECT_EQ (outputGestures.begins, outputGestures.ends);
    w.processor.getValueTreeState().getParameter (pc::outputId)->removeListener (&outputGestures);

    // Dragging Output down with SHIFT pulls Input up again.
    const float inputBefore = getPlain (w.processor, pc::inputId);
    const auto outCentre = output.getLocalBounds().getCentre().toFloat();
    mouse.drag (output, outCentre, outCentre.translated (0, 15), 3, juce::ModifierKeys::shiftModifier);
    const float fall = getPlain (w.processor, pc::outputId) + rise;
    EXPECT_LT (fall, -0.5f);
    EXPECT_NEAR (getPlain (w.processor, pc::inputId), inputBefore - fall, 0.011f);

    // The host moving Input never moves Output, even with SHIFT held.
    const float outputNow = getPlain (w.processor, pc::outputId);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier;
    hostSets (w, pc::inputId, -12.0f);
    juce::ModifierKeys::currentModifiers = {};
    EXPECT_FLOAT_EQ ((float) input.getValue(), -12.0f);
    EXPECT_EQ (getPlain (w.processor, pc::outputId), outputNow);
}

TEST (PanelBehaviour, ModelAndBusDecideTheSecondRow)
{
    struct Case
    {
        bool stereo;
        int model;
        bool bits, rate, multiply, channels;
    };
    const Case cases[] = {
        { true, 0, true, true, false, false },    { true, 1, false, false, false, false },
        { true, 2, false, false, true, false },   { true, 3, false, false, false, true },
        { false, 3, false, false, false, false }, { false, 0, true, true, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.model) + (c.stereo ? " stereo" : " mono"));
        PanelWindow w (c.stereo);
        setPlain (w.processor, pc::modelId, (float) c.model);
        w.panel->timerCallback (0);
        EXPECT_EQ (w.panel->getControl (pc::bitsId)->isVisible(), c.bits);
        EXPECT_EQ (w.panel->getControl (pc::rateId)->isVisible(), c.rate);
        EXPECT_EQ (w.panel->getControl (pc::multiplyId)->isVisible(), c.multiply);
        EXPECT_EQ (w.panel->getControl (pc::zxChannelsId)->isVisible(), c.channels);
        for (auto* id : { &pc::holdId, &pc::divisionId, &pc::modelId, &pc::bypassId, &pc::mixId })
            EXPECT_TRUE (w.panel->getControl (*id)->isVisible());
    }
}

TEST (PanelBehaviour, HoldModeEnablesOnlyTheControlsInUse)
{
    struct Case
    {
        int hold;
        bool rate, division, segment;
    };
    const Case cases[] = { { 0, false, false, false }, { 1, true, false, true }, { 2, false, true, true } };
    PanelWindow w;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.hold);
        setPlain (w.processor, pc::holdId, (float) c.hold);
        w.panel->timerCallback (0);
        const std::pair<const juce::String*, bool> expected[] = { { &pc::holdRateId, c.rate },
                                                                  { &pc::divisionId, c.division },
                                                                  { &pc::holdSegmentId, c.segment } };
        for (auto& [id, on] : expected)
        {
            auto* control = w.panel->getControl (*id);
            EXPECT_EQ (control->isEnabled(), on) << *id;
            EXPECT_NEAR (control->getAlpha(), on ? 1.0f : 0.35f, 0.005f) << *id; // stored as a byte
        }
        EXPECT_EQ (w.panel->getValueLabel (0)->isEnabled(), c.rate);
        EXPECT_EQ (w.panel->getValueLabel (1)->isEnabled(), c.segment);
    }
}

// Pixels where the model's boxes, icons and arrows must or must not appear.
TEST (PanelPainting, SecondRowIconsAndArrowsFollowModelBusAndHold)
{
    // Left arm of a box's arrow, in panel pixels at 1000 x 500: image box (x, y, w, h) puts the
    // V's left end at (x + w - 43.5) / 2, its top at (y + h / 2 - 6.5) / 2.
    auto arrowPixel = [] (const juce::Image& img, float x, float y, float w, float h)
    { return img.getPixelAt ((int) ((x + w - 43.5f) * 0.5f + 2.6f), (int) ((y + h / 2 - 6.5f) * 0.5f + 3.4f)); };
    // Inside the well of a second-row box, clear of its text and arrow.
    auto wellPixel = [] (const juce::Image& img, int boxX) { return img.getPixelAt (boxX + 140, 374); };
    auto brightness = [] (juce::Colour c) { return c.getRed() + c.getGreen() + c.getBlue(); };

    struct Case
    {
        bool stereo;
        int model;
        bool bitsRow, rateRow;
    };
    const Case cases[] = {
        { true, 0, true, true },  { true, 1, false, false },  { true, 2, true, false },
        { true, 3, true, false }, { false, 3, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.model) + (c.stereo ? " stereo" : " mono"));
        PanelWindow w (c.stereo);
        setPlain (w.processor, pc::modelId, (float) c.model);
        w.tick();
        const auto img = w.snapshot();
        EXPECT_EQ (isLitCyan (arrowPixel (img, 481, 742, 317, 60)), c.bitsRow);
        EXPECT_EQ (isLitCyan (arrowPixel (img, 841, 742, 317, 60)), c.rateRow);
        EXPECT_TRUE (isLitCyan (arrowPixel (img, 120, 742, 317, 60)));  // Model
        EXPECT_TRUE (isLitCyan (arrowPixel (img, 127, 351, 250, 60)));  // Hold
        EXPECT_FALSE (isLitCyan (arrowPixel (img, 127, 518, 250, 60))); // Division, Hold Off
        // A box's well exists only with its icon; otherwise the section shows through.
        EXPECT_EQ (brightness (wellPixel (img, 240)) < 40, c.bitsRow);
        EXPECT_EQ (brightness (wellPixel (img, 420)) < 40, c.rateRow);
    }

    // HOLD pages: the Division arrow is lit only in Sync; the value texts of knobs out of use
    // are dimmed with their knobs.
    auto brightestIn = [] (const juce::Image& img, juce::Rectangle<int> r)
    {
        float best = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                best = juce::jmax (best, img.getPixelAt (x, y).getBrightness());
        return best;
    };
    const juce::Rectangle<int> holdRateText (218, 301, 100, 20), segmentText (356, 301, 100, 20);
    struct HoldCase
    {
        int hold;
        bool divisionLit, rateBright, segmentBright;
    };
    for (auto& c :
         { HoldCase { 0, false, false, false }, HoldCase { 1, false, true, true }, HoldCase { 2, true, false, true } })
    {
        SCOPED_TRACE (c.hold);
        PanelWindow w;
        setPlain (w.processor, pc::holdId, (float) c.hold);
        w.tick();
        const auto img = w.snapshot();
        EXPECT_EQ (isLitCyan (arrowPixel (img, 127, 518, 250, 60)), c.divisionLit);
        EXPECT_EQ (brightestIn (img, holdRateText) > 0.8f, c.rateBright);
        EXPECT_EQ (brightestIn (img, segmentText) > 0.8f, c.segmentBright);
    }
}

TEST (PanelPainting, BackgroundIsCachedPerPixelSizeAndEmptyPanelsDrawNoImage)
{
    PanelWindow w;
    const auto first = w.snapshot();
    // The wordmark of the artwork is drawn at the design's place.
    EXPECT_GT (first.getPixelAt (40, 50).getBrightness(), 0.8f);

    // A snapshot at twice the scale resamples the artwork for that pixel size.
    const auto doubled = w.panel->createComponentSnapshot (w.panel->getLocalBounds(), true, 2.0f);
    EXPECT_EQ (doubled.getWidth(), 2000);
    EXPECT_GT (doubled.getPixelAt (80, 100).getBrightness(), 0.8f);

    // No width: no artwork, only the plain fill under it; the rest still paints without trouble.
    w.panel->setSize (0, 500);
    juce::Image none (juce::Image::ARGB, 10, 500, true);
    juce::Graphics g (none);
    w.panel->paint (g);
    EXPECT_EQ (none.getPixelAt (5, 50).getARGB(), 0xff181c23u);
}
