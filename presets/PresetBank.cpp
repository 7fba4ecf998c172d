#include "presets/PresetBank.h"
#include "core/PluginConstants.h"
#include "core/WriteAll.h"

#include "core/text/TextCharacters.h"
#include "presets/PresetFile.h"
#include "presets/SafeXml.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File presetsFolderIn (const juce::File& dataDirectory)
{
    return dataDirectory.getChildFile ("Vantrel").getChildFile (PluginConstants::displayName).getChildFile ("Presets");
}

// Letter case compared as the framework's equalsIgnoreCase does in a UTF-8 locale, in every locale.
bool equalIgnoringCase (const juce::String& a, const juce::String& b) noexcept
{
    for (auto p = a.getCharPointer(), q = b.getCharPointer();;)
    {
        const auto c1 = p.getAndAdvance(), c2 = q.getAndAdvance();
        if (c1 != c2 && textchars::upperCase (c1) != textchars::upperCase (c2))
            return false;
        if (c1 == 0)
            return true;
    }
}

bool isInside (const juce::File& file, const juce::File& folder)
{
    return folder != juce::File() && file.getFullPathName().startsWith (folder.getFullPathName() + "/");
}

bool holdsControlOrBackslash (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == '\\')
            return true;

    return false;
}

// Failures that a later start can mend: the disk or the quota was full, or a file grew past
// what the system let it have. A factory preset this user may not read, or a folder that cannot
// be made, stays so.
bool isMendableLater (int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// Copies a file to a path where nothing may exist yet: O_EXCL makes the creation fail rather
// than open a file that appeared meanwhile. A partial copy is removed again. The source is read
// as every outside file is: a regular file only, at most the size a preset may have. Returns 0,
// or the errno of the failure (EACCES for a source that could not be read).
int copyFileNoReplace (const juce::File& from, const juce::File& to)
{
    juce::MemoryBlock data;

    if (readRegularFileCapped (from, (size_t) maxPresetFileBytes, data) != CappedReadResult::ok)
        return EACCES;

    const auto path = to.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return errno != 0 ? errno : EIO;

    int error = writeAll (fd, data.getData(), data.getSize());

    if (::close (fd) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;

    if (error != 0)
        ::unlink (path);

    return error;
}

juce::String realPathOf (const juce::File& file)
{
    char resolved[PATH_MAX];
    return ::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved)
                                                                                : juce::String();
}

// Visits the files below `folder` (hidden entries and hidden folders skipped). A symbolic link is
// followed only when its real target lies inside `within` (a real path): a link to "/" or "/usr"
// must not turn a count or a copy into a walk of the whole disk. Each folder is entered once (a
// link loop ends), no deeper than maxWalkDepth, and the walk stops after maxWalkEntries entries.
// A link that is not followed is still visited as a file when it names a file.
void walkFiles (const juce::File& folder, const juce::String& within,
                const std::function<void (const juce::File&)>& visit)
{
    std::set<std::pair<dev_t, ino_t>> entered;
    int budget = maxWalkEntries;

    std::function<void (const juce::String&, int)> walk = [&] (const juce::String& path, int depth)
    {
        struct stat self
        {
        };

        if (depth > maxWalkDepth || ::stat (path.toRawUTF8(), &self) != 0
            || ! entered.insert ({ self.st_dev, self.st_ino }).second)
            return;

        DIR* dir = ::opendir (path.toRawUTF8());

        if (dir == nullptr)
            return;

        while (auto* entry = ::readdir (dir))
        {
            if (budget-- <= 0)
                break;

            if (entry->d_name[0] == '.' || ! isTextName (entry->d_name, std::strlen (entry->d_name)))
                continue;

            const auto name = juce::String::fromUTF8 (entry->d_name);

            const auto child = path + "/" + name;
            struct stat info
            {
            };

            if (::lstat (child.toRawUTF8(), &info) != 0)
                continue;

            if (S_ISLNK (info.st_mode))
            {
                const auto target = realPathOf (juce::File (child));
                const bool inside = target.isNotEmpty() && (target == within || target.startsWith (within + "/"));

                if (! inside || ::stat (child.toRawUTF8(), &info) != 0)
                {
                    // Not followed; a link that names a file outside is still a file here.
                    if (target.isNotEmpty() && ::stat (child.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
                        visit (juce::File (child));
                    continue;
                }
            }

            if (S_ISDIR (info.st_mode))
                walk (child, depth + 1);
            else if (S_ISREG (info.st_mode))
                visit (juce::File (child));
        }

        ::closedir (dir);
    };

    const auto start = realPathOf (folder);

    if (start.isNotEmpty())
        walk (start, 0);
}

// Left in the bank root while the factory copy runs: a copy that a full disk or a crash cut short
// is completed at the next start, while a finished one is never repeated (a factory preset that
// the user deleted stays deleted).
const char* const seedingMarkerName = ".factory-copy-incomplete";
} // namespace

bool isTextName (const char* name, size_t length)
{
    return isWellFormedUtf8 (name, length);
}

bool hasPresetExtension (const char* name, size_t length)
{
    const auto* ext = PluginConstants::presetExtension.toRawUTF8();
    const auto extLength = std::strlen (ext);
    return length > extLength && ::strncasecmp (name + (length - extLength), ext, extLength) == 0;
}

juce::File getUserDataHome()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // A relative value is ignored, as the base-directory rules ask.
    if (value.startsWithChar ('/') || value.startsWithChar ('~'))
    {
        const juce::File base (value);

        if (base.getFullPathName().startsWithChar ('/'))
            return base;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();

    if (! home.startsWithChar ('/'))
        return {};

    return juce::File (home + "/.local/share");
}

juce::File getUserPresetRoot()
{
    const auto dataHome = getUserDataHome();

    if (dataHome != juce::File())
        return presetsFolderIn (dataHome);

    return presetsFolderIn (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share"));
}

juce::StringArray getSystemDataDirectories()
{
    return { "/usr/local/share", "/usr/share" };
}

bool seedBankFromFactoryPresets (const juce::File& root, const juce::StringArray& systemDataDirectories)
{
    juce::File source;

    for (const auto& dir : systemDataDirectories)
    {
        const auto candidate = presetsFolderIn (juce::File (dir));

        if (candidate.isDirectory() && candidate != root)
        {
            source = candidate;
            break;
        }
    }

    if (source == juce::File())
        return true;

    bool complete = true;

    // Links are followed only within the factory folder; the paths below are the walk's real ones.
    // Only a failure a later start can mend leaves the copy unfinished: one that stays (a factory
    // preset this user cannot read) would otherwise repeat the copy at every start, bringing back
    // every factory preset the user deleted.
    const auto sourcePath = realPathOf (source);

    walkFiles (source, sourcePath,
               [&] (const juce::File& file)
               {
        if (! file.getFileName().endsWith (PluginConstants::presetExtension)
            || ! file.getFullPathName().startsWith (sourcePath + "/"))
            return;

        const auto rel = file.getFullPathName().substring (sourcePath.length() + 1);

        if (rel.startsWith (".."))
            return;

        // Joined by text: a factory folder named "~x" must stay inside the bank.
        const juce::File target (root.getFullPathName() + "/" + rel);

        // A factory preset never replaces a user's file.
        if (! isInside (target, root) || target.exists())
            return;

        errno = 0;

        if (createPresetFolder (target.getParentDirectory()).failed())
        {
            if (isMendableLater (errno))
                complete = false;

            return;
        }

        if (const int error = copyFileNoReplace (file, target);
            error != 0 && error != EEXIST && isMendableLater (error))
            complete = false;
    });

    return complete;
}

void prepareBankRoot (const juce::File& root, const juce::StringArray& systemDataDirectories)
{
    const bool existed = root.exists();

    if (! existed)
        root.createDirectory();

    if (! root.isDirectory())
        return;

    const auto marker = root.getChildFile (seedingMarkerName);

    // A bank that existed is seeded again only when its first copy did not finish.
    if (existed && ! marker.existsAsFile())
        return;

    marker.create();

    if (seedBankFromFactoryPresets (root, systemDataDirectories))
        marker.deleteFile();
}

juce::File getPresetBankRoot()
{
    // Computed once per process; concurrent first callers wait for the first one.
    static const juce::File root = []
    {
        const auto r = getUserPresetRoot();
        prepareBankRoot (r, getSystemDataDirectories());
        return r;
    }();

    return root;
}

juce::File getDefaultPresetFile()
{
    return getPresetBankRoot().getChildFile ("Default" + PluginConstants::presetExtension);
}

juce::Result createPresetFolder (const juce::File& folder)
{
    return folder.createDirectory();
}

int moveNoReplaceWithoutRenameat2Errno (const std::string& from, const std::string& to)
{
    struct stat info
    {
    };

    if (::lstat (from.c_str(), &info) != 0)
        return errno;

    if (! S_ISDIR (info.st_mode))
    {
        // link() fails on an existing target; only once the new name exists is the old one removed.
        if (::link (from.c_str(), to.c_str()) == 0)
        {
            if (::unlink (from.c_str()) == 0)
                return 0;

            const int error = errno;
            ::unlink (to.c_str());
            return error;
        }

        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK)
            return errno;

        // No links here either: the name is checked and taken at once, as a new preset's is.
        if (::lstat (to.c_str(), &info) == 0)
            return EEXIST;

        return ::rename (from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }

    // A folder cannot be hard-linked. mkdir() claims the name (it fails when anything is there),
    // and rename() may then replace only that fresh empty folder of ours.
    if (::mkdir (to.c_str(), 0700) != 0)
        return errno;

    if (::rename (from.c_str(), to.c_str()) != 0)
    {
        const int error = errno;
        ::rmdir (to.c_str());
        return error;
    }

    return 0;
}

bool moveNoReplaceWithoutRenameat2 (const juce::File& from, const juce::File& to)
{
    return moveNoReplaceWithoutRenameat2Errno (from.getFullPathName().toStdString(), to.getFullPathName().toStdString())
           == 0;
}

int renameNoReplaceErrno (const juce::File& from, const juce::File& to)
{
    if (from.getFullPathName() == to.getFullPathName())
        return 0;

    if (to.exists())
        return EEXIST;

    if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(),
                     RENAME_NOREPLACE)
        == 0)
        return 0;

    // No no-replace rename on this file system or kernel, or a sandbox that blocks the call. The
    // framework's moveFileTo would delete an existing target first, so it is never used here.
    if (errno == EINVAL || errno == ENOSYS || errno == EPERM)
        return moveNoReplaceWithoutRenameat2Errno (from.getFullPathName().toStdString(),
                                                   to.getFullPathName().toStdString());

    return errno;
}

bool renameNoReplace (const juce::File& from, const juce::File& to)
{
    return renameNoReplaceErrno (from, to) == 0;
}

namespace
{
// The counting walk works on the raw bytes of the names: a name that is not text must be counted
// too, and may never be made into a string.
struct CountWalk
{
    std::string within; // links are followed only to places inside this real path
    std::set<std::pair<dev_t, ino_t>> entered;
    int budget = maxWalkEntries;
    FolderContents contents;

    void walk (const std::string& path, int depth)
    {
        struct stat self
        {
        };

        if (depth > maxWalkDepth)
        {
            contents.cutShort = true;
            return;
        }

        if (::stat (path.c_str(), &self) != 0 || ! entered.insert ({ self.st_dev, self.st_ino }).second)
            return;

        DIR* dir = ::opendir (path.c_str());

        if (dir == nullptr)
        {
            ++contents.unreadableFolders;
            contents.folderUnreadable = contents.folderUnreadable || depth == 0;
            return;
        }

        while (auto* entry = ::readdir (dir))
        {
            if (budget-- <= 0)
            {
                contents.cutShort = true;
                break;
            }

            if (entry->d_name[0] == '.')
                continue;

            const auto child = path + "/" + entry->d_name;
            struct stat info
            {
            };

            if (::lstat (child.c_str(), &info) != 0)
                continue;

            if (S_ISLNK (info.st_mode))
            {
                char resolved[PATH_MAX];
                const bool real = ::realpath (child.c_str(), resolved) != nullptr;
                const std::string target = real ? resolved : "";
                const bool inside = real && (target == within || target.rfind (within + "/", 0) == 0);

                if (! inside || ::stat (child.c_str(), &info) != 0)
                {
                    // Not followed; a link that names a file outside is still a file here.
                    if (real && ::stat (child.c_str(), &info) == 0 && S_ISREG (info.st_mode))
                        countFile (entry->d_name);
                    continue;
                }
            }

            if (S_ISDIR (info.st_mode))
                walk (child, depth + 1);
            else if (S_ISREG (info.st_mode))
                countFile (entry->d_name);
            else
                ++contents.others; // a FIFO, a socket or a device goes with the folder too
        }

        ::closedir (dir);
    }

    void countFile (const char* name)
    {
        const auto* ext = PluginConstants::presetExtension.toRawUTF8();
        const auto length = std::strlen (name), extLength = std::strlen (ext);

        if (length > extLength && std::memcmp (name + length - extLength, ext, extLength) == 0)
            ++contents.presets;
        else
            ++contents.others;
    }
};
} // namespace

FolderContents countFolderContents (const juce::File& folder)
{
    if (! folder.isDirectory())
        return {};

    // Links are followed only within the bank (within the folder itself when it lies elsewhere).
    const auto root = realPathOf (getPresetBankRoot());
    const auto self = realPathOf (folder);
    CountWalk walk;
    walk.within = (root.isNotEmpty() && (self == root || self.startsWith (root + "/")) ? root : self).toStdString();

    if (self.isNotEmpty())
        walk.walk (self.toStdString(), 0);

    return walk.contents;
}

void countFolderContents (const juce::File& folder, int& presets, int& others)
{
    const auto contents = countFolderContents (folder);
    presets = contents.presets;
    others = contents.others;
}

juce::String findNameOnDisk (const juce::File& file)
{
    const auto name = file.getFileName();
    const auto composedName = textchars::composeCanonically (name);
    juce::String caseMatch;

    // The system's own listing: the framework's would make strings of names that are not text.
    DIR* dir = ::opendir (file.getParentDirectory().getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return {};

    while (auto* entry = ::readdir (dir))
    {
        if (! isTextName (entry->d_name, std::strlen (entry->d_name)))
            continue;

        const auto entryName = juce::String::fromUTF8 (entry->d_name);

        if (entryName == name)
        {
            caseMatch = entryName;
            break;
        }

        if (equalIgnoringCase (textchars::composeCanonically (entryName), composedName))
            caseMatch = entryName;
    }

    ::closedir (dir);
    return caseMatch;
}

juce::Array<juce::File> equivalentNamesBeside (const juce::File& file)
{
    juce::Array<juce::File> found;
    const auto folder = file.getParentDirectory();
    const auto fileName = file.getFileName();
    const auto name = textchars::utf8Of (fileName);
    std::string composedName, composedEntry;
    const auto wanted = textchars::composeCanonically (name, composedName) ? std::string_view (composedName) : name;

    DIR* dir = name.empty() ? nullptr : ::opendir (folder.getFullPathName().toRawUTF8());

    if (dir == nullptr)
        return found;

    while (auto* entry = ::readdir (dir))
    {
        const std::string_view entryName (entry->d_name, std::strlen (entry->d_name));

        if (entryName == name || ! isTextName (entryName.data(), entryName.size()))
            continue;

        const auto composed =
            textchars::composeCanonically (entryName, composedEntry) ? std::string_view (composedEntry) : entryName;

        if (composed == wanted)
            if (const auto twin =
                    childFileNamed (folder, juce::String::fromUTF8 (entryName.data(), (int) entryName.size()));
                twin != juce::File())
                found.add (twin);
    }

    ::closedir (dir);
    return found;
}

bool isChangedOnDisk (const juce::File& file, const FileVersion& remembered)
{
    if (! remembered.isKnown())
        return false;

    const auto now = FileVersion::of (file);

    if (! now.isKnown() || ! remembered.matches (now))
        return true;

    // A name whose accents the folder encodes another way is still the same name.
    const auto onDisk = findNameOnDisk (file);
    return onDisk.isNotEmpty() && ! textchars::canonicallyEquivalent (onDisk, file.getFileName());
}

juce::String bankKeyFor (const juce::File& file)
{
    if (file == juce::File())
        return {};

    const auto root = getPresetBankRoot();

    if (! isInside (file, root))
        return {};

    const auto rel = file.getFullPathName().substring (root.getFullPathName().length() + 1);

    if (rel.isEmpty() || rel.startsWith ("..") || holdsControlOrBackslash (rel))
        return {};

    return rel;
}

juce::File fileForBankKey (const juce::String& key)
{
    // A key comes from a saved session or the settings file: anything that could point outside
    // the bank (an absolute path, "." or ".." parts, empty parts) names no file. The key is joined
    // to the root by text, so a leading "~" is only a name inside the bank ("~x.ZEFTPreset"), as
    // bankKeyFor gives it.
    if (key.isEmpty() || key.startsWith ("..") || key.startsWithChar ('/') || holdsControlOrBackslash (key))
        return {};

    for (int start = 0;;)
    {
        const auto slash = key.indexOfChar (start, '/');
        const auto part = key.substring (start, slash < 0 ? key.length() : slash);

        if (part.isEmpty() || part == "." || part == "..")
            return {};

        if (slash < 0)
            break;

        start = slash + 1;
    }

    const auto root = getPresetBankRoot();
    const juce::File file (root.getFullPathName() + "/" + key);

    return isInside (file, root) ? file : juce::File();
}

juce::File childFileNamed (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};

    const juce::File file (folder.getFullPathName() + "/" + name);
    return file.getParentDirectory() == folder ? file : juce::File();
}
