/*
 * Records, in call order, each FFTW call made by the code linked into this test program, then
 * passes it on to FFTW's own function. Each function here has the same name as an FFTW function.
 * It logs a string under a shared mutex and then calls the next definition of that name. calls()
 * returns a copy of the log taken under the same mutex.
 */
#include "engine/FftwShim.h"

#include <fftw3.h>

#include <dlfcn.h>

#include <mutex>

namespace
{
std::mutex callsLock;

// A function-local static, so the list is built on first use and does not depend on the order in
// which other static objects are constructed.
std::vector<std::string>& log()
{
    static std::vector<std::string> all;
    return all;
}

void record (const std::string& call)
{
    const std::lock_guard<std::mutex> lock (callsLock);
    log().push_back (call);
}

template <typename Function>
Function next (const char* name)
{
    // RTLD_NEXT looks up the next definition of the name after this object in the library search
    // order, which is FFTW's own function. The result is null if there is none.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

std::string planCall (const char* kind, int n, unsigned flags)
{
    return std::string ("plan ") + kind + " " + std::to_string (n) + " " + std::to_string (flags);
}
} // namespace

std::vector<std::string> fftwshim::calls()
{
    const std::lock_guard<std::mutex> lock (callsLock);
    // Returns a copy taken under the lock, so the caller can read it while other threads go on
    // recording.
    return log();
}

extern "C" void fftw_make_planner_thread_safe()
{
    record ("thread-safe");
    auto real = next<void (*)()> ("fftw_make_planner_thread_safe");

    // With this definition here, the linker may have dropped the threads library from the program.
    if (real == nullptr)
        real = reinterpret_cast<void (*)()> (
            dlsym (dlopen ("libfftw3_threads.so.3", RTLD_NOW | RTLD_GLOBAL), "fftw_make_planner_thread_safe"));

    // Runs after the call has been recorded, whichever of the two lookups found the function.
    real();
}

extern "C" void fftw_cleanup()
{
    record ("cleanup");
    next<void (*)()> ("fftw_cleanup")();
}

extern "C" fftw_plan fftw_plan_dft_r2c_1d (int n, double* in, fftw_complex* out, unsigned flags)
{
    record (planCall ("r2c", n, flags));
    return next<fftw_plan (*) (int, double*, fftw_complex*, unsigned)> ("fftw_plan_dft_r2c_1d") (n, in, out, flags);
}

extern "C" fftw_plan fftw_plan_dft_c2r_1d (int n, fftw_complex* in, double* out, unsigned flags)
{
    record (planCall ("c2r", n, flags));
    return next<fftw_plan (*) (int, fftw_complex*, double*, unsigned)> ("fftw_plan_dft_c2r_1d") (n, in, out, flags);
}
