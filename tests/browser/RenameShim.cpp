#include "browser/BankOpsTestSupport.h"

#include <cerrno>
#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

std::atomic<int> bankops::RenameShim::failWith { 0 };
std::atomic<int> bankops::RenameShim::calls { 0 };
std::function<void (const char*, const char*)> bankops::RenameShim::before;

// Defined in the test program, this renameat2 is the one that the plug-in's code linked into it
// calls. Without a test step it goes straight to the kernel.
extern "C" int renameat2 (int oldDirectory, const char* oldPath, int newDirectory, const char* newPath, unsigned int flags) noexcept
{
    ++bankops::RenameShim::calls;

    if (auto step = std::exchange (bankops::RenameShim::before, nullptr))
        step (oldPath, newPath);

    if (const int error = bankops::RenameShim::failWith.load(); error != 0)
    {
        errno = error;
        return -1;
    }

    return (int) ::syscall (SYS_renameat2, oldDirectory, oldPath, newDirectory, newPath, flags);
}
