#pragma once

#include <juce_graphics/juce_graphics.h>

// The 70 colours every themed component draws with, in a fixed order. Filled once per process.
struct ThemePalette
{
    enum Index
    {
        windowBackground = 0,
        panelFill = 3,
        stripFill = 4,
        fieldFill = 5,
        menuFill = 6,
        buttonFill = 7,
        wellFill = 8,
        inputFill = 10,
        buttonFace = 13,
        buttonFaceOver = 14,
        textPrimary = 21,
        textSecondary = 22,
        textDisabled = 23,
        textPlaceholder = 24,
        accentPale = 25,
        buttonText = 26,
        textOnAccent = 27,
        buttonTextDim = 28,
        accentDark = 38,
        accent = 39,
        linkText = 40,
        selectionFill = 42,
        menuHover = 45,
        border = 58,
        menuSeparator = 59,
        buttonOutline = 62,
        numColours = 70
    };

    // The control panel, its look-and-feels and the scope draw with these fixed colours rather
    // than the indexed ones.
    static inline const juce::Colour colourAccent { 0xff27e6ffu };
    static inline const juce::Colour colourAccentLight { 0xffc8fbffu };
    static inline const juce::Colour colourBypassOn { 0xffff2a6du };
    static inline const juce::Colour colourAccentDark { 0xff1b6f80u };
    static inline const juce::Colour colourScopeOutput { 0xff19e6c8u };

    juce::Colour colours[numColours];

    const juce::Colour& operator[] (int index) const noexcept { return colours[index]; }
};

void initThemePalette (ThemePalette& palette);

// The shared palette, filled on first use.
const ThemePalette& getThemePalette();
