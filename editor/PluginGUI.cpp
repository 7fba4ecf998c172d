#include "editor/PluginGUI.h"

#include "BinaryData.h"
#include "processor/PluginProcessor.h"

PluginGUI::PluginGUI (PluginProcessor& p) : processor (p)
{
    background = juce::ImageCache::getFromMemory (BinaryData::zeft_background_png, BinaryData::zeft_background_pngSize);
    setOpaque (true);
}

PluginGUI::~PluginGUI() = default;

void PluginGUI::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff12161c));
    const float d = processor.editorDesignHeight;
    const float controlHeight = (float) getHeight() * 460.0f / d;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    if (background.isValid())
        g.drawImage (background, juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), controlHeight));
}
