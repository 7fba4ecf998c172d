#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is alive. The test binary
// replaces the global allocation functions; counting is off outside such a scope.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
