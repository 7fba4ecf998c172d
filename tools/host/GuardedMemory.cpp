/*
 * Each GuardedBlock maps its pages with no access, opens all but the first and last for reading
 * and writing, and records the whole mapping and its name in a fixed table. When a SIGSEGV or
 * SIGBUS address falls inside a recorded range, the handler names that block on standard error and
 * then ends the process with the same signal. The table is filled and emptied under a lock on
 * ordinary threads, and read without that lock inside the handler.
 */
#include "host/GuardedMemory.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace zefthost::detail
{
namespace
{
// Which block a fault address belongs to: slots are taken and given back under a lock on the
// host's threads and only read (without it) inside the fault handler.
struct GuardRange
{
    // Stored only after begin, end and name are written, and loaded first by the handler, so a
    // handler that sees it set also sees those fields.
    std::atomic<bool> used { false };
    const char* begin = nullptr;
    const char* end = nullptr;
    char name[112] {};
};

constexpr int maxGuardRanges = 1024;
GuardRange guardRanges[maxGuardRanges];
std::mutex guardRangesLock;
const char* toolName = "host";

// Gives -1 once all 1024 slots are taken; the block still works, but a fault in it is not named.
int noteRange (const char* begin, const char* end, const std::string& name)
{
    const std::lock_guard<std::mutex> lock (guardRangesLock);

    for (int slot = 0; slot < maxGuardRanges; ++slot)
    {
        auto& range = guardRanges[slot];

        if (range.used.load())
            continue;

        range.begin = begin;
        range.end = end;
        std::snprintf (range.name, sizeof (range.name), "%s", name.c_str());
        range.used.store (true);
        return slot;
    }

    return -1;
}

// A slot of -1, from a failed mapping or a full table, is ignored.
void forgetRange (int slot)
{
    const std::lock_guard<std::mutex> lock (guardRangesLock);

    if (slot >= 0)
        guardRanges[slot].used.store (false);
}

// Uses write rather than stdio because it runs inside a signal handler; a failed write is ignored.
void say (const char* text)
{
    if (write (STDERR_FILENO, text, std::strlen (text)) < 0)
        return;
}

void onFault (int signal, siginfo_t* info, void*)
{
    const auto* address = static_cast<const char*> (info->si_addr);

    for (auto& range : guardRanges)
    {
        if (range.used.load() && address >= range.begin && address < range.end)
        {
            say (toolName);
            say (": the plug-in touched the guard page of ");
            say (range.name);
            say (": it read or wrote outside the memory the host gave it\n");
            break;
        }
    }

    ::signal (signal, SIG_DFL);
    // With the default action restored just before, re-raising ends the process by the original
    // signal.
    raise (signal);
}
} // namespace

size_t pageSize()
{
    static const size_t size = (size_t) sysconf (_SC_PAGESIZE);
    return size;
}

GuardedBlock::GuardedBlock (size_t capacity, const std::string& name)
    : room (capacity)
{
    const auto page = pageSize();
    // For example, a capacity of 5000 with 4096-byte pages gives 2 data pages plus 2 guards, so 4
    // pages.
    pages = (capacity + page - 1) / page + 2; // the data pages and one guard on either side
    void* address = mmap (nullptr, pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (address == MAP_FAILED)
        return;

    mapping = static_cast<char*> (address);

    if (mprotect (mapping + page, (pages - 2) * page, PROT_READ | PROT_WRITE) != 0)
    {
        munmap (mapping, pages * page);
        mapping = nullptr;
        return;
    }

    // The recorded range spans both guard pages as well as the data pages.
    slot = noteRange (mapping, mapping + pages * page, name);
}

GuardedBlock::~GuardedBlock()
{
    forgetRange (slot);

    if (mapping != nullptr)
        munmap (mapping, pages * pageSize());
}

void* GuardedBlock::place (size_t bytes, Edge edge) const
{
    if (mapping == nullptr || bytes > room)
        return nullptr;

    const auto page = pageSize();
    char* first = mapping + page;
    char* pastLast = mapping + (pages - 1) * page;
    // For Edge::end with 100 bytes, the block ends exactly at the rear guard, so its first byte
    // past the end faults.
    return edge == Edge::start ? first : pastLast - bytes;
}

void installGuardFaultReport (const char* tool)
{
    toolName = tool;
    struct sigaction action
    {
    };
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset (&action.sa_mask);
    sigaction (SIGSEGV, &action, nullptr);
    sigaction (SIGBUS, &action, nullptr);
}
} // namespace zefthost::detail
