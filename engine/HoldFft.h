#pragma once

// The radix-2 FFT behind the HOLD freeze. HOLD transforms one fixed size for its whole life, so
// the twiddle and bit-reversal tables are built once and handed in; nothing here allocates.
namespace HoldFft
{
// cos and sin of 2πj/size for j below size/2, and the bit-reversed index of every j below size.
void makeTables (int size, double* cosTable, double* sinTable, int* bitReverse) noexcept;

// In-place decimation-in-time transform of size (a power of two) on separate real and imaginary
// arrays. Forward uses e^(−2πi k/size); inverse uses e^(+2πi k/size) and divides by size.
void transform (double* re, double* im, int size, const double* cosTable, const double* sinTable,
                const int* bitReverse, bool inverse) noexcept;
} // namespace HoldFft
