#pragma once

#include <cstring>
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

    // The folder's descriptor, opened to read its entries (forEachEntry) and held from then on as
    // the folder the paths below it are found from: a walk down a deep tree opens each folder once.
    // -1 when it cannot be read. The handles own it; it stays valid until their next call.
    int openFolder (const std::string& path);

    // Each entry of a folder from openFolder, as ::readdir lists them ("." and ".." too): its
    // name, the name's length and the listing's entry type. A read error ends the listing, as it
    // ends ::readdir's. Read straight into one buffer the handles keep, which spares the per-folder
    // set-up of a directory stream.
    template <typename Fn>
    void forEachEntry (int fd, Fn&& fn)
    {
        buffer.resize (bufferBytes);
        for (;;)
        {
            const auto got = ::getdents64 (fd, buffer.data(), buffer.size());
            if (got <= 0)
                return;
            for (long at = 0; at < (long) got;)
            {
                const auto* de = reinterpret_cast<const struct dirent64*> (buffer.data() + at);
                fn (de->d_name, std::strlen (de->d_name), de->d_type);
                at += de->d_reclen;
            }
        }
    }

    static constexpr size_t maxHeld = 8;

private:
    struct Held
    {
        std::string path;
        int fd;
    };
    std::vector<Held> held; // each one below the one before it
    std::vector<char> buffer;
    static constexpr size_t bufferBytes = 32768;

    void hold (std::string path, int fd);

    // The descriptor of the folder that holds `path`, and the path's last part in `name`: -1 when
    // that folder cannot be opened.
    int parentOf (const std::string& path, std::string& name);
};
