// Draws the control panel's background, the model icons and the two small images into
// resources/ with the theme palette and Inter. Run from the build: zeft_make_artwork <resources dir>.
// The element positions follow the control panel's layout (image pixels = design units x 2).

#include "gui/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
juce::Typeface::Ptr regularFace, boldFace;

juce::Font inter (bool bold, float height)
{
    return juce::Font (bold ? boldFace : regularFace).withHeight (height);
}

juce::Typeface::Ptr loadFace (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
}

const juce::Colour caption (0xff8d9aab);
const juce::Colour captionBright (0xffc8d4e3);
const juce::Colour accent (0xff27e6ff);

void drawScrews (juce::Graphics& g, juce::Rectangle<float> r)
{
    for (auto p : { r.getTopLeft(), r.getTopRight(), r.getBottomLeft(), r.getBottomRight() })
    {
        auto c = juce::Rectangle<float> (22.0f, 22.0f).withCentre (p);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a6573), c.getX(), c.getY(),
                                                 juce::Colour (0xff1c222b), c.getRight(), c.getBottom(), false));
        g.fillEllipse (c);
        g.setColour (juce::Colour (0xff0b0e14));
        g.drawEllipse (c, 1.5f);
        g.drawLine (c.getX() + 5, c.getCentreY(), c.getRight() - 5, c.getCentreY(), 2.5f);
    }
}

void drawWell (juce::Graphics& g, juce::Rectangle<float> r, float corner)
{
    g.setColour (juce::Colour (0xff070a10));
    g.fillRoundedRectangle (r, corner);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (r.translated (0, -1.0f), corner, 2.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawRoundedRectangle (r.expanded (1.5f), corner + 1.5f, 1.5f);
}

void drawKnobBody (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    const auto centre = bounds.getCentre();
    const float radius = bounds.getWidth() * 0.5f;

    // The knob's travel: -135 to +135 degrees, 0 straight up, as the pointer and the value arc
    // turn. A recessed groove under the arc (which the panel draws at 0.941 of the radius), and
    // eleven dots just inside it, brighter at the ends and the centre.
    const float start = -0.75f * juce::MathConstants<float>::pi;
    const float end = 0.75f * juce::MathConstants<float>::pi;
    juce::Path groove;
    groove.addCentredArc (centre.x, centre.y, radius * 0.941f, radius * 0.941f, 0.0f, start, end, true);
    g.setColour (juce::Colour (0xff07090d));
    g.strokePath (groove,
                  juce::PathStrokeType (radius * 0.075f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.strokePath (groove, juce::PathStrokeType (1.5f));

    for (int i = 0; i <= 10; ++i)
    {
        const float a = start + (end - start) * (float) i / 10.0f;
        const bool major = i == 0 || i == 5 || i == 10;
        const float r = radius * 0.855f;
        const float d = major ? 5.0f : 3.5f;
        g.setColour (major ? captionBright : caption.withAlpha (0.6f));
        g.fillEllipse (
            juce::Rectangle<float> (d, d).withCentre ({ centre.x + r * std::sin (a), centre.y - r * std::cos (a) }));
    }

    // Shadow, skirt and cap; the pointer sits between 0.50 and 0.72 of the radius.
    auto body = juce::Rectangle<float> (radius * 1.56f, radius * 1.56f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (body.translated (0, 5.0f).expanded (2.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4553), body.getX(), body.getY(),
                                             juce::Colour (0xff11151b), body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (juce::Colour (0xff050709));
    g.drawEllipse (body, 2.0f);

    auto cap = body.reduced (radius * 0.10f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2b333e), cap.getCentreX(), cap.getY(),
                                             juce::Colour (0xff161b22), cap.getCentreX(), cap.getBottom(), false));
    g.fillEllipse (cap);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawEllipse (cap.reduced (1.0f), 1.5f);
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> r, float height = 26.0f,
                  juce::Colour colour = caption)
{
    g.setColour (colour);
    g.setFont (inter (true, height));
    g.drawText (text, r, juce::Justification::centred, false);
}

const juce::Colour sectionFill (0xff151a21);
const juce::Colour sectionLine (0xff2a3340);

// A section's name on a small tab that sits on its top edge, left of the controls.
void drawSectionTab (juce::Graphics& g, const juce::String& title, float x, float borderY)
{
    const auto font = inter (true, 21.0f);
    const float w = font.getStringWidthFloat (title) + 36.0f;
    const juce::Rectangle<float> tab (x, borderY - 15.0f, w, 30.0f);
    g.setColour (sectionFill);
    g.fillRoundedRectangle (tab, 15.0f);
    g.setColour (sectionLine);
    g.drawRoundedRectangle (tab, 15.0f, 2.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.setFont (font);
    g.drawText (title, tab, juce::Justification::centred, false);
}

juce::Image drawBackground()
{
    juce::Image img (juce::Image::ARGB, 2000, 920, true);
    juce::Graphics g (img);
    const auto all = img.getBounds().toFloat();

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff1e242d), 0, 0, juce::Colour (0xff12161c), 0, 920, false));
    g.fillAll();

    // Faint brushed grain so the faceplate does not look like a flat fill.
    juce::Random rng (1200);
    for (int y = 0; y < 920; y += 2)
    {
        g.setColour (juce::Colours::white.withAlpha (0.006f + rng.nextFloat() * 0.012f));
        g.fillRect (0, y, 2000, 1);
    }

    // Recessed sections: HOLD and LEVELS share the upper one, split by a rule between the Segment
    // and Input knobs; the converter row below.
    auto section = [&] (juce::Rectangle<float> r)
    {
        g.setColour (sectionFill);
        g.fillRoundedRectangle (r, 18.0f);
        g.setColour (sectionLine);
        g.drawRoundedRectangle (r, 18.0f, 2.0f);
    };
    section ({ 36, 250, 1756, 420 });
    g.setColour (sectionLine);
    g.fillRect (949.0f, 282.0f, 2.0f, 356.0f);
    section ({ 36, 690, 1756, 200 });
    drawSectionTab (g, "HOLD", 66, 250);
    drawSectionTab (g, "LEVELS", 980, 250);
    drawSectionTab (g, "CONVERTER", 66, 690);

    // Brand and scope window.
    g.setColour (juce::Colour (0xffe6f0ff));
    g.setFont (inter (true, 84.0f));
    g.drawText ("ZEFT", juce::Rectangle<float> (70, 70, 360, 100), juce::Justification::centredLeft, false);
    g.setColour (caption);
    g.setFont (inter (true, 24.0f));
    g.drawText ("BIT / RATE CRUSHER", juce::Rectangle<float> (76, 160, 420, 30), juce::Justification::centredLeft,
                false);
    g.setColour (accent);
    g.fillRoundedRectangle (76, 58, 120, 6, 3);

    drawWell (g, { 665, 100, 669, 112 }, 10.0f);
    drawCaption (g, "SCOPE", { 665, 60, 669, 32 }, 22.0f);
    // Centre line of the trace (the scope draws its traces about the middle of its plot area).
    g.setColour (juce::Colours::white.withAlpha (0.05f));
    g.fillRect (685.0f, 155.0f, 629.0f, 2.0f);

    // Bypass switch: the well is the switch, its caption inside; it glows while bypassed.
    drawWell (g, { 1653, 119, 215, 74 }, 12.0f);
    drawCaption (g, "BYPASS", { 1653, 119, 215, 74 }, 24.0f, juce::Colour (0xff5d6977));

    // HOLD mode and Division boxes (the combo boxes draw their text inside).
    drawCaption (g, "MODE", { 127, 308, 250, 36 });
    drawWell (g, { 127, 351, 250, 60 }, 10.0f);
    drawCaption (g, "DIVISION", { 127, 475, 250, 36 });
    drawWell (g, { 127, 518, 250, 60 }, 10.0f);

    // Knobs: Hold Rate, Segment, Input, Mix, Output, with their value boxes below; Mix's box is
    // painted by the panel itself, between its W and D marks.
    const char* knobNames[] = { "HOLD RATE", "SEGMENT", "INPUT", "MIX", "OUTPUT" };
    const int knobX[] = { 411, 687, 963, 1239, 1515 };
    for (int i = 0; i < 5; ++i)
    {
        const auto knob = juce::Rectangle<float> ((float) knobX[i], 326, 250, 250);
        drawCaption (g, knobNames[i], { knob.getX(), 282, 250, 36 });
        drawKnobBody (g, knob);
        if (i != 3)
            drawWell (g, { (float) knobX[i] + 16, 596, 218, 53 }, 8.0f);
    }

    // Converter row: the Model box. The second and third boxes come with the model icons, since
    // which of them exist depends on the model.
    drawCaption (g, "MODEL", { 120, 700, 317, 36 });
    drawWell (g, { 120, 742, 317, 60 }, 10.0f);

    // A vent grille in the free end of the converter row.
    for (int i = 0; i < 14; ++i)
    {
        const float x = 1290.0f + (float) i * 32.0f;
        g.setColour (juce::Colour (0xff0e1218));
        g.fillRoundedRectangle (x, 748.0f, 10.0f, 80.0f, 5.0f);
        g.setColour (juce::Colours::white.withAlpha (0.035f));
        g.drawRoundedRectangle (x - 1.0f, 747.0f, 12.0f, 82.0f, 6.0f, 1.0f);
    }

    drawCaption (g, "VANTREL", { 1810, 830, 150, 40 }, 24.0f, caption.withAlpha (0.6f));
    drawScrews (g, all.reduced (22.0f));
    return img;
}

juce::Image drawIcon (const juce::String& text)
{
    // 350 x 116, stretched over (463, 700) or (823, 700) in image pixels: the caption over the
    // box, and the box's well, whose combo box sits at (18, 42, 317, 60) in here.
    juce::Image img (juce::Image::ARGB, 350, 116, true);
    juce::Graphics g (img);
    drawCaption (g, text, { 18, 0, 317, 36 });
    drawWell (g, { 18, 42, 317, 60 }, 10.0f);
    return img;
}

juce::Image drawLed()
{
    juce::Image img (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (img);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xffc8fbff), 24, 20, juce::Colour (0x0027e6ff), 24, 44, true));
    g.fillEllipse (2, 2, 44, 44);
    g.setColour (juce::Colour (0xff27e6ff));
    g.fillEllipse (14, 14, 20, 20);
    return img;
}

juce::Image drawNote()
{
    juce::Image img (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0xffe6f0ff));
    g.fillEllipse (8, 30, 16, 12);
    g.fillRect (21.0f, 6.0f, 3.0f, 32.0f);
    juce::Path flag;
    flag.startNewSubPath (24, 6);
    flag.quadraticTo (36, 12, 38, 24);
    flag.quadraticTo (34, 16, 24, 16);
    flag.closeSubPath();
    g.fillPath (flag);
    return img;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File dir (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                   : juce::File::getCurrentWorkingDirectory());
    regularFace = loadFace (dir.getChildFile ("Inter-Regular.ttf"));
    boldFace = loadFace (dir.getChildFile ("Inter-Bold.ttf"));
    if (regularFace == nullptr || boldFace == nullptr)
    {
        std::cerr << "Inter-Regular.ttf and Inter-Bold.ttf must be in " << dir.getFullPathName() << "\n";
        return 1;
    }

    const std::pair<const char*, juce::Image> images[] = {
        { "zeft_background.png", drawBackground() },
        { "zeft_bits.png", drawIcon ("BITS") },
        { "zeft_rate.png", drawIcon ("RATE") },
        { "zeft_multiply.png", drawIcon ("DELAY MULTIPLY") },
        { "zeft_channels.png", drawIcon ("ZX CHANNELS") },
        { "zeft_led.png", drawLed() },
        { "zeft_note.png", drawNote() },
    };

    for (auto& [name, image] : images)
    {
        if (! writePng (image, dir.getChildFile (name)))
        {
            std::cerr << "cannot write " << name << "\n";
            return 1;
        }
        std::cout << name << " " << image.getWidth() << "x" << image.getHeight() << "\n";
    }
    regularFace = boldFace = nullptr;
    return 0;
}
