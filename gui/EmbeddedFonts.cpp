#include "gui/EmbeddedFonts.h"

#include "BinaryData.h"

juce::Typeface::Ptr getEmbeddedTypeface (bool bold)
{
    // Created on first use; the statics release them at exit.
    if (bold)
    {
        static const juce::Typeface::Ptr face =
            juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, (size_t) BinaryData::InterBold_ttfSize);
        return face;
    }
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterRegular_ttf, (size_t) BinaryData::InterRegular_ttfSize);
    return face;
}

juce::Font getEmbeddedFont (bool bold, float height)
{
    // The framework in use has no font options record: a font made from the typeface, then sized.
    return juce::Font (getEmbeddedTypeface (bold)).withHeight (height);
}
