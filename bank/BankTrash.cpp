#include "bank/BankTrash.h"

#include "bank/MoveFailures.h"
#include "presets/PresetBank.h"

#include "core/PluginConstants.h"
#include "core/WriteAll.h"
#include "presets/GlobalSettings.h"
#include "presets/InstanceLock.h"
#include "presets/PresetHost.h"
#include "presets/PresetStore.h"
#include "presets/favourites/Favourites.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

bool pathExists (const std::string& path)
{
    struct stat info
    {
    };
    return ::lstat (path.c_str(), &info) == 0;
}

void syncFolderPath (const std::string& folder)
{
    const int fd = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}

// Writes the text to a new file that nothing else has open: created exclusively, written whole
// and synced. Returns 0, or the errno of the failure (the file is then removed again).
int writeSyncedNewFile (const std::string& path, const std::string& text)
{
    const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return errno == 0 ? EIO : errno;

    // The write's own error is kept: a full disk is the usual reason, and the sentence names it.
    int error = writeAll (fd, text.data(), text.size());

    if (error == 0 && ::fsync (fd) != 0)
        error = errno == 0 ? EIO : errno;

    if (::close (fd) != 0 && error == 0)
        error = errno == 0 ? EIO : errno;

    if (error == 0)
        return 0;

    ::unlink (path.c_str());
    return error;
}

// Creates the record under its name only once it is complete and on the disk: written to a hidden
// temporary file of ours beside it, synced, then linked to the record's name (a link, like an
// exclusive creation, fails when the name exists, so another item's record is never touched).
// A kill can therefore never leave an empty or half-written record, only a temporary file that
// no Trash reader looks at. Where the file system has no links, the record is created exclusively
// and written in place. Returns 0, or the errno of the failure (EEXIST: the name is taken).
int writeInfoFile (const std::string& infoFolder, const std::string& recordName, const std::string& text)
{
    const auto recordPath = infoFolder + "/" + recordName;
    juce::Random random;
    std::string tempPath;
    int error = EEXIST;

    for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt)
    {
        tempPath = infoFolder + "/"
                   + temporaryFileNameFor (juce::String::fromUTF8 (recordName.c_str()), (juce::uint32) random.nextInt())
                         .toStdString();
        error = writeSyncedNewFile (tempPath, text);
    }

    if (error != 0)
        return error;

    const int linked = ::link (tempPath.c_str(), recordPath.c_str()) == 0 ? 0 : errno;
    ::unlink (tempPath.c_str());

    if (linked == EPERM || linked == EOPNOTSUPP || linked == ENOSYS || linked == EMLINK)
        error = writeSyncedNewFile (recordPath, text);
    else
        error = linked;

    if (error == 0)
        syncFolderPath (infoFolder);

    return error;
}

std::string percentDecode (const std::string& text)
{
    std::string out;

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit ((unsigned char) text[i + 1])
            && std::isxdigit ((unsigned char) text[i + 2]))
        {
            out += (char) std::stoi (text.substr (i + 1, 2), nullptr, 16);
            i += 2;
        }
        else
        {
            out += text[i];
        }
    }

    return out;
}

// The original path a record names, decoded; empty when it names none.
std::string recordedPath (const std::string& recordPath)
{
    juce::MemoryBlock bytes;

    if (readRegularFileCapped (juce::File (juce::String::fromUTF8 (recordPath.c_str())), 65536, bytes)
        != CappedReadResult::ok)
        return {};

    const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

    for (size_t start = 0; start < text.size();)
    {
        auto end = text.find ('\n', start);
        if (end == std::string::npos)
            end = text.size();

        auto lineEnd = end;
        if (lineEnd > start && text[lineEnd - 1] == '\r')
            --lineEnd;

        if (text.compare (start, 5, "Path=") == 0)
            return percentDecode (text.substr (start + 5, lineEnd - start - 5));

        start = end + 1;
    }

    return {};
}

bool isInsideBank (const std::string& path)
{
    const auto root = getPresetBankRoot().getFullPathName().toStdString();
    return path.size() > root.size() + 1 && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/';
}
} // namespace

int clearDeadTrashRecords (const juce::File& trash, juce::int64 graceMs)
{
    const auto infoFolder = trash.getFullPathName().toStdString() + "/info";
    const auto filesFolder = trash.getFullPathName().toStdString() + "/files";
    DIR* dir = ::opendir (infoFolder.c_str());

    if (dir == nullptr)
        return 0;

    const auto now = juce::Time::currentTimeMillis();
    const std::string suffix = ".trashinfo";
    int cleared = 0;
    int looked = 0;

    while (auto* entry = ::readdir (dir))
    {
        // A Trash can hold a great many items; a delete looks at a bounded number of records.
        if (++looked > maxTrashRecordsSwept)
            break;

        const std::string name (entry->d_name);
        const auto path = infoFolder + "/" + name;
        struct stat info
        {
        };

        if (::lstat (path.c_str(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
            continue;

        const bool old = now - (juce::int64) info.st_mtime * 1000 >= graceMs;

        // A temporary file of a record that a kill cut short.
        if (isTextName (name.c_str(), name.size()) && isTemporaryFileName (juce::String::fromUTF8 (name.c_str())))
        {
            if (now - (juce::int64) info.st_mtime * 1000 >= staleTemporaryFileAgeMs && ::unlink (path.c_str()) == 0)
                ++cleared;
            continue;
        }

        if (name.size() <= suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0
            || pathExists (filesFolder + "/" + name.substr (0, name.size() - suffix.size())))
            continue;

        // A record without its item. An empty one (a kill between its creation and its first
        // byte, in older builds) names nothing and only takes the name. One that names a place in
        // the bank is ours: with nothing there any more it can put nothing back; with the item
        // still there, a delete that was cut short left it (or another program is just now
        // trashing or restoring the item, which the waiting time leaves to finish).
        const auto original = recordedPath (path);
        const bool empty = info.st_size == 0;
        const bool ours = ! original.empty() && isInsideBank (original);

        if ((empty && old) || (ours && (old || ! pathExists (original))))
            if (::unlink (path.c_str()) == 0)
                ++cleared;
    }

    ::closedir (dir);
    return cleared;
}

namespace
{
// True when `inner` is `outer` or lies below it, by the real paths (links resolved), so a
// folder is never moved into its own subtree through a symbolic link either.
bool isAtOrInside (const std::string& inner, const std::string& outer)
{
    char innerReal[PATH_MAX], outerReal[PATH_MAX];

    if (::realpath (inner.c_str(), innerReal) == nullptr || ::realpath (outer.c_str(), outerReal) == nullptr)
        return false;

    const std::string i (innerReal), o (outerReal);
    return i == o || (i.size() > o.size() && i.compare (0, o.size(), o) == 0 && (o == "/" || i[o.size()] == '/'));
}

bool makeTrashFolder (const std::string& path)
{
    return ::mkdir (path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool isFolder (const std::string& path)
{
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

void forgetLoadedPresetIf (PresetHost& host, const std::function<bool (const juce::File&)>& wentWithIt)
{
    const auto loaded = host.getLoadedPresetFile();

    if (loaded == juce::File() || ! wentWithIt (loaded))
        return;

    // Only while it is still the one loaded: a load in between wins.
    host.clearLoadedPreset (loaded);
}

juce::String presetGoneText (const juce::File& file)
{
    return quoted (file.getFileNameWithoutExtension())
           + " is already gone (deleted or moved outside ZEFT). It was NOT moved to the Trash.";
}

juce::String trashFailureReason (const juce::File& item, const TrashFailure& failure)
{
    const auto entry = getTrashDirectory().getChildFile ("files").getChildFile (item.getFileName());
    return explainMoveFailure (failure.error, failure.inTrash ? juce::File() : item, entry, "the Trash").reason;
}

// The note of a delete whose stars could not go with it, with the cause when it is a lock: another
// window changing the favorites (it may be stopped), or a lock file that cannot be locked.
juce::String starsStillListed (const juce::String& opening)
{
    using Kind = GlobalSettings::Failure::Kind;
    const auto failure = GlobalSettings::lastFailure();
    const auto notSaved = opening + ": the favorites list could not be saved";

    switch (failure.kind)
    {
        case Kind::busy:
            return notSaved + " - another " + PluginConstants::displayName
                   + " window is changing it right now, or is stopped while it does (a paused host, a debugger).";
        case Kind::noLock:
            return notSaved + " - its lock file \"" + failure.file.getFullPathName()
                   + "\" could not be locked: " + lockFailureReason (failure.error) + ".";
        case Kind::none:
        case Kind::notWritten: break;
    }

    return notSaved + ".";
}

juce::String bankIsBusy()
{
    return PresetBankLock::anotherWindowIsWriting() + " It was NOT deleted; try again in a moment.";
}

juce::String folderGoneText (const juce::File& folder)
{
    return "The folder " + quoted (folder.getFileName())
           + " is gone (renamed, moved or deleted outside ZEFT). It was NOT moved to the Trash, and no stars were changed.";
}
} // namespace

juce::File getTrashDirectory()
{
    const auto dataHome = getUserDataHome();
    return dataHome == juce::File() ? juce::File() : juce::File (dataHome.getFullPathName() + "/Trash");
}

juce::String percentEncodeTrashPath (const juce::String& path)
{
    static const char* hex = "0123456789ABCDEF";
    const std::string bytes = path.toStdString();
    std::string out;
    out.reserve (bytes.size() * 3);

    for (const auto c : bytes)
    {
        const auto b = (unsigned char) c;
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
                           || b == '.' || b == '/' || b == '_' || b == '~';

        if (plain)
        {
            out += (char) b;
        }
        else
        {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }

    return juce::String (out);
}

juce::String makeTrashInfo (const juce::String& fullPath, std::time_t deletionTime)
{
    std::tm local {};
    ::localtime_r (&deletionTime, &local);
    char date[32] = {};
    std::strftime (date, sizeof (date), "%Y-%m-%dT%H:%M:%S", &local);

    return "[Trash Info]\nPath=" + percentEncodeTrashPath (fullPath) + "\nDeletionDate=" + juce::String (date) + "\n";
}

TrashResult moveToTrash (const juce::File& item, TrashFailure* failure)
{
    TrashFailure ignored;
    auto& why = failure != nullptr ? *failure : ignored;
    why = {};

    // A failure met creating the Trash's folders or writing the record, before the item moved.
    const auto failedInTrash = [&why] (int error)
    {
        why = { error == 0 ? EIO : error, true };
        return TrashResult::failed;
    };

    const auto name = item.getFileName();

    // No file, the root, "." or "..": nothing that could be put back by name.
    if (item.getFullPathName().isEmpty() || name.isEmpty() || name == "." || name == "..")
        return TrashResult::failed;

    const auto itemPath = item.getFullPathName().toStdString();
    struct stat itemInfo
    {
    };

    if (::lstat (itemPath.c_str(), &itemInfo) != 0)
        return errno == ENOENT || errno == ENOTDIR ? TrashResult::alreadyGone : TrashResult::failed;

    const auto trash = getTrashDirectory();

    if (trash == juce::File())
        return TrashResult::failed;

    const auto trashPath = trash.getFullPathName().toStdString();
    const auto filesPath = trashPath + "/files";
    const auto infoPath = trashPath + "/info";

    const bool itemIsFolder = S_ISDIR (itemInfo.st_mode);

    // The Trash inside the folder being deleted: the kernel refuses that move with EINVAL, the
    // same error as a missing no-replace rename, which must not be taken for one and retried.
    // Checked before anything is created, and again once the Trash's own folders are known.
    if (itemIsFolder && isAtOrInside (trash.getParentDirectory().getFullPathName().toStdString(), itemPath))
        return TrashResult::failed;

    if (! makeTrashFolder (trashPath) || ! makeTrashFolder (filesPath) || ! makeTrashFolder (infoPath))
        return failedInTrash (errno);

    if (! isFolder (filesPath) || ! isFolder (infoPath))
        return failedInTrash (ENOTDIR);

    if (itemIsFolder && isAtOrInside (filesPath, itemPath))
        return TrashResult::failed;

    // Records that a delete cut short left without their items take names and show as items
    // that cannot be put back.
    clearDeadTrashRecords (trash, trashRecordGraceMs);

    const auto infoText = makeTrashInfo (item.getFullPathName(), std::time (nullptr)).toStdString();
    const auto itemName = name.toStdString();

    for (int k = 1; k <= 1000; ++k)
    {
        const auto entry = k == 1 ? itemName : itemName + "." + std::to_string (k);
        const auto recordPath = infoPath + "/" + entry + ".trashinfo";
        const auto targetPath = filesPath + "/" + entry;

        // The record is complete and on the disk before the item moves, so no crash can leave an
        // item in the Trash that the record cannot put back.
        if (const int error = writeInfoFile (infoPath, entry + ".trashinfo", infoText); error != 0)
        {
            if (error == EEXIST)
                continue;

            return failedInTrash (error);
        }

        int error = EEXIST;

        if (! pathExists (targetPath))
        {
            error = ::renameat2 (AT_FDCWD, itemPath.c_str(), AT_FDCWD, targetPath.c_str(), RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;

            if (error == EINVAL || error == ENOSYS)
                error = moveNoReplaceWithoutRenameat2Errno (itemPath, targetPath);

            if (error == 0)
            {
                syncFolderPath (filesPath);
                syncFolderPath (item.getParentDirectory().getFullPathName().toStdString());
                return TrashResult::moved;
            }
        }

        // The record of a failed attempt never stays behind.
        ::unlink (recordPath.c_str());

        if (! pathExists (itemPath))
            return TrashResult::alreadyGone;

        if (error == EEXIST || pathExists (targetPath))
            continue;

        why = { error, false };

        // A read-only bind mount says EXDEV too, though the item's disk is the Trash's.
        if (error == EXDEV && explainMoveFailure (error, item, juce::File (targetPath), {}).anotherDisk)
            return TrashResult::onAnotherDisk;

        return TrashResult::failed;
    }

    return TrashResult::failed;
}

//==============================================================================
DeletePlan planDelete (bool folderListActive, int view, int selectedFolder, const juce::Array<juce::File>& folders,
                       const juce::File& rowFile)
{
    using Kind = DeletePlan::Kind;

    if (folderListActive)
    {
        if (view == 1 || view == 2)
            return { Kind::refuse,
                     juce::String (view == 1 ? "Favorites" : "Search")
                         + " is a view, not a folder. Click a preset to delete it, or pick a folder on the left.",
                     {} };

        if (selectedFolder > 0 && selectedFolder < folders.size())
            return planFolderDelete (folders[selectedFolder]);

        return { Kind::refuse, "That is the preset bank itself, not a folder. Select a folder to delete it.", {} };
    }

    if (rowFile == juce::File())
        return { Kind::refuse, "Select a preset to delete, or pick a folder on the left.", {} };

    if (rowFile == getDefaultPresetFile())
        return {
            Kind::refuse,
            "\"Default\" is the startup preset and cannot be deleted here. Save over it to change what a new instance starts with.",
            {}
        };

    return { Kind::confirmPreset, "Delete " + quoted (rowFile.getFileNameWithoutExtension()) + "?", rowFile };
}

DeletePlan planFolderDelete (const juce::File& folder)
{
    const auto name = quoted (folder.getFileName());

    if (! folder.isDirectory())
        return { DeletePlan::Kind::folderGone,
                 "The folder " + name + " is gone (renamed, moved or deleted outside ZEFT). Nothing was deleted.",
                 folder };

    const auto contents = countFolderContents (folder);
    const auto presets = contents.presets, others = contents.others;
    const bool allCounted = contents.unreadableFolders == 0 && ! contents.cutShort;

    juce::String question = "Move the folder " + name + " to the Trash?";

    if (contents.folderUnreadable)
    {
        question << "\n\nZEFT cannot look inside it (no permission to read it), so it cannot say what it holds. "
                    "Everything in it goes with it. You can put it back from the Trash.";
    }
    else if (presets == 0 && others == 0 && allCounted)
    {
        question << "\n\nIt is empty.";
    }
    else
    {
        if (presets + others == 0)
        {
            question << "\n\nZEFT could count no file in it.";
        }
        else
        {
            question << "\n\nIt contains " << presets << " preset" << (presets == 1 ? "" : "s");

            if (others > 0)
                question << " and " << others << " other file" << (others == 1 ? "" : "s");

            question << (presets + others == 1 ? ", which goes with it." : ", which go with it.");
        }

        // What could not be counted goes too; the question must not make it look like less.
        if (contents.unreadableFolders > 0)
            question << " " << contents.unreadableFolders << " folder" << (contents.unreadableFolders == 1 ? "" : "s")
                     << " inside could not be read, so there may be more, which goes with it too.";

        if (contents.cutShort)
            question << " It holds more than ZEFT counted, which goes with it too.";

        question << " You can put them back from the Trash.";
    }

    return { DeletePlan::Kind::confirmFolder, question, folder };
}

TrashActionResult trashPreset (PresetHost& host, const juce::File& file)
{
    using Outcome = TrashActionResult::Outcome;

    // Held from the check to the move into the Trash: no other instance's SAVE or edit can write
    // the preset back into its folder once it has gone.
    const PresetBankLock lock (file);

    switch (lock.check (file, PresetBankLock::Item::preset))
    {
        case PresetBankLock::Check::busy: return { Outcome::failed, bankIsBusy() };
        case PresetBankLock::Check::gone: return { Outcome::gone, presetGoneText (file) };
        case PresetBankLock::Check::changed:
        case PresetBankLock::Check::ready: break;
    }

    // A star stored under another letter case belongs to this file only while it is here to say so.
    claimFavourites (file);

    TrashFailure failure;

    switch (moveToTrash (file, &failure))
    {
        case TrashResult::moved: break;
        case TrashResult::alreadyGone: return { Outcome::gone, presetGoneText (file) };
        case TrashResult::onAnotherDisk:
            return { Outcome::failed, "Could not move that preset to the Trash: it is on another disk than the Trash, "
                                      "which can only take items from its own disk. Nothing was moved or deleted." };
        case TrashResult::failed:
            if (failure.error != 0)
                return { Outcome::failed, "Could not move that preset to the Trash: "
                                              + trashFailureReason (file, failure) + ". It was NOT deleted." };

            return { Outcome::failed, "Could not move that preset to the Trash (permissions?). It was NOT deleted." };
    }

    forgetLoadedPresetIf (host, [&file] (const juce::File& loaded) { return loaded == file; });

    juce::String error;
    removeFavourites (file, error);
    const auto starNote = error.isNotEmpty() ? starsStillListed (" Its star is still listed") : juce::String();

    return { Outcome::trashed, "Deleted (moved to the Trash)." + starNote };
}

TrashActionResult trashFolder (PresetHost& host, const juce::File& folder)
{
    using Outcome = TrashActionResult::Outcome;

    const PresetBankLock lock (folder);

    switch (lock.check (folder, PresetBankLock::Item::folder))
    {
        case PresetBankLock::Check::busy: return { Outcome::failed, bankIsBusy() };
        case PresetBankLock::Check::gone: return { Outcome::gone, folderGoneText (folder) };
        case PresetBankLock::Check::changed:
        case PresetBankLock::Check::ready: break;
    }

    claimFavourites (folder);

    TrashFailure failure;

    switch (moveToTrash (folder, &failure))
    {
        case TrashResult::moved: break;
        case TrashResult::alreadyGone: return { Outcome::gone, folderGoneText (folder) };
        case TrashResult::onAnotherDisk:
            return { Outcome::failed, "Could not move that folder to the Trash: it is on another disk than the Trash, "
                                      "which can only take items from its own disk. Nothing was moved or deleted." };
        case TrashResult::failed:
            if (failure.error != 0)
                return { Outcome::failed, "Could not move that folder to the Trash: "
                                              + trashFailureReason (folder, failure) + ". It was NOT deleted." };

            return { Outcome::failed, "Could not move that folder to the Trash." };
    }

    forgetLoadedPresetIf (host, [&folder] (const juce::File& loaded) { return loaded.isAChildOf (folder); });

    // Only this folder's stars go: a sibling whose name differs only in case keeps its own.
    juce::String error;
    removeFavourites (folder, error);
    const auto starNote = error.isNotEmpty() ? starsStillListed (" Its stars are still listed") : juce::String();

    return { Outcome::trashed, "Folder " + quoted (folder.getFileName()) + " moved to the Trash." + starNote };
}
