// The shim behind engine/PrivateFftw.h: compiled on its own and linked with FFTW's archive into
// the one object of which only these functions stay global (cmake/PrivateFftw.cmake).
#include "engine/PrivateFftw.h"

#include <fftw3.h>

// The header repeats FFTW's planner flag values so its callers need not include fftw3.h. These
// asserts stop the build if the two ever differ, so flags pass straight to the planner unchanged.
_Static_assert(zeft_fft_flag_conserve_memory == FFTW_CONSERVE_MEMORY, "FFTW's flag values");
_Static_assert(zeft_fft_flag_estimate == FFTW_ESTIMATE, "FFTW's flag values");
_Static_assert(zeft_fft_flag_no_buffering == FFTW_NO_BUFFERING, "FFTW's flag values");
_Static_assert(zeft_fft_flag_wisdom_only == FFTW_WISDOM_ONLY, "FFTW's flag values");
// Complex arrays are handed out as double*, so a complex count n spans 2n doubles, real parts at
// even indices.
_Static_assert(sizeof (fftw_complex) == 2 * sizeof (double), "complex values are (re, im) pairs");

double* zeft_fft_alloc_real (size_t count)
{
    return fftw_alloc_real (count);
}

double* zeft_fft_alloc_complex (size_t count)
{
    // The casts here and below only reinterpret the pointer, which the size assertion above makes
    // sound.
    return (double*) fftw_alloc_complex (count);
}

void zeft_fft_free (void* array)
{
    fftw_free (array);
}

// As in FFTW's 1-D r2c transform, out holds n/2+1 complex values: n = 8 needs 5 pairs, or 10
// doubles.
zeft_fft_plan zeft_fft_plan_r2c (int n, double* in, double* out, unsigned flags)
{
    return (zeft_fft_plan) fftw_plan_dft_r2c_1d (n, in, (fftw_complex*) out, flags);
}

zeft_fft_plan zeft_fft_plan_c2r (int n, double* in, double* out, unsigned flags)
{
    return (zeft_fft_plan) fftw_plan_dft_c2r_1d (n, (fftw_complex*) in, out, flags);
}

void zeft_fft_destroy_plan (zeft_fft_plan plan)
{
    fftw_destroy_plan ((fftw_plan) plan);
}

// FFTW's new-array execute needs the arrays to keep the alignment, and the in-place or
// out-of-place layout, the plan was made with.
void zeft_fft_execute_r2c (zeft_fft_plan plan, double* in, double* out)
{
    fftw_execute_dft_r2c ((fftw_plan) plan, in, (fftw_complex*) out);
}

void zeft_fft_execute_c2r (zeft_fft_plan plan, double* in, double* out)
{
    fftw_execute_dft_c2r ((fftw_plan) plan, (fftw_complex*) in, out);
}

void zeft_fft_cleanup (void)
{
    fftw_cleanup();
}
