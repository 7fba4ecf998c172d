#pragma once

#include <atomic>
#include <complex>

// The real transform behind the HOLD freeze, on the plug-in's own copy of FFTW (PrivateFftw.h):
// no planner, plan or wisdom of ours is shared with the host or with any other user of FFTW in
// the process, and nothing of theirs reaches ours.
//
// prepare plans the transforms of its size at once: FFTW's estimate costs little, so HOLD is ready
// whenever it is switched on, in real time and offline alike. Plans are chosen by the estimate,
// a fixed function of the size and the processor rather than of how busy the machine is, so every
// process on a machine gives the same bytes. One pair of plans per size serves every instance of
// the process; our planning takes turns under one lock of our own, so instances may prepare on
// several host threads at once.
class HoldFft
{
public:
    HoldFft() = default;
    ~HoldFft();

    // Allocates the arrays for this size, a power of two, and plans its transforms (or takes the
    // plans the process already made for the size). Never on the audio thread. Throws
    // std::bad_alloc when the arrays cannot be had.
    void prepare (int size);

    // Any thread: the transforms can run. False before prepare, and when FFTW found no plan for
    // the size (HOLD then stays off).
    bool isPlanned() const noexcept { return plans.load (std::memory_order_acquire) != nullptr; }

    int getSize() const noexcept { return size; }

    // size real samples; the forward transform reads them, the inverse writes them.
    double* time() noexcept { return timeData; }
    // size / 2 + 1 bins of the spectrum of a real signal.
    std::complex<double>* spectrum() noexcept { return spectrumData; }

    // Only once planned. time → spectrum, with e^(−2πi k/size); the time data is left as it was.
    void forward() noexcept;
    // Only once planned. spectrum → time, with e^(+2πi k/size), not divided by size. The spectrum
    // is used up. The imaginary parts of the first and the last bin are taken as 0.
    void inverse() noexcept;

    // The planner flags of every plan we make: FFTW's estimate, with two restrictions that leave
    // the plans of HOLD's sizes exactly what they have always been.
    static unsigned planFlags() noexcept;

    // For tests only: plans made from now on use these flags instead (0: planFlags() again), so
    // that a size FFTW finds no plan for can be had.
    static void setPlanFlagsForTesting (unsigned flags) noexcept;

    struct Plans;

private:
    void release() noexcept;

    int size = 0;
    double* timeData = nullptr;
    std::complex<double>* spectrumData = nullptr;
    std::atomic<const Plans*> plans { nullptr };

    HoldFft (const HoldFft&) = delete;
    HoldFft& operator= (const HoldFft&) = delete;
};
