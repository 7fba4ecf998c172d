#pragma once

#include <fftw3.h>

#include <atomic>
#include <thread>
#include <vector>

// A neighbour in the host's process that uses the system's shared FFTW the way a host or another
// plug-in may, on a thread of its own: it plans measured transforms of HOLD's sizes and others,
// runs them, destroys them and forgets what it measured, over and over, from its construction
// until its destruction. Only a program that links the system's FFTW can have one.
class FftwNeighbour
{
public:
    FftwNeighbour()
        : thread ([this] { run(); })
    {
        // Inside the planner from now on, most of the time.
        while (! started.load())
            std::this_thread::yield();
    }

    ~FftwNeighbour()
    {
        stop = true;
        thread.join();
    }

    int planned() const noexcept { return plans.load(); }

private:
    void run()
    {
        const std::vector<int> sizes { 2048, 4096, 8192, 1000, 3000, 640 };
        started = true;

        while (! stop)
        {
            for (int n : sizes)
            {
                if (stop)
                    return;

                auto* time = fftw_alloc_real ((size_t) n);
                auto* spectrum = fftw_alloc_complex ((size_t) n);
                auto* forward = fftw_plan_dft_r2c_1d (n, time, spectrum, FFTW_MEASURE);
                auto* inverse = fftw_plan_dft_c2r_1d (n, spectrum, time, FFTW_MEASURE | FFTW_DESTROY_INPUT);
                auto* complex = fftw_plan_dft_1d (n, spectrum, spectrum, FFTW_FORWARD, FFTW_MEASURE);
                fftw_execute (forward);
                fftw_destroy_plan (forward);
                fftw_destroy_plan (inverse);
                fftw_destroy_plan (complex);
                fftw_free (time);
                fftw_free (spectrum);
                ++plans;
            }

            // What it measured goes, and is measured again.
            fftw_forget_wisdom();
        }
    }

    std::atomic<bool> started { false }, stop { false };
    std::atomic<int> plans { 0 };
    std::thread thread;
};
