#pragma once

#include <juce_graphics/juce_graphics.h>

// Inter from the embedded resources, at a height in pixels. One typeface per weight, made on the
// first call and kept for the life of the process.
juce::Font getEmbeddedFont (bool bold, float height);
juce::Typeface::Ptr getEmbeddedTypeface (bool bold);
