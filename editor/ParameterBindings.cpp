/*
 * Keeps panel controls and plug-in parameters in step in both directions. ParameterBindings owns
 * the bindings and, from a 30 Hz message-thread timer, calls each binding's poll, which reads the
 * parameter's normalised value. Only when that value differs from the last one seen does poll
 * convert it to a plain value and pass it to the subclass's show. User edits go back through
 * setAsPartOfGesture for slider moves, bracketed by the drag start and end, or through
 * setAsCompleteGesture for combo boxes and buttons. ignoreCallbacks is raised while show moves a
 * control, so the control's change callback does not write the value back.
 */
#include "editor/ParameterBindings.h"

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& parameterToFollow)
    : parameter (parameterToFollow),
      lastValue (parameterToFollow.getValue())
{
}

void ParameterBinding::poll()
{
    const float value = parameter.getValue();
    // An exact comparison, so any change to the stored normalised value counts.
    if (value == lastValue)
        return;

    lastValue = value;
    show (parameter.convertFrom0to1 (value));
}

void ParameterBinding::refresh()
{
    // Recording the value here stops the next poll from showing it again.
    lastValue = parameter.getValue();
    show (parameter.convertFrom0to1 (lastValue));
}

void ParameterBinding::setAsPartOfGesture (float plainValue)
{
    const float value = parameter.convertTo0to1 (plainValue);
    // This skips host notification when the parameter already holds the value, such as an echo of
    // what poll just showed.
    if (parameter.getValue() == value)
        return;

    // No gesture is opened here; the slider's drag callbacks bracket these calls.
    parameter.setValueNotifyingHost (value);
    // The parameter may keep the value in its own steps; the control shows what it kept at once.
    poll();
}

void ParameterBinding::setAsCompleteGesture (float plainValue)
{
    const float value = parameter.convertTo0to1 (plainValue);
    if (parameter.getValue() == value)
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
    poll();
}

//==============================================================================
SliderBinding::SliderBinding (juce::RangedAudioParameter& p, juce::Slider& s)
    : ParameterBinding (p),
      slider (s)
{
    // Typed text and displayed text go through the parameter's own text conversion; a double-click
    // returns to the parameter's default in plain units.
    slider.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    slider.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // The slider maps, snaps and skews exactly as the parameter does, so a drag lands on values the
    // parameter can hold.
    auto range = p.getNormalisableRange();
    // Each lambda copies the range and takes the ends the slider passes in, keeping the
    // parameter's own conversion and snapping.
    auto from0to1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0to1 = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) mapped);
    };
    auto snap = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) mapped);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end, std::move (from0to1),
                                                  std::move (to0to1), std::move (snap) };
    // These are copied after construction, because the function-based constructor takes only the
    // ends and the three functions.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange (sliderRange);

    refresh();
    // setValue sends nothing when the value is unchanged, so valueChanged is called directly to
    // let the slider react to its starting value once.
    slider.valueChanged();
    slider.addListener (this);
}

SliderBinding::~SliderBinding()
{
    slider.removeListener (this);
}

void SliderBinding::show (float plainValue)
{
    // Notified, so the panel repaints the value text and its gain link sees the new value.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    // The scoped setter lowers the flag again when show returns.
    slider.setValue (plainValue, juce::sendNotificationSync);
}

void SliderBinding::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        setAsPartOfGesture ((float) slider.getValue());
}

void SliderBinding::sliderDragStarted (juce::Slider*)
{
    parameter.beginChangeGesture();
}

void SliderBinding::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}

//==============================================================================
ComboBoxBinding::ComboBoxBinding (juce::RangedAudioParameter& p, juce::ComboBox& box)
    : ParameterBinding (p),
      comboBox (box)
{
    refresh();
    comboBox.addListener (this);
}

ComboBoxBinding::~ComboBoxBinding()
{
    comboBox.removeListener (this);
}

void ComboBoxBinding::show (float plainValue)
{
    const auto normalised = parameter.convertTo0to1 (plainValue);
    // The normalised value maps linearly onto item indices; for example, 3 items and 0.5 give
    // round(1.0) = 1, the middle item.
    const auto index = juce::roundToInt (normalised * (float) (comboBox.getNumItems() - 1));

    // When the index is already selected, nothing is sent.
    if (index == comboBox.getSelectedItemIndex())
        return;

    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    comboBox.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxBinding::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;

    const auto numItems = comboBox.getNumItems();
    const auto selected = (float) comboBox.getSelectedItemIndex();
    // This is the reverse mapping: index 2 of 5 items gives 0.5, and a box with fewer than two
    // items gives 0, which avoids dividing by zero.
    const auto normalised = numItems > 1 ? selected / (float) (numItems - 1) : 0.0f;
    setAsCompleteGesture (parameter.convertFrom0to1 (normalised));
}

//==============================================================================
ButtonBinding::ButtonBinding (juce::RangedAudioParameter& p, juce::Button& b)
    : ParameterBinding (p),
      button (b)
{
    refresh();
    button.addListener (this);
}

ButtonBinding::~ButtonBinding()
{
    button.removeListener (this);
}

void ButtonBinding::show (float plainValue)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    // A plain value of 0.5 or above counts as on.
    button.setToggleState (plainValue >= 0.5f, juce::sendNotificationSync);
}

void ButtonBinding::buttonClicked (juce::Button*)
{
    if (! ignoreCallbacks)
        setAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}

//==============================================================================
ParameterBindings::ParameterBindings (juce::AudioProcessorValueTreeState& stateToBindTo)
    : state (stateToBindTo)
{
    // Polling starts here, so each binding added later is picked up at the next tick.
    startTimerHz (30);
}

ParameterBindings::~ParameterBindings()
{
    // The timer is stopped before the bindings vector is destroyed, so no tick runs poll during
    // teardown.
    stopTimer();
}

void ParameterBindings::bind (const juce::String& parameterId, juce::Slider& slider)
{
    if (auto* parameter = state.getParameter (parameterId))
        bindings.push_back (std::make_unique<SliderBinding> (*parameter, slider));
}

void ParameterBindings::bind (const juce::String& parameterId, juce::ComboBox& box)
{
    if (auto* parameter = state.getParameter (parameterId))
        bindings.push_back (std::make_unique<ComboBoxBinding> (*parameter, box));
}

void ParameterBindings::bind (const juce::String& parameterId, juce::Button& button)
{
    if (auto* parameter = state.getParameter (parameterId))
        bindings.push_back (std::make_unique<ButtonBinding> (*parameter, button));
}

void ParameterBindings::poll()
{
    for (auto& binding : bindings)
        binding->poll();
}

void ParameterBindings::timerCallback()
{
    poll();
}
