#include "bank/BankMetadata.h"

#include "bank/BankMoves.h"
#include "presets/InstanceLock.h"
#include "presets/PresetHost.h"
#include "presets/PresetStore.h"

namespace
{
juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

// Store checks answer in lower case; a sentence shown on its own starts with a capital.
juce::String capitalised (const juce::String& text)
{
    return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
}

juce::String changedSinceOpened (const juce::String& quotedName)
{
    return quotedName
           + " changed on disk since it was read (another instance, or the file manager). Nothing was written - "
             "open it again to work from the current contents.";
}

juce::String goneSinceRead (const juce::String& quotedName)
{
    return quotedName + " is gone (moved, renamed or deleted, " + inAnotherWindowOrOutside()
           + "). Nothing was written.";
}

// A tag picked from the menu opens no form: the musician picks it again from a menu that shows
// the preset as it is now.
juce::String changedUnderTheTag (const juce::String& quotedName)
{
    return quotedName
           + " changed on disk since the tag was picked (another instance, or the file manager). Nothing was "
             "written - pick the tag again from the tags menu, which shows the preset's tags as they are now.";
}

juce::String writerBusy()
{
    return PresetBankLock::anotherWindowIsWriting() + " Nothing was written; try again in a moment.";
}

// `opening` without its full stop; the reason follows when it is known.
juce::String writeFailed (const juce::File& file, const juce::String& opening)
{
    if (const auto refusal = validateSaveTarget (file); refusal.isNotEmpty())
        return refusal;

    const auto reason = writeFailureReason (file, lastAtomicWriteError());
    return opening + (reason.isEmpty() ? juce::String (".") : ": " + reason + ".");
}

// Records the rewritten file again when it is the loaded preset, so that a later SAVE does not
// take this edit for a change by someone else.
void recordIfLoaded (PresetHost& host, const LoadedPresetBefore& before, const juce::File& file)
{
    if (before.file == file)
        recordLoadedPreset (host, before, file, before.name);
}
} // namespace

MetadataFields readMetadataForEditing (const juce::File& file)
{
    MetadataFields fields;

    if (file == juce::File())
    {
        fields.message = "Select a preset first, then EDIT DESCRIPTION AND TAGS.";
        return fields;
    }

    // Taken before the read: a change between the two then counts as a change since opening.
    fields.opened = FileVersion::of (file);
    PresetState state;

    if (! readPresetFile (file, state))
    {
        fields.message =
            file.existsAsFile() ? "Could not read that file." : "That preset moved or vanished; nothing was changed.";
        return fields;
    }

    fields.ok = true;
    fields.name = file.getFileNameWithoutExtension();
    fields.description = applyChannelModeNote (state.note, false, 0);
    fields.tags = joinTags (state.tags);
    return fields;
}

MetadataResult writeMetadata (PresetHost& host, const juce::File& file, const FileVersion& opened,
                              const juce::String& description, const juce::String& tagsText)
{
    if (const auto warning = descriptionLengthWarning (description); warning.isNotEmpty())
        return { false, capitalised (warning) };

    if (const auto warning = validateTagList (tagsText); warning.isNotEmpty())
        return { false, capitalised (warning) };

    const auto name = quoted (file.getFileNameWithoutExtension());

    // The check and the rewrite are one step for all instances: of two edits sent at the same
    // moment, the second finds the first one's file changed.
    const PresetBankLock lock (file);

    switch (lock.check (file, PresetBankLock::Item::preset, opened))
    {
        case PresetBankLock::Check::busy: return { false, writerBusy() };
        case PresetBankLock::Check::gone: return { false, goneSinceRead (name) };
        case PresetBankLock::Check::changed: return { false, changedSinceOpened (name) };
        case PresetBankLock::Check::ready: break;
    }

    // Taken before the write: whether another instance had already changed the file decides
    // whether the loaded preset's remembered time may be refreshed.
    const auto loaded = takeLoadedPreset (host);

    if (! updatePresetMetadata (file, description, splitTags (tagsText)))
        return { false, writeFailed (file, "Could not update that preset's description and tags") };

    recordIfLoaded (host, loaded, file);
    return { true, "Description and tags updated for " + name + "." };
}

MetadataResult toggleTagIn (PresetHost& host, const juce::File& file, const juce::String& tag)
{
    const auto read = FileVersion::of (file);
    PresetState state;

    if (! readPresetFile (file, state))
        return { false, "Could not read that preset." };

    auto tags = state.tags;
    const auto present = tags.indexOf (tag, true);
    const bool adding = present < 0;

    if (adding)
    {
        if (const auto warning = validateTag (tag); warning.isNotEmpty())
            return { false, capitalised (warning) };

        tags.add (tag);

        // The tag count limit and duplicates are refused here.
        if (const auto warning = validateTagList (joinTags (tags)); warning.isNotEmpty())
            return { false, capitalised (warning) };
    }
    else
    {
        tags.remove (present);
    }

    const auto loaded = takeLoadedPreset (host);
    const PresetBankLock lock (file);

    switch (lock.check (file, PresetBankLock::Item::preset, read))
    {
        case PresetBankLock::Check::busy: return { false, writerBusy() };
        case PresetBankLock::Check::gone: return { false, goneSinceRead (quoted (file.getFileNameWithoutExtension())) };
        case PresetBankLock::Check::changed:
            return { false, changedUnderTheTag (quoted (file.getFileNameWithoutExtension())) };
        case PresetBankLock::Check::ready: break;
    }

    if (! updatePresetMetadata (file, state.note, tags))
        return { false, writeFailed (file, "Could not update that preset's tags") };

    recordIfLoaded (host, loaded, file);

    return { true, quoted (tag) + (adding ? " added to " : " removed from ")
                       + quoted (file.getFileNameWithoutExtension()) + "." };
}
