#pragma once

// Memory a host hands a plug-in, exactly as large as the plug-in may use and no larger: each block
// lies between two pages the process may not touch, and is placed against one of them, so that the
// first byte read or written past its end (or before its start) stops the process at the faulting
// instruction. Plain types only: both raw hosts use it, neither of which sees the framework.
#include <cstddef>
#include <string>

namespace zefthost::detail
{
class GuardedBlock
{
public:
    enum class Edge
    {
        end,   // the block's last byte is the last before the guard page behind it
        start, // the block's first byte is the first after the guard page before it
    };

    // Room for up to `capacity` bytes; every placement must fit in it. The name is what the fault
    // report (installGuardFaultReport) calls the block while it lives.
    GuardedBlock (size_t capacity, const std::string& name);
    ~GuardedBlock();

    GuardedBlock (const GuardedBlock&) = delete;
    GuardedBlock& operator= (const GuardedBlock&) = delete;

    // The address of a block of `bytes` against the given edge. The bytes keep whatever was
    // written to them there before; `bytes` above the capacity gives nullptr.
    void* place (size_t bytes, Edge edge) const;

    template <typename T>
    T* place (size_t count, Edge edge) const
    {
        return static_cast<T*> (place (sizeof (T) * count, edge));
    }

    size_t capacity() const { return room; }
    bool valid() const { return mapping != nullptr; }

private:
    size_t room = 0, pages = 0;
    char* mapping = nullptr;
    int slot = -1;
};

// A fault on a guard page is reported on standard error as "TOOL: the plug-in touched the guard
// page of NAME ..." before the process ends with the signal as it would have.
void installGuardFaultReport (const char* tool);

size_t pageSize();
} // namespace zefthost::detail
