/*
 * Decides, before anything is written, where SAVE or SAVE AS puts a preset and whether the loaded
 * file is renamed, and turns failures into sentences for the musician. planPresetSave returns a
 * SavePlan that carries either an error or a target, plus renameFrom when a SAVE under a new name
 * moves the loaded file. It leans on the bank's childFileNamed, equivalentNamesBeside and
 * isChangedOnDisk. The other functions word a missing loaded preset, an unusable target file and
 * an errno from a failed write. The last of these is a lower-case clause, empty when no cause is
 * known.
 */
#include "presets/SavePlanning.h"
#include "core/PluginConstants.h"
#include "presets/PresetBank.h"
#include "presets/PresetNames.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace
{
juce::String withCapital (const juce::String& sentence)
{
    // Name rules return sentences that start in lower case, so the first character is raised for
    // display.
    return sentence.substring (0, 1).toUpperCase() + sentence.substring (1);
}

SavePlan refusal (const juce::String& error)
{
    SavePlan plan;
    plan.error = error;
    return plan;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// A preset file other than `except` whose name is the target's with its accents encoded another way.
bool lookalikePresetBeside (const juce::Array<juce::File>& lookalikes, const juce::File& except = {})
{
    // An entry counts only while it exists as a file. `except` lets SAVE ignore the loaded file
    // itself.
    return std::any_of (lookalikes.begin(), lookalikes.end(),
                        [&] (const juce::File& f) { return f != except && f.existsAsFile(); });
}
} // namespace

SavePlan planPresetSave (const juce::File& loadedFile, const FileVersion& loadedVersion, const juce::File& folder,
                         bool saveAs, const juce::String& name)
{
    const auto nameError = validatePresetName (name);

    if (nameError.isNotEmpty())
        return refusal (withCapital (nameError));

    const auto fileName = name + PluginConstants::presetExtension;

    if (saveAs)
    {
        // childFileNamed gives an empty File when the name would not stay inside the folder.
        const auto target = childFileNamed (folder, fileName);

        // A name that passed the rules always joins inside its folder; anything else is refused
        // rather than written somewhere else.
        if (target == juce::File())
            return refusal (withCapital (validatePresetName ("/")));

        // A name that differs from another only in how its accents are encoded is that name.
        const auto lookalikes = equivalentNamesBeside (target);

        // A SAVE AS onto the loaded preset is refused, even under a differently encoded spelling,
        // because only SAVE overwrites it.
        if (loadedFile != juce::File() && (target == loadedFile || lookalikes.contains (loadedFile)))
            return refusal ("That IS the loaded preset. Use SAVE.");

        // No exception here, so any existing lookalike blocks the name.
        if (target.existsAsFile() || lookalikePresetBeside (lookalikes))
            return refusal (quoted (name) + " is taken here. Pick another name, or rename the other one first.");

        SavePlan plan;
        plan.target = target;
        return plan;
    }

    if (loadedFile == juce::File())
        return refusal ("Nothing loaded to overwrite. Use SAVE AS (or load a preset first).");

    if (! loadedFile.existsAsFile())
        return refusal (missingLoadedPresetMessage (loadedFile));

    // Compares the file with the version noted when it was loaded.
    if (isChangedOnDisk (loadedFile, loadedVersion))
        return refusal (
            "Changed on disk since you loaded it (another instance, or the file manager). Reload it, or use SAVE AS.");

    // SAVE never changes folders.
    const auto target = childFileNamed (loadedFile.getParentDirectory(), fileName);

    if (target == juce::File())
        return refusal (withCapital (validatePresetName ("/")));

    SavePlan plan;
    plan.target = target;

    // Same file as the loaded one, so this is a plain overwrite with no rename.
    if (target == loadedFile)
        return plan;

    // The loaded file is excluded because it is the one about to move, but any other lookalike
    // blocks the rename.
    if (target.existsAsFile() || lookalikePresetBeside (equivalentNamesBeside (target), loadedFile))
        return refusal ("Renaming to " + quoted (name)
                        + " would overwrite an existing preset. Rename or delete it first.");

    // The Default keeps its name: a new preset is written beside it.
    if (loadedFile != getDefaultPresetFile())
        plan.renameFrom = loadedFile;

    return plan;
}

juce::String inAnotherWindowOrOutside()
{
    return "in another " + PluginConstants::displayName + " window or outside " + PluginConstants::displayName;
}

juce::String missingLoadedPresetMessage (const juce::File& loadedFile)
{
    // The checks run from the folder down: a missing folder first, then a folder in the file's
    // place, then a plain missing file.
    if (! loadedFile.getParentDirectory().isDirectory())
        return "The folder that held the loaded preset was renamed, moved or deleted, " + inAnotherWindowOrOutside()
               + ". ZEFT does not guess which folder it became. Open the preset again, or use SAVE AS.";

    if (loadedFile.isDirectory())
        return "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.";

    return "The loaded preset's file is gone (moved, renamed or deleted, " + inAnotherWindowOrOutside()
           + "). Use SAVE AS.";
}

juce::String validateSaveTarget (const juce::File& file)
{
    if (file.isDirectory())
        return quoted (file.getFileName())
               + " is a folder on disk, not a preset. Move it or remove it, then try again.";

    // A target that does not exist yet, or that can be written, passes with the empty text.
    if (! file.existsAsFile() || file.hasWriteAccess())
        return {};

    return quoted (file.getFileNameWithoutExtension()) + " is locked (read-only). Unlock it, then save again.";
}

juce::String writeFailureReason (const juce::File& target, int error)
{
    const auto root = getPresetBankRoot();
    const auto rootPath = root.getFullPathName();
    struct stat info
    {
    };

    // Applies only to a target inside the bank's root. The added "/" keeps a sibling folder whose
    // name merely begins with the root's from matching. lstat looks at the root itself, so a link
    // is told apart from what it points to.
    if (target.getFullPathName().startsWith (rootPath + "/") && ::lstat (rootPath.toRawUTF8(), &info) == 0)
    {
        struct stat followed
        {
        };
        const bool reachable = ::stat (rootPath.toRawUTF8(), &followed) == 0;

        // A link that stat cannot follow points nowhere.
        if (S_ISLNK (info.st_mode) && ! reachable)
            return "the preset bank's folder " + quoted (rootPath) + " is a link to a place that does not exist";

        if (reachable && ! S_ISDIR (followed.st_mode))
            return "the preset bank's folder " + quoted (rootPath) + " is a file, not a folder";
    }

    const auto folder = target.getParentDirectory();

    // Common errors get a sentence, while any other error, including 0, gives the empty text.
    switch (error)
    {
        case ENOSPC: return "the disk is full";
        case EDQUOT: return "your disk quota is used up";
        case EFBIG: return "the disk is full, or the file is larger than this system allows";
        case EROFS: return "the disk is mounted read-only";
        case EACCES:
        case EPERM:
            return "the folder " + quoted (folder.getFileName()) + " is read-only (no permission to write there)";
        case ENOENT:
        case ENOTDIR: return "the folder " + quoted (folder.getFileName()) + " is gone or is not a folder";
        default: break;
    }

    return {};
}
