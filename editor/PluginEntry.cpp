#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

namespace
{
juce::AudioProcessorEditor* makePluginEditor (PluginProcessor& processor)
{
    return new PluginEditor (processor);
}
} // namespace

// The plug-in formats' entry point: the one place that puts the processor and its window together,
// so that the processor's floor never includes the window's.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor (&makePluginEditor);
}
