/*
 * Counts heap allocations per thread for AllocationCounter in one of two ways chosen at compile
 * time. Under AddressSanitizer or ThreadSanitizer, hooks installed in the sanitizer's allocator
 * bump the count. In every other build, the C allocation functions and the forms of operator new
 * are replaced here and forward to glibc's internal entry points. Both ways share a thread-local
 * flag and a thread-local running total: a counter records the total and the old flag when
 * constructed, turns counting on, and its count is the difference. Freeing memory is never
 * counted.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Set when either the compiler's feature query or its predefined sanitizer macros report one of
  // the two sanitizers.
  #define ZEFT_SANITIZER_ALLOCATOR 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZEFT_SANITIZER_ALLOCATOR 1
#endif

#if ZEFT_SANITIZER_ALLOCATOR
 #include <sanitizer/allocator_interface.h>

// Under AddressSanitizer or ThreadSanitizer the sanitizer owns malloc and operator new, and
// replacing them would bypass its checks. Its allocator calls these hooks for every allocation of
// both kinds instead, on the allocating thread.
namespace
{
// Thread-local, so allocations made on other threads never enter this thread's count.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// The size is ignored; each allocation counts as one, whatever its size.
void onAllocation (const volatile void*, std::size_t)
{
    if (counting)
        ++allocations;
}

void onFree (const volatile void*)
{
}

// Installed during static initialization; a zero return is taken as failure.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onAllocation, onFree) != 0;
} // namespace

AllocationCounter::AllocationCounter()
    : startCount (allocations),
      wasCounting (counting)
{
    // Without the hooks every count would read zero and allocation checks would pass unseen, so
    // the process stops instead.
    if (! hooksInstalled)
        std::abort();

    counting = true;
}
#else

// The framework's buffers allocate with malloc, not operator new, so both are counted: the C
// allocation functions are replaced here and forward to glibc's own.
extern "C"
{
    // glibc's own implementations, which the replacements below call so that an allocation does
    // not recurse into themselves.
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

inline void note() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        // Every realloc call counts as one, whether it grows, shrinks or starts from a null
        // pointer.
        note();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        note();
        // Served by memalign, which takes the same alignment and size.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size)
    {
        note();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }

    // Releases are not counted.
    void free (void* p)
    {
        __libc_free (p);
    }
}

namespace
{
void* allocate (std::size_t size)
{
    // A zero-size request becomes one byte, so operator new returns a usable non-null pointer. The
    // call goes through the replaced malloc, which counts it.
    if (void* p = malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    // Calls glibc directly and so counts for itself; going through malloc here would lose the
    // alignment.
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
    {
        note();
        return p;
    }

    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // On failure these return null rather than throw.
    return malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return allocateAligned (size, a);
}

// Every form of delete ends in free, which releases memory from either malloc or memalign.
void operator delete (void* p) noexcept
{
    free (p);
}
void operator delete[] (void* p) noexcept
{
    free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    free (p);
}

AllocationCounter::AllocationCounter()
    : startCount (allocations),
      wasCounting (counting)
{
    counting = true;
}
#endif

AllocationCounter::~AllocationCounter()
{
    // Restores the previous flag, so an inner counter ending leaves an outer one still counting.
    counting = wasCounting;
}
std::size_t AllocationCounter::count() const noexcept
{
    // Includes allocations counted while any nested counter on this thread was alive, since all
    // counters share one total.
    return allocations - startCount;
}
