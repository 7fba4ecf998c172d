#pragma once

#include <atomic>
#include <complex>
#include <cstddef>
#include <mutex>

// The real transform behind the HOLD freeze, on FFTW.
//
// FFTW's planner is process-wide state that the host and other plug-ins share with us. We touch
// it as a good neighbour: the planner is made thread-safe for the whole process once, before our
// first plan; plans are chosen by FFTW's estimate with restrictions of our own, so they depend
// neither on timing nor on what others planned before (every process on a machine gives the same
// bytes); and only our own plans are ever released, never the library's state.
//
// Nothing is planned until HOLD is used. prepare only allocates; plan() plans at once (never on
// the audio thread), and requestPlan() lets the audio thread ask a background planner for it.
class HoldFft
{
public:
    HoldFft() = default;
    ~HoldFft();

    // Allocates the arrays for this size, a power of two. Takes the plans the process already
    // made for the size, but plans nothing. Never on the audio thread.
    void prepare (int size);

    // Makes (or finds) the plans for the prepared size. Never on the audio thread; may run while
    // it processes.
    void plan();

    // Any thread, the audio thread too: asks the background planner to plan, without waiting,
    // locking or allocating. Asking again changes nothing.
    void requestPlan() noexcept;

    // Any thread. Planned: once true it stays true until the next prepare at another size.
    // Settled: planned, or FFTW could not plan this size (HOLD then stays off).
    bool isPlanned() const noexcept { return plans.load (std::memory_order_acquire) != nullptr; }
    bool isPlanSettled() const noexcept { return state.load (std::memory_order_acquire) == settled; }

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

    // The planner flags of every plan we make: FFTW's estimate, restricted so that no plan
    // another user of the process measured can stand in for ours.
    static unsigned planFlags() noexcept;

    struct Plans;

private:
    friend class HoldPlanner;

    enum PlanState : int
    {
        unplanned = 0,
        requested = 1,
        settled = 2
    };

    void release() noexcept;
    void planLocked();
    void planIfRequested();

    std::mutex guard; // prepare and plan take turns; the audio thread never takes it
    int size = 0;
    double* timeData = nullptr;
    std::complex<double>* spectrumData = nullptr;
    std::atomic<const Plans*> plans { nullptr };
    std::atomic<int> state { unplanned };
    bool enrolled = false;

    HoldFft (const HoldFft&) = delete;
    HoldFft& operator= (const HoldFft&) = delete;
};
