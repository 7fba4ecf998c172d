#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Replacing a file that other programs may be reading, so that it is either unchanged or whole.
// Used by every writer of the preset store (presets, the Default, the settings file).

// The file a write to `file` must replace: `file` itself, or, when it is a symbolic link, the end
// of its chain of links. Replacing the link itself would turn it into a plain file, and the
// linked copy would silently stop receiving the changes.
juce::File resolveWriteTarget (const juce::File& file);

// Writes `data` to a new temporary file beside the link target, syncs it, renames it over the
// target (rename(2) never deletes the target first) and syncs the folder, so the rename survives
// a power cut. The temporary file is removed on every failure; an existing target keeps its
// permission bits. Stale temporary files of ours in that folder (see below) are cleared first.
// False when anything failed; the target is then as it was.
bool replaceFileAtomically (const juce::File& file, const void* data, size_t size);

// The same for a file that must not exist yet (a new preset): the last step never replaces
// anything, so of two instances creating the same name at once, one gets `exists` and its data
// goes nowhere. Where the file system offers no no-replace rename, a hard link takes its place.
enum class AtomicCreateResult
{
    created,
    exists, // something already had the name; nothing was changed
    failed
};

AtomicCreateResult createFileAtomically (const juce::File& file, const void* data, size_t size);

// The system's error number for the last write of this thread that failed (0 when unknown), so
// a caller can say why: a full disk, a read-only folder.
int lastAtomicWriteError();
void setLastAtomicWriteError (int error);

// Temporary files of ours (isTemporaryFileName) that a crash between the write and the rename
// left behind: regular files of this user, untouched for longer than a save can take. Removed when
// their folder is next written. Nothing else is ever removed: older builds' temporary names are
// ordinary preset names. Returns how many were removed.
int removeStaleTemporaryFiles (const juce::File& folder);

// How long a temporary file must have been left alone before it counts as stale. A save in
// progress in another instance writes its temporary file within milliseconds.
constexpr juce::int64 staleTemporaryFileAgeMs = 10 * 60 * 1000;

// Flushes a folder's entries (a rename in it) to the disk.
void syncFolder (const juce::File& folder);
