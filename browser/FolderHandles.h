#pragma once

#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

// Finds the folders of one tree from a folder above them that is already open, so a folder 1,500
// levels down is reached in one step from its parent instead of by resolving its whole path again
// (which made reading a deep bank cost the square of its depth). Paths come best in the order of a
// depth-first walk, a folder before what lies below it, as the folder list sorts them; any order
// works, only slower. Holds at most `maxHeld` descriptors between calls and none once gone. No GUI
// code; one thread at a time.
class FolderHandles
{
public:
    FolderHandles() = default;
    ~FolderHandles();
    FolderHandles (const FolderHandles&) = delete;
    FolderHandles& operator= (const FolderHandles&) = delete;

    // As ::stat on the absolute path: links followed, the final one too.
    bool stat (const std::string& path, struct stat& info);

    // The folder's listing, as ::opendir on the absolute path gives it; nullptr when it cannot be
    // read. The caller closes it.
    DIR* openListing (const std::string& path);

    static constexpr size_t maxHeld = 8;

private:
    struct Held
    {
        std::string path;
        int fd;
    };
    std::vector<Held> held; // each one below the one before it

    // The descriptor of the folder that holds `path`, and the path's last part in `name`: -1 when
    // that folder cannot be opened.
    int parentOf (const std::string& path, std::string& name);
};
