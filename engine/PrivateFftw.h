#pragma once

// The few calls HOLD makes into its own copy of FFTW.
//
// The plug-in carries FFTW inside itself: the library's archive is linked with the small shim
// behind these calls into one object in which only these names stay global (and hidden), so that
// FFTW's own planner, twiddle cache and wisdom are ours alone. The host, another plug-in or a
// second copy of FFTW in the process can neither see nor disturb them, and we never disturb
// theirs. The object is built by cmake/PrivateFftw.cmake.
//
// Planning and destroying plans touch the copy's planner: callers take turns (HoldFft holds one
// lock for it). Executing a plan on new arrays touches no shared state and may run on any thread.

#include <stddef.h>

#if defined(__GNUC__)
 #define ZEFT_PRIVATE_FFTW_API __attribute__ ((visibility ("hidden")))
#else
 #define ZEFT_PRIVATE_FFTW_API
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct zeft_fft_plan_s* zeft_fft_plan;

    // FFTW's planner flags (the values of fftw3.h, checked when the shim is compiled).
    enum
    {
        zeft_fft_flag_conserve_memory = 1u << 2,
        zeft_fft_flag_estimate = 1u << 6,
        zeft_fft_flag_no_buffering = 1u << 11,
        zeft_fft_flag_wisdom_only = 1u << 21
    };

    // Arrays with the alignment FFTW's fastest kernels want; complex values are (re, im) pairs. Null
    // when there is no memory.
    ZEFT_PRIVATE_FFTW_API double* zeft_fft_alloc_real (size_t count);
    ZEFT_PRIVATE_FFTW_API double* zeft_fft_alloc_complex (size_t count);
    ZEFT_PRIVATE_FFTW_API void zeft_fft_free (void* array);

    // A real-to-complex (forward) or complex-to-real (inverse, unscaled) plan of size n between two
    // distinct arrays; null when FFTW finds no plan under the flags.
    ZEFT_PRIVATE_FFTW_API zeft_fft_plan zeft_fft_plan_r2c (int n, double* in, double* out, unsigned flags);
    ZEFT_PRIVATE_FFTW_API zeft_fft_plan zeft_fft_plan_c2r (int n, double* in, double* out, unsigned flags);
    ZEFT_PRIVATE_FFTW_API void zeft_fft_destroy_plan (zeft_fft_plan plan);

    // Runs a plan on other arrays of the same alignment as the ones it was planned on.
    ZEFT_PRIVATE_FFTW_API void zeft_fft_execute_r2c (zeft_fft_plan plan, double* in, double* out);
    ZEFT_PRIVATE_FFTW_API void zeft_fft_execute_c2r (zeft_fft_plan plan, double* in, double* out);

    // Frees everything the copy's planner keeps, once every plan is destroyed.
    ZEFT_PRIVATE_FFTW_API void zeft_fft_cleanup (void);

#ifdef __cplusplus
}
#endif
