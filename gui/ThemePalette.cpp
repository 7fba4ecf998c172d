/*
 * Fills the colour table that themed components index with ThemePalette::Index, and hands out one
 * shared copy of it. initThemePalette writes each of the 70 slots. Several slots copy or derive
 * from slots set before them, so moving an assignment above its source would read a default colour
 * instead.
 */
#include "gui/ThemePalette.h"

void initThemePalette (ThemePalette& p)
{
    using C = juce::Colour;
    namespace Cs = juce::Colours;
    auto* c = p.colours;

    c[0] = C (0xff181c23);
    c[1] = C (0xff222a35);
    c[2] = C (0xff1a2029);
    c[3] = C (0xff1a2029);
    c[4] = C (0xff151a22);
    c[5] = C (0xff212833);
    // menuFill is panelFill itself, so menus and panels always draw with the same fill.
    c[6] = c[3];
    c[7] = C (0xff27313d);
    c[8] = C (0xff0b0e14);
    c[9] = Cs::black.withAlpha (0.62f);
    c[10] = Cs::white.withAlpha (0.06f);
    c[11] = C (0xff1d232c);
    c[12] = C (0xff12161c);
    c[13] = C (0xff27313d);
    c[14] = C (0xff313d4c);
    c[15] = C (0xff000000);
    c[16] = Cs::white.withAlpha (0.08f);
    c[17] = Cs::white.withAlpha (0.11f);
    c[18] = Cs::white.withAlpha (0.17f);
    c[19] = Cs::white.withAlpha (0.24f);
    c[20] = Cs::white.withAlpha (0.05f);
    c[21] = C (0xffe6f0ff);
    c[22] = C (0xff8d9aab);
    // textDisabled and textPlaceholder are textSecondary at lower alpha, so a change to
    // textSecondary carries into both.
    c[23] = c[22].withAlpha (0.55f);
    c[24] = c[22].withAlpha (0.8f);
    c[25] = C (0xffc8fbff);
    c[26] = C (0xffe6f0ff);
    c[27] = C (0xff0b0e14);
    c[28] = C (0xff5d6977);
    c[29] = Cs::white;
    c[30] = Cs::white.withAlpha (0.75f);
    c[31] = Cs::white.withAlpha (0.55f);
    c[32] = Cs::white;
    c[33] = c[29];
    c[34] = c[29];
    c[35] = Cs::white;
    c[36] = Cs::white.withAlpha (0.4f);
    c[37] = Cs::black;
    c[38] = C (0xff1b6f80);
    c[39] = C (0xff27e6ff);
    c[40] = c[39];
    c[41] = Cs::orange;
    // selectionFill, and menuHover below it, are accentDark at low alpha.
    c[42] = c[38].withAlpha (0.22f);
    c[43] = c[38].withAlpha (0.3f);
    c[44] = c[5].brighter (0.03f);
    c[45] = c[42];
    c[46] = c[38].withAlpha (0.4f);
    c[47] = C (0xff2a3340);
    c[48] = Cs::black.withAlpha (0.2f);
    c[49] = c[15].withAlpha (0.2f);
    c[50] = c[15].withAlpha (0.55f);
    c[51] = Cs::white.withAlpha (0.3f);
    c[52] = c[41].withAlpha (0.35f);
    c[53] = Cs::red;
    c[54] = Cs::green;
    c[55] = Cs::greenyellow;
    c[56] = Cs::darkgreen;
    c[57] = Cs::darkred;
    c[58] = C (0xff34404f);
    // menuSeparator is border at 0.45 alpha.
    c[59] = c[58].withAlpha (0.45f);
    c[60] = c[58].brighter (0.15f);
    c[61] = c[5].darker (0.25f);
    c[62] = C (0xff3a4757);
    c[63] = C (0xff2a3340);
    c[64] = Cs::white.withAlpha (0.25f);
    c[65] = Cs::white.withAlpha (0.55f);
    c[66] = Cs::white.withAlpha (0.4f);
    c[67] = Cs::white.withAlpha (0.16f);
    c[68] = Cs::white.withAlpha (0.45f);
    c[69] = Cs::red;
}

const ThemePalette& getThemePalette()
{
    // The lambda runs once, on the first call; C++ initialises a local static once even with
    // concurrent callers. The returned reference stays valid for the life of the process.
    static const ThemePalette palette = []
    {
        ThemePalette p;
        initThemePalette (p);
        return p;
    }();
    return palette;
}
