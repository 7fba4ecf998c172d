#include "gui/FittedText.h"

#include <gtest/gtest.h>

namespace
{
struct Fit
{
    juce::Rectangle<int> area;
    float fontHeight;
    int lines;
    float minimumScale;
};

// A text drawn as drawFittedParagraph draws it, or as the framework lays out the whole text.
juce::Image drawn (const juce::String& text, const Fit& fit, bool wholeText)
{
    juce::Image image (juce::Image::ARGB, fit.area.getRight() + 40, fit.area.getBottom() + 120, true);
    juce::Graphics g (image);
    g.setFont (juce::Font (fit.fontHeight));
    g.setColour (juce::Colours::white);
    if (wholeText)
        g.drawFittedText (text, fit.area, juce::Justification::centredLeft, fit.lines, fit.minimumScale);
    else
        drawFittedParagraph (g, text, fit.area, juce::Justification::centredLeft, fit.lines, fit.minimumScale);
    return image;
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

juce::String repeated (const juce::String& piece, int length)
{
    juce::String text;
    while (text.length() < length)
        text << piece;
    return text.substring (0, length);
}

// Only the start of a long text is laid out, and it shows exactly what laying out all of it shows:
// texts short and long, with and without places to break, with blanks where a line breaks, wide
// and zero-width characters, in the browser's strip and the editor's status strip and other sizes.
TEST (FittedText, ALongTextShowsAsTheWholeTextWould)
{
    const juce::String sentence ("Warm tape pad with a slow filter sweep and vinyl crackle under a glassy lead. ");
    juce::StringArray texts;
    for (int length = 20; length < 420; length += 13)
        texts.add (repeated (sentence, length));
    texts.add (repeated (sentence, 5000));
    texts.add (repeated (sentence, 60000));
    texts.add (repeated ("x", 3000));
    texts.add (sentence.substring (0, 60) + repeated (" ", 3000) + repeated (sentence, 2000));
    texts.add (repeated (sentence.substring (0, 30), 70) + repeated (" ", 500) + repeated (sentence, 1000));
    texts.add (
        repeated (juce::String::fromUTF8 ("Cr\xC3\xA8me \xE6\xBC\xA2\xE5\xAD\x97 \xD0\x91\xD0\xB0\xD1\x81 "), 4000));
    texts.add (repeated (juce::String::fromUTF8 ("e\xCC\x81\xCC\x81\xCC\x81"), 3000));
    texts.add (juce::String::fromUTF8 ("  ") + repeated ("ab-cd ", 3000));

    const Fit fits[] = {
        { { 10, 10, 700, 30 }, 15.0f, 2, 0.0f }, // the browser's strip
        { { 30, 10, 940, 40 }, 13.5f, 2, 0.9f }, // the editor's status strip
        { { 10, 10, 300, 30 }, 30.0f, 2, 0.0f }, { { 5, 5, 1400, 60 }, 15.0f, 2, 0.0f },
        { { 10, 10, 120, 20 }, 15.0f, 2, 0.9f }, { { 10, 10, 400, 20 }, 15.0f, 1, 0.0f },
        { { 10, 10, 400, 90 }, 15.0f, 3, 0.8f },
    };
    for (const auto& fit : fits)
        for (const auto& text : texts)
            ASSERT_TRUE (samePixels (drawn (text, fit, false), drawn (text, fit, true)))
                << fit.area.toString() << ", " << fit.lines << " lines at " << fit.fontHeight << ": " << text.length()
                << " characters: " << text.substring (0, 60);
}

// A text of many lines runs on as one paragraph inside the area instead of spilling every line
// over what lies around it.
TEST (FittedText, LineBreaksRunOnInsideTheArea)
{
    juce::String lines, paragraph;
    for (int i = 1; i <= 30; ++i)
    {
        lines << (i > 1 ? (i % 2 == 0 ? "\n" : "\r\n") : "") << "Line " << i << " of a description";
        paragraph << (i > 1 ? " " : "") << "Line " << i << " of a description";
    }
    const Fit fit { { 10, 60, 700, 30 }, 15.0f, 2, 0.0f };
    const auto image = drawn (lines, fit, false);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_TRUE (fit.area.contains (x, y) || image.getPixelAt (x, y).getAlpha() == 0) << x << ", " << y;
    EXPECT_TRUE (samePixels (image, drawn (paragraph, fit, true)));
}
} // namespace
