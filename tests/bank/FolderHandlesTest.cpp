/*
 * Checks FolderHandles against plain POSIX calls on each whole path. A temporary bank gets sibling
 * folders whose names start alike, a symlink, a file, missing paths and a chain 300 folders deep.
 * For each path, the check compares FolderHandles' stat, listing and openFolder/forEachEntry with
 * ::stat, ::opendir and fstatat. It runs twice in different orders, each time with a fresh
 * FolderHandles. During a run, open descriptors may rise by at most maxHeld; after a run, they
 * must be back to where they started.
 */
#include "bank/FolderHandles.h"
#include "tests/bank/BankTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace banktest;

namespace
{
// Collects every entry name, "." and ".." included, and closes the stream, so comparing two
// listings leaves no descriptor open.
std::set<std::string> namesIn (DIR* dir)
{
    std::set<std::string> names;
    while (auto* de = ::readdir (dir))
        names.insert (de->d_name);
    ::closedir (dir);
    return names;
}

// Whatever order the paths come in, each answer is the one the whole path gives, also for a folder
// opened to be read and then held: siblings whose names start alike, a link on the way, a file or
// nothing where a folder was expected, a chain far deeper than the descriptors held. Between calls
// only a few descriptors stay open.
TEST (FolderHandles, AnswerAsTheWholePathDoesHoldingFewDescriptors)
{
    TempBank bank;
    const auto root = bank.root.getFullPathName().toStdString();
    std::vector<std::string> paths { root };
    for (const char* folder : { "F1", "F1/a", "F10", "F10/a", "F10/a/b", "F1x", "F1x/a" })
    {
        ASSERT_EQ (::mkdir ((root + "/" + folder).c_str(), 0755), 0);
        paths.push_back (root + "/" + folder);
    }
    ASSERT_EQ (::mkdir ((root + "/F1/only in F1").c_str(), 0755), 0);
    ASSERT_EQ (::symlink ((root + "/F10").c_str(), (root + "/Link").c_str()), 0);
    ASSERT_TRUE (juce::File (root + "/file").replaceWithText ("x"));
    // 300 nested "d" folders, so held descriptors cannot cover every ancestor of the deepest
    // paths.
    auto deep = root + "/F1x/a";
    for (int i = 0; i < 300; ++i)
    {
        deep += "/d";
        ASSERT_EQ (::mkdir (deep.c_str(), 0755), 0);
        paths.push_back (deep);
    }
    // "/F10/only in F1" is absent, "/Link/a/b" runs through the symlink, and "/file/x" puts a file
    // where a folder is expected.
    for (const char* other :
         { "/F1/only in F1", "/F10/only in F1", "/Link", "/Link/a/b", "/file", "/file/x", "/missing", "/missing/x" })
        paths.push_back (root + other);

    const int before = openDescriptors();
    const auto check = [&] (const std::vector<std::string>& order)
    {
        FolderHandles handles;
        for (const auto& path : order)
        {
            SCOPED_TRACE (path.substr (root.size()));
            struct stat expected, got;
            // ::stat follows links, so "/Link" must report F10's inode and mode.
            const bool exists = ::stat (path.c_str(), &expected) == 0;
            ASSERT_EQ (handles.stat (path, got), exists);
            if (exists)
            {
                EXPECT_EQ (got.st_ino, expected.st_ino);
                EXPECT_EQ (got.st_mode, expected.st_mode);
            }

            DIR* whole = ::opendir (path.c_str());
            DIR* listing = handles.openListing (path);
            ASSERT_EQ (listing != nullptr, whole != nullptr);
            if (whole != nullptr)
            {
                EXPECT_EQ (namesIn (listing), namesIn (whole));
            }
            EXPECT_LE (openDescriptors() - before, (int) FolderHandles::maxHeld);

            // Opened and held for what lies below it: the same entries, with their types.
            const int fd = handles.openFolder (path);
            ASSERT_EQ (fd >= 0, exists && S_ISDIR (expected.st_mode));
            if (fd >= 0)
            {
                std::set<std::string> names;
                handles.forEachEntry (fd,
                                      [&] (const char* name, size_t length, unsigned char type)
                                      {
                    EXPECT_EQ (std::strlen (name), length);
                    names.insert (name);
                    struct stat entry;
                    // With AT_SYMLINK_NOFOLLOW, the "Link" entry in the root is typed as a link,
                    // as d_type reports it.
                    ASSERT_EQ (::fstatat (fd, name, &entry, AT_SYMLINK_NOFOLLOW), 0) << name;
                    // DT_UNKNOWN is accepted because a filesystem may leave d_type unfilled.
                    if (type != DT_UNKNOWN)
                    {
                        EXPECT_EQ (type, IFTODT (entry.st_mode)) << name;
                    }
                });
                DIR* again = ::opendir (path.c_str());
                ASSERT_NE (again, nullptr);
                EXPECT_EQ (names, namesIn (again));
            }
            EXPECT_LE (openDescriptors() - before, (int) FolderHandles::maxHeld);
        }
    };

    SCOPED_TRACE ("depth first");
    check (paths);
    EXPECT_EQ (openDescriptors(), before);

    SCOPED_TRACE ("deepest first, then any order");
    auto order = paths;
    std::reverse (order.begin(), order.end());
    // 316 paths reversed: the first 158 are the 8 extra paths and the 150 deepest chain folders.
    // The other 158 are shuffled with fixed seed 7, so a failure repeats.
    std::shuffle (order.begin() + (long) order.size() / 2, order.end(), std::mt19937 (7));
    check (order);
    EXPECT_EQ (openDescriptors(), before);
}
} // namespace
