// The two ways a converter model follows the signal's level: the Linear auto-gain (a continuous
// envelope follower) and the M.93 gain ranging (four fixed ranges of 10 dB).

#include "engine/ConverterModel.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double m93Ranges[4] { 1.0, 3.1622776601683795, 10.0, 31.622776601683793 };

// Above this the next quantised sample is taken one range lower; below quietLevel for a whole hold
// count the range goes one up.
constexpr double overloadLevel = 0.875;
constexpr double quietLevel = 0.25;

bool nearlyEqual (double a, double b) noexcept
{
    const double difference = std::abs (a - b);
    return difference < std::numeric_limits<double>::min()
           || difference <= std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

void ConverterModel::setEnvelope (double amountPercent, double attackMs, double releaseMs) noexcept
{
    const double target = amountPercent / 100.0 < 0.0 ? 0.0 : juce::jmin (1.0, amountPercent / 100.0);

    if (sampleCounter == 0)
    {
        // Nothing processed since the last configuration: nothing to glide from.
        amount = amountTarget = target;
        amountCountdown = 0;
    }
    else if (! nearlyEqual (target, amountTarget))
    {
        amountTarget = target;

        if (amountSteps <= 0)
        {
            amount = target;
            amountCountdown = 0;
        }
        else
        {
            amountCountdown = amountSteps;
            amountStep = (target - amount) / amountSteps;
        }
    }

    if (attackMs != attack || releaseMs != release || attackCoefficient == 0.0)
    {
        attack = attackMs;
        release = releaseMs;
        updateCoefficients();
    }
}

void ConverterModel::updateCoefficients() noexcept
{
    // The times count processing-rate samples, oversampled ones for Linear.
    attackCoefficient = std::exp (-1.0 / juce::jmax (1.0, 0.001 * attack * processingRate));
    releaseCoefficient = std::exp (-1.0 / juce::jmax (1.0, 0.001 * release * processingRate));
}

void ConverterModel::advanceAmount() noexcept
{
    if (amountCountdown <= 0)
        return;

    --amountCountdown;
    amount = amountCountdown == 0 ? amountTarget : amount + amountStep;
}

double ConverterModel::autoGainFor (double envelopeValue) const noexcept
{
    const double base = autoGainNumeratorAtFullAmount() / juce::jmax (0.001, envelopeValue);

    // The engine's fixed amount is 1: the exponent's common cases need no power function.
    if (amount == 1.0)
        return base;

    if (amount == 0.0)
        return 1.0;

    return std::pow (base, amount);
}

void ConverterModel::copyEnvelopeFrom (const ConverterModel& other) noexcept
{
    envelope = other.envelope;
    autoGain = autoGainFor (envelope);
}

double ConverterModel::quantiseGainRanged (int channel, double value) noexcept
{
    const auto k = (size_t) channel;
    int& range = gainIndex[k];

    if (overloadFlag[k] == 1)
    {
        if (range > 0)
            --range;

        overloadFlag[k] = 0;
    }

    const double gain = m93Ranges[range];
    const double x = juce::jlimit (-1.0, 1.0, std::isnan (value * gain) ? 0.0 : value * gain);
    const double L = levels;
    // L is a power of two: the product with its inverse is the exact quotient.
    const double q = juce::jmin (topLevel, roundHalfAway (x * L) * inverseLevels);
    const double a = std::abs (q);

    if (a > overloadLevel)
    {
        overloadFlag[k] = 1;
        quietCounter[k] = 0;
    }
    else if (a < quietLevel)
    {
        if (++quietCounter[k] >= gainRangeHoldCount)
        {
            if (range < 3)
                ++range;

            quietCounter[k] = 0;
        }
    }
    else
    {
        quietCounter[k] = 0;
    }

    return q / gain;
}
