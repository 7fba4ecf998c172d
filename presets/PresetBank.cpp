#include "presets/PresetBank.h"
#include "processor/PluginConstants.h"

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
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::File presetsFolderIn (const juce::File& dataDirectory)
{
    return dataDirectory.getChildFile ("Vantrel").getChildFile (PluginConstants::displayName).getChildFile ("Presets");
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

// Copies a file to a path where nothing may exist yet: O_EXCL makes the creation fail rather
// than open a file that appeared meanwhile. A partial copy is removed again. The source is read
// as every outside file is: a regular file only, at most the size a preset may have.
bool copyFileNoReplace (const juce::File& from, const juce::File& to)
{
    juce::MemoryBlock data;

    if (readRegularFileCapped (from, (size_t) maxPresetFileBytes, data) != CappedReadResult::ok)
        return false;

    const auto path = to.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    bool ok = true;
    const auto* bytes = static_cast<const char*> (data.getData());

    for (size_t done = 0; ok && done < data.getSize();)
    {
        const auto n = ::write (fd, bytes + done, data.getSize() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            ok = false;
        else
            done += (size_t) n;
    }

    if (::close (fd) != 0)
        ok = false;

    if (! ok)
        ::unlink (path);

    return ok;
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
void walkFiles (const juce::File& folder, const juce::String& within, const std::function<void (const juce::File&)>& visit)
{
    std::set<std::pair<dev_t, ino_t>> entered;
    int budget = maxWalkEntries;

    std::function<void (const juce::String&, int)> walk = [&] (const juce::String& path, int depth)
    {
        struct stat self {};

        if (depth > maxWalkDepth || ::stat (path.toRawUTF8(), &self) != 0 || ! entered.insert ({ self.st_dev, self.st_ino }).second)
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
            struct stat info {};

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

    return presetsFolderIn (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share"));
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
    const auto sourcePath = realPathOf (source);

    walkFiles (source, sourcePath, [&] (const juce::File& file)
    {
        if (! file.getFileName().endsWith (PluginConstants::presetExtension) || ! file.getFullPathName().startsWith (sourcePath + "/"))
            return;

        const auto rel = file.getFullPathName().substring (sourcePath.length() + 1);

        if (rel.startsWith (".."))
            return;

        // Joined by text: a factory folder named "~x" must stay inside the bank.
        const juce::File target (root.getFullPathName() + "/" + rel);

        // A factory preset never replaces a user's file.
        if (! isInside (target, root) || target.exists())
            return;

        if (createPresetFolder (target.getParentDirectory()).failed() || ! copyFileNoReplace (file, target))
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

bool moveNoReplaceWithoutRenameat2 (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName().toStdString();
    const auto toPath = to.getFullPathName().toStdString();
    struct stat info {};

    if (::lstat (fromPath.c_str(), &info) != 0)
        return false;

    if (! S_ISDIR (info.st_mode))
    {
        // link() fails on an existing target; only once the new name exists is the old one removed.
        if (::link (fromPath.c_str(), toPath.c_str()) != 0)
            return false;

        if (::unlink (fromPath.c_str()) != 0)
        {
            ::unlink (toPath.c_str());
            return false;
        }

        return true;
    }

    // A folder cannot be hard-linked. mkdir() claims the name (it fails when anything is there),
    // and rename() may then replace only that fresh empty folder of ours.
    if (::mkdir (toPath.c_str(), 0700) != 0)
        return false;

    if (::rename (fromPath.c_str(), toPath.c_str()) != 0)
    {
        ::rmdir (toPath.c_str());
        return false;
    }

    return true;
}

bool renameNoReplace (const juce::File& from, const juce::File& to)
{
    if (from.getFullPathName() == to.getFullPathName())
        return true;

    if (to.exists())
        return false;

    if (::renameat2 (AT_FDCWD, from.getFullPathName().toRawUTF8(), AT_FDCWD, to.getFullPathName().toRawUTF8(),
                     RENAME_NOREPLACE)
        == 0)
        return true;

    // No no-replace rename on this file system or kernel, or a sandbox that blocks the call. The
    // framework's moveFileTo would delete an existing target first, so it is never used here.
    if (errno == EINVAL || errno == ENOSYS || errno == EPERM)
        return moveNoReplaceWithoutRenameat2 (from, to);

    return false;
}

void countFolderContents (const juce::File& folder, int& presets, int& others)
{
    presets = 0;
    others = 0;

    if (! folder.isDirectory())
        return;

    // Links are followed only within the bank (within the folder itself when it lies elsewhere).
    const auto root = realPathOf (getPresetBankRoot());
    const auto self = realPathOf (folder);
    const auto within = root.isNotEmpty() && (self == root || self.startsWith (root + "/")) ? root : self;
    int all = 0;

    walkFiles (folder, within, [&] (const juce::File& file)
    {
        ++all;

        if (file.getFileName().endsWith (PluginConstants::presetExtension))
            ++presets;
    });

    others = juce::jmax (0, all - presets);
}

juce::String findNameOnDisk (const juce::File& file)
{
    const auto name = file.getFileName();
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

        if (entryName.equalsIgnoreCase (name))
            caseMatch = entryName;
    }

    ::closedir (dir);
    return caseMatch;
}

bool isChangedOnDisk (const juce::File& file, juce::int64 rememberedTime)
{
    if (rememberedTime == 0)
        return false;

    const auto now = file.exists() ? file.getLastModificationTime().toMilliseconds() : (juce::int64) 0;

    if (now != rememberedTime)
        return true;

    const auto onDisk = findNameOnDisk (file);
    return onDisk.isNotEmpty() && onDisk != file.getFileName();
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
