/*
 * Custom LookAndFeel_V4 classes that draw only the moving parts of the control panel over its
 * background artwork: combo-box text and its drop-down menu, toggle buttons, and rotary and
 * vertical sliders. Each button and slider class picks a drawing branch from the integer style
 * given at construction. Sliders in unhandled styles fall back to the framework's own drawing, and
 * buttons in unhandled styles get a plain filled switch. Sizes are fractions of each component's
 * own bounds, so the drawing scales with the panel.
 */
#include "editor/PanelLAFs.h"

#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"

namespace LAFs
{
namespace
{
// Curved joints and rounded caps, used for the layered style-2 value arc so each layer ends
// softly.
const juce::PathStrokeType roundedStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Mitered joints and butt caps, used for the style-1 arcs and for the style-2 pointer's outline.
const juce::PathStrokeType plainStroke (float thickness)
{
    return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
}
} // namespace

//==============================================================================
ComboBoxLAF::ComboBoxLAF()
{
    // Background, outline and arrow are transparent so any base-class drawing leaves the artwork
    // showing; only the text colours take effect in the box.
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffe6f0ffu));
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff0f141cu));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe6f0ffu));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ThemePalette::colourAccentDark);
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffffu));
    // Text that asks for the default sans-serif face gets the embedded typeface instead.
    setDefaultSansSerifTypeface (getEmbeddedTypeface (false));
}

// Drawing nothing here leaves only the label visible over the artwork.
void ComboBoxLAF::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
    // The well in the background image and the panel's arrow are the box.
}

juce::Font ComboBoxLAF::getComboBoxFont (juce::ComboBox& box)
{
    // Font height is 46% of the box height; for example, a 26-px box gets text about 12 px high.
    return getEmbeddedFont (true, 0.46f * (float) box.getHeight());
}

void ComboBoxLAF::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const float w = (float) box.getWidth();
    // The label starts 5.5% of the width in and spans 75% of it; for example, a 200-px box gets x
    // = 11 and width 150, which leaves the right-hand part uncovered.
    label.setBounds ((int) (0.055f * w), 0, (int) (0.75f * w), box.getHeight());
    // The font is set here as well, so the label keeps the scaled font whenever it is
    // repositioned.
    label.setFont (getComboBoxFont (box));
}

void ComboBoxLAF::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A window of its own: square, filled to the edge, with the in-window menu's border colour.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    // The frame colour comes from the theme palette lookup, not from a fixed PopupMenu colour ID.
    g.setColour (getThemePalette()[ThemePalette::border]);
    // The 1.2-px rectangle runs along the window's outer edge.
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.2f);
}

juce::Font ComboBoxLAF::getPopupMenuFont()
{
    return getEmbeddedFont (false, 14.4f);
}

int ComboBoxLAF::getPopupMenuBorderSize()
{
    // The 4-px border keeps the menu items inside the drawn frame.
    return 4;
}

//==============================================================================
ButtonLAF::ButtonLAF (int s)
    : style (s)
{
    // Only style 1 gets a caption here; the other styles draw whatever is later put in the public
    // caption field.
    if (style == 1)
        caption = "BYPASS";
}

void ButtonLAF::setDesignSize (float w, float h) noexcept
{
    designWidth = w;
    designHeight = h;
}

void ButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto local = button.getLocalBounds().toFloat();
    // A one-pixel inset on each side, clamped at zero, so a button smaller than 2 px gives no
    // negative sizes.
    const float x = local.getX() + 1.0f, y = local.getY() + 1.0f;
    const float w = juce::jmax (0.0f, local.getWidth() - 2.0f);
    const float h = juce::jmax (0.0f, local.getHeight() - 2.0f);
    const bool on = button.getToggleState();

    if (style == 1)
    {
        // Off is the artwork itself, caption included.
        if (! on)
            return;

        // The inset a is 6% of the height and the corner radius c is 12%; for example, h = 30
        // gives a = 1.8 and c = 3.6.
        const float a = 0.06f * h, c = 0.12f * h;
        const juce::Rectangle<float> r (x + a, y + a, juce::jmax (0.0f, w - 2.0f * a), juce::jmax (0.0f, h - 2.0f * a));
        g.setColour (ThemePalette::colourBypassOn.withAlpha (0.10f));
        g.fillRoundedRectangle (r, c);
        g.setColour (ThemePalette::colourBypassOn.withAlpha (0.25f));
        // A faint stroke as wide as the corner radius forms the glow, and the solid line drawn
        // next sits on top of it, 4% of the height wide and at least 1 px.
        g.drawRoundedRectangle (r, c, c);
        g.setColour (ThemePalette::colourBypassOn);
        g.drawRoundedRectangle (r, c, juce::jmax (1.0f, 0.04f * h));
        return;
    }

    if (style == 2)
    {
        // The triangle is built around the origin with its tip on +x, so the rotation below turns
        // it about its own centre.
        const float t = 0.3f * h;
        juce::Path triangle;
        triangle.addTriangle (-0.5f * t, -0.6f * t, -0.5f * t, 0.6f * t, 0.55f * t, 0.0f);
        // A quarter turn when on points the triangle down; it is then moved to 0.6 h from the left
        // and half the height down, so h = 20 gives a centre at (x + 12, y + 10).
        auto place = juce::AffineTransform::rotation (on ? juce::MathConstants<float>::halfPi : 0.0f)
                         .translated (x + 0.6f * h, y + 0.5f * h);
        g.setColour (ThemePalette::colourAccent.withAlpha (0.25f));
        // The faint copy is scaled 1.6 about the origin before placement, so the halo stays
        // centred on the triangle.
        g.fillPath (triangle, juce::AffineTransform::scale (1.6f).followedBy (place));
        g.setColour (ThemePalette::colourAccent);
        g.fillPath (triangle, place);

        g.setColour (juce::Colour (highlighted ? 0xffe6f0ffu : 0xffb4bac6u));
        g.setFont (getEmbeddedFont (true, juce::jmax (10.0f, 0.42f * h)));
        // The caption starts 1.2 h from the left, clear of the triangle, and its width is clamped
        // at zero.
        const float left = x + 1.2f * h;
        g.drawText (caption, juce::Rectangle<float> (left, y, juce::jmax (0.0f, x + w - left), h),
                    juce::Justification::centredLeft, true);
        return;
    }

    // Fallback look: a rounded fill whose colours swap with the toggle state, and a centred
    // caption in the framework's font at 40% of the height, at least 10 px.
    const juce::Rectangle<float> r (x, y, w, h);
    g.setColour (juce::Colour (on ? 0xffd9822bu : 0xff2c313bu));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (on ? 0xff15181du : 0xff8a919eu));
    g.setFont (juce::Font (juce::jmax (10.0f, 0.4f * h)));
    g.drawText (caption, r, juce::Justification::centred, true);
}

//==============================================================================
SliderLAF::SliderLAF (int s)
    : style (s)
{
    // Styles 1 and 2 make the text box transparent so it sits over the artwork; other styles keep
    // the base colours.
    if (style == 1 || style == 2)
    {
        setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffd0d4dcu));
        setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    }
}

void SliderLAF::setGeometry (float w, float h, float ix, float iy, float iw, float ih) noexcept
{
    width = w;
    height = h;
    if (ix > 0.0f)
    {
        innerX = ix;
        innerY = iy;
        innerW = iw;
        innerH = ih;
    }
}

void SliderLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float startAngle,
                                  float endAngle, juce::Slider& slider)
{
    // r is half the shorter side, so the knob fits a non-square area and stays centred in it.
    const float r = 0.5f * (float) juce::jmin (w, h);
    const float cx = (float) x + (float) w / 2.0f;
    const float cy = (float) y + (float) h / 2.0f;

    if (style == 2)
    {
        // Style 2 ignores the slider's start and end angles and uses the shared convention; for
        // example, p = 0.5 gives 0, pointing straight up.
        const float angle = knobAngle (p);

        // Below 0.1% no arc is drawn, so the minimum shows only the pointer.
        if (p > 0.001f)
        {
            juce::Path arc;
            const float radius = 0.941f * r;
            // The arc runs from the convention's minimum angle to the current angle at 94.1% of r.
            arc.addCentredArc (cx, cy, radius, radius, 0.0f, -2.3561945f, angle, true);
            // The four strokes go from widest and faintest to narrowest and brightest to form a
            // glow; for example, r = 40 gives t = 2.52 and widths of about 8.57, 5.04, 2.52 and
            // 0.88.
            const float t = juce::jmax (1.5f, 0.063f * r);
            g.setColour (ThemePalette::colourAccent.withAlpha (0.12f));
            g.strokePath (arc, roundedStroke (3.4f * t));
            g.setColour (ThemePalette::colourAccent.withAlpha (0.28f));
            g.strokePath (arc, roundedStroke (2.0f * t));
            g.setColour (ThemePalette::colourAccent);
            g.strokePath (arc, roundedStroke (t));
            g.setColour (ThemePalette::colourAccentLight.withAlpha (0.70f));
            g.strokePath (arc, roundedStroke (0.35f * t));
        }

        const float q = juce::jmax (1.5f, 0.05f * r);
        juce::Path pointer;
        // The pointer is built pointing up from the centre, from 72% to 50% of r out, before it is
        // rotated.
        pointer.addRoundedRectangle (-0.5f * q, -0.72f * r, q, 0.22f * r, 0.5f * q);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
        g.setColour (juce::Colour (0xffe6f0ffu).withAlpha (0.25f));
        // A translucent outline stroked under the solid fill softens the pointer's edge.
        g.strokePath (pointer, plainStroke (0.9f * q));
        g.setColour (juce::Colour (0xffe6f0ffu));
        g.fillPath (pointer);
        return;
    }

    if (style == 1)
    {
        // Style 1 uses the slider's own angle range, interpolated linearly, on an arc 4 px inside
        // r.
        const float radius = r - 4.0f;
        const float angle = startAngle + p * (endAngle - startAngle);

        juce::Path track;
        track.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, endAngle, true);
        g.setColour (juce::Colour (0xff3a3f4au));
        g.strokePath (track, plainStroke (3.0f));

        juce::Path value;
        value.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, angle, true);
        g.setColour (juce::Colour (0xffd9822bu));
        g.strokePath (value, plainStroke (3.0f));

        g.setColour (juce::Colour (0xff252a33u));
        // The disc has a diameter of 1.44 × radius, so it sits inside the arcs, and the pointer,
        // from 0.7 to 0.35 of the radius, lies on it.
        g.fillEllipse (juce::Rectangle<float> (1.44f * radius, 1.44f * radius).withCentre ({ cx, cy }));

        juce::Path pointer;
        pointer.addRectangle (-1.5f, -0.7f * radius, 3.0f, 0.35f * radius);
        pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));
        g.setColour (juce::Colour (0xffe8eaeeu));
        g.fillPath (pointer);
        return;
    }

    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, p, startAngle, endAngle, slider);
}

void SliderLAF::drawLinearSlider (juce::Graphics& g, int xi, int yi, int wi, int hi, float s, float minPos,
                                  float maxPos, juce::Slider::SliderStyle sliderStyle, juce::Slider& slider)
{
    // Only style 3 is drawn here.
    if (style != 3)
    {
        LookAndFeel_V4::drawLinearSlider (g, xi, yi, wi, hi, s, minPos, maxPos, sliderStyle, slider);
        return;
    }

    const float x = (float) xi, y = (float) yi, w = (float) wi, h = (float) hi;

    // The track is 22% of the width, at least 4 px, centred, full height, with a corner radius of
    // half its width so it forms a pill.
    const float tw = juce::jmax (4.0f, 0.22f * w);
    const float tx = x + (w - tw) / 2.0f;
    const juce::Rectangle<float> track (tx, y, tw, h);
    g.setColour (juce::Colour (0xff05080du));
    g.fillRoundedRectangle (track, 0.5f * tw);
    g.setColour (juce::Colour (0xff2a3340u));
    g.drawRoundedRectangle (track, 0.5f * tw, 1.0f);

    const float v = 0.28f * tw;
    // f is the distance from the thumb position s down to the bottom of the track inset by v; for
    // example, y = 0, h = 200 and w = 40 give tw = 8.8, v ≈ 2.46 and a bottom of about 197.5, so s
    // = 100 gives f ≈ 97.5.
    const float f = juce::jmax (0.0f, (y + v + juce::jmax (0.0f, h - 2.0f * v)) - s);
    // Fills under a pixel tall are skipped.
    if (f > 1.0f)
    {
        g.setColour (ThemePalette::colourAccent.withAlpha (0.18f));
        g.fillRoundedRectangle (tx + v - 0.5f * tw, s, juce::jmax (0.0f, tw + juce::jmax (0.0f, tw - 2.0f * v)), f,
                                0.5f * tw);
        const float inner = juce::jmax (0.0f, tw - 2.0f * v);
        g.setColour (ThemePalette::colourAccent);
        g.fillRoundedRectangle (tx + v, s, inner, f, 0.5f * inner);
    }

    const float th = juce::jmax (8.0f, 0.32f * w);
    // The thumb is 32% of the width tall (at least 8 px), 76% of the width wide starting 12% in,
    // and centred vertically on s.
    const juce::Rectangle<float> thumb (x + 0.12f * w, s - th / 2.0f, 0.76f * w, th);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a5361u), 0.0f, thumb.getY(), juce::Colour (0xff181d25u),
                                             0.0f, thumb.getBottom(), false));
    g.fillRoundedRectangle (thumb, 0.22f * th);
    g.setColour (juce::Colour (0xff0b0e14u));
    g.drawRoundedRectangle (thumb, 0.22f * th, 1.0f);
    g.setColour (juce::Colour (0xffe6f0ffu));
    // A 1.5-px line centred on s across the middle 70% of the thumb marks the exact position.
    g.fillRect (thumb.getX() + 0.15f * thumb.getWidth(), s - 0.75f, 0.70f * thumb.getWidth(), 1.5f);
}
} // namespace LAFs
