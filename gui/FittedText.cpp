#include "gui/FittedText.h"
#include "core/text/TextCharacters.h"

#include <string>

namespace
{
// Characters the framework's text layout may treat as blanks: zero width in the estimate below.
bool mayLayOutAsBlank (juce::juce_wchar c)
{
    return textchars::isWhitespace (c) || c == 0xA0 || c == 0x2007 || c == 0x202F || c == 0x2060;
}

// The start of a text that the framework's fitted layout shows exactly as it shows the whole text.
// In n lines that layout ends each line but the last within width / minimum scale of its start,
// squeezes the rest into the last line and cuts that with an ellipsis once it is wider than width /
// minimum scale; what follows never shows. So a start whose visible characters alone are wider
// than n such lines, the ellipsis and a margin, measured in the smallest font the layout may shrink
// to, shows the same. Blanks count as nothing: a line break swallows any run of them.
juce::String textThatCanShow (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                              int maximumLines, float minimumScale)
{
    const int lines = juce::jmax (1, maximumLines);
    auto smallest = font;
    smallest.setHeight (juce::jmin (font.getHeight(), juce::jmax (8.0f, (float) area.getHeight() / (float) lines)));
    const float needed = (float) lines * (float) area.getWidth() / minimumScale
                         + 3.0f * smallest.getStringWidthFloat ("...") + 4.0f * font.getHeight();

    constexpr int chunk = 256;
    juce::juce_wchar visible[chunk + 1];
    float width = 0.0f;
    int taken = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        int n = 0, shown = 0;
        for (; n < chunk && ! p.isEmpty(); ++n)
        {
            const auto c = p.getAndAdvance();
            if (! mayLayOutAsBlank (c))
                visible[shown++] = c;
        }
        visible[shown] = 0;
        taken += n;
        width += smallest.getStringWidthFloat (juce::String (juce::CharPointer_UTF32 (visible)));
        if (width >= needed)
            return p.isEmpty() ? text : text.substring (0, taken);
    }
    return text;
}

// The lines of a text run on as one paragraph: each line break becomes a space.
juce::String asOneParagraph (const juce::String& text)
{
    if (! text.containsAnyOf ("\r\n"))
        return text;
    std::u32string out;
    out.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '\r' && *p == '\n')
            continue;
        out += (char32_t) (c == '\r' || c == '\n' ? ' ' : c);
    }
    return juce::String (
        juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.c_str())));
}
} // namespace

void drawFittedParagraph (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                          juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    const float scale =
        minimumHorizontalScale > 0.0f ? minimumHorizontalScale : juce::Font::getDefaultMinimumHorizontalScaleFactor();
    // Line breaks are blanks to the estimate, so the start is cut before they are replaced.
    const auto start = textThatCanShow (text, g.getCurrentFont(), area, maximumLines, scale);
    g.drawFittedText (asOneParagraph (start), area, justification, maximumLines, minimumHorizontalScale);
}
