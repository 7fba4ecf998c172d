#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws a text as juce::Graphics::drawFittedText fits it into a few lines of an area, with its
// lines run on as one paragraph, and lays out only the start of the text that can show. The
// framework lays out every character of a text on every paint however little of it fits, and
// draws each line of a text with line breaks, whatever the line limit, far outside the area: a
// 1 MB preset description would hold the window for seconds and spill over the controls.
void drawFittedParagraph (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification, int maximumLines, float minimumHorizontalScale = 0.0f);
