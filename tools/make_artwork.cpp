// Draws the control panel's background, the model icons and the two small images into
// resources/ with the theme palette and Inter. Run from the build: zeft_make_artwork <resources dir>.
// The element positions follow the control panel's layout (image pixels = design units x 2).

#include "editor/ThemePalette.h"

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

    // The scale ring: the knob's 300-degree travel with ticks, drawn where the pointer sweeps.
    const float start = juce::MathConstants<float>::pi * 1.2f;
    const float end = juce::MathConstants<float>::pi * 2.8f;
    for (int i = 0; i <= 10; ++i)
    {
        const float a = start + (end - start) * (float) i / 10.0f;
        const float r0 = radius * 0.86f, r1 = radius * ((i % 5 == 0) ? 0.98f : 0.94f);
        g.setColour (i % 5 == 0 ? captionBright : caption.withAlpha (0.7f));
        g.drawLine (centre.x + r0 * std::sin (a), centre.y - r0 * std::cos (a),
                    centre.x + r1 * std::sin (a), centre.y - r1 * std::cos (a), i % 5 == 0 ? 3.0f : 2.0f);
    }

    // Shadow, skirt and cap.
    auto body = juce::Rectangle<float> (radius * 1.56f, radius * 1.56f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillEllipse (body.translated (0, 8.0f).expanded (4.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4553), body.getX(), body.getY(),
                                             juce::Colour (0xff11151b), body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    g.setColour (juce::Colour (0xff050709));
    g.drawEllipse (body, 2.0f);

    auto cap = body.reduced (radius * 0.14f);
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

juce::Image drawBackground()
{
    juce::Image img (juce::Image::ARGB, 2000, 920, true);
    juce::Graphics g (img);
    const auto all = img.getBounds().toFloat();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e242d), 0, 0, juce::Colour (0xff12161c), 0, 920, false));
    g.fillAll();

    // Faint brushed grain so the faceplate does not look like a flat fill.
    juce::Random rng (1200);
    for (int y = 0; y < 920; y += 2)
    {
        g.setColour (juce::Colours::white.withAlpha (0.006f + rng.nextFloat() * 0.012f));
        g.fillRect (0, y, 2000, 1);
    }

    // Recessed sections: HOLD (left), levels (right), converter (bottom row).
    auto section = [&] (juce::Rectangle<float> r, const juce::String& title)
    {
        g.setColour (juce::Colour (0xff151a21));
        g.fillRoundedRectangle (r, 18.0f);
        g.setColour (juce::Colour (0xff2a3340));
        g.drawRoundedRectangle (r, 18.0f, 2.0f);
        if (title.isNotEmpty())
        {
            g.setColour (accent.withAlpha (0.8f));
            g.setFont (inter (true, 22.0f));
            g.drawText (title, juce::Rectangle<float> (r.getRight() - 284, r.getBottom() - 42, 260, 30),
                        juce::Justification::centredRight, false);
        }
    };
    section ({ 40, 250, 890, 420 }, "HOLD");
    section ({ 950, 250, 840, 420 }, "LEVELS");
    section ({ 40, 690, 1750, 200 }, "CONVERTER");

    // Brand and scope window.
    g.setColour (juce::Colour (0xffe6f0ff));
    g.setFont (inter (true, 84.0f));
    g.drawText ("ZEFT", juce::Rectangle<float> (70, 70, 360, 100), juce::Justification::centredLeft, false);
    g.setColour (caption);
    g.setFont (inter (true, 24.0f));
    g.drawText ("BIT / RATE CRUSHER", juce::Rectangle<float> (76, 160, 420, 30), juce::Justification::centredLeft, false);
    g.setColour (accent);
    g.fillRoundedRectangle (76, 58, 120, 6, 3);

    drawWell (g, { 665, 100, 669, 112 }, 10.0f);
    drawCaption (g, "SCOPE", { 665, 60, 669, 32 }, 22.0f);

    // Bypass switch well.
    drawWell (g, { 1653, 119, 215, 74 }, 12.0f);
    drawCaption (g, "BYPASS", { 1653, 80, 215, 32 }, 22.0f);

    // HOLD mode and Division boxes (the combo boxes draw themselves inside).
    drawCaption (g, "MODE", { 127, 308, 250, 36 });
    drawWell (g, { 127, 351, 250, 60 }, 10.0f);
    drawCaption (g, "DIVISION", { 127, 475, 250, 36 });
    drawWell (g, { 127, 518, 250, 60 }, 10.0f);

    // Knobs: Hold Rate, Segment, Input, Mix, Output.
    const char* knobNames[] = { "HOLD RATE", "SEGMENT", "INPUT", "MIX", "OUTPUT" };
    const int knobX[] = { 411, 687, 963, 1239, 1515 };
    for (int i = 0; i < 5; ++i)
    {
        const auto knob = juce::Rectangle<float> ((float) knobX[i], 326, 250, 250);
        drawCaption (g, knobNames[i], { knob.getX(), 282, 250, 36 });
        drawKnobBody (g, knob);
        // Value boxes; Mix's box is painted by the panel itself.
        if (i != 3)
            drawWell (g, { (float) knobX[i] + 16, 596, 218, 53 }, 8.0f);
    }

    // Converter row: Model box, and the shared place of the second and third boxes (their icons
    // and captions are the model icons, drawn by the panel).
    drawCaption (g, "MODEL", { 120, 700, 317, 36 });
    drawWell (g, { 120, 742, 317, 60 }, 10.0f);
    drawWell (g, { 481, 742, 317, 60 }, 10.0f);
    drawWell (g, { 841, 742, 317, 60 }, 10.0f);

    drawCaption (g, "VANTREL", { 1810, 830, 150, 40 }, 24.0f, caption.withAlpha (0.6f));
    drawScrews (g, all.reduced (22.0f));
    return img;
}

juce::Image drawIcon (const juce::String& text)
{
    // 350 x 116, drawn over the converter row at (463, 700) in image pixels: caption above the box.
    juce::Image img (juce::Image::ARGB, 350, 116, true);
    juce::Graphics g (img);
    g.setColour (juce::Colour (0xff8d9aab));
    g.setFont (inter (true, 26.0f));
    g.drawText (text, juce::Rectangle<float> (0, 0, 350, 36), juce::Justification::centred, false);
    g.setColour (juce::Colour (0xff27e6ff).withAlpha (0.35f));
    g.drawRoundedRectangle (juce::Rectangle<float> (14, 40, 322, 70), 12.0f, 2.0f);
    return img;
}

juce::Image drawLed()
{
    juce::Image img (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (img);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffc8fbff), 24, 20, juce::Colour (0x0027e6ff), 24, 44, true));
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
