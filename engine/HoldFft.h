#pragma once

#include <complex>
#include <cstddef>

// The real transform behind the HOLD freeze, on FFTW. HOLD transforms one fixed size for its whole
// life: the plans are made once per size and process (under a lock, in prepare only: FFTW's
// planner is not thread-safe), and executing them touches only this object's own arrays.
class HoldFft
{
public:
    HoldFft() = default;
    ~HoldFft();

    // Allocates the arrays and finds (or makes) the plans for this size, a power of two. Never on
    // the audio thread.
    void prepare (int size);

    int getSize() const noexcept { return size; }

    // size real samples; the forward transform reads them, the inverse writes them.
    double* time() noexcept { return timeData; }
    // size / 2 + 1 bins of the spectrum of a real signal.
    std::complex<double>* spectrum() noexcept { return spectrumData; }

    // time → spectrum, with e^(−2πi k/size); the time data is left as it was.
    void forward() noexcept;
    // spectrum → time, with e^(+2πi k/size), not divided by size. The spectrum is used up. The
    // imaginary parts of the first and the last bin are taken as 0.
    void inverse() noexcept;

private:
    void release() noexcept;

    int size = 0;
    double* timeData = nullptr;
    std::complex<double>* spectrumData = nullptr;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;

    HoldFft (const HoldFft&) = delete;
    HoldFft& operator= (const HoldFft&) = delete;
};
