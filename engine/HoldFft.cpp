#include "engine/HoldFft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace
{
// One pair of plans per size for the whole process: every instance of the effect reuses them, so
// a second prepare at a rate already seen plans nothing. They go when the module is unloaded.
struct PlanPair
{
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

struct PlanCache
{
    ~PlanCache()
    {
        for (auto& [size, pair] : plans)
        {
            fftw_destroy_plan (pair.forward);
            fftw_destroy_plan (pair.inverse);
        }

        fftw_cleanup();
    }

    std::mutex lock;
    std::map<int, PlanPair> plans;
};

PlanCache& planCache()
{
    static PlanCache cache;
    return cache;
}

PlanPair plansFor (int size)
{
    auto& cache = planCache();
    auto& plans = cache.plans;
    const std::lock_guard<std::mutex> guard (cache.lock);

    if (auto found = plans.find (size); found != plans.end())
        return found->second;

    // Measured plans on scratch arrays: measuring overwrites them. The arrays from fftw_malloc
    // carry the alignment the plans are then executed on.
    auto* scratchTime = fftw_alloc_real ((size_t) size);
    auto* scratchSpectrum = fftw_alloc_complex ((size_t) size / 2 + 1);

    if (scratchTime == nullptr || scratchSpectrum == nullptr)
    {
        fftw_free (scratchTime);
        fftw_free (scratchSpectrum);
        throw std::bad_alloc();
    }

    PlanPair pair;
    pair.forward = fftw_plan_dft_r2c_1d (size, scratchTime, scratchSpectrum, FFTW_MEASURE);
    pair.inverse = fftw_plan_dft_c2r_1d (size, scratchSpectrum, scratchTime, FFTW_MEASURE);
    fftw_free (scratchTime);
    fftw_free (scratchSpectrum);

    if (pair.forward == nullptr || pair.inverse == nullptr)
        throw std::bad_alloc();

    plans.emplace (size, pair);
    return pair;
}
} // namespace

HoldFft::~HoldFft()
{
    release();
}

void HoldFft::release() noexcept
{
    fftw_free (timeData);
    fftw_free (spectrumData);
    timeData = nullptr;
    spectrumData = nullptr;
}

void HoldFft::prepare (int newSize)
{
    if (newSize == size && timeData != nullptr)
        return;

    release();
    const auto plans = plansFor (newSize);
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;

    timeData = fftw_alloc_real ((size_t) newSize);
    spectrumData = reinterpret_cast<std::complex<double>*> (fftw_alloc_complex ((size_t) newSize / 2 + 1));

    if (timeData == nullptr || spectrumData == nullptr)
    {
        release();
        throw std::bad_alloc();
    }

    size = newSize;

    for (int j = 0; j < size; ++j)
        timeData[j] = 0.0;

    for (int b = 0; b <= size / 2; ++b)
        spectrumData[b] = {};
}

void HoldFft::forward() noexcept
{
    // The new-array interface runs a shared plan on this object's arrays, from any thread.
    fftw_execute_dft_r2c (static_cast<fftw_plan> (forwardPlan), timeData,
                          reinterpret_cast<fftw_complex*> (spectrumData));
}

void HoldFft::inverse() noexcept
{
    fftw_execute_dft_c2r (static_cast<fftw_plan> (inversePlan), reinterpret_cast<fftw_complex*> (spectrumData),
                          timeData);
}
