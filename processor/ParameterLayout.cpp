/*
 * Builds the processor's parameter layout. Each add helper records the id in parameterIds and
 * wraps the given text conversions into the parameter's attributes. Each parameter's default is
 * read from the engine slot paired with its id when the layout is built. Float parameters always
 * get a text parser guarded by finiteOnly. createParameterLayout lists every parameter with its
 * range and display text.
 */
#include "core/PluginConstants.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
juce::String decibelText (float value)
{
    auto v = (double) value;

    // A tiny negative gain must never read "-0.00 dB".
    if (v > -0.000001 && v < 0.000001)
        v = 0.0;

    return juce::String (v, 2) + " dB";
}
} // namespace

// Wraps a text parser so its result is finite: with no parser given, it parses the trimmed text as
// a float. A non-finite result yields the slot's current value, or 0 when that is not finite
// either. The slot is captured by reference, so it must outlive the returned function.
PluginProcessor::TextToValue PluginProcessor::finiteOnly (TextToValue textToValue, juce::Atomic<float>& slot)
{
    return [textToValue = std::move (textToValue), &slot] (const juce::String& text) -> float
    {
        const auto result = textToValue != nullptr ? textToValue (text) : text.trim().getFloatValue();

        if (std::isfinite (result))
            return result;

        // A text that parses to infinity or NaN leaves the parameter where it is.
        const auto current = slot.get();
        return std::isfinite (current) ? current : 0.0f;
    };
}

// Adapts the float-based converters to a bool parameter: valueToText sees 1 for on and 0 for off,
// and parsed text counts as on whenever its value is not zero.
void PluginProcessor::addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                        const juce::String& id, const juce::String& name, juce::Atomic<float>& slot,
                                        ValueToText valueToText, TextToValue textToValue)
{
    // prepareUnderCallbackLock walks these ids to hand each parameter's current value to the
    // engine, so every add helper records its id first.
    parameterIds.add (id);

    juce::AudioParameterBoolAttributes attributes;

    if (valueToText != nullptr)
        attributes = attributes.withStringFromValueFunction ([valueToText] (bool on, int maximumLength)
                                                             { return valueToText (on ? 1.0f : 0.0f, maximumLength); });

    if (textToValue != nullptr)
        attributes = attributes.withValueFromStringFunction ([textToValue] (const juce::String& text)
                                                             { return textToValue (text) != 0.0f; });

    // NaN compares unequal to 0, so it counts as on.
    const bool defaultOn = slot.get() != 0.0f;
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultOn, attributes));
}

// The slot's value is cut to an index, e.g. 2.7 gives choice 2; no text parser is attached here.
void PluginProcessor::addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                          const juce::String& id, const juce::String& name, juce::Atomic<float>& slot,
                                          const juce::StringArray& choices, ValueToText valueToText)
{
    parameterIds.add (id);

    juce::AudioParameterChoiceAttributes attributes;

    if (valueToText != nullptr)
        attributes = attributes.withStringFromValueFunction ([valueToText] (int index, int maximumLength)
                                                             { return valueToText ((float) index, maximumLength); });

    const auto defaultIndex = (int) slot.get();
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex,
                                                              attributes));
}

// Every float parameter gets finiteOnly around its parser, either the given one or the plain float
// parse, so no text can set infinity or NaN.
void PluginProcessor::addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                                         const juce::String& id, const juce::String& name, juce::Atomic<float>& slot,
                                         float minimum, float maximum, float interval, float skew, bool symmetricSkew,
                                         ValueToText valueToText, TextToValue textToValue)
{
    parameterIds.add (id);

    auto attributes =
        juce::AudioParameterFloatAttributes().withValueFromStringFunction (finiteOnly (std::move (textToValue), slot));

    if (valueToText != nullptr)
        attributes = attributes.withStringFromValueFunction (std::move (valueToText));

    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name,
        juce::NormalisableRange<float> (minimum, maximum, interval, skew, symmetricSkew), slot.get(), attributes));
}

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    namespace pc = PluginConstants;
    // Each parameter drives the engine slot the engine pairs with its id.
    const auto slotFor = [this] (const juce::String& id) -> juce::Atomic<float>&
    {
        // The engine's slotOf must know each id used below; the assertion checks this in debug
        // builds only.
        jassert (ConverterEngine::slotOf (id) >= 0);
        return engine.slot (ConverterEngine::slotOf (id));
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Bypass reads ON above 0.5; passing no parser leaves JUCE's own text handling in place.
    addBoolParameter (
        layout, pc::bypassId, "Bypass", slotFor (pc::bypassId),
        [] (float value, int) { return juce::String (value > 0.5f ? "ON" : "OFF"); }, nullptr);

    addChoiceParameter (layout, pc::modelId, "Model", slotFor (pc::modelId), pc::modelNames, nullptr);
    addChoiceParameter (layout, pc::bitsId, "Bits", slotFor (pc::bitsId), pc::bitsChoices, nullptr);
    addChoiceParameter (layout, pc::rateId, "Rate", slotFor (pc::rateId), pc::rateChoices, nullptr);
    addChoiceParameter (layout, pc::multiplyId, "Multiply", slotFor (pc::multiplyId), pc::multiplyChoices, nullptr);
    addChoiceParameter (layout, pc::zxChannelsId, "ZX Channels", slotFor (pc::zxChannelsId), pc::zxChannelChoices,
                        nullptr);
    addChoiceParameter (layout, pc::holdId, "Hold", slotFor (pc::holdId), pc::holdModeChoices, nullptr);

    // Skew 0.6 gives the low end of the 1 to 16 Hz range more of the control's travel; the value
    // shows one decimal, e.g. "2.5 Hz".
    addFloatParameter (
        layout, pc::holdRateId, "Hold Rate", slotFor (pc::holdRateId), 1.0f, 16.0f, 0.1f, 0.6f, false,
        [] (float value, int) { return juce::String (value, 1) + " Hz"; }, nullptr);

    addChoiceParameter (layout, pc::divisionId, "Division", slotFor (pc::divisionId), pc::divisionChoices, nullptr);

    addFloatParameter (
        layout, pc::holdSegmentId, "Segment", slotFor (pc::holdSegmentId), 10.0f, 90.0f, 1.0f, 1.0f, false,
        [] (float value, int) { return juce::String (value) + " %"; }, nullptr);

    addFloatParameter (
        layout, pc::inputId, "Input", slotFor (pc::inputId), -24.0f, 24.0f, 0.01f, 1.0f, false,
        [] (float value, int) { return decibelText (value); }, nullptr);

    // Mix has its own parser, which reads the leading number, so "50% D" gives 50; finiteOnly
    // still guards its result.
    addFloatParameter (
        layout, pc::mixId, "Mix", slotFor (pc::mixId), 0.0f, 100.0f, 0.1f, 1.0f, false,
        [] (float value, int) { return juce::String (value) + "% D"; },
        [] (const juce::String& text) { return text.trim().getFloatValue(); });

    addFloatParameter (
        layout, pc::outputId, "Output", slotFor (pc::outputId), -24.0f, 24.0f, 0.01f, 1.0f, false,
        [] (float value, int) { return decibelText (value); }, nullptr);

    return layout;
}
