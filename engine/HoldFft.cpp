#include "engine/HoldFft.h"

#include <cmath>
#include <utility>

namespace HoldFft
{
void makeTables (int size, double* cosTable, double* sinTable, int* bitReverse) noexcept
{
    const double twoPi = 6.283185307179586476925286766559;

    for (int j = 0; j < size / 2; ++j)
    {
        cosTable[j] = std::cos (twoPi * j / size);
        sinTable[j] = std::sin (twoPi * j / size);
    }

    int bits = 0;

    while ((1 << bits) < size)
        ++bits;

    for (int j = 0; j < size; ++j)
    {
        int reversed = 0;

        for (int b = 0; b < bits; ++b)
            reversed |= ((j >> b) & 1) << (bits - 1 - b);

        bitReverse[j] = reversed;
    }
}

void transform (double* re, double* im, int size, const double* cosTable, const double* sinTable,
                const int* bitReverse, bool inverse) noexcept
{
    for (int j = 0; j < size; ++j)
    {
        const int r = bitReverse[j];

        if (r > j)
        {
            std::swap (re[j], re[r]);
            std::swap (im[j], im[r]);
        }
    }

    const double sign = inverse ? 1.0 : -1.0;

    for (int span = 1; span < size; span <<= 1)
    {
        const int stride = size / (2 * span); // table step for this stage's twiddles

        for (int k = 0; k < span; ++k)
        {
            const double wr = cosTable[k * stride];
            const double wi = sign * sinTable[k * stride];

            for (int a = k; a < size; a += 2 * span)
            {
                const int b = a + span;
                const double tr = re[b] * wr - im[b] * wi;
                const double ti = re[b] * wi + im[b] * wr;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }

    if (inverse)
    {
        const double scale = 1.0 / size;

        for (int j = 0; j < size; ++j)
        {
            re[j] *= scale;
            im[j] *= scale;
        }
    }
}
} // namespace HoldFft
