#include "bank/FolderHandles.h"

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool isAtOrBelow (const std::string& path, const std::string& folder)
{
    if (path.size() < folder.size() || path.compare (0, folder.size(), folder) != 0)
        return false;
    return path.size() == folder.size() || folder.back() == '/' || path[folder.size()] == '/';
}
} // namespace

FolderHandles::~FolderHandles()
{
    for (const auto& h : held)
        ::close (h.fd);
}

int FolderHandles::parentOf (const std::string& path, std::string& name)
{
    const auto slash = path.rfind ('/');
    if (slash == std::string::npos || slash + 1 == path.size())
    {
        name = path;
        return AT_FDCWD;
    }
    name.assign (path, slash + 1, std::string::npos);
    const std::string parent = slash == 0 ? std::string ("/") : path.substr (0, slash);

    while (! held.empty() && ! isAtOrBelow (parent, held.back().path))
    {
        ::close (held.back().fd);
        held.pop_back();
    }
    if (! held.empty() && held.back().path == parent)
        return held.back().fd;

    // Opened from the nearest folder held above it: only the parts in between are resolved.
    int base = AT_FDCWD;
    std::string relative = parent;
    if (! held.empty())
    {
        const auto& above = held.back().path;
        base = held.back().fd;
        relative = parent.substr (above.size() + (above.back() == '/' ? 0 : 1));
    }
    const int fd = ::openat (base, relative.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;

    hold (parent, fd);
    return fd;
}

void FolderHandles::hold (std::string path, int fd)
{
    // A deep chain keeps its top and its latest folders; the ones between are opened again from
    // the top should a later path need them.
    if (held.size() == maxHeld)
    {
        ::close (held[1].fd);
        held.erase (held.begin() + 1);
    }
    held.push_back ({ std::move (path), fd });
}

bool FolderHandles::stat (const std::string& path, struct stat& info)
{
    std::string name;
    const int parent = parentOf (path, name);
    return parent != -1 && ::fstatat (parent, name.c_str(), &info, 0) == 0;
}

DIR* FolderHandles::openListing (const std::string& path)
{
    std::string name;
    const int parent = parentOf (path, name);
    if (parent == -1)
        return nullptr;
    const int fd = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    DIR* dir = ::fdopendir (fd);
    if (dir == nullptr)
        ::close (fd);
    return dir;
}

int FolderHandles::openFolder (const std::string& path)
{
    std::string name;
    const int parent = parentOf (path, name);
    if (parent == -1)
        return -1;
    const int fd = ::openat (parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Held below its parent, so the paths below it start from it. A path found without a parent
    // held (not absolute) starts a chain of its own.
    if (parent == AT_FDCWD)
        while (! held.empty())
        {
            ::close (held.back().fd);
            held.pop_back();
        }
    hold (path, fd);
    return fd;
}
