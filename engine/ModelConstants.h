#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The numbers from which the converter models design their filters and the ZX level table.
// The block travels as raw bytes (272, little-endian), so its layout is fixed: no field may move,
// and nothing may be added.
struct ModelConstants
{
    static constexpr int numValues = 32;

    char tag[4] { 'Z', 'F', 'T', 'C' };
    std::uint32_t version = 1;
    std::uint32_t size = 272;
    std::uint32_t reserved = 0;
    // c0 to c31. A default-constructed block holds zeros; the values the product ships with come
    // from builtIn().
    double values[numValues] {};

    // The block compiled into the plug-in; the engine installs it when it is constructed.
    static ModelConstants builtIn() noexcept;

    // The M.93 passband edges for Delay Multiply 1x, 2x, 4x and 8x.
    juce::Array<double> multiplyFilterFrequencies() const { return { values[6], values[7], values[8], values[9] }; }
};

static_assert (sizeof (ModelConstants) == 272, "the model-constant block is exactly 272 bytes");
static_assert (offsetof (ModelConstants, values) == 16, "the values start at byte 16");
