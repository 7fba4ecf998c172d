#include "engine/ConverterModel.h"

// The model one sample and one sub-step at a time, every stage in turn: the form that the passes
// are held to bit for bit, and the one that runs where a buffer does not suit the passes.
using ModelKernels::runChain;

void ConverterModel::processSampleBySample (juce::AudioBuffer<double>& buffer, int numSamples) noexcept
{
    const int c = juce::jmin (numChannels, buffer.getNumChannels(), (int) scratch.size());
    const int n = juce::jmin (numSamples, buffer.getNumSamples());

    if (n <= 0)
        return;

    double* const* data = buffer.getArrayOfWritePointers();
    double* const scr = scratch.data();
    double* const prev = previousInput.data();
    double* const held = heldValue.data();
    const int stride = stateStride;

    const int sections = sectionCount;
    const int preSections = preFilterOn ? sections : 0;
    const int postSections = postFilterOn ? sections : 0;
    const bool emphasise = emphasisOn;
    const int steps = factor;
    const double stuffGain = (double) factor;
    const bool mixToMono = modelType == zxSpectrum128 && zxMono && c > 1;
    const bool acCoupled = modelType == zxSpectrum128 && outputCoupling;
    double* const couplingIn = couplingInput.data();
    double* const couplingOut = couplingOutput.data();
    const bool followEnvelope = modelType == linear;

    for (int i = 0; i < n; ++i)
    {
        for (int j = 0; j < steps; ++j)
        {
            subStepIndex = j;
            advanceAmount();

            double fraction = 1.0;
            const bool take = advanceDecimator (fraction);

            for (int k = 0; k < c; ++k)
            {
                double x = 0.0;

                // Zero-stuffing: the one real sample carries the energy of the whole group.
                if (j == 0)
                    x = juce::jlimit (-inputLimit, inputLimit, finiteOrZero (data[k][i]))
                        * (steps > 1 ? stuffGain : 1.0);

                x = runChain (chainSections.data(), preState.data(), stride, k, preSections, x);

                if (emphasise)
                    x = runChain (&preEmphasisSection, preEmphasisState.data(), stride, k, 1, x);

                scr[k] = x;
            }

            if (mixToMono)
                mixToMean (scr, c);

            if (followEnvelope && amount > 0.0)
            {
                trackEnvelope (scr, c);
                autoGain = autoGainFor (envelope);
            }

            const bool lastStep = j == steps - 1;

            for (int k = 0; k < c; ++k)
            {
                const double w = scr[k];

                if (take)
                {
                    const double v = decimating ? prev[k] + (w - prev[k]) * fraction : w;

                    switch (modelType)
                    {
                        case m93: held[k] = quantiseGainRanged (k, v); break;
                        case zxSpectrum128: held[k] = quantiseLevelTable (v); break;
                        default: held[k] = quantiseUniform (k, v); break;
                    }
                }

                prev[k] = w;
                double y = held[k];

                if (emphasise)
                    y = runChain (&deEmphasisSection, deEmphasisState.data(), stride, k, 1, y);

                y = runChain (chainSections.data(), postState.data(), stride, k, postSections, y);

                if (acCoupled)
                {
                    const double coupled = y - couplingIn[k] + couplingPole * couplingOut[k];
                    couplingIn[k] = y;
                    couplingOut[k] = coupled;
                    y = coupled;
                }

                if (lastStep)
                    data[k][i] = y;
            }
        }

        ++sampleCounter;

        // The filters run sample by sample and never flush their own state, so a decaying tail
        // would sink into subnormals during silence. Flushing on the sample counter's grid, not at
        // the end of each call, keeps the output independent of how the host cuts its blocks.
        if ((sampleCounter & (filterFlushInterval - 1)) == 0)
            flushTinyFilterState (c, sections);
    }
}
