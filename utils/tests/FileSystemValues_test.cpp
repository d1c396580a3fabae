/*
 * Checks path values, volume lookup, directory listing, mode changes and package detection against
 * the real file system. Tests that need files build a small tree in a scratch directory, call the
 * helper, then compare its answer with the known tree or with a direct system call. Out-parameters
 * often start with a wrong value, so a helper that returns success without writing them is caught.
 * The volume tests also read /tmp, whose free space can change while they run, so those
 * comparisons carry a tolerance.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "testing/support/ScratchDir.h"
#include "utils/FileSystemUtils.h"
#include "utils/FileUtils.h"

namespace {

// Construction strips trailing slashes but leaves a lone root: "//" becomes "/", not "". The text
// ":x0D" inside a path is decoded to a carriage return.
TEST(FileSystemValues, PathNormalisation) {
    struct Case {
        std::string in, out;
    } cases[] = {{"/", "/"}, {"/Volumes/X///", "/Volumes/X"}, {"a:x0Db", "a\rb"}, {"", ""}, {"//", "/"}};
    for (const auto& c : cases) EXPECT_EQ(FileSystemPath(c.in).AsNative(), c.out) << c.in;
    EXPECT_EQ(FileSystemPath("/a/b").Parent().AsNative(), "/a");
    EXPECT_EQ(FileSystemPath("/a").Parent().AsNative(), "/");
    // A name of 5000 characters without a slash makes Parent() throw instead of returning
    // shortened text.
    EXPECT_THROW(FileSystemPath(std::string(5000, 'a')).Parent(), std::runtime_error);

    // Appending changes p itself, so the second expectation builds on the first: "/a" becomes
    // "/a/b", then "/a/b/c/". Unlike construction, appending keeps the trailing slash of the
    // segment.
    FileSystemPath p("/a");
    EXPECT_EQ(p.AppendUTF8Segment("//b").AsNative(), "/a/b");
    EXPECT_EQ(p.AppendUTF8Segment("c/").AsNative(), "/a/b/c/");
    FileSystemPath empty;
    // Appending to an empty path starts from the working directory, so the result is absolute.
    EXPECT_EQ(empty.AppendUTF8Segment("x").AsNative(), FileSystemUtils::GetWorkingDirectory().AsNative() + "/x");
}

TEST(FileSystemValues, FreeSpaceAtAbsoluteAndRelativePaths) {
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the result is asserted. A failed ASSERT leaves the test at once, and later tests would
    // otherwise run in /tmp.
    const std::string before = FileSystemUtils::GetWorkingDirectory().AsNative();
    uint64_t absolute = 0, relative = 0;
    ASSERT_TRUE(FileSystemVolume::FreeSpaceAt("/tmp/x/y", absolute));
    ASSERT_EQ(chdir("/tmp"), 0);
    const bool found = FileSystemVolume::FreeSpaceAt("x/y", relative);
    ASSERT_EQ(chdir(before.c_str()), 0);
    ASSERT_TRUE(found);
    EXPECT_NEAR(double(absolute), double(relative), 16.0 * 1024 * 1024);
}

TEST(FileSystemValues, VolumeOfMissingPathAndFreeSpace) {
    lftest::ScratchDir dir;
    // Other processes write to the same disk: allow a little drift between the two reads.
    FileSystemVolume tmp(FileSystemPath("/tmp/x/y/z"));
    uint64_t bytes = 0;
    // The volume was built from a path whose last levels need not exist; its free space must match
    // that of /tmp, the nearest folder sure to be there.
    ASSERT_TRUE(tmp.FreeSpaceInBytes(bytes));
    struct statvfs st;
    ASSERT_EQ(statvfs("/tmp", &st), 0);
    // The block count is widened to 64 bits before the multiplication, because a 32-bit product
    // would overflow on a large disk.
    EXPECT_NEAR(double(bytes), double(uint64_t(st.f_bavail) * st.f_frsize), 16.0 * 1024 * 1024);
    std::string mount;
    ASSERT_TRUE(AMBRELUtils::FileUtils::GetVolumePath(dir.path(), mount));
    EXPECT_EQ(FileSystemVolume(FileSystemPath(dir / "x/y/z")).MountPoint(), mount);

    lftest::WriteFile(dir / "file", "");
    EXPECT_NO_THROW(FileSystemVolume(FileSystemPath(dir / "file/below")));  // ENOTDIR climbs too
    try {
        FileSystemVolume bad(FileSystemPath("relative/path"));
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        // The whole message is compared, including the path as it was passed in. If the
        // constructor did not throw, FAIL would already have left the test.
        EXPECT_STREQ(e.what(),
                     "Unable to locate volume for path. Please verify that path relative/path is a valid path. Please "
                     "ensure that if any intermediate directories exist, they are valid directories and not "
                     "files/symlinks");
    }
}

TEST(FileSystemValues, ChildrenAndDirectories) {
    lftest::ScratchDir dir;
    // The stale entry shows that listing an empty directory clears the vector rather than adding
    // to it.
    std::vector<FileSystemPath> children{FileSystemPath("/stale")};
    EXPECT_TRUE(FileSystemUtils::ChildrenForDirectory(FileSystemPath(dir.path()), children));
    EXPECT_TRUE(children.empty());
    lftest::WriteFile(dir / "f", "");
    mkdir((dir / "d").c_str(), 0755);
    EXPECT_FALSE(FileSystemUtils::ChildrenForDirectory(FileSystemPath(dir / "f"), children));
    EXPECT_TRUE(FileSystemUtils::ChildrenForDirectory(FileSystemPath(dir.path()), children));
    std::vector<std::string> names;
    for (const auto& c : children) names.push_back(c.AsNative());
    // Directory entries come back in no fixed order, so they are sorted before the comparison. The
    // entries are full paths, not bare names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir / "d", dir / "f"}));

    // Starting from true proves that the call writes false for a plain file. The return value
    // tells whether the path could be examined; isDir carries the answer.
    bool isDir = true;
    EXPECT_TRUE(FileSystemUtils::IsDirectory(FileSystemPath(dir / "f"), isDir));
    EXPECT_FALSE(isDir);
    symlink((dir / "d").c_str(), (dir / "dlink").c_str());
    // The link points to a directory but is judged as the link itself, so the call succeeds with
    // isDir false.
    EXPECT_TRUE(FileSystemUtils::IsDirectory(FileSystemPath(dir / "dlink"), isDir));
    EXPECT_FALSE(isDir);
    EXPECT_FALSE(FileSystemUtils::IsDirectory(FileSystemPath(dir / "missing"), isDir));
}

TEST(FileSystemValues, SetModeLeavesLinkedFoldersAlone) {
    lftest::ScratchDir dir;
    mkdir((dir / "tree").c_str(), 0755);
    mkdir((dir / "tree/sub").c_str(), 0755);
    lftest::WriteFile(dir / "tree/sub/f", "");
    mkdir((dir / "outside").c_str(), 0755);
    lftest::WriteFile(dir / "outside/g", "");
    // The mode is set explicitly because a new file's mode depends on the umask, and it must
    // differ from 0700 for the check below to mean anything.
    chmod((dir / "outside/g").c_str(), 0644);
    symlink((dir / "outside").c_str(), (dir / "tree/link").c_str());
    EXPECT_TRUE(FileSystemUtilsMac::SetMode(FileSystemPath(dir / "tree"), 0700, true));
    struct stat st;
    // The recursive call reaches plain files as well as folders, so f ends up executable too.
    for (const char* p : {"tree", "tree/sub", "tree/sub/f"}) {
        ASSERT_EQ(stat((dir / p).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
    }
    for (const char* p : {"outside", "outside/g"}) {
        ASSERT_EQ(stat((dir / p).c_str(), &st), 0);
        EXPECT_NE(st.st_mode & 0777, 0700u) << p;
    }
    EXPECT_FALSE(FileSystemUtilsMac::SetMode(FileSystemPath(dir / "missing"), 0700, true));
}

TEST(FileSystemValues, PackagesAndCase) {
    lftest::ScratchDir dir;
    for (const char* p : {"A.app", "B.framework", "C.pkg", "Plain", "Holder/Contents"})
        AMBRELUtils::FileUtils::CreateDirectoryAtPathEx(dir / p);
    lftest::WriteFile(dir / "Holder/Contents/Info.plist", "");
    lftest::WriteFile(dir / "file.app", "");
    // A folder counts as a package by its extension or, like Holder, by containing
    // Contents/Info.plist. The extension alone is not enough: file.app is a plain file and is
    // refused.
    EXPECT_TRUE(MacUtils::IsFilePackageAtPath(dir / "A.app"));
    EXPECT_TRUE(MacUtils::IsFilePackageAtPath(dir / "A.app/"));
    EXPECT_TRUE(MacUtils::IsFilePackageAtPath(dir / "B.framework"));
    EXPECT_TRUE(MacUtils::IsFilePackageAtPath(dir / "C.pkg"));
    EXPECT_TRUE(MacUtils::IsFilePackageAtPath(dir / "Holder"));
    EXPECT_FALSE(MacUtils::IsFilePackageAtPath(dir / "Plain"));
    EXPECT_FALSE(MacUtils::IsFilePackageAtPath(dir / "file.app"));
    EXPECT_FALSE(MacUtils::IsFilePackageAtPath(dir / "missing.app"));

    lftest::ScopedEnv env("TRV_CASE_SENSITIVE", "1");
    bool sensitive = false;
    EXPECT_TRUE(FileSystemUtilsMac::IsCaseSensitive(sensitive, dir.path()));
    EXPECT_TRUE(sensitive);
}

}  // namespace
