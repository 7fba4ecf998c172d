#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Test signals shared by the engine's test files.
using Signal = std::vector<double>;

// Uniform white noise in [-1, 1), repeatable from the generator's seed.
inline Signal noise (int length, juce::Random& random)
{
    Signal s ((size_t) length);

    for (auto& x : s)
        x = random.nextDouble() * 2.0 - 1.0;

    return s;
}
