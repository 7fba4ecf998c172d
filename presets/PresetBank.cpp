#include "presets/PresetBank.h"
#include "processor/PluginConstants.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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
// than open a file that appeared meanwhile. A partial copy is removed again.
bool copyFileNoReplace (const juce::File& from, const juce::File& to)
{
    juce::FileInputStream in (from);

    if (! in.openedOk())
        return false;

    const auto path = to.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

    if (fd < 0)
        return false;

    bool ok = true;
    char buffer[16384];

    for (;;)
    {
        const auto got = in.read (buffer, (int) sizeof (buffer));

        if (got <= 0)
        {
            ok = got == 0 && in.isExhausted();
            break;
        }

        for (int done = 0; done < got;)
        {
            const auto n = ::write (fd, buffer + done, (size_t) (got - done));

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
            {
                ok = false;
                break;
            }

            done += (int) n;
        }

        if (! ok)
            break;
    }

    if (::close (fd) != 0)
        ok = false;

    if (! ok)
        ::unlink (path);

    return ok;
}
} // namespace

juce::File getUserPresetRoot()
{
    const auto v = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // A relative value is ignored, as the base-directory rules ask; "~" stands for the home folder.
    if (v.isNotEmpty() && juce::File::isAbsolutePath (v))
        return presetsFolderIn (juce::File (v));

    return presetsFolderIn (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share"));
}

juce::StringArray getSystemDataDirectories()
{
    return { "/usr/local/share", "/usr/share" };
}

void seedBankFromFactoryPresets (const juce::File& root, const juce::StringArray& systemDataDirectories)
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
        return;

    // noCycles: a link loop among the system's folders must not hang the host.
    for (const auto& entry : juce::RangedDirectoryIterator (source, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();

        if (! file.getFileName().endsWith (PluginConstants::presetExtension) || ! isInside (file, source))
            continue;

        const auto rel = file.getFullPathName().substring (source.getFullPathName().length() + 1);

        if (rel.startsWith (".."))
            continue;

        // Joined by text: a factory folder named "~x" must stay inside the bank.
        const juce::File target (root.getFullPathName() + "/" + rel);

        if (! isInside (target, root) || target.exists())
            continue;

        if (createPresetFolder (target.getParentDirectory()).failed())
            continue;

        copyFileNoReplace (file, target);
    }
}

juce::File getPresetBankRoot()
{
    // Computed once per process; concurrent first callers wait for the first one.
    static const juce::File root = []
    {
        const auto r = getUserPresetRoot();
        const bool existed = r.exists();

        if (! existed)
            r.createDirectory();

        // A bank that existed is never seeded again, even when it is empty.
        if (! existed && r.isDirectory())
            seedBankFromFactoryPresets (r, getSystemDataDirectories());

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

    int all = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        ++all;

        if (entry.getFile().getFileName().endsWith (PluginConstants::presetExtension))
            ++presets;
    }

    others = juce::jmax (0, all - presets);
}

juce::String findNameOnDisk (const juce::File& file)
{
    const auto name = file.getFileName();
    juce::String caseMatch;

    for (const auto& entry : juce::RangedDirectoryIterator (file.getParentDirectory(), false, "*",
                                                            juce::File::findFilesAndDirectories))
    {
        const auto entryName = entry.getFile().getFileName();

        if (entryName == name)
            return entryName;

        if (entryName.equalsIgnoreCase (name))
            caseMatch = entryName;
    }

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
    // the bank (an absolute or "~" path, "." or ".." parts, empty parts) names no file.
    if (key.isEmpty() || key.startsWith ("..") || key.startsWithChar ('/') || key.startsWithChar ('~')
        || holdsControlOrBackslash (key))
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
