#include "editor/HelpTexts.h"

juce::String getHelpText (const juce::String&, const std::function<float (const juce::String&)>&)
{
    return {};
}
