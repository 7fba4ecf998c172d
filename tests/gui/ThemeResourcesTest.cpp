/*
 * Checks resources compiled into the binary against what the GUI and the checkout expect: palette
 * entries by index, the two embedded font weights, and the embedded images' bytes and sizes. Each
 * test calls getThemePalette, getEmbeddedFont or the BinaryData lookups directly, so no editor or
 * window is built.
 */
#include "BinaryData.h"
#include "gui/EmbeddedFonts.h"
#include "gui/ThemePalette.h"

#include <gtest/gtest.h>

#include <cstring>

TEST (ThemePalette, DerivedColoursMatchTheirSources)
{
    // Held by reference so the last check can compare addresses: a second call must return the
    // same palette object, not a new one.
    const auto& p = getThemePalette();
    const struct
    {
        int index;
        juce::uint32 argb;
    } table[] = {
        { 0, 0xff181c23 },  { 6, 0xff1a2029 },  { 9, 0x9e000000 },  { 10, 0x0fffffff }, { 23, 0x8c8d9aab },
        { 24, 0xcc8d9aab }, { 40, 0xff27e6ff }, { 42, 0x381b6f80 }, { 43, 0x4c1b6f80 }, { 44, 0xff272e38 },
        { 45, 0x381b6f80 }, { 52, 0x59ffa500 }, { 55, 0xffadff2f }, { 59, 0x7334404f }, { 60, 0xff4e5865 },
        { 61, 0xff1a2028 }, { 62, 0xff3a4757 }, { 68, 0x73ffffff }, { 69, 0xffff0000 },
    };
    // Only the listed indices are pinned; entries between them are not checked here.
    for (auto& row : table)
        EXPECT_EQ (p[row.index].getARGB(), row.argb) << "colour " << row.index;
    EXPECT_EQ (&getThemePalette(), &p);
}

TEST (EmbeddedResources, FontsAreInterAndSharedPerWeight)
{
    auto bold = getEmbeddedFont (true, 20.0f);
    auto regular = getEmbeddedFont (false, 20.0f);
    EXPECT_NE (bold.getTypefacePtr().get(), regular.getTypefacePtr().get());
    // The same weight at another height must share one typeface object, since the height is
    // carried by the font and not by the typeface.
    EXPECT_EQ (getEmbeddedFont (true, 12.0f).getTypefacePtr().get(), bold.getTypefacePtr().get());
    EXPECT_EQ (regular.getTypefacePtr()->getName(), "Inter");
    EXPECT_FLOAT_EQ (bold.getHeight(), 20.0f);
    // The bold face draws the same text wider, which shows the two weights differ in their glyphs
    // and not only as pointers.
    EXPECT_GT (bold.getStringWidthFloat ("WWWW"), regular.getStringWidthFloat ("WWWW"));
}

TEST (EmbeddedResources, NamedLookupAndImageSizes)
{
    // The embedded bytes are the files in the checkout, whole.
    int size = -1;
    // size starts at -1 so the lookup is seen to set it; for an unknown name it must come back as
    // 0 with a null pointer.
    const auto* background = BinaryData::getNamedResource ("zeft_background_png", size);
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (juce::File (ZEFT_SOURCE_ROOT).getChildFile ("resources/zeft_background.png").loadFileAsData (onDisk));
    ASSERT_EQ ((size_t) size, onDisk.getSize());
    EXPECT_EQ (std::memcmp (background, onDisk.getData(), onDisk.getSize()), 0);
    EXPECT_EQ (BinaryData::getNamedResource ("no_such_png", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("InterBold_ttf"), "Inter-Bold.ttf");

    const struct
    {
        const char* data;
        int size;
        int w, h;
    } images[] = {
        { BinaryData::zeft_background_png, BinaryData::zeft_background_pngSize, 2000, 920 },
        { BinaryData::zeft_bits_png, BinaryData::zeft_bits_pngSize, 350, 116 },
        { BinaryData::zeft_rate_png, BinaryData::zeft_rate_pngSize, 350, 116 },
        { BinaryData::zeft_multiply_png, BinaryData::zeft_multiply_pngSize, 350, 116 },
        { BinaryData::zeft_channels_png, BinaryData::zeft_channels_pngSize, 350, 116 },
    };
    // Decoding each image checks both that its bytes form a readable image and that its size
    // matches; a failed load gives a zero-size image and fails both checks.
    for (auto& img : images)
    {
        auto image = juce::ImageFileFormat::loadFrom (img.data, (size_t) img.size);
        EXPECT_EQ (image.getWidth(), img.w);
        EXPECT_EQ (image.getHeight(), img.h);
    }
}
