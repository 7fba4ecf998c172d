#pragma once

#include "presets/FileVersion.h"

#include <juce_core/juce_core.h>

#include <string>

// The preset bank on disk: where it lives, its first-use seeding with factory presets, folders,
// renames that never replace, and bank keys (a preset's path relative to the bank root with "/"
// separators). Free functions; the only state is the bank root, cached once per process. Any
// thread.

// The user's data folder: XDG_DATA_HOME when it is absolute once a leading "~" stands for the home
// folder, else ~/.local/share. A value still not absolute after that ("~someone" of an unknown
// user, a relative home) is ignored; with no absolute home at all, no folder (an empty File).
juce::File getUserDataHome();

// A name as a directory listing gives it, checked before anything makes a string of it. A name
// that is not UTF-8 (a pack unpacked in another system's encoding) cannot live in the framework's
// strings: made from the name alone, the string's buffer is sized by decoding the bytes and then the
// bytes are copied, which can run past it; made with a length, it keeps the bytes, which its text
// functions step through by other rules than they read them. Walks of the bank leave such names out.
bool isTextName (const char* name, size_t length);

// Whether a raw name ends in the preset extension, ignoring case as the framework's wildcard
// listings do. Byte by byte: the extension is ASCII, and the name's other bytes need not be.
bool hasPresetExtension (const char* name, size_t length);

// Where the bank root belongs: the user's data folder, then Vantrel/ZEFT/Presets.
juce::File getUserPresetRoot();

// The cached bank root, created (and seeded with factory presets when it did not exist) at the
// first call in the process.
juce::File getPresetBankRoot();

juce::File getDefaultPresetFile();

juce::Result createPresetFolder (const juce::File& folder);

// Renames a file or a folder; never replaces anything that exists at `to`.
bool renameNoReplace (const juce::File& from, const juce::File& to);

// The same, saying why it failed: 0, or the system's error number (EEXIST when something has the
// name), so that a caller can name the cause: a full disk, a read-only mount, another disk.
int renameNoReplaceErrno (const juce::File& from, const juce::File& to);

// The no-replace move used where renameat2 offers no RENAME_NOREPLACE: a hard link and an unlink
// for a file, a fresh empty folder renamed over for a folder. Both fail on an existing target.
// Where the file system has no hard links either (many FUSE, SMB and NFS mounts), a file's new
// name is checked and taken at once by a plain rename, as a new preset's is there: the only move
// such a mount allows, and only what another program puts there in the instant between the two
// could still be replaced.
bool moveNoReplaceWithoutRenameat2 (const juce::File& from, const juce::File& to);
int moveNoReplaceWithoutRenameat2Errno (const std::string& from, const std::string& to);

// Counts the files below a folder (hidden ones left out): preset files and other files, special
// files (FIFOs, sockets, devices) and names that are not text among them, and what could not be
// counted. Links are followed only when they stay inside the bank, and the walk is bounded
// (maxWalkEntries entries, maxWalkDepth levels).
struct FolderContents
{
    int presets = 0;
    int others = 0;
    int unreadableFolders = 0;     // folders whose entries could not be listed, the folder itself included
    bool folderUnreadable = false; // the folder itself could not be listed
    bool cutShort = false;         // the walk stopped at its bounds: there is more than was counted
};

FolderContents countFolderContents (const juce::File& folder);
void countFolderContents (const juce::File& folder, int& presets, int& others);
constexpr int maxWalkEntries = 200000;
constexpr int maxWalkDepth = 64;
// Whether the file is no longer the version remembered (another instance or the file manager
// rewrote, replaced or removed it, or changed its name's letter case). Nothing remembered: false.
bool isChangedOnDisk (const juce::File& file, const FileVersion& remembered);
// The file's name as its folder writes it: the entry of that name, else the last one listed whose
// name equals it ignoring letter case and how its accents are encoded; empty when none does.
juce::String findNameOnDisk (const juce::File& file);

// The entries of the file's folder whose names are canonically equivalent to its name without
// being it: the same characters with their accents encoded another way ("e" and U+0301 beside
// "é"). Every list shows them as one name, and a file system that normalises names holds them as
// one, so they are the same name. Empty when the folder cannot be listed.
juce::Array<juce::File> equivalentNamesBeside (const juce::File& file);

juce::String bankKeyFor (const juce::File& file);
juce::File fileForBankKey (const juce::String& key);

// Joins a user-given name to its folder by text. The framework's getChildFile would take a name
// such as "~x" as a path in the home directory. Gives no file when the name is empty, ".", ".."
// or holds a "/".
juce::File childFileNamed (const juce::File& folder, const juce::String& name);

// Factory presets: the system data directories searched, in order, and the copy itself (never
// replacing a file; false when a preset could not be copied for a reason a later start can mend:
// a full disk or quota).
juce::StringArray getSystemDataDirectories();
bool seedBankFromFactoryPresets (const juce::File& root, const juce::StringArray& systemDataDirectories);

// Creates the bank root and seeds it: at once when it is new, and again (only what is missing)
// when an earlier copy into it did not finish, for instance on a full disk.
void prepareBankRoot (const juce::File& root, const juce::StringArray& systemDataDirectories);
