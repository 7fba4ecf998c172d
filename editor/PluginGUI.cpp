/*
 * Draws and lays out the control panel: each control is named with its parameter ID, bound to that
 * parameter, and found again by that name. Positions use two scales, designRect on a 1000 ×
 * designHeight grid and imageRect on a grid of half that size, used for coordinates taken from the
 * background image. Paint draws a cached, pixel-exact background, combo arrows, model-dependent
 * icons and each knob's value text. Transparent editable labels sit over those texts so values can
 * be typed in. A SHIFT-drag on input or output moves the other gain the opposite way.
 */
#include "editor/PluginGUI.h"

#include "BinaryData.h"
#include "core/PluginConstants.h"
#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"
#include "processor/PluginProcessor.h"

namespace pc = PluginConstants;

namespace
{
juce::Array<float> silence (int size)
{
    juce::Array<float> a;
    // An array of size zeros, used to start the scope with silent buffers.
    a.insertMultiple (0, 0.0f, size);
    return a;
}

juce::Image loadImage (const void* data, int size)
{
    // The image cache returns the same decoded image on later calls for the same data.
    return juce::ImageCache::getFromMemory (data, size);
}
} // namespace

PluginGUI::PluginGUI (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      scope (silence (4096), silence (4096)),
      parameterBindings (p.getValueTreeState())
{
    // The names must be set before setupComboBox(), which looks up each box's parameter by its
    // name.
    bypassButton.setName (pc::bypassId);

    const std::pair<MComboBox*, const juce::String*> boxes[] = {
        { &holdBox, &pc::holdId },           { &divisionBox, &pc::divisionId }, { &modelBox, &pc::modelId },
        { &bitsBox, &pc::bitsId },           { &rateBox, &pc::rateId },         { &multiplyBox, &pc::multiplyId },
        { &channelsBox, &pc::zxChannelsId },
    };
    for (auto& [box, id] : boxes)
        box->setName (*id);

    const std::pair<MSlider*, const juce::String*> knobs[] = {
        { &holdRateKnob, &pc::holdRateId }, { &segmentKnob, &pc::holdSegmentId }, { &inputKnob, &pc::inputId },
        { &mixKnob, &pc::mixId },           { &outputKnob, &pc::outputId },
    };
    for (auto& [knob, id] : knobs)
    {
        // Every knob also responds to the mouse wheel.
        knob->wheelEnabled = true;
        knob->setName (*id);
    }

    // Binding comes after naming, and all bound controls share the tree state passed in the
    // initialiser.
    parameterBindings.bind (pc::bypassId, bypassButton);
    for (auto& [box, id] : boxes)
        parameterBindings.bind (*id, *box);
    for (auto& [knob, id] : knobs)
        parameterBindings.bind (*id, *knob);

    // Clicks and hovers on every child reach the panel too (the help strip and the help texts).
    addMouseListener (this, true);

    // The browser and the popup menus draw with the default typeface.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (getEmbeddedTypeface (false));

    background = loadImage (BinaryData::zeft_background_png, BinaryData::zeft_background_pngSize);
    bitsImage = loadImage (BinaryData::zeft_bits_png, BinaryData::zeft_bits_pngSize);
    rateImage = loadImage (BinaryData::zeft_rate_png, BinaryData::zeft_rate_pngSize);
    multiplyImage = loadImage (BinaryData::zeft_multiply_png, BinaryData::zeft_multiply_pngSize);
    channelsImage = loadImage (BinaryData::zeft_channels_png, BinaryData::zeft_channels_pngSize);
    noteImage = loadImage (BinaryData::zeft_note_png, BinaryData::zeft_note_pngSize);
    ledImage = loadImage (BinaryData::zeft_led_png, BinaryData::zeft_led_pngSize);

    addAndMakeVisible (scope);

    // One push per 33 ms tick: a release of 800 ms is 24 pushes.
    for (auto* holder : { &inputPeak, &outputPeak })
    {
        holder->setRate (1000.0 / 33.0, 1);
        holder->setRest (0.0f);
        holder->setHold (1000.0f);
        holder->setRelease (800.0f);
    }

    bypassButton.setClickingTogglesState (true);
    bypassButton.setLookAndFeel (&bypassLook);
    addAndMakeVisible (bypassButton);
    bypassButton.addListener (this);

    setupComboBox (holdBox, holdLook);
    setupComboBox (divisionBox, divisionLook);
    setupComboBox (modelBox, modelLook);
    setupComboBox (bitsBox, bitsLook);
    setupComboBox (rateBox, rateLook);
    setupComboBox (multiplyBox, multiplyLook);
    setupComboBox (channelsBox, channelsLook);

    setupSlider (holdRateKnob, holdRateLook);
    setupSlider (segmentKnob, segmentLook);
    addAndMakeVisible (segmentArc);
    setupSlider (inputKnob, inputLook);
    setupSlider (mixKnob, mixLook);
    setupSlider (outputKnob, outputLook);

    // These boxes use the same image coordinates as the drawValueText() calls in paint(), so each
    // label lies exactly over its painted value.
    setupValueLabel (holdRateKnob, 427, 596, 218, 53);
    setupValueLabel (segmentKnob, 703, 596, 218, 53);
    setupValueLabel (inputKnob, 979, 596, 218, 53);
    setupValueLabel (mixKnob, 1255, 596, 218, 53);
    setupValueLabel (outputKnob, 1531, 596, 218, 53);

    // This list feeds getControl() and the keyboard-focus loop below.
    controls.addArray (juce::Array<juce::Component*> { &bypassButton, &holdBox, &divisionBox, &modelBox, &bitsBox,
                                                       &rateBox, &multiplyBox, &channelsBox, &holdRateKnob,
                                                       &segmentKnob, &inputKnob, &mixKnob, &outputKnob });

    // Seeds the baselines for linkInputOutput(); without them the first SHIFT-drag would measure
    // its delta from 0.
    lastInputValue = inputKnob.getValue();
    lastOutputValue = outputKnob.getValue();

    for (auto* c : controls)
        c->setWantsKeyboardFocus (false);

    startTimer (0, 100);
    startTimer (2, 33);
    // Both timer jobs run once at once, so their work is done before the first tick.
    timerCallback (0);
    timerCallback (2);
}

// Each look is declared before its control, so every control has gone before its look does; the
// parameter bindings, declared last, go first.
PluginGUI::~PluginGUI() = default;

juce::Component* PluginGUI::getControl (const juce::String& parameterId) const
{
    // Linear search by name; returns nullptr when no control carries that ID.
    for (auto* c : controls)
        if (c->getName() == parameterId)
            return c;
    return nullptr;
}

//==============================================================================
void PluginGUI::setupComboBox (MComboBox& box, LAFs::ComboBoxLAF& look)
{
    box.setLookAndFeel (&look);

    // Only choice parameters fill the box. Item IDs start at 1 because a combo box treats 0 as no
    // selection.
    if (auto* choice =
            dynamic_cast<juce::AudioParameterChoice*> (processor.getValueTreeState().getParameter (box.getName())))
    {
        box.addItemList (choice->choices, 1);
        // Set without notification so that opening the panel does not write the parameter back.
        box.setSelectedItemIndex (choice->getIndex(), juce::dontSendNotification);
    }

    addAndMakeVisible (box);
}

void PluginGUI::setupSlider (MSlider& knob, LAFs::SliderLAF& look)
{
    knob.addListener (this);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setSliderStyle (juce::Slider::LinearVertical);

    // Style 0 keeps the default look and a linear vertical slider. Style 3 stays linear but uses
    // the custom look, and any other style becomes rotary.
    if (look.style != 0)
    {
        if (look.style != 3)
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setLookAndFeel (&look);
    }

    addAndMakeVisible (knob);
}

void PluginGUI::setupValueLabel (MSlider& knob, int x, int y, int w, int h)
{
    // Label, knob and box are appended together, so the same index links them in the three arrays.
    auto* label = valueLabels.add (new juce::Label());
    valueLabelSliders.add (&knob);
    valueLabelBoxes.add ({ x, y, w, h });

    // One click starts editing, and losing focus keeps the typed text rather than discarding it.
    label->setEditable (true, false, false);
    label->setJustificationType (juce::Justification::centred);

    // Transparent until edited: the panel paints the value text underneath.
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colour (0xff070a10u));
    label->setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffe6f0ffu));
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);

    // Starts with the knob's current formatted value.
    label->setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification);

    label->onEditorShow = [label]
    {
        if (auto* editor = label->getCurrentTextEditor())
        {
            editor->setJustification (juce::Justification::centred);
            editor->setIndents (0, 0);
        }
    };

    label->onTextChange = [this, label, &knob]
    {
        // For example, "-6" is passed on, "abc" fails the first-character test, and "." alone
        // fails because it has no digit; a rejected text leaves the knob alone.
        const auto text = label->getText().trim();

        // Only something that starts like a number is handed to the parameter's own reading; the
        // knob clamps the result to its range.
        if (text.isNotEmpty() && juce::String ("+-.0123456789").containsChar (text[0])
            && text.containsAnyOf ("0123456789"))
            knob.setValue (knob.getValueFromText (text), juce::sendNotificationSync);

        // Always rewritten from the knob, so a rejected entry reverts and an accepted one shows in
        // the parameter's own format.
        label->setText (knob.getTextFromValue (knob.getValue()), juce::dontSendNotification);
        repaint();
    };

    addAndMakeVisible (label);
}

void PluginGUI::layoutValueLabels()
{
    const float H = (float) getHeight(), D = designHeight();

    for (int i = 0; i < valueLabels.size(); ++i)
    {
        const auto box = valueLabelBoxes[i].toFloat();
        // Inset by 8 and 6 image units on each side, inside the drawn value box.
        valueLabels[i]->setBounds (
            imageBounds (box.getX() + 8.0f, box.getY() + 6.0f, box.getWidth() - 16.0f, box.getHeight() - 12.0f));
        // Same size formula as drawValueText(), so edited text matches painted text. For example,
        // h = 53 with H equal to D gives 53 * 0.5 * 0.48 = 12.72.
        valueLabels[i]->setFont (getEmbeddedFont (true, box.getHeight() * 0.5f * H / D * 0.48f));
    }
}

void PluginGUI::syncValueLabels()
{
    for (int i = 0; i < valueLabels.size(); ++i)
    {
        auto* label = valueLabels[i];
        auto* knob = valueLabelSliders[i];
        label->setEnabled (knob->isEnabled());
        // Skipped while being edited, so the poll does not overwrite what is being typed.
        if (! label->isBeingEdited())
            label->setText (knob->getTextFromValue (knob->getValue()), juce::dontSendNotification);
    }
}

//==============================================================================
float PluginGUI::designHeight() const
{
    return processor.editorDesignHeight;
}

juce::Rectangle<float> PluginGUI::imageRect (float x, float y, float w, float h) const
{
    const float W = (float) getWidth(), H = (float) getHeight(), D = designHeight();
    // Image units are half a design unit wide and high. For example, at W = 1000 and H = D, image
    // x 427 becomes 213.5 px.
    return { x * 0.5f * W / 1000.0f, y * 0.5f * H / D, w * 0.5f * W / 1000.0f, h * 0.5f * H / D };
}

juce::Rectangle<float> PluginGUI::designRect (float x, float y, float w, float h) const
{
    const float W = (float) getWidth(), H = (float) getHeight(), D = designHeight();
    return { x * W / 1000.0f, y * H / D, w * W / 1000.0f, h * H / D };
}

juce::Rectangle<int> PluginGUI::imageBounds (float x, float y, float w, float h) const
{
    const auto r = imageRect (x, y, w, h);
    // Int casts truncate toward zero rather than round.
    return { (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight() };
}

juce::Rectangle<int> PluginGUI::designBounds (float x, float y, float w, float h) const
{
    const auto r = designRect (x, y, w, h);
    return { (int) r.getX(), (int) r.getY(), (int) r.getWidth(), (int) r.getHeight() };
}

void PluginGUI::placeButton (MToggleButton& button, LAFs::ButtonLAF& look, juce::Rectangle<int> bounds)
{
    button.setBounds (bounds);
    // The look is told the size after the bounds are set, since it draws to the button's actual
    // size.
    look.setDesignSize ((float) button.getWidth(), (float) button.getHeight());
}

void PluginGUI::placeSlider (MSlider& knob, LAFs::SliderLAF& look, juce::Rectangle<int> bounds)
{
    knob.setBounds (bounds);
    look.setGeometry ((float) knob.getWidth(), (float) knob.getHeight(), 0.0f, 0.0f, 0.0f, 0.0f);
}

void PluginGUI::resized()
{
    placeButton (bypassButton, bypassLook, imageBounds (1653, 119, 215, 74));
    scope.setBounds (designBounds (332.5f, 50, 334.5f, 56));
    holdBox.setBounds (designBounds (63.5f, 175.5f, 125, 30));
    divisionBox.setBounds (designBounds (63.5f, 259, 125, 30));
    placeSlider (holdRateKnob, holdRateLook, imageBounds (411, 326, 250, 250));
    placeSlider (segmentKnob, segmentLook, imageBounds (687, 326, 250, 250));
    // The arc overlay shares the segment knob's bounds exactly.
    segmentArc.setBounds (segmentKnob.getBounds());

    MSlider* levelKnobs[] = { &inputKnob, &mixKnob, &outputKnob };
    LAFs::SliderLAF* levelLooks[] = { &inputLook, &mixLook, &outputLook };
    for (int i = 0; i < 3; ++i)
        placeSlider (*levelKnobs[i], *levelLooks[i], imageBounds (963.0f + 276.0f * (float) i, 326, 250, 250));

    layoutValueLabels();

    modelBox.setBounds (designBounds (60, 371, 158.5f, 30));
    bitsBox.setBounds (designBounds (240.5f, 371, 158.5f, 30));
    rateBox.setBounds (designBounds (420.5f, 371, 158.5f, 30));
    // The multiply and channels boxes take the bits box's place, where paint draws the multiply or
    // channels icon for models 2 and 3.
    multiplyBox.setBounds (designBounds (240.5f, 371, 158.5f, 30));
    channelsBox.setBounds (designBounds (240.5f, 371, 158.5f, 30));
}

//==============================================================================
void PluginGUI::buttonClicked (juce::Button*)
{
    // The bypass button works through its parameter binding.
}

void PluginGUI::sliderValueChanged (juce::Slider* slider)
{
    if (slider == &inputKnob || slider == &outputKnob)
        linkInputOutput (slider);
    // Repaints because the panel, not the knob, draws the value text.
    repaint();
}

void PluginGUI::linkInputOutput (juce::Slider* moved)
{
    const double a = inputKnob.getValue();
    const double b = outputKnob.getValue();

    // Only a SHIFT drag on the knob itself links the gains; the host's changes never do.
    if (! linkingGains && juce::ModifierKeys::getCurrentModifiers().isShiftDown() && moved->isMouseButtonDown (false))
    {
        linkingGains = true;

        const bool inputMoved = moved == &inputKnob;
        // For example, dragging input from -3 to 0 gives delta +3 and moves output from 0 to -3.
        const double delta = inputMoved ? a - lastInputValue : b - lastOutputValue;
        auto& other = inputMoved ? outputKnob : inputKnob;
        const auto& otherId = inputMoved ? pc::outputId : pc::inputId;

        if (auto* parameter = processor.getValueTreeState().getParameter (otherId))
        {
            // Wrapped in a gesture so the host records the linked change as one edit.
            parameter->beginChangeGesture();
            other.setValue (other.getValue() - delta, juce::sendNotificationSync);
            parameter->endChangeGesture();
        }
        else
        {
            other.setValue (other.getValue() - delta, juce::sendNotificationSync);
        }

        linkingGains = false;
    }

    // The baselines are updated on every change, including host changes, so the next delta starts
    // from the current values.
    lastInputValue = inputKnob.getValue();
    lastOutputValue = outputKnob.getValue();
}

//==============================================================================
void PluginGUI::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight(), D = designHeight();

    g.fillAll (juce::Colour (0xff181c23u));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The background is resampled once per pixel size and then blitted 1:1.
    const float A = 460.0f * H / D;
    // On a 2x display s is 2, so the cached image has twice the logical pixels; drawing with 1/s
    // maps it 1:1 onto physical pixels.
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = juce::roundToInt (W * s), ph = juce::roundToInt (A * s);
    if (pw > 0 && ph > 0 && s > 0.0f && background.isValid())
    {
        // Rescaling only happens when the physical size changes.
        if (backgroundCache.getWidth() != pw || backgroundCache.getHeight() != ph)
            backgroundCache = background.rescaled (pw, ph, juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (backgroundCache, juce::AffineTransform::scale (1.0f / s));
    }

    const int model = processor.getModelIndex();

    drawComboArrow (g, 127, 351, 250, 60, true);
    // The second arrow is lit only in hold mode 2.
    drawComboArrow (g, 127, 518, 250, 60, processor.getHoldMode() == 2);
    drawComboArrow (g, 120, 742, 317, 60, true);

    auto drawIcon = [&] (const juce::Image& image, float x)
    {
        if (image.isValid())
            g.drawImage (image, designRect (x, 350, 175, 58), juce::RectanglePlacement::stretchToFit, false);
    };

    // Model 0 shows bits and rate icons, model 2 the multiply icon, and model 3 the channels icon
    // only with a stereo input; other models draw none.
    if (model == 0)
    {
        drawIcon (bitsImage, 231.5f);
        drawIcon (rateImage, 411.5f);
        drawComboArrow (g, 481, 742, 317, 60, true);
        drawComboArrow (g, 841, 742, 317, 60, true);
    }
    else if (model == 2)
    {
        drawIcon (multiplyImage, 231.5f);
        drawComboArrow (g, 481, 742, 317, 60, true);
    }
    else if (model == 3 && processor.hasStereoInput())
    {
        drawIcon (channelsImage, 231.5f);
        drawComboArrow (g, 481, 742, 317, 60, true);
    }

    drawValueText (g, holdRateKnob, 427, 596, 218, 53);
    drawValueText (g, segmentKnob, 703, 596, 218, 53);
    drawValueText (g, inputKnob, 979, 596, 218, 53);
    drawValueText (g, outputKnob, 1531, 596, 218, 53);
    // The mix value gets a box drawn behind it, so the box comes before its text.
    drawValueBox (g, 1255, 596, 218, 53);
    drawValueText (g, mixKnob, 1255, 596, 218, 53);

    drawPanelLabel (g, "W", 1246, 538, 40, 30);
    drawPanelLabel (g, "D", 1442, 538, 40, 30);

    paintHelpStrip (g);
}

void PluginGUI::drawComboArrow (juce::Graphics& g, float x, float y, float w, float h, bool lit) const
{
    const float W = (float) getWidth(), H = (float) getHeight(), D = designHeight();
    // Position is in image units (the 0.5 factor), placed 32.5 + 11 units in from the box's right
    // edge and centred vertically. The chevron's size, 11 × 7, is in design units.
    const float left = (x + w - 32.5f - 11.0f) * 0.5f * W / 1000.0f;
    const float top = (y + h / 2.0f + 0.5f - 7.0f) * 0.5f * H / D;
    const float vw = 11.0f * W / 1000.0f, vh = 7.0f * H / D;

    juce::Path v;
    v.startNewSubPath (left, top);
    v.lineTo (left + vw / 2.0f, top + vh);
    v.lineTo (left + vw, top);

    // At least 1 px; a 1000 px width gives 2.2 px.
    const float t = juce::jmax (1.0f, W / 1000.0f * 2.2f);
    const auto stroke = [] (float thickness)
    { return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };

    // A lit arrow gets a faint stroke twice as thick under the solid accent stroke, giving a glow.
    if (lit)
    {
        g.setColour (ThemePalette::colourAccent.withAlpha (0.2f));
        g.strokePath (v, stroke (2.0f * t));
        g.setColour (ThemePalette::colourAccent);
        g.strokePath (v, stroke (t));
    }
    else
    {
        g.setColour (juce::Colour (0xff4a5664u));
        g.strokePath (v, stroke (t));
    }
}

void PluginGUI::drawValueText (juce::Graphics& g, MSlider& knob, float x, float y, float w, float h) const
{
    const float H = (float) getHeight(), D = designHeight();
    // The text fades with the knob's alpha, and drawText ellipsises text too long for the box.
    g.setColour (juce::Colour (0xffe6f0ffu).withAlpha (knob.getAlpha()));
    g.setFont (getEmbeddedFont (true, h * 0.5f * H / D * 0.48f));
    g.drawText (knob.getTextFromValue (knob.getValue()), imageRect (x, y, w, h), juce::Justification::centred, true);
}

void PluginGUI::drawValueBox (juce::Graphics& g, float x, float y, float w, float h) const
{
    const auto r = imageRect (x, y, w, h);
    // The corner radius is 18 % of the box height.
    const float corner = 0.18f * r.getHeight();
    g.setColour (juce::Colour (0xff070a10u));
    g.fillRoundedRectangle (r, corner);
    g.setColour (juce::Colour (0xff2a3340u));
    g.drawRoundedRectangle (r, corner, 1.0f);
}

void PluginGUI::drawPanelLabel (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h) const
{
    const auto r = imageRect (x, y, w, h);
    g.setColour (juce::Colour (0xffe6f0ffu));
    // The label font is 86 % of the box height.
    g.setFont (getEmbeddedFont (false, 0.86f * r.getHeight()));
    g.drawText (text, r, juce::Justification::centred, true);
}
