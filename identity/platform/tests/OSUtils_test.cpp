#include "identity/platform/OSUtils.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <optional>
#include <regex>
#include <thread>

#include "identity/frame/GenericUtils.h"
#include "identity/storage/FileHandlingUtils.h"
#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

uid_t ownerOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

class RyxPlatformFacts : public ::testing::Test {
protected:
    RyxPlatformFacts() : homeEnv_("TRV_CONSOLE_HOME", home_.path()), rootEnv_("TRV_ROOT", root_.path()) {}

    lftest::ScratchDir home_;
    lftest::ScratchDir root_;
    lftest::ScopedEnv homeEnv_;
    lftest::ScopedEnv rootEnv_;
};

TEST_F(RyxPlatformFacts, UserFoldersBelowTheConsoleHome) {
    const uid_t before = geteuid();
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    std::thread watcher([&] {
        while (!stop) {
            if (geteuid() != before) changed = true;
        }
    });
    std::string logs;
    uint32_t status = 1;
    for (int i = 0; i < 200; ++i) status = GetTempPathForWritingLogs(logs);
    stop = true;
    watcher.join();
    EXPECT_FALSE(changed);
    EXPECT_EQ(geteuid(), before);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(logs, home_ / "Library/Logs/RYX");
    EXPECT_EQ(modeOf(logs), 0700u);
    EXPECT_EQ(modeOf(home_ / "Library"), 0700u);
    EXPECT_EQ(modeOf(home_ / "Library/Logs"), 0700u);

    std::string folder;
    EXPECT_EQ(GetOldTempPathForWritingLogs(folder), 0u);
    EXPECT_EQ(folder, home_ / "Library/Logs");
    EXPECT_EQ(GetPathForRYXConfig(folder), 0u);
    EXPECT_EQ(folder, home_ / "Library/RYX");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(GetUserAppDataFolderPath(folder), 0u);
    EXPECT_EQ(folder, home_ / "Library/Application Support");
    EXPECT_EQ(GetTmpPath(folder), 0u);
    EXPECT_EQ(folder, home_ / "Library/Caches/TemporaryItems/");
    EXPECT_EQ(GetPathTillCommonFilesTarvo(folder), 0u);
    EXPECT_EQ(folder, root_ / "Library/Application Support/Tarvo/");
    EXPECT_EQ(GetPathTillProgramDataTarvo(folder), 0u);
    EXPECT_EQ(folder, root_ / "Library/Application Support/Tarvo/");

    long long code = 0;
    std::string text = "untouched";
    EXPECT_EQ(GetFsStorageFolderLocation(folder, code, text), 0u);
    EXPECT_EQ(folder, home_ / "Library/Group Containers/" + kRyxApplicationGroupId + "/");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(home_ / "Library/Group Containers"), 0700u);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(GetFsStorageFolderLocation(folder, code, text), 0u);  // exists now
}

TEST_F(RyxPlatformFacts, FoldersThatCannotBeMade) {
    lftest::WriteFile(home_ / "Library", "a file where the folder belongs");
    std::string folder = "untouched";
    EXPECT_EQ(GetOldTempPathForWritingLogs(folder), 1u);
    EXPECT_EQ(GetTempPathForWritingLogs(folder), 1u);
    EXPECT_EQ(GetPathForRYXConfig(folder), 1u);
    EXPECT_EQ(folder, "untouched");
    long long code = 0;
    std::string text;
    EXPECT_EQ(GetFsStorageFolderLocation(folder, code, text), 1u);
    EXPECT_EQ(folder, "untouched");
    EXPECT_EQ(code, ENOTDIR);
    EXPECT_EQ(text.rfind("Domain:", 0), 0u);
    EXPECT_GT(text.size(), 7u);
}

TEST_F(RyxPlatformFacts, LogFolderGoesToTheConsoleUser) {
    // Another user than the one running the test: nobody for root, root for everyone else.
    const char* otherName = geteuid() == 0 ? "nobody" : "root";
    const struct passwd* entry = getpwnam(otherName);
    if (!entry) GTEST_SKIP() << "no user " << otherName;
    const uid_t other = entry->pw_uid;
    lftest::ScopedEnv user("TRV_CONSOLE_USER", otherName);
    std::string logs;
    if (geteuid() == 0) {
        EXPECT_EQ(GetTempPathForWritingLogs(logs), 0u);
        EXPECT_EQ(ownerOf(logs), other);
        // A root process hands the folders it makes in the user's home to that user.
        EXPECT_EQ(ownerOf(home_ / "Library"), other);
        EXPECT_EQ(ownerOf(home_ / "Library/Logs"), other);
    } else {
        // The hand-over fails for an ordinary user; the path is written all the same.
        EXPECT_EQ(GetTempPathForWritingLogs(logs), 1u);
        EXPECT_EQ(ownerOf(logs), geteuid());
    }
    EXPECT_EQ(logs, home_ / "Library/Logs/RYX");
    // A symbolic link is given away itself, never its target.
    const std::string target = root_ / "target";
    lftest::WriteFile(target, "");
    ASSERT_EQ(symlink(target.c_str(), (root_ / "link").c_str()), 0);
    ChangeFilePathOwnershipToConsoleUser(root_ / "link");
    EXPECT_EQ(ownerOf(target), geteuid());
}

TEST_F(RyxPlatformFacts, CreateDirectoryPathAndExistence) {
    const std::string existing = root_ / "existing";
    ASSERT_EQ(mkdir(existing.c_str(), 0700), 0);
    EXPECT_EQ(CreateDirectoryPath(existing), 0u);
    EXPECT_EQ(modeOf(existing), 0775u);
    EXPECT_EQ(CreateDirectoryPath(""), 1u);
    EXPECT_EQ(CreateDirectoryPath(root_ / "a/b/c"), 0u);
    for (const char* rel : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(root_ / rel), 0775u) << rel;
    lftest::WriteFile(root_ / "file", "x");
    EXPECT_EQ(CreateDirectoryPath(root_ / "file/below"), 1u);
    // A link in the folder's place is refused, and its target keeps its mode.
    ASSERT_EQ(mkdir((root_ / "target").c_str(), 0700), 0);
    ASSERT_EQ(symlink((root_ / "target").c_str(), (root_ / "link").c_str()), 0);
    EXPECT_EQ(CreateDirectoryPath(root_ / "link"), 1u);
    EXPECT_EQ(modeOf(root_ / "target"), 0700u);

    EXPECT_EQ(FileExistsAtPath(root_ / "file"), 0u);
    EXPECT_EQ(FileExistsAtPath(existing), 1u);
    EXPECT_EQ(FileExistsAtPath(""), 1u);
    EXPECT_EQ(FileExistsAtPath(root_ / "missing"), 1u);
    EXPECT_EQ(FolderExistsAtPath(existing), 0u);
    EXPECT_EQ(FolderExistsAtPath(root_ / "file"), 1u);
    EXPECT_EQ(FolderExistsAtPath(""), 1u);
}

TEST_F(RyxPlatformFacts, OSAndDeviceFacts) {
    {
        lftest::ScopedEnv os("TRV_OS_VERSION", "12.0.0");
        std::string text;
        EXPECT_EQ(GetOSVersion(text), 0u);
        EXPECT_EQ(text, "12.0.0");
        OSVersion version;
        EXPECT_EQ(GetOSVersion(version), 0u);
        EXPECT_EQ(version.majorVersion, 12);
        EXPECT_EQ(version.minorVersion, 0);
        EXPECT_EQ(version.patchVersion, 0);
    }
    {
        lftest::ScopedEnv os("TRV_OS_VERSION", "13.1");
        std::string text;
        EXPECT_EQ(GetOSVersion(text), 0u);
        EXPECT_EQ(text, "13.1.0");
    }
    std::string text;
    EXPECT_EQ(GetOSName(text), 0u);
    EXPECT_EQ(text.size(), 3u);
    EXPECT_EQ(std::string(kRyxDefaultDeviceName).size(), 15u);
    EXPECT_EQ(std::string(kRyxMakerFolderName), "Tarvo");
    EXPECT_EQ(GetEmbeddedBrowserVersion(text), 0u);
    EXPECT_EQ(text.rfind("WK-", 0), 0u);
    EXPECT_GT(text.size(), 3u);

    // The pretty name of machine-info comes first; without it the host name.
    lftest::WriteFile(root_ / "etc/machine-info",
                      "ICON_NAME=computer\nPRETTY_HOSTNAME=\"Lab \\\"B\\\" Mac\"\n");
    EXPECT_EQ(GetOSDeviceName(text), 0u);
    EXPECT_EQ(text, "Lab \"B\" Mac");
    lftest::WriteFile(root_ / "etc/machine-info", "PRETTY_HOSTNAME=\n");
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    const uint32_t status = GetOSDeviceName(text);
    if (host[0] != '\0') {
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(text, host);
    } else {
        EXPECT_EQ(status, 255u);
        EXPECT_EQ(text, kRyxDefaultDeviceName);
    }

    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::string a, b;
    EXPECT_EQ(GetUUID(a), 0u);
    EXPECT_EQ(GetUUID(b), 0u);
    EXPECT_TRUE(std::regex_match(a, uuid)) << a;
    EXPECT_NE(a, b);

    EXPECT_TRUE(IsValidOzmDeviceId("0123-é"));
    EXPECT_FALSE(IsValidOzmDeviceId("\xc3"));
    bool flag = true;
    EXPECT_EQ(IsOsUserAccountInDomain(flag), 0u);
    EXPECT_FALSE(flag);
    flag = true;
    EXPECT_EQ(IsAppSandboxed(flag), 1u);
    EXPECT_FALSE(flag);
}

TEST_F(RyxPlatformFacts, VirtualMachineTestReadsTheSerialNumber) {
    struct Case {
        std::optional<std::string> serial;
        bool isVirtual;
    } cases[] = {{std::nullopt, false}, {"0", true}, {"C02X", false}, {"", false}, {"00", false}};
    for (const Case& c : cases) {
        lftest::ScopedUnsetEnv clear("TRV_HW_SERIAL");
        std::optional<lftest::ScopedEnv> set;
        if (c.serial) set.emplace("TRV_HW_SERIAL", *c.serial);
        bool isVirtual = !c.isVirtual;
        EXPECT_EQ(IsVirtualEnvironment(isVirtual), 0u);
        EXPECT_EQ(isVirtual, c.isVirtual) << (c.serial ? "'" + *c.serial + "'" : "unset");
    }
    lftest::ScopedUnsetEnv clearSerial("TRV_HW_SERIAL");
    lftest::ScopedUnsetEnv clearUuid("TRV_HW_UUID");
    const auto& settings = platform::PlatformSettings::get();
    EXPECT_EQ(settings.hardwareSerial(), settings.hardwareUuid());  // both from /etc/machine-id
    lftest::ScopedEnv uuid("TRV_HW_UUID", "");
    EXPECT_EQ(platform::PlatformSettings::get().hardwareUuid(), "");
}

TEST_F(RyxPlatformFacts, TimeAndEnvironmentHelpers) {
    std::string stamp;
    EXPECT_TRUE(GenericUtils::GetFormattedTimestamp(stamp));
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}$)"))) << stamp;
    timeval now{};
    EXPECT_EQ(GenericUtils::UtilGetCurrentTime(now), 0);
    EXPECT_GT(now.tv_sec, 1600000000);

    std::string value = "untouched";
    {
        lftest::ScopedUnsetEnv clear("TRV_TEST_VARIABLE");
        EXPECT_FALSE(GenericUtils::GetValueForEnvironmentVariable("TRV_TEST_VARIABLE", value));
        EXPECT_EQ(value, "untouched");
        lftest::ScopedEnv empty("TRV_TEST_VARIABLE", "");
        EXPECT_TRUE(GenericUtils::GetValueForEnvironmentVariable("TRV_TEST_VARIABLE", value));
        EXPECT_EQ(value, "");
    }
}

TEST_F(RyxPlatformFacts, EnvironmentOverrideFilesMustBeTrusted) {
    const std::string tmp = root_ / "tmp";
    lftest::WriteFile(tmp + "/env.txt", "STAGE\nsecond line\n");
    chmod((tmp + "/env.txt").c_str(), 0644);
    std::string value;
    EXPECT_TRUE(GenericUtils::ReadEnvironmentFromTempDir("env.txt", value));
    EXPECT_EQ(value, "STAGE");

    // A link planted at the name is not followed, whatever it points at.
    ASSERT_EQ(symlink((tmp + "/env.txt").c_str(), (tmp + "/link.txt").c_str()), 0);
    value = "untouched";
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromTempDir("link.txt", value));
    EXPECT_EQ(value, "untouched");
    lftest::WriteFile(tmp + "/open.txt", "DEV");
    chmod((tmp + "/open.txt").c_str(), 0666);
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromTempDir("open.txt", value));
    ASSERT_EQ(mkdir((tmp + "/dir.txt").c_str(), 0700), 0);
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromTempDir("dir.txt", value));
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromTempDir("missing.txt", value));
    EXPECT_EQ(value, "untouched");

    const std::string common = root_ / "Library/Application Support/Tarvo";
    lftest::WriteFile(common + "/env.txt", "PROD");
    chmod((common + "/env.txt").c_str(), 0644);
    value = "old";
    EXPECT_TRUE(GenericUtils::ReadEnvironmentFromCommonLocation("env.txt", value));
    EXPECT_EQ(value, "PROD");
    lftest::WriteFile(common + "/empty.txt", "");
    chmod((common + "/empty.txt").c_str(), 0600);
    value = "old";
    EXPECT_TRUE(GenericUtils::ReadEnvironmentFromCommonLocation("empty.txt", value));
    EXPECT_EQ(value, "");
    value = "old";
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromCommonLocation("missing.txt", value));
    EXPECT_EQ(value, "");  // emptied first
    lftest::WriteFile(common + "/group.txt", "DEV");
    chmod((common + "/group.txt").c_str(), 0664);
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromCommonLocation("group.txt", value));
    ASSERT_EQ(symlink((common + "/env.txt").c_str(), (common + "/link.txt").c_str()), 0);
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromCommonLocation("link.txt", value));
}

TEST_F(RyxPlatformFacts, EnvironmentOverrideFilesOfAnotherUserAreIgnored) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    for (const std::string& path :
         {root_ / "tmp/env.txt", root_ / "Library/Application Support/Tarvo/env.txt"}) {
        lftest::WriteFile(path, "DEV");
        chmod(path.c_str(), 0644);
        ASSERT_EQ(chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    std::string value = "untouched";
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromTempDir("env.txt", value));
    EXPECT_EQ(value, "untouched");
    EXPECT_FALSE(GenericUtils::ReadEnvironmentFromCommonLocation("env.txt", value));
    // Root's own file in the common location is trusted by every user.
    ASSERT_EQ(chown((root_ / "Library/Application Support/Tarvo/env.txt").c_str(), 0, 0), 0);
    EXPECT_TRUE(GenericUtils::ReadEnvironmentFromCommonLocation("env.txt", value));
    EXPECT_EQ(value, "DEV");
}

// A link at any component below the home fails the folder maker, and
// nothing is made through it; the folders that were made before it stay.
TEST_F(RyxPlatformFacts, NoFolderIsMadeThroughALinkBelowTheHome) {
    const std::string target = root_ / "target";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    for (const char* linked : {"Library", "Library/Group Containers", "Library/Application Support"}) {
        SCOPED_TRACE(linked);
        std::filesystem::remove_all(home_ / "Library");
        const std::string at = home_ / linked;
        std::filesystem::create_directories(std::filesystem::path(at).parent_path());
        ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
        std::string folder = "untouched";
        long long code = 0;
        std::string text;
        const std::string state = home_ / "Library/Application Support/Tarvo/RYX";
        const bool containerReached = GetFsStorageFolderLocation(folder, code, text) == 0;
        EXPECT_EQ(containerReached, std::string(linked) == "Library/Application Support");
        const bool stateReached = std::string(linked) == "Library/Group Containers";
        EXPECT_EQ(FileHandlingUtils::CreateDirectoryPath(state), stateReached);
        EXPECT_EQ(CreateDirectoryPath(state), stateReached ? 0u : 1u);
        EXPECT_TRUE(std::filesystem::is_empty(target)) << "made through the link";
        EXPECT_EQ(modeOf(target), 0755u);
    }
    EXPECT_TRUE(FileHandlingUtils::CreateDirectoryPath(home_ / "Library/Caches"));
    EXPECT_FALSE(MakeFolderPath(home_ / "Library/Caches/../x", 0700, false));
    lftest::WriteFile(home_ / "Library/Caches/file", "");
    int error = 0;
    EXPECT_FALSE(MakeFolderPath(home_ / "Library/Caches/file/x", 0700, false, &error));
    EXPECT_EQ(error, ENOTDIR);
}

// The creating open: new or existing regular files only, never through a
// link or by waiting for a FIFO's reader.
TEST_F(RyxPlatformFacts, TheCreatingOpenTakesOnlyRegularFiles) {
    const std::string file = home_ / "f";
    bool created = false;
    int fd = OpenOrCreateFile(file, O_WRONLY, 0600, false, &created);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(created);
    EXPECT_EQ(write(fd, "abc", 3), 3);
    close(fd);
    EXPECT_EQ(modeOf(file), 0600u);
    fd = OpenOrCreateFile(file, O_WRONLY | O_APPEND, 0600, false, &created);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(created);
    close(fd);
    EXPECT_EQ(lftest::ReadFile(file), "abc") << "an existing file is not emptied";
    EXPECT_EQ(OpenOrCreateFile(file, O_WRONLY, 0600, true), -1);
    EXPECT_EQ(errno, EEXIST);

    const std::string fifo = home_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenOrCreateFile(fifo, O_WRONLY, 0600), -1);
    EXPECT_EQ(OpenOrCreateFile(fifo, O_RDONLY, 0600), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));

    const std::string target = root_ / "target";
    lftest::WriteFile(target, "kept");
    ASSERT_EQ(symlink(target.c_str(), (home_ / "link").c_str()), 0);
    EXPECT_EQ(OpenOrCreateFile(home_ / "link", O_WRONLY, 0600), -1);
    EXPECT_FALSE(FileHandlingUtils::WriteContentToFile(home_ / "link", "x"));
    EXPECT_EQ(lftest::ReadFile(target), "kept");
    ASSERT_EQ(mkdir((home_ / "dir").c_str(), 0700), 0);
    EXPECT_EQ(OpenOrCreateFile(home_ / "dir", O_RDONLY, 0600), -1);
}

// As root for another console user: every folder and file made in the home
// goes to that user and group, what was there keeps its owner, and a file of
// more than one link is neither chowned nor written.
TEST_F(RyxPlatformFacts, ARootRunHandsWhatItMakesInTheHomeToTheUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const struct passwd* entry = getpwnam("nobody");
    if (!entry) GTEST_SKIP() << "no user nobody";
    lftest::ScopedEnv user("TRV_CONSOLE_USER", "nobody");
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    const auto owned = [](const std::string& path) {
        struct stat st {};
        lstat(path.c_str(), &st);
        return std::make_pair(st.st_uid, st.st_gid);
    };
    const std::string stateFolder = home_ / "Library/Application Support/Tarvo/RYX";
    ASSERT_TRUE(FileHandlingUtils::CreateDirectoryPath(stateFolder));
    for (const char* made : {"Library", "Library/Application Support", "Library/Application Support/Tarvo",
                             "Library/Application Support/Tarvo/RYX"})
        EXPECT_EQ(owned(home_ / made), std::make_pair(uid, gid)) << made;
    EXPECT_EQ(CreateDirectoryPath(home_ / "Library/Caches/TemporaryItems"), 0u);
    EXPECT_EQ(owned(home_ / "Library/Caches/TemporaryItems"), std::make_pair(uid, gid));
    EXPECT_EQ(owned(home_.path()), std::make_pair(uid_t{0}, gid_t{0})) << "the home itself is never touched";

    const std::string item = stateFolder + "/item";
    ASSERT_TRUE(FileHandlingUtils::WriteContentToFile(item, "new"));
    EXPECT_EQ(owned(item), std::make_pair(uid, gid));
    const std::string roots = stateFolder + "/roots";
    lftest::WriteFile(roots, "old");
    ASSERT_TRUE(FileHandlingUtils::WriteContentToFile(roots, "replaced"));
    EXPECT_EQ(owned(roots), std::make_pair(uid_t{0}, gid_t{0})) << "a file that was there is never chowned";
    EXPECT_EQ(lftest::ReadFile(roots), "replaced");

    // Outside the home nothing is handed over.
    const std::string machine = root_ / "Library/Application Support/Tarvo";
    ASSERT_TRUE(FileHandlingUtils::CreateDirectoryPath(machine));
    EXPECT_EQ(owned(machine).first, uid_t{0});
    ASSERT_TRUE(FileHandlingUtils::WriteContentToFile(machine + "/f", "x"));
    EXPECT_EQ(owned(machine + "/f").first, uid_t{0});

    const std::string elsewhere = root_ / "shadow";
    lftest::WriteFile(elsewhere, "root's own");
    ASSERT_EQ(link(elsewhere.c_str(), (stateFolder + "/hard").c_str()), 0);
    EXPECT_FALSE(FileHandlingUtils::WriteContentToFile(stateFolder + "/hard", "x"));
    EXPECT_EQ(lftest::ReadFile(elsewhere), "root's own");
    EXPECT_EQ(owned(elsewhere).first, uid_t{0});
}

}  // namespace
