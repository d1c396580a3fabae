/*
 * Checks the mapping from numeric folder types to paths, the temporary switch to the console user,
 * and the text helpers for paths. Environment variables redirect the system root, the console home
 * and the console user, so lookups land in scratch directories. Some lookups also create the
 * folder they name, which is why tests check mode and owner afterwards. Switching works by scope:
 * an object changes the effective ids when built and gives them back when destroyed. That part
 * needs root and is skipped otherwise.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"

using AMBRELUtils::FileUtils;

namespace {

// Results are compared as text, so the "/../" of type 17 and the trailing slashes of 17, 29 and 37
// are part of what callers get.
TEST(Folders, SystemFoldersUnderRoot) {
    lftest::ScratchDir root;
    lftest::ScopedEnv env("TRV_ROOT", root.path());
    const std::string& t = root.path();
    struct Case {
        int type;
        std::string expected;
    } cases[] = {
        {0, t + "/Applications"},
        {2, t + "/Library/Application Support"},
        {3, t + "/Library/Application Support"},
        {14, t + "/Users/Shared"},
        {16, t + "/Applications/Utilities"},
        {17, t + "/Library/Application Support/../LaunchAgents/"},
        {21, t + "/Library/Application Support/Tarvo"},
        {25, t + "/Users/Shared/Tarvo"},
        {26, t + "/Library/Application Support/Tarvo/AMBREL"},
        {28, t + "/Users/Shared/Tarvo/AMBREL"},
        {29, t + "/Applications/Utilities/Tarvo Application Manager/"},
        {35, t + "/Library/Application Support/Tarvo/Tarvo Desktop Common"},
        {37, t + "/Applications/Utilities/Tarvo Lumenfield/"},
        {39, t + "/Library/Preferences"},
        {42, t + "/Library"},
        {46, t + "/Library/Application Support/Tarvo/KXP"},
    };
    // The form with a flag answers the same.
    for (const auto& c : cases) {
        // Both outputs start with text of their own to show that a successful lookup replaces it.
        std::string out = "caller", flagged = "caller";
        EXPECT_TRUE(FileUtils::GetDirectoryPath(c.type, out)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
        EXPECT_TRUE(FileUtils::GetDirectoryPath(c.type, flagged, true)) << c.type;
        EXPECT_EQ(flagged, c.expected) << c.type;
    }
    std::string out = "keep";
    // The temporary folder ignores TRV_ROOT and stays "/tmp".
    EXPECT_TRUE(FileUtils::GetDirectoryPath(18, out));
    EXPECT_EQ(out, "/tmp");
    // Types without a folder here, including a negative one, return false in both forms and leave
    // the output alone.
    for (int type : {1, 4, 8, 12, 15, 48, -1}) {
        out = "keep";
        EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out)) << type;
        EXPECT_FALSE(FileUtils::GetDirectoryPath(type, out, false)) << type;
        EXPECT_EQ(out, "keep");
    }
}

TEST(Folders, FailedBaseLookupStillComposes) {
    lftest::ScratchDir root;
    // A plain file named Library blocks every folder that would have to lie below it.
    lftest::WriteFile(root / "Library", "a file where the folder should be");
    lftest::ScopedEnv env("TRV_ROOT", root.path());
    std::string out = "X";
    // Type 21 is composed from the type 2 folder. That base lookup fails and leaves "X" in place,
    // "/Tarvo" is still appended, and the call returns true. Asked for directly, types 2 and 39
    // return false and change nothing.
    EXPECT_TRUE(FileUtils::GetDirectoryPath(21, out));
    EXPECT_EQ(out, "X/Tarvo");
    out = "X";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(2, out));
    EXPECT_EQ(out, "X");
    EXPECT_FALSE(FileUtils::GetDirectoryPath(39, out));
    EXPECT_EQ(out, "X");
}

TEST(Folders, UserFoldersUnderConsoleHome) {
    lftest::ScratchDir home;
    lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
    struct Case {
        int type;
        std::string expected;
    } cases[] = {
        {9, home.path()},
        {10, home.path()},
        {11, home / "Documents"},
        {13, home / "Library/Application Support"},
        {24, home / "Library/Application Support/Tarvo"},
        {27, home / "Library/Application Support/Tarvo/AMBREL"},
        {40, home / "Library/Preferences"},
        {41, home / "Library/Logs"},
        {43, home / "Library"},
        {44, home / "Desktop"},
        {45, home / "Downloads"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_TRUE(FileUtils::GetDirectoryPath(c.type, out)) << c.type;
        EXPECT_EQ(out, c.expected) << c.type;
    }
    // Nothing in this test makes the log folder, so its presence shows that the lookup created it,
    // closed to group and others.
    struct stat st;
    ASSERT_EQ(stat((home / "Library/Logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Folders, LogFolderFailsWithoutTouchingOutput) {
    lftest::ScratchDir home;
    // With a file in place of Library, the log folder cannot be created, so the lookup has to
    // fail.
    lftest::WriteFile(home / "Library", "not a folder");
    lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
    std::string out = "keep";
    EXPECT_FALSE(FileUtils::GetDirectoryPath(41, out));
    EXPECT_EQ(out, "keep");
}

TEST(Folders, OwnUserNeedsNoSwitch) {
    // Naming the current effective user as console user means there is nothing to switch. The
    // saved ids then hold 0xFFFFFFFF, the mark for "nothing to restore".
    lftest::ScopedEnv env("TRV_CONSOLE_USER", getpwuid(geteuid())->pw_name);
    AMBRELUtils::SwitchToLoginUser outer;
    EXPECT_EQ(outer.savedUid(), 0xFFFFFFFFu);
    EXPECT_EQ(outer.savedGid(), 0xFFFFFFFFu);
    AMBRELUtils::SwitchToLoginUser nested;  // the lock is recursive
    EXPECT_EQ(nested.savedUid(), 0xFFFFFFFFu);
}

// Needs root: an elevated process resolves the console user's folders as
// that user, and what it makes there belongs to the user and the user's group.
TEST(FoldersAsRoot, ConsoleUserFolders) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // "nobody" with a scratch home: the test never changes the machine's users.
    struct passwd* pw = getpwnam("nobody");
    if (!pw) GTEST_SKIP() << "no user nobody";
    lftest::ScratchDir dir;
    // The switched process must be able to pass through the scratch directory to reach home, so it
    // is opened to others. Home itself is handed to the user below, or creating folders in it
    // would fail.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::string home = dir / "home";
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), pw->pw_uid, pw->pw_gid), 0);
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    lftest::ScopedEnv homeEnv("TRV_CONSOLE_HOME", home);
    std::string out;
    EXPECT_TRUE(FileUtils::GetDirectoryPath(9, out));
    EXPECT_EQ(out, home);
    // The effective id is checked after lookups because a switch that was not undone would leave
    // the rest of the process running as the user.
    EXPECT_EQ(geteuid(), 0u);
    // Downloads does not exist yet; the lookup makes it, and its owner shows under which ids that
    // happened.
    EXPECT_TRUE(FileUtils::GetDirectoryPath(45, out));
    EXPECT_EQ(out, home + "/Downloads");
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, pw->pw_uid);  // made while switched to the user
    EXPECT_EQ(st.st_gid, pw->pw_gid);  // and to the user's group
    EXPECT_TRUE(FileUtils::GetDirectoryPath(41, out));
    EXPECT_EQ(out, home + "/Library/Logs");
    EXPECT_EQ(geteuid(), 0u);
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, pw->pw_uid);  // the user's own, not root's
    // These lookups fill home with whatever folders they create, so that the walk below can check
    // the owner of everything in it.
    for (int type : {11, 13, 24, 27, 31, 40, 43, 44})
        EXPECT_TRUE(FileUtils::GetDirectoryPath(type, out)) << type;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        // lstat looks at the entry itself, so a link would be judged by its own owner and not by
        // its target's.
        ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, pw->pw_uid) << entry.path();
        EXPECT_EQ(st.st_gid, pw->pw_gid) << entry.path();
    }
    {
        // The saved ids are root's, 0 and 0, which is what the destructor has to bring back.
        AMBRELUtils::SwitchToLoginUser scope;
        EXPECT_EQ(scope.savedUid(), 0u);
        EXPECT_EQ(scope.savedGid(), 0u);
        EXPECT_EQ(geteuid(), pw->pw_uid);
        EXPECT_EQ(getegid(), pw->pw_gid);
        {
            AMBRELUtils::SwitchToLoginUser nested;  // already the user: nothing to change
            EXPECT_EQ(nested.savedUid(), 0xFFFFFFFFu);
        }
        // The nested object saved nothing, so its end must not restore anything: the outer switch
        // is still in force here.
        EXPECT_EQ(getegid(), pw->pw_gid);
    }
    // Both ids are checked, since a process that got back its user id but not its group id would
    // go on creating files in the user's group.
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
    {
        SwitchUserContextToLoginUser scope;
        // This second scope class is held to the same rule: the group changes inside the block and
        // both ids are root's again after it.
        EXPECT_EQ(scope.savedGid(), 0u);
        EXPECT_EQ(getegid(), pw->pw_gid);
    }
    EXPECT_EQ(geteuid(), 0u);
    EXPECT_EQ(getegid(), 0u);
}

// Slashes at the joint shrink to one: "/a/" plus "//b" gives "/a/b", and "/a" plus "/" gives
// "/a/". If either side is empty the call returns false and the path stays as it was.
TEST(PathHelpers, AppendPath) {
    struct Case {
        std::string path, component, expected;
        bool ok;
    } cases[] = {
        {"/a/", "//b", "/a/b", true}, {"/a", "b", "/a/b", true}, {"/a", "/", "/a/", true},
        {"", "b", "", false},         {"/a", "", "/a", false},
    };
    for (const auto& c : cases) {
        std::string p = c.path;
        EXPECT_EQ(FileUtils::AppendPath(p, c.component), c.ok) << c.path << " + " << c.component;
        EXPECT_EQ(p, c.expected);
    }
}

// Trailing slashes do not count as a level, so "/a/b/" and "/a/b" share the parent "/a". A bare
// name has the parent ".", the root is its own parent, and a leading double slash is kept. An
// empty path has no parent and fails.
TEST(PathHelpers, ParentNameAndExtension) {
    struct Case {
        std::string in, parent;
    } parents[] = {{"/a/b", "/a"}, {"/a/b/", "/a"}, {"file.txt", "."}, {"/", "/"}, {"/a", "/"}, {"//a//b//", "//a"}};
    for (const auto& c : parents) {
        std::string p = c.in;
        EXPECT_TRUE(FileUtils::GetParentDirectory(p));
        EXPECT_EQ(p, c.parent) << c.in;
    }
    std::string empty;
    EXPECT_FALSE(FileUtils::GetParentDirectory(empty));

    // Without a slash in the path the output is not written, so a caller must not expect the bare
    // name back.
    std::string name = "unchanged";
    FileUtils::GetFileNameFromPath("no-slash", name);
    EXPECT_EQ(name, "unchanged");
    FileUtils::GetFileNameFromPath("/x/y.dmg", name);
    EXPECT_EQ(name, "y.dmg");

    // The new extension brings its own dot. An empty one just removes the old ("pkg.zip" becomes
    // "pkg"), and a path without a dot gets the extension appended.
    struct Renamed {
        std::string in, extension, out;
    } renamed[] = {{"/a/b.tmp", ".xml", "/a/b.xml"},
                   {"pkg.zip", "", "pkg"},
                   {"/a.d/b", ".xml", "/a.xml"},
                   {"/a/b", ".xml", "/a/b.xml"}};
    for (const auto& c : renamed) {
        EXPECT_EQ(FileUtils::RenameExtension(c.in, c.extension), c.out) << c.in;
        std::string out = "old";
        EXPECT_TRUE(FileUtils::RenameExtension(c.in, c.extension, out));
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Backslashes become slashes, and "." and doubled slashes drop out. A ".." removes the level
// before it in an absolute path and stops at the root, while the relative "a/../b" is kept as
// given.
TEST(PathHelpers, ConvertPathToOSPath) {
    struct Case {
        std::string in, out;
    } cases[] = {{"a\\b\\c", "a/b/c"}, {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"},
                 {"a/../b", "a/../b"}, {"/..", "/"},                {"/", "/"}};
    for (const auto& c : cases) {
        std::string p = c.in;
        EXPECT_TRUE(FileUtils::ConvertPathToOSPath(p));
        EXPECT_EQ(p, c.out) << c.in;
    }
    // A leading "~" becomes the home folder from the password database entry of the effective
    // user.
    std::string home = "~/x";
    FileUtils::ConvertPathToOSPath(home);
    EXPECT_EQ(home, std::string(getpwuid(geteuid())->pw_dir) + "/x");
}

TEST(PathHelpers, ExistingAndAbsolutePaths) {
    lftest::ScratchDir dir;
    // Two missing levels are climbed to reach the first folder that exists.
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(dir / "missing1/missing2"), dir.path());
    EXPECT_EQ(FileUtils::GetExistentParentDirectory(""), "");
    std::string abs;
    // On failure the output still receives the path that was asked for, so the return value is the
    // sole sign that it was not resolved.
    EXPECT_FALSE(FileUtils::getAbsoluteFilePath(dir / "missing", abs));
    EXPECT_EQ(abs, dir / "missing");
    // The link points back to the folder that holds it, so "link/." must resolve to the folder
    // itself. The expected value comes from realpath, as the scratch path may contain links.
    ASSERT_EQ(symlink(dir.path().c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(FileUtils::getAbsoluteFilePath(dir / "link/.", abs));
    char* real = realpath(dir.path().c_str(), nullptr);
    EXPECT_EQ(abs, real);
    free(real);
}

TEST(PathHelpers, ResolveCaseInsensitive) {
    lftest::ScratchDir dir;
    mkdir((dir / "Resources").c_str(), 0755);
    lftest::WriteFile(dir / "Resources/Driver.xml", "x");
    lftest::WriteFile(dir / "config.xml", "x");
    struct Case {
        const char* relative;
        // A leading "./" survives in the result while a doubled slash does not, and an empty
        // relative path gives the folder itself.
        std::string resolved;
    } cases[] = {
        {"resources/driver.xml", dir / "Resources/Driver.xml"},
        {"Resources/Driver.xml", dir / "Resources/Driver.xml"},
        {"Config.xml", dir / "config.xml"},
        {"./RESOURCES//driver.XML", dir / "./Resources/Driver.xml"},
        // From the first name that matches nothing on, the text is kept as asked.
        {"missing/Name", dir / "missing/Name"},
        {"resources/Missing/driver.xml", dir / "Resources/Missing/driver.xml"},
        {"", dir.path()},
    };
    for (const auto& c : cases) {
        std::string resolved = "stale";
        EXPECT_TRUE(FileUtils::ResolveCaseInsensitive(dir.path(), c.relative, resolved)) << c.relative;
        EXPECT_EQ(resolved, c.resolved) << c.relative;
    }

    // Two spellings in one folder: no spelling is picked, the exact one neither.
    lftest::WriteFile(dir / "Config.xml", "exact");
    mkdir((dir / "resources").c_str(), 0755);
    // Ambiguity in a folder name counts as well: "Resources/Driver.xml" fails because "resources"
    // now exists beside it, although that folder is empty. On failure the output is cleared, not
    // left stale.
    for (const char* relative : {"Config.xml", "config.xml", "CONFIG.XML", "Resources/Driver.xml", "resources"}) {
        std::string resolved = "stale";
        EXPECT_FALSE(FileUtils::ResolveCaseInsensitive(dir.path(), relative, resolved)) << relative;
        EXPECT_EQ(resolved, "") << relative;
    }
    // Names elsewhere in the folder do not matter.
    std::string resolved;
    EXPECT_TRUE(FileUtils::ResolveCaseInsensitive(dir.path(), "missing", resolved));
}

}  // namespace
