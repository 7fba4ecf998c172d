#include "engine/HoldFft.h"

#include <fftw3.h>

#include <dlfcn.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <thread>
#include <vector>

struct HoldFft::Plans
{
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

namespace
{
// FFTW's planner is not safe against other threads planning at the same time, and the host or
// another plug-in may plan on its own threads while we do. FFTW makes it safe for the whole
// process by hooks of its threads library around every planner call.
void makePlannerThreadSafeOnce()
{
    static std::once_flag once;

    std::call_once (once,
                    []
                    {
        fftw_make_planner_thread_safe();

        // From now on FFTW calls into the threads library at every plan, whoever plans: that
        // library must stay loaded for as long as FFTW itself, even once this module is gone.
        Dl_info info {};

        if (dladdr (reinterpret_cast<void*> (&fftw_make_planner_thread_safe), &info) != 0 && info.dli_fname != nullptr)
            dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    });
}

// One pair of plans per size for the whole process: every instance of the effect shares them,
// so a second instance, or a prepare at a rate already seen, plans nothing. Only these plans of
// our own are released when the module goes; FFTW's own state belongs to the whole process.
class PlanCache
{
public:
    ~PlanCache()
    {
        for (auto& entry : plans)
        {
            if (entry.second.forward != nullptr)
                fftw_destroy_plan (entry.second.forward);

            if (entry.second.inverse != nullptr)
                fftw_destroy_plan (entry.second.inverse);
        }
    }

    // The plans for this size if the process has them; a size that could not be planned has none.
    const HoldFft::Plans* existing (int size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = plans.find (size);
        return found != plans.end() ? usable (found->second) : nullptr;
    }

    const HoldFft::Plans* plansFor (int size) noexcept
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (const auto found = plans.find (size); found != plans.end())
            return usable (found->second);

        makePlannerThreadSafeOnce();

        HoldFft::Plans made;

        // The arrays from fftw_malloc carry the alignment the plans are then executed on.
        auto* scratchTime = fftw_alloc_real ((size_t) size);
        auto* scratchSpectrum = fftw_alloc_complex ((size_t) size / 2 + 1);

        if (scratchTime != nullptr && scratchSpectrum != nullptr)
        {
            made.forward = fftw_plan_dft_r2c_1d (size, scratchTime, scratchSpectrum, HoldFft::planFlags());
            made.inverse = fftw_plan_dft_c2r_1d (size, scratchSpectrum, scratchTime, HoldFft::planFlags());
        }

        fftw_free (scratchTime);
        fftw_free (scratchSpectrum);

        try
        {
            // Kept even when planning failed, so that a size FFTW cannot plan is not tried again
            // at every turn of the caller.
            return usable (plans.emplace (size, made).first->second);
        }
        catch (const std::bad_alloc&)
        {
            for (auto* plan : { made.forward, made.inverse })
                if (plan != nullptr)
                    fftw_destroy_plan (plan);

            return nullptr;
        }
    }

private:
    static const HoldFft::Plans* usable (const HoldFft::Plans& pair) noexcept
    {
        return pair.forward != nullptr && pair.inverse != nullptr ? &pair : nullptr;
    }

    std::mutex lock;
    std::map<int, HoldFft::Plans> plans; // nodes never move: instances keep pointers to them
};

PlanCache& planCache()
{
    static PlanCache cache;
    return cache;
}
} // namespace

// Plans for the audio thread, which may neither plan nor wait for a lock: it marks its transform
// as wanting plans and posts a semaphore (which neither locks nor allocates), and this thread
// plans it. One thread for the whole process, started by the first prepare; it sleeps until asked.
class HoldPlanner
{
public:
    static HoldPlanner& get()
    {
        static HoldPlanner planner;
        return planner;
    }

    void enrol (HoldFft& fft)
    {
        const std::lock_guard<std::mutex> lock (membersLock);
        members.push_back (&fft);
    }

    void leave (HoldFft& fft)
    {
        const std::lock_guard<std::mutex> lock (membersLock);
        members.erase (std::remove (members.begin(), members.end(), &fft), members.end());
    }

    void wake() noexcept { sem_post (&wakeUp); }

private:
    HoldPlanner()
    {
        // The cache outlives this thread: it is made first, so it is destroyed last.
        planCache();
        sem_init (&wakeUp, 0, 0);
        worker = std::thread ([this] { run(); });
    }

    ~HoldPlanner()
    {
        quitting = true;
        wake();
        worker.join();
        sem_destroy (&wakeUp);
    }

    void run()
    {
        for (;;)
        {
            while (sem_wait (&wakeUp) != 0 && errno == EINTR)
            {
            }

            if (quitting)
                return;

            const std::lock_guard<std::mutex> lock (membersLock);

            for (auto* fft : members)
                fft->planIfRequested();
        }
    }

    sem_t wakeUp {};
    std::atomic<bool> quitting { false };
    std::mutex membersLock;
    std::vector<HoldFft*> members;
    std::thread worker;
};

unsigned HoldFft::planFlags() noexcept
{
    // The estimate is a fixed function of the size and the processor, where a measured plan
    // depends on how busy the machine was. A plan someone else in the process made is reused by
    // the planner whenever it obeys at least our restrictions; these two are ones that practically
    // nobody asks for and that cost HOLD's sizes nothing.
    return FFTW_ESTIMATE | FFTW_CONSERVE_MEMORY | FFTW_NO_BUFFERING;
}

HoldFft::~HoldFft()
{
    if (enrolled)
        HoldPlanner::get().leave (*this);

    release();
}

void HoldFft::release() noexcept
{
    fftw_free (timeData);
    fftw_free (spectrumData);
    timeData = nullptr;
    spectrumData = nullptr;
    size = 0;
    plans.store (nullptr, std::memory_order_release);
    state.store (unplanned, std::memory_order_release);
}

void HoldFft::prepare (int newSize)
{
    // Before the lock: the planner holds its own lock while it takes this one.
    if (! enrolled)
    {
        HoldPlanner::get().enrol (*this);
        enrolled = true;
    }

    const std::lock_guard<std::mutex> lock (guard);

    if (newSize == size && timeData != nullptr)
        return;

    release();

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

    if (const auto* existing = planCache().existing (size))
    {
        plans.store (existing, std::memory_order_release);
        state.store (settled, std::memory_order_release);
    }
}

void HoldFft::plan()
{
    const std::lock_guard<std::mutex> lock (guard);
    planLocked();
}

void HoldFft::planLocked()
{
    if (size > 0 && ! isPlanned())
        plans.store (planCache().plansFor (size), std::memory_order_release);

    state.store (settled, std::memory_order_release);
}

void HoldFft::planIfRequested()
{
    const std::lock_guard<std::mutex> lock (guard);

    if (state.load (std::memory_order_acquire) == requested)
        planLocked();
}

void HoldFft::requestPlan() noexcept
{
    // The planner exists from the first prepare on; before that there is nothing to plan for.
    int expected = unplanned;

    if (enrolled && state.compare_exchange_strong (expected, requested, std::memory_order_acq_rel))
        HoldPlanner::get().wake();
}

void HoldFft::forward() noexcept
{
    // The new-array interface runs a shared plan on this object's arrays, from any thread.
    fftw_execute_dft_r2c (plans.load (std::memory_order_acquire)->forward, timeData,
                          reinterpret_cast<fftw_complex*> (spectrumData));
}

void HoldFft::inverse() noexcept
{
    fftw_execute_dft_c2r (plans.load (std::memory_order_acquire)->inverse,
                          reinterpret_cast<fftw_complex*> (spectrumData), timeData);
}
