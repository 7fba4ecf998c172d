#pragma once

#include <complex>

// The per-bin work of a grab's analysis, for one channel: each bin's turn per hop from the last
// frame and the one a hop before it, and the spectrum of the freeze's first hop (frames 1 to 3
// windowed and overlapped), which one inverse transform then makes.
namespace HoldBins
{
struct Frames
{
    int bins;                            // N / 2 + 1
    std::complex<double>* spectrum;      // in: the last frame's; out: the first hop's
    const std::complex<double>* earlier; // the frame a hop before the last
    std::complex<double>* frame;         // out: the last frame's spectrum
    std::complex<double>* rotation;      // out: each bin's turn per hop
    std::complex<double>* firstFrames;   // room for frames 1 to 3: 3 × (bins + 2)
};

// wide: the AVX-512 form, bit for bit the same results; only where wideFormAvailable says so.
void analyseAndShapeFirstHop (const Frames& frames, bool wide) noexcept;

// Whether this processor runs the wide form (and tests have not turned it off).
bool wideFormAvailable() noexcept;

// For tests that hold the two forms to each other: engines prepared afterwards use the narrow
// form only while this is off.
void allowWideForm (bool allowed) noexcept;
} // namespace HoldBins
