#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

// Writes every byte, going on after interruptions and short writes. Returns 0, or the reason it
// stopped: the write's errno, or ENOSPC for a write that took nothing. Safe between fork and exec:
// it calls nothing but write.
inline int writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, bytes + done, size - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return errno != 0 ? errno : EIO;

        if (n == 0)
            return ENOSPC;

        done += (size_t) n;
    }

    return 0;
}
