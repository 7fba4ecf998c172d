#include "browser/BrowserListsModel.h"
#include "presets/PresetBank.h"
#include "presets/SearchFolding.h"
#include "tests/bank/BankTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace banktest;

// The folder tree and a folder's preset rows, as the lists read them from disk, against the
// straightforward way of reading them: every name made into a file by the framework's own parse of
// its whole path, and the files sorted as paths. Names of every kind the order and the parse treat
// in their own ways, and folders given by paths that are not plain.

namespace
{
const char* const hostileNames[] = { "Bass",
                                     "bass",
                                     "BASS",
                                     "a 2",
                                     "a 10",
                                     "a 007",
                                     "a 7",
                                     "a 0070",
                                     "x 123456789012345678901234567890",
                                     "x 123456789012345678901234567889",
                                     " lead",
                                     "lead",
                                     "\xc3\xa9t\xc3\xa9",
                                     "e\xcc\x81t\xc3\xa9",
                                     "\xc3\x89T\xc3\x89",
                                     "_x",
                                     "a-1",
                                     "a.1",
                                     "a.",
                                     "ends in two dots..",
                                     "x..y",
                                     "back\\slash",
                                     "~tilde",
                                     "~",
                                     "#hash & (paren)" };

// A path below a folder, made by the parse (getChildFile would take "~..." as a path of its own).
juce::File below (const juce::File& folder, const juce::String& relative)
{
    return juce::File (folder.getFullPathName() + "/" + relative);
}

// A folder nothing may read while it lives (an owner with every right still can).
struct LockedFolder
{
    explicit LockedFolder (const juce::File& f)
        : folder (f)
    {
        locked = folder.createDirectory() && below (folder, "inside").createDirectory()
                 && ::chmod (folder.getFullPathName().toRawUTF8(), 0) == 0;
    }
    ~LockedFolder() { ::chmod (folder.getFullPathName().toRawUTF8(), 0755); }
    juce::File folder;
    bool locked = false;
};

struct Entry
{
    std::string name;
    unsigned char type;
};

std::vector<Entry> entriesOf (const juce::String& path)
{
    std::vector<Entry> entries;
    if (DIR* dir = ::opendir (path.toRawUTF8()))
    {
        while (auto* de = ::readdir (dir))
            entries.push_back ({ de->d_name, de->d_type });
        ::closedir (dir);
    }
    return entries;
}

bool isFolderEntry (const juce::String& path, const Entry& e, bool followLinks)
{
    if (e.type == DT_DIR)
        return true;
    if (e.type != DT_UNKNOWN && ! (followLinks && e.type == DT_LNK))
        return false;
    struct stat info;
    const auto full = (path + "/" + juce::String::fromUTF8 (e.name.c_str())).toStdString();
    return (followLinks ? ::stat (full.c_str(), &info) : ::lstat (full.c_str(), &info)) == 0 && S_ISDIR (info.st_mode);
}

void straightforwardTree (const juce::File& folder, juce::Array<juce::File>& out)
{
    const auto path = folder.getFullPathName();
    juce::Array<juce::File> subfolders;
    for (const auto& e : entriesOf (path))
        if (e.name[0] != '.' && isTextName (e.name.c_str(), e.name.size()) && isFolderEntry (path, e, false))
            subfolders.add (juce::File (path + "/" + juce::String::fromUTF8 (e.name.c_str())));
    sortPresetPaths (subfolders);
    for (const auto& sub : subfolders)
    {
        out.add (sub);
        straightforwardTree (sub, out);
    }
}

juce::Array<juce::File> straightforwardRows (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    juce::Array<juce::File> rows;
    for (const auto& e : entriesOf (path))
    {
        if (! hasPresetExtension (e.name.c_str(), e.name.size()) || ! isTextName (e.name.c_str(), e.name.size())
            || isFolderEntry (path, e, true))
            continue;
        const juce::File file (path + "/" + juce::String::fromUTF8 (e.name.c_str()));
        if (! file.getFileName().startsWith ("._"))
            rows.add (file);
    }
    sortPresetPaths (rows);
    for (int r = 1; r < rows.size(); ++r)
        if (rows.getReference (r).getFileNameWithoutExtension().equalsIgnoreCase ("Default"))
        {
            rows.move (r, 0);
            break;
        }
    return rows;
}

// The same folder by paths the framework would still make plain: a "." or ".." part in them.
std::vector<juce::File> waysToName (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto parent = folder.getParentDirectory().getFullPathName();
    return { folder, juce::File::createFileWithoutCheckingPath (parent + "/./" + folder.getFileName()),
             juce::File::createFileWithoutCheckingPath (path + "/../" + folder.getFileName()),
             juce::File::createFileWithoutCheckingPath (path + "/.") };
}

TEST (BrowserListings, TheTreeIsTheOneTheFrameworksPathsGive)
{
    TempBank bank;
    const auto top = bank.root.getChildFile ("Top");
    for (const char* outer : hostileNames)
        for (const char* inner : { "", "/9", "/10", "/Sub", "/sub", "/a.", "/a./b" })
            ASSERT_TRUE (below (top, juce::String::fromUTF8 (outer) + inner).createDirectory()) << outer << inner;
    // Left out: hidden folders, a name that is not UTF-8, a link to a folder, a file.
    ASSERT_TRUE (top.getChildFile (".hidden/x").createDirectory());
    ASSERT_EQ (::mkdir ((top.getFullPathName() + "/bad\xff").toRawUTF8(), 0755), 0);
    ASSERT_EQ (::symlink (top.getChildFile ("Bass").getFullPathName().toRawUTF8(),
                          top.getChildFile ("Link").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (top.getChildFile ("a file").replaceWithText ("x"));
    // A chain deeper than the descriptors the walk may hold, and a folder that cannot be read.
    auto deep = top.getChildFile ("Deep");
    for (int i = 0; i < 40; ++i)
        deep = deep.getChildFile (i % 2 == 0 ? "d" : "d.");
    ASSERT_TRUE (deep.createDirectory());
    const LockedFolder locked (below (top, "Locked"));
    ASSERT_TRUE (locked.locked);

    for (const auto& start : waysToName (top))
    {
        SCOPED_TRACE (start.getFullPathName());
        juce::Array<juce::File> expected;
        straightforwardTree (start, expected);
        ASSERT_GT (expected.size(), 7 * (int) std::size (hostileNames));

        const int before = openDescriptors();
        juce::Array<juce::File> read;
        BrowserListsModel::collectFolders (start, read);
        EXPECT_EQ (openDescriptors(), before);
        ASSERT_EQ (read.size(), expected.size());
        for (int i = 0; i < read.size(); ++i)
            ASSERT_EQ (read[i].getFullPathName(), expected[i].getFullPathName()) << i;
    }
}

TEST (BrowserListings, AFoldersRowsAreTheOnesTheFrameworksPathsGive)
{
    TempBank bank;
    const auto folder = bank.root.getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    const auto make = [&] (const std::string& name)
    {
        const auto path = folder.getFullPathName().toStdString() + "/" + name;
        ASSERT_TRUE (juce::File (juce::String::fromUTF8 (path.c_str())).replaceWithText ("x")) << name;
    };
    for (const char* name : hostileNames)
        make (std::string (name) + ".ZEFTPreset");
    // Presets named "Default" in any case (the first of them in the list's order comes first),
    // and names that only look like it; the extension in any case; a hidden name. Left out: resource
    // forks, a name that is only the extension, another extension.
    for (const char* name : { "zz default.ZEFTPreset", "default.ZEFTPreset", "dEFAULT.zeftpreset",
                              "Default.x.ZEFTPreset", "Defaults.ZEFTPreset", "._Default.ZEFTPreset", "._x.ZEFTPreset",
                              ".ZEFTPreset", ".hidden.ZEFTPreset", "upper.ZEFTPRESET", "not a preset.txt" })
        make (name);
    // Left out: a name that is not UTF-8, a folder named like a preset and a link to one. A link
    // to a preset is listed.
    ASSERT_EQ (
        ::close (::open ((folder.getFullPathName() + "/bad\xff.ZEFTPreset").toRawUTF8(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_TRUE (folder.getChildFile ("A folder.ZEFTPreset").createDirectory());
    ASSERT_EQ (::symlink (folder.getChildFile ("A folder.ZEFTPreset").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("Linked folder.ZEFTPreset").getFullPathName().toRawUTF8()),
               0);
    ASSERT_EQ (::symlink (folder.getChildFile ("lead.ZEFTPreset").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("Linked preset.ZEFTPreset").getFullPathName().toRawUTF8()),
               0);

    for (const auto& start : waysToName (folder))
    {
        SCOPED_TRACE (start.getFullPathName());
        const auto expected = straightforwardRows (start);
        ASSERT_EQ (expected.size(), (int) std::size (hostileNames) + 8);
        ASSERT_EQ (expected[0].getFileName(), "dEFAULT.zeftpreset");

        BrowserListsModel lists;
        const auto rows = lists.folderRows (start);
        ASSERT_EQ (rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i)
            ASSERT_EQ (rows[i].getFullPathName(), expected[i].getFullPathName()) << i;
    }
}
} // namespace
