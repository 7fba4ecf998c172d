#pragma once

#include <vector>

// Every converter configuration, in the order of the model menu: Linear at each rate of its menu,
// the SP-1200, the M.93 at each Delay Multiply step, the ZX Spectrum 128. Tests that must hold for
// all of them start from this list and add what they vary besides (word length, HOLD, channels).
// Plain numbers, as the model, rate and Delay Multiply parameters take them, so that the
// end-to-end tests can set them through a host too.
struct ConverterConfiguration
{
    int model, rate, multiply;
};

inline std::vector<ConverterConfiguration> everyConverterConfiguration()
{
    constexpr int linearRates = 11, delayMultiplySteps = 4;
    std::vector<ConverterConfiguration> list;

    for (int rate = 0; rate < linearRates; ++rate)
        list.push_back ({ 0, rate, 0 });

    list.push_back ({ 1, 0, 0 });

    for (int multiply = 0; multiply < delayMultiplySteps; ++multiply)
        list.push_back ({ 2, 0, multiply });

    list.push_back ({ 3, 0, 0 });
    return list;
}
