#pragma once

#include <string>
#include <unistd.h>
#include <vector>

// A file or folder name that is not UTF-8, as a pack unpacked in another system's encoding has:
// each "\xe0\x95" decodes as one character of one byte, but two bytes are copied, so a string
// made of it by the framework runs past its end.
inline const std::string notTextName = "\xe0\x95n\xe0\x95n\xe0\x95n\xe0\x95n\xe0\x95n\xe0\x95n\xe0\x95n\xe0\x95n";

// Removes such files and folders (the last made first) with the system's calls when it goes, before
// a temporary bank is removed: the framework's own listing would meet the names too.
struct RemovedWithSystemCalls
{
    std::vector<std::string> paths;

    ~RemovedWithSystemCalls()
    {
        for (auto p = paths.rbegin(); p != paths.rend(); ++p)
            if (::unlink (p->c_str()) != 0)
                ::rmdir (p->c_str());
    }
};
