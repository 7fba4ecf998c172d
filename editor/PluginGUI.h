#pragma once

#include "editor/PanelControls.h"
#include "editor/PanelLAFs.h"
#include "editor/ParameterBindings.h"
#include "editor/ScopeAndLevels.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class PluginProcessor;

// The control panel under the top strip: the 13 parameter controls, the scope with its level
// read-outs, the knobs' value labels and the help strip along the bottom. Laid out on a design
// area 1000 units wide and editorDesignHeight high (460 units of controls, then the 40-unit help
// strip); the background image covers the control area at twice that resolution.
class PluginGUI : public juce::AudioProcessorEditor,
                  public juce::Button::Listener,
                  public juce::Slider::Listener,
                  public juce::MultiTimer
{
public:
    explicit PluginGUI (PluginProcessor& processor);
    ~PluginGUI() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override;
    void timerCallback (int timerID) override;

    // Asked for a help text when no panel control is under the mouse; set by the editor.
    std::function<juce::String()> fallbackHelpText;

    juce::String helpTextFor (const juce::String& componentName) const;
    static juce::String choiceDescription (const juce::String& parameterId, int index,
                                           const juce::Array<double>& multiplyFrequencies);
    // Splits a help text into the strip's two lines; a second line that overflows ends in "...".
    static std::pair<juce::String, juce::String> wrapHelpLines (const juce::String& text, const juce::Font& font,
                                                                float width);

    juce::Rectangle<int> helpStripBounds() const;

    // The segment arc's rule: in Sync, once six hits are counted, the latest hit position of the
    // last 64 that is at most 0.9 (never below 0.1); cleared otherwise.
    static void followHits (MSegmentArc& arc, int holdMode, int hitCount, const std::function<float (int)>& hitAt);

    // Read by tests and the screenshot tool.
    const juce::Array<juce::Component*>& getControls() const noexcept { return controls; }
    juce::Component* getControl (const juce::String& parameterId) const;
    MBitScope& getScope() noexcept { return scope; }
    MSegmentArc& getSegmentArc() noexcept { return segmentArc; }
    PeakHolder& getInputPeak() noexcept { return inputPeak; }
    PeakHolder& getOutputPeak() noexcept { return outputPeak; }
    juce::Label* getValueLabel (int index) const noexcept { return valueLabels[index]; }
    const juce::String& getHelpTextShown() const noexcept { return helpText; }
    // The controls follow their parameters on the bindings' timer; tests poll them at once.
    ParameterBindings& getParameterBindings() noexcept { return parameterBindings; }

private:
    void setupComboBox (MComboBox& box, LAFs::ComboBoxLAF& look);
    void setupSlider (MSlider& knob, LAFs::SliderLAF& look);
    void setupValueLabel (MSlider& knob, int x, int y, int w, int h);
    void layoutValueLabels();
    void syncValueLabels();
    void linkInputOutput (juce::Slider* moved);
    void placeButton (MToggleButton& button, LAFs::ButtonLAF& look, juce::Rectangle<int> bounds);
    void placeSlider (MSlider& knob, LAFs::SliderLAF& look, juce::Rectangle<int> bounds);

    void updateControlStates();
    void updateSafeSegment();
    void updateHelpText();
    void paintHelpStrip (juce::Graphics&);

    void drawComboArrow (juce::Graphics&, float x, float y, float w, float h, bool lit) const;
    void drawValueText (juce::Graphics&, MSlider& knob, float x, float y, float w, float h) const;
    void drawValueBox (juce::Graphics&, float x, float y, float w, float h) const;
    void drawPanelLabel (juce::Graphics&, const juce::String& text, float x, float y, float w, float h) const;

    // Image pixels and design units to panel pixels, truncated to whole pixels for bounds.
    juce::Rectangle<int> imageBounds (float x, float y, float w, float h) const;
    juce::Rectangle<int> designBounds (float x, float y, float w, float h) const;
    juce::Rectangle<float> imageRect (float x, float y, float w, float h) const;
    juce::Rectangle<float> designRect (float x, float y, float w, float h) const;
    float designHeight() const;

    bool linkingGains = false;
    double lastInputValue = 0.0, lastOutputValue = 0.0;
    juce::Array<juce::Component*> controls;
    juce::OwnedArray<juce::Label> valueLabels;
    juce::Array<MSlider*> valueLabelSliders;
    juce::Array<juce::Rectangle<int>> valueLabelBoxes;
    juce::String helpText;
    bool helpTextShown = false;
    juce::uint32 lastStripClickMs = 0;
    juce::Time lastStripClickEvent;
    PluginProcessor& processor;

    juce::Image background;
    juce::Image backgroundCache;
    juce::Image bitsImage, rateImage, multiplyImage, channelsImage;
    juce::Image noteImage, ledImage;

    MBitScope scope;
    PeakHolder inputPeak, outputPeak;

    LAFs::ButtonLAF bypassLook { 1 };
    MToggleButton bypassButton;

    LAFs::ComboBoxLAF holdLook;
    MComboBox holdBox;
    LAFs::ComboBoxLAF divisionLook;
    MComboBox divisionBox;
    LAFs::ComboBoxLAF modelLook;
    MComboBox modelBox;
    LAFs::ComboBoxLAF bitsLook;
    MComboBox bitsBox;
    LAFs::ComboBoxLAF rateLook;
    MComboBox rateBox;
    LAFs::ComboBoxLAF multiplyLook;
    MComboBox multiplyBox;
    LAFs::ComboBoxLAF channelsLook;
    MComboBox channelsBox;

    LAFs::SliderLAF holdRateLook { 2 };
    MSlider holdRateKnob;
    LAFs::SliderLAF segmentLook { 2 };
    MSlider segmentKnob;
    MSegmentArc segmentArc { &segmentKnob };
    LAFs::SliderLAF inputLook { 2 };
    MSlider inputKnob;
    LAFs::SliderLAF mixLook { 2 };
    MSlider mixKnob;
    LAFs::SliderLAF outputLook { 2 };
    MSlider outputKnob;

    // Declared last, so the bindings let go of the controls before any control goes.
    ParameterBindings parameterBindings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginGUI)
};
