#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Binds a panel control to a parameter without listening to the parameter. A host may automate a
// parameter from its audio thread, and a parameter listener would then run there; the framework's
// attachments answer that with an asynchronous update, which posts to the message queue under a
// lock and allocates. These bindings instead look at the parameter's value (an atomic read) from
// the message thread and move the control when it changed; the control's own changes reach the
// parameter the way the framework's attachments send them.
class ParameterBinding
{
public:
    explicit ParameterBinding (juce::RangedAudioParameter& parameterToFollow);
    virtual ~ParameterBinding() = default;

    // Message thread only.
    void poll();

    ParameterBinding (const ParameterBinding&) = delete;
    ParameterBinding& operator= (const ParameterBinding&) = delete;

protected:
    // Shows the parameter's current value on the control, whether or not it changed.
    void refresh();
    void setAsPartOfGesture (float plainValue);
    void setAsCompleteGesture (float plainValue);

    // Moves the control to a plain parameter value; the control's own change callbacks must
    // ignore what this causes.
    virtual void show (float plainValue) = 0;

    juce::RangedAudioParameter& parameter;
    bool ignoreCallbacks = false;

private:
    float lastValue = 0.0f;
};

class SliderBinding final : public ParameterBinding, private juce::Slider::Listener
{
public:
    SliderBinding (juce::RangedAudioParameter&, juce::Slider&);
    ~SliderBinding() override;

private:
    void show (float plainValue) override;
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& slider;
};

class ComboBoxBinding final : public ParameterBinding, private juce::ComboBox::Listener
{
public:
    ComboBoxBinding (juce::RangedAudioParameter&, juce::ComboBox&);
    ~ComboBoxBinding() override;

private:
    void show (float plainValue) override;
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& comboBox;
};

class ButtonBinding final : public ParameterBinding, private juce::Button::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter&, juce::Button&);
    ~ButtonBinding() override;

private:
    void show (float plainValue) override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
};

// Owns the bindings of one panel and polls them all from one message-thread timer at about 30 Hz,
// so a control shows an automated value at most one tick late.
class ParameterBindings : private juce::Timer
{
public:
    explicit ParameterBindings (juce::AudioProcessorValueTreeState& stateToBindTo);
    ~ParameterBindings() override;

    // A parameter ID the state does not know leaves the control unbound, as the framework's
    // attachments do.
    void bind (const juce::String& parameterId, juce::Slider&);
    void bind (const juce::String& parameterId, juce::ComboBox&);
    void bind (const juce::String& parameterId, juce::Button&);

    // Brings every control up to its parameter now; the timer calls it too.
    void poll();

private:
    void timerCallback() override;

    juce::AudioProcessorValueTreeState& state;
    std::vector<std::unique_ptr<ParameterBinding>> bindings;

    JUCE_DECLARE_NON_COPYABLE (ParameterBindings)
};
