#include "gui/ExternalOpen.h"

#include "core/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Only absolute PATH entries: an empty or relative entry would make the host's working folder
// decide which program runs.
std::string findOnPath (const char* name)
{
    const char* path = std::getenv ("PATH");
    const std::string dirs = (path != nullptr && *path != 0) ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;

    while (start <= dirs.size())
    {
        const auto end = dirs.find (':', start);
        const auto dir = dirs.substr (start, end == std::string::npos ? std::string::npos : end - start);

        if (! dir.empty() && dir[0] == '/')
        {
            const auto candidate = dir + "/" + name;
            struct stat info
            {
            };

            if (::stat (candidate.c_str(), &info) == 0 && S_ISREG (info.st_mode)
                && ::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }

        if (end == std::string::npos)
            break;

        start = end + 1;
    }

    return {};
}

} // namespace

bool openWithDesktop (const juce::String& pathOrUrl)
{
    if (pathOrUrl.isEmpty())
        return false;

    const auto program = findOnPath ("xdg-open");

    if (program.empty())
        return false;

    // Everything the children need is prepared here: between fork and exec only calls that are
    // safe in a copy of a multi-threaded process are made.
    const std::string argument (pathOrUrl.toRawUTF8());
    std::vector<char*> argv { const_cast<char*> ("xdg-open"), const_cast<char*> (argument.c_str()), nullptr };

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2];

    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    // Two forks: the middle child exits at once and is reaped here, and xdg-open (which may stay
    // until the viewer closes) is adopted by the system. No thread of ours waits on it, so
    // nothing is left running in the module's code when the host unloads it.
    const pid_t middle = ::fork();

    if (middle < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }

    if (middle == 0)
    {
        ::close (report[0]);
        const pid_t opener = ::fork();

        if (opener == 0)
        {
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);
            ::signal (SIGPIPE, SIG_DFL);
            ::signal (SIGCHLD, SIG_DFL);
            ::setsid();
            ::execve (program.c_str(), argv.data(), environ);
            const int error = errno;
            (void) writeAll (report[1], &error, sizeof (error));
            ::_exit (127);
        }

        if (opener < 0)
        {
            const int error = errno;
            (void) writeAll (report[1], &error, sizeof (error));
        }

        ::_exit (0);
    }

    ::close (report[1]);

    int error = 0;
    ssize_t got;

    do
        got = ::read (report[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    ::close (report[0]);

    int status = 0;

    while (::waitpid (middle, &status, 0) < 0 && errno == EINTR)
    {
    }

    return got == 0;
}
