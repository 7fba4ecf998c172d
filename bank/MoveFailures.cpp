#include "bank/MoveFailures.h"

#include "presets/PresetBank.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// A read-only bind mount of a writable disk refuses a move out of it, or into it, with EXDEV
// before it would say EROFS: the mount's own flag tells it from a move between disks.
bool onReadOnlyMount (const juce::File& path)
{
    struct statvfs info
    {
    };

    return path != juce::File() && ::statvfs (path.getFullPathName().toRawUTF8(), &info) == 0
           && (info.f_flag & ST_RDONLY) != 0;
}

bool mayWriteIn (const juce::File& folder)
{
    return ::faccessat (AT_FDCWD, folder.getFullPathName().toRawUTF8(), W_OK, AT_EACCESS) == 0;
}

const juce::String noPermission { " is read-only (no permission to write there)" };
} // namespace

juce::String folderInSentence (const juce::File& folder)
{
    if (folder == getPresetBankRoot())
        return "the top of the bank";

    return "the folder " + quoted (folder.getFileName());
}

MoveFailure explainMoveFailure (int error, const juce::File& item, const juce::File& target,
                                const juce::String& destinationName)
{
    const auto source = item == juce::File() ? juce::File() : item.getParentDirectory();
    const auto destination = target.getParentDirectory();

    switch (error)
    {
        case EEXIST:
        case ENOTEMPTY:
            // The checks before the move look for an item of its own kind, not for the other kind.
            if (target.isDirectory() && ! item.isDirectory())
                return { false, "a folder already has that name" };

            if (target.existsAsFile() && (item == juce::File() || item.isDirectory()))
                return { false, "a file already has that name" };

            return { false, "something took that name just now" };

        case ENOSPC: return { false, "the disk is full" };
        case EDQUOT: return { false, "your disk quota is used up" };
        case EROFS: return { false, "the disk is mounted read-only" };

        case EXDEV:
            if (onReadOnlyMount (source) || onReadOnlyMount (destination))
                return { false, "the disk is mounted read-only" };

            return { true, "it and its new place are on different disks" };

        case EACCES:
        case EPERM:
            if (source != juce::File() && ! mayWriteIn (source))
                return { false, folderInSentence (source) + noPermission };

            if (! mayWriteIn (destination))
                return { false, destinationName + noPermission };

            // A folder that changes parents rewrites its own entry for its parent.
            if (source != juce::File() && source != destination && item.isDirectory() && ! mayWriteIn (item))
                return { false, "the folder " + quoted (item.getFileName()) + " itself" + noPermission };

            return { false, "no permission to do that there" };

        case ENOENT:
        case ENOTDIR:
            if (item == juce::File())
                return { false, "the folder it was to go into is gone (moved or deleted outside ZEFT)" };

            return { false, "it, or the folder it was to go into, is gone (moved or deleted outside ZEFT)" };

        default: break;
    }

    const auto* name = ::strerrorname_np (error);
    return { false, "the system refused it ("
                        + (name != nullptr ? juce::String (name) : "error " + juce::String (error)) + ")" };
}
