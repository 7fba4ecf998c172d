#include "engine/HoldFft.h"

#include "engine/PrivateFftw.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>

struct HoldFft::Plans
{
    zeft_fft_plan forward = nullptr;
    zeft_fft_plan inverse = nullptr;
};

namespace
{
std::atomic<unsigned> planFlagsForTesting { 0 };

void destroy (HoldFft::Plans& pair) noexcept
{
    for (auto* plan : { pair.forward, pair.inverse })
        if (plan != nullptr)
            zeft_fft_destroy_plan (plan);

    pair = {};
}

// One pair of plans per size for the whole process: every instance of the effect shares them,
// so a second instance, or a prepare at a rate already seen, plans nothing. The lock makes our
// planning take turns, whichever host threads prepare; running a plan needs no lock.
class PlanCache
{
public:
    ~PlanCache()
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& entry : plans)
            destroy (entry.second);

        plans.clear();

        // The copy's planner is ours alone: once our plans are gone, nothing of it need outlive
        // the module.
        zeft_fft_cleanup();
    }

    // The plans for this size and these flags, made on the arrays given (the estimate neither
    // reads nor writes them; the plans are run on any arrays of the same alignment). Null when
    // FFTW finds no plan; that is not kept, so the next prepare asks again.
    const HoldFft::Plans* plansFor (int size, unsigned flags, double* time, double* spectrum)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto key = std::make_pair (size, flags);

        if (const auto found = plans.find (key); found != plans.end())
            return &found->second;

        HoldFft::Plans made;
        made.forward = zeft_fft_plan_r2c (size, time, spectrum, flags);
        made.inverse = zeft_fft_plan_c2r (size, spectrum, time, flags);

        if (made.forward == nullptr || made.inverse == nullptr)
        {
            destroy (made);
            return nullptr;
        }

        try
        {
            return &plans.emplace (key, made).first->second;
        }
        catch (const std::bad_alloc&)
        {
            destroy (made);
            throw;
        }
    }

private:
    std::mutex lock;
    std::map<std::pair<int, unsigned>, HoldFft::Plans> plans; // nodes never move: instances keep pointers to them
};

// Made at the first prepare in the process and gone at its end (or when the module is unloaded);
// an instance runs plans only while it processes, never from its destructor.
PlanCache& planCache()
{
    static PlanCache cache;
    return cache;
}
} // namespace

unsigned HoldFft::planFlags() noexcept
{
    // The estimate is a fixed function of the size and the processor, where a measured plan
    // depends on how busy the machine was. The two restrictions cost HOLD's sizes nothing; they
    // stay because the plans they give are the ones HOLD has always been rendered with.
    return zeft_fft_flag_estimate | zeft_fft_flag_conserve_memory | zeft_fft_flag_no_buffering;
}

void HoldFft::setPlanFlagsForTesting (unsigned flags) noexcept
{
    planFlagsForTesting.store (flags);
}

HoldFft::~HoldFft()
{
    release();
}

void HoldFft::release() noexcept
{
    plans.store (nullptr, std::memory_order_release);
    zeft_fft_free (timeData);
    zeft_fft_free (spectrumData);
    timeData = nullptr;
    spectrumData = nullptr;
    size = 0;
}

void HoldFft::prepare (int newSize)
{
    if (newSize != size || timeData == nullptr)
    {
        auto* newTime = zeft_fft_alloc_real ((size_t) newSize);
        auto* newSpectrum = zeft_fft_alloc_complex ((size_t) newSize / 2 + 1);

        if (newTime == nullptr || newSpectrum == nullptr)
        {
            zeft_fft_free (newTime);
            zeft_fft_free (newSpectrum);
            release();
            throw std::bad_alloc();
        }

        // The plans stay set meanwhile: the message thread may ask whether HOLD is available
        // while the host prepares, and nothing runs them until prepare has returned.
        zeft_fft_free (timeData);
        zeft_fft_free (spectrumData);
        timeData = newTime;
        spectrumData = reinterpret_cast<std::complex<double>*> (newSpectrum);
        size = newSize;
    }

    const unsigned testFlags = planFlagsForTesting.load();
    const Plans* made = nullptr;

    try
    {
        made = planCache().plansFor (size, testFlags != 0 ? testFlags : planFlags(), timeData,
                                     reinterpret_cast<double*> (spectrumData));
    }
    catch (...)
    {
        plans.store (nullptr, std::memory_order_release); // never an earlier size's plans on these arrays
        throw;
    }

    for (int j = 0; j < size; ++j)
        timeData[j] = 0.0;

    for (int b = 0; b <= size / 2; ++b)
        spectrumData[b] = {};

    plans.store (made, std::memory_order_release);
}

void HoldFft::forward() noexcept
{
    zeft_fft_execute_r2c (plans.load (std::memory_order_acquire)->forward, timeData,
                          reinterpret_cast<double*> (spectrumData));
}

void HoldFft::inverse() noexcept
{
    zeft_fft_execute_c2r (plans.load (std::memory_order_acquire)->inverse, reinterpret_cast<double*> (spectrumData),
                          timeData);
}
