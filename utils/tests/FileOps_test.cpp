#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"
#include "testing/support/Unprivileged.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"
#include "utils/tests/LogCapture.h"

using AMBRELUtils::FileUtils;

namespace {

void mkdirs(const std::string& path) { ASSERT_TRUE(FileUtils::CreateDirectoryAtPathEx(path)); }

TEST(FileOps, CheckFileTypeTable) {
    lftest::ScratchDir dir;
    // The scratch folder itself may sit below a linked folder; work in its real path.
    std::string base;
    ASSERT_TRUE(FileUtils::getAbsoluteFilePath(dir.path(), base));
    if (FileUtils::CheckFileType(base + "/x", true, false) != 0) GTEST_SKIP() << "temp folder below a link";
    mkdirs(base + "/real/sub");
    lftest::WriteFile(base + "/real/sub/file", "x");
    ASSERT_EQ(symlink("real", (base + "/linked").c_str()), 0);
    ASSERT_EQ(symlink("real/sub/file", (base + "/filelink").c_str()), 0);
    lftest::WriteFile(base + "/hard1", "x");
    ASSERT_EQ(link((base + "/hard1").c_str(), (base + "/hard2").c_str()), 0);
    struct Case {
        std::string path;
        bool parents, hard;
        int expected;
    } cases[] = {
        {base + "/real/sub/file", true, true, 0},  {base + "/filelink", false, false, 1},
        {base + "/linked/sub/file", true, false, 2}, {base + "/linked/sub/file", false, false, 0},
        {base + "/linked/missing", true, false, 2}, {base + "/hard1", true, true, 3},
        {base + "/hard1", true, false, 0},          {"/var/lib/x", true, false, 0},
        {"relative/name", true, true, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FileUtils::CheckFileType(c.path, c.parents, c.hard), c.expected) << c.path;
}

TEST(FileOps, SpecialPaths) {
    lftest::ScratchDir root, home;
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    lftest::ScopedEnv h("TRV_CONSOLE_HOME", home.path());
    const std::string& t = root.path();
    // Another spelling of a special path is the special path:
    // "/Users/" is "/Users", while "/users" names another folder here.
    for (const std::string& p : {std::string("/"), t + "/Users", t + "/Users/", t + "/Library",
                                 t + "/Library/Application Support", std::string("/usr/local"), home.path()})
        EXPECT_TRUE(FileUtils::IsOSSpecialPath(p)) << p;
    for (const std::string& p : {t + "/users", t + "/Library/Application Support/Tarvo"})
        EXPECT_FALSE(FileUtils::IsOSSpecialPath(p)) << p;

    mkdirs(t + "/Library/Keep");
    lftest::LogCapture log;
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(t + "/Library", true, false, nullptr, true, true));
    EXPECT_EQ(log.count("40|AMBRELUtils|"), 2u);
    EXPECT_GT(log.count("Directory to delete: " + t + "/Library is a special path, skipping."), 0u);
    EXPECT_TRUE(FileUtils::PathExists(t + "/Library/Keep"));
}

// Every spelling of a special path is refused: "." components, repeated
// and trailing "/", a link to it, a mount point, a home folder. The machine's
// own folders are only asked with recursive unset, so that a guard that fails
// still removes nothing (they are never empty) and shows only by the missing
// refusal line.
TEST(FileOps, DeleteRefusesEverySpellingOfASpecialPath) {
    lftest::ScratchDir root, home, other;
    lftest::ScopedEnv r("TRV_ROOT", root.path());
    lftest::ScopedEnv h("TRV_CONSOLE_HOME", home.path());
    const std::string& t = root.path();
    mkdirs(t + "/Library/Keep");
    mkdirs(t + "/Library/Application Support/Tarvo/Old/sub");
    lftest::WriteFile(home / "Keep", "x");
    ASSERT_EQ(symlink((t + "/Library").c_str(), (other / "lib").c_str()), 0);
    ASSERT_EQ(symlink((t + "/Library/Keep").c_str(), (other / "keep").c_str()), 0);
    struct Case {
        std::string path;
        bool recursive;
    } cases[] = {
        {t + "/Library/", true},           {t + "/Library", true},         {t + "//Library//", true},
        {t + "/./Library/.", true},        {t + "/Library/Keep/..", true}, {other / "lib/", true},
        {other / "keep/..", true},         {home.path() + "/", true},      {home.path(), true},
        {home.path() + "/.", true},        {"//", false},                  {"/", false},
        {"/usr/", false},                  {"/usr", false},                {"/./usr", false},
        {"/usr/local/../", false},         {"/proc/", false},              {"/proc/./", false},
    };
    for (const Case& c : cases) {
        lftest::LogCapture log;
        EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(c.path, c.recursive, false, nullptr, true, true)) << c.path;
        EXPECT_EQ(log.count("is a special path, skipping."), 1u) << c.path;
    }
    EXPECT_TRUE(FileUtils::PathExists(t + "/Library/Keep"));
    EXPECT_TRUE(FileUtils::PathExists(home / "Keep"));

    // An ordinary folder still goes, in any spelling.
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(t + "/Library/Application Support/Tarvo/./Old//", true, false,
                                                 nullptr, true, true));
    EXPECT_FALSE(FileUtils::PathExists(t + "/Library/Application Support/Tarvo/Old"));
    EXPECT_TRUE(FileUtils::PathExists(t + "/Library/Application Support/Tarvo"));
}

TEST(FileOps, DeleteRules) {
    lftest::ScratchDir dir;
    mkdirs(dir / "full/sub");
    lftest::WriteFile(dir / "full/sub/f", "x");
    lftest::LogCapture log;
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(dir / "full", false));
    EXPECT_TRUE(FileUtils::PathExists(dir / "full/sub/f"));
    EXPECT_EQ(log.lines().size(), 0u);
    EXPECT_FALSE(FileUtils::DeleteFileAtPath(dir / "full"));
    EXPECT_TRUE(FileUtils::DeleteFileAtPath(dir / "missing"));
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath(dir / "missing", true));
    EXPECT_GT(log.count("Failed to remove file. Error: "), 0u);
    EXPECT_FALSE(FileUtils::DeleteDirectoryAtPath("", true));

    // A link inside the tree goes, its target stays.
    mkdirs(dir / "outside");
    lftest::WriteFile(dir / "outside/keep", "x");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "full/link").c_str()), 0);
    log.lines().clear();
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(dir / "full", true, false, nullptr, false));
    EXPECT_EQ(log.lines().size(), 0u);
    EXPECT_FALSE(FileUtils::PathExists(dir / "full"));
    EXPECT_TRUE(FileUtils::PathExists(dir / "outside/keep"));
    mkdirs(dir / "again");
    EXPECT_TRUE(FileUtils::DeleteDirectoryAtPath(dir / "again", false, false, nullptr, true));
    EXPECT_GT(log.count("Successfully deleted directory from path: " + dir / "again" + ". Recursive: 0"), 0u);
}

TEST(FileOps, UniquifiedNames) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "a.b.txt", "");
    lftest::WriteFile(dir / "a.b(1).txt", "");
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(dir.path(), "a.b.txt"), dir / "a.b(2).txt");
    lftest::WriteFile(dir / "plain", "");
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(dir.path(), "plain"), dir / "plain(1)");
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(dir.path(), "new.txt"), dir / "new.txt");
    ASSERT_EQ(symlink("/nonexistent", (dir / "dangling").c_str()), 0);
    EXPECT_EQ(FileUtils::GetUniquifiedFileInDirectory(dir.path(), "dangling"), dir / "dangling(1)");
}

TEST(FileOps, ListByExtension) {
    lftest::ScratchDir dir;
    mkdirs(dir / "sub");
    for (const char* f : {"a.xml", ".xml", "b.txt", "sub/c.xml", "axml"}) lftest::WriteFile(dir / f, "");
    std::vector<std::string> withDot, withoutDot, deep;
    FileUtils::GetFilePathsWithExtensionAtPath(dir.path(), ".xml", withDot, false);
    FileUtils::GetFilePathsWithExtensionAtPath(dir.path(), "xml", withoutDot, false);
    EXPECT_EQ(withDot, std::vector<std::string>{dir / "a.xml"});
    EXPECT_EQ(withDot, withoutDot);
    deep.push_back("kept");
    FileUtils::GetFilePathsWithExtensionAtPath(dir.path(), "xml", deep, true);
    std::sort(deep.begin(), deep.end());
    EXPECT_EQ(deep, (std::vector<std::string>{dir / "a.xml", dir / "sub/c.xml", "kept"}));
}

TEST(FileOps, CreateFolders) {
    lftest::ScratchDir dir;
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(dir / "a/b/c", nullptr, true));
    struct stat st;
    for (const char* p : {"a", "a/b", "a/b/c"}) {
        ASSERT_EQ(stat((dir / p).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0775u) << p;
    }
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(dir / "a/b/c"));
    lftest::WriteFile(dir / "file", "");
    lftest::LogCapture log;
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(dir / "file/sub"));
    EXPECT_GT(log.count("Failed to create directory at path ex " + dir / "file/sub"), 0u);
    EXPECT_FALSE(FileUtils::CreateDirectoryAtPathEx(dir / "file"));
}

TEST(FileOps, CreateFoldersOwnedLikeParent) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    lftest::ScratchDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), 12345, 23456), 0);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPathEx(dir / "x/y", nullptr, true));
    struct stat st;
    ASSERT_EQ(stat((dir / "x/y").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);

    lftest::ScopedEnv home("TRV_CONSOLE_HOME", dir.path());
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    std::string path;
    umask(077);
    EXPECT_TRUE(FileUtils::CreateDirectoryAtPath(FileUtils::kUserTarvo, path, true));
    umask(022);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(st.st_uid, platform::PlatformSettings::get().consoleUid());
}

TEST(FileOps, CopyKeepsLinksModesAndTimes) {
    lftest::ScratchDir dir;
    mkdirs(dir / "src/sub");
    lftest::WriteFile(dir / "src/sub/f", "data");
    chmod((dir / "src/sub/f").c_str(), 0741);
    struct timespec times[2] = {{1000000, 0}, {1000000, 0}};
    utimensat(AT_FDCWD, (dir / "src/sub/f").c_str(), times, 0);
    ASSERT_EQ(symlink("sub/f", (dir / "src/link").c_str()), 0);

    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(dir / "src", dir / "out/dst", false));
    struct stat st;
    ASSERT_EQ(lstat((dir / "out/dst/sub/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0741u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
    ASSERT_EQ(lstat((dir / "out/dst/link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    lftest::LogCapture log;
    EXPECT_FALSE(FileUtils::CopyFileFromSourceToDestination(dir / "src/sub/f", dir / "out/dst/sub/f", false));
    EXPECT_GT(log.count("Error Failed to copy src file"), 0u);
    lftest::WriteFile(dir / "new", "new");
    EXPECT_TRUE(FileUtils::CopyFileFromSourceToDestination(dir / "new", dir / "out/dst/sub/f", true));
    EXPECT_EQ(lftest::ReadFile(dir / "out/dst/sub/f"), "new");
    EXPECT_TRUE(FileUtils::CopyFileToDirectory(dir / "new", dir / "out", false));
    EXPECT_EQ(lftest::ReadFile(dir / "out/new"), "new");

    // The tree copy merges into an existing folder and replaces files.
    mkdirs(dir / "merge");
    lftest::WriteFile(dir / "merge/other", "keep");
    lftest::WriteFile(dir / "merge/link", "replaced by the link");
    EXPECT_TRUE(FileUtils::utilCopySrcFolderToDstFolder(dir / "src", dir / "merge"));
    EXPECT_EQ(lftest::ReadFile(dir / "merge/other"), "keep");
    EXPECT_EQ(lftest::ReadFile(dir / "merge/link"), "data");
    EXPECT_FALSE(FileUtils::utilCopySrcFolderToDstFolder(dir / "new", dir / "merge2"));
}

// Makes a set-user-ID file and a set-group-ID folder below base, copies them
// with each copy function and gives the modes the copies got (no GoogleTest
// assertions: it also runs in an unprivileged child).
std::string CopiedModes(const std::string& base) {
    const std::string src = base + "/src";
    if (mkdir(src.c_str(), 0755) != 0 || mkdir((src + "/shared").c_str(), 0755) != 0)
        return "no source folders";
    lftest::WriteFile(src + "/run", "#!/bin/sh\n");
    lftest::WriteFile(src + "/shared/tool", "#!/bin/sh\n");
    if (chmod((src + "/run").c_str(), 04755) != 0 || chmod((src + "/shared").c_str(), 02775) != 0 ||
        chmod((src + "/shared/tool").c_str(), 02711) != 0) {
        return "chmod of the source failed";
    }
    if (!FileUtils::CopyFileFromSourceToDestination(src, base + "/tree", false) ||
        !FileUtils::CopyFileToDirectory(src + "/run", base + "/dir", false) ||
        !FileUtils::utilCopySrcFolderToDstFolder(src, base + "/merged")) {
        return "a copy failed";
    }
    std::string out;
    for (const char* rel :
         {"tree/run", "tree/shared", "tree/shared/tool", "dir/run", "merged/run", "merged/shared"}) {
        struct stat st;
        char line[64];
        snprintf(line, sizeof line, "%s=%o ", rel,
                 lstat((base + "/" + rel).c_str(), &st) == 0 ? st.st_mode & 07777 : 0);
        out += line;
    }
    return out;
}

TEST(FileOps, CopiesDropSetIdBitsOnlyAsRoot) {
    const std::string kept =
        "tree/run=4755 tree/shared=2775 tree/shared/tool=2711 dir/run=4755 merged/run=4755 "
        "merged/shared=2775 ";
    lftest::ScratchDir dir;
    if (geteuid() != 0) {
        EXPECT_EQ(CopiedModes(dir.path()), kept);
        GTEST_SKIP() << "not root: the root half needs root";
    }
    mkdirs(dir / "root");
    EXPECT_EQ(
        CopiedModes(dir / "root"),
        "tree/run=755 tree/shared=775 tree/shared/tool=711 dir/run=755 merged/run=755 merged/shared=775 ");

    // A normal user's copies keep every bit.
    mkdirs(dir / "user");
    ASSERT_EQ(chown((dir / "user").c_str(), lftest::UnprivilegedUid(), lftest::UnprivilegedGid()), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    bool ran = false;
    std::string got = lftest::RunAsUnprivilegedUser([&] { return CopiedModes(dir / "user"); }, &ran);
    ASSERT_TRUE(ran);
    EXPECT_EQ(got, kept);
}

TEST(FileOps, WriteAndReadWholeFiles) {
    lftest::ScratchDir dir;
    EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(dir / "f", std::string("a\0b", 3), nullptr, true));
    EXPECT_EQ(lftest::ReadFile(dir / "f"), std::string("a\0b", 3));

    // Without allowLinks a link at the path is replaced, a linked parent refused.
    lftest::WriteFile(dir / "target", "target");
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(FileUtils::CreateFileWithContentAtPath(dir / "link", "new", nullptr, false));
    EXPECT_EQ(lftest::ReadFile(dir / "target"), "target");
    EXPECT_EQ(FileUtils::CheckFileType(dir / "link", false, false), 0);
    mkdirs(dir / "real");
    ASSERT_EQ(symlink((dir / "real").c_str(), (dir / "linkdir").c_str()), 0);
    EXPECT_FALSE(FileUtils::CreateFileWithContentAtPath(dir / "linkdir/f", "x", nullptr, false));
    EXPECT_FALSE(FileUtils::PathExists(dir / "real/f"));

    std::string content = "unchanged";
    EXPECT_FALSE(FileUtils::LoadContentOfFileAtPath(dir / "missing", content));
    EXPECT_EQ(content, "unchanged");
    lftest::WriteFile(dir / "latin1", "caf\xE9 na\xEFve");
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(dir / "latin1", content));
    EXPECT_EQ(content, "caf\xC3\xA9 na\xC3\xAFve");
    lftest::WriteFile(dir / "utf16", std::string("\xFF\xFEh\0i\0", 6));
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(dir / "utf16", content));
    EXPECT_EQ(content, "hi");
    lftest::WriteFile(dir / "utf8", "caf\xC3\xA9");
    EXPECT_TRUE(FileUtils::LoadContentOfFileAtPath(dir / "utf8", content));
    EXPECT_EQ(content, "caf\xC3\xA9");

    uint64_t size = 9;
    EXPECT_TRUE(FileUtils::GetFileSize(dir / "utf8", size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(FileUtils::GetFileSize(dir / "missing", size));
    EXPECT_EQ(size, 0u);
}

TEST(FileOps, RenameAndVolumes) {
    lftest::ScratchDir dir;
    lftest::WriteFile(dir / "a", "a");
    lftest::WriteFile(dir / "b", "b");
    EXPECT_TRUE(FileUtils::RenamePathToPath(dir / "a", dir / "b"));
    EXPECT_EQ(lftest::ReadFile(dir / "b"), "a");
    lftest::LogCapture log;
    EXPECT_FALSE(FileUtils::RenamePathToPath(dir / "a", dir / "c"));
    EXPECT_GT(log.count("Failed to rename Error code (2:"), 0u);

    std::string volume;
    EXPECT_TRUE(FileUtils::GetVolumePath(dir / "missing/deeper", volume));
    EXPECT_FALSE(volume.empty());
    EXPECT_TRUE(FileUtils::IsVolumeRoot(volume));
    EXPECT_FALSE(FileUtils::GetVolumePath("relative", volume));
    EXPECT_TRUE(FileUtils::IsVolumeRoot("/"));

    uint64_t available = 0;
    EXPECT_FALSE(isDiskSpaceAvailable(dir / "missing", 0, available));
    EXPECT_TRUE(isDiskSpaceAvailable(dir.path(), 0, available));
    struct statvfs st;
    ASSERT_EQ(statvfs(dir.path().c_str(), &st), 0);
    EXPECT_NEAR(double(available), double(uint64_t(st.f_bavail) * st.f_frsize), 64.0 * 1024 * 1024);
    EXPECT_FALSE(isDiskSpaceAvailable(dir.path(), UINT64_MAX, available));

    bool sensitive = true;
    {
        lftest::ScopedEnv env("TRV_CASE_SENSITIVE", "0");
        EXPECT_TRUE(utilIsDriveCaseSensitive(dir.path(), sensitive));
        EXPECT_FALSE(sensitive);
    }
    EXPECT_FALSE(FileUtils::isDriveCaseSensitive(dir / "missing", sensitive));
}

}  // namespace
