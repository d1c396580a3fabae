// Whole installer runs as root on behalf of a user, and as a user with the
// variables of a root run: whose files they leave in whose home. The user is
// made for the test (its own primary group, a home in a scratch folder) and
// removed again; without root the tests are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "testing/support/FixtureBundle.h"
#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

const char* const kLog = "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log";

// A user of its own for one test, with a 0755 home below parent.
class MadeUser {
public:
    explicit MadeUser(const std::string& parent) : name_("lfrun" + std::to_string(getpid())) {
        home_ = parent + "/" + name_;
        const std::string quiet = " >/dev/null 2>&1";
        if (getpwnam(name_.c_str())) return;  // not ours: never touched
        const std::string add = "useradd -M -U -s /usr/sbin/nologin -d '" + home_ + "' " + name_ + quiet;
        if (system(add.c_str()) != 0) return;
        made_ = true;
        const struct passwd* pw = getpwnam(name_.c_str());
        if (!pw || mkdir(home_.c_str(), 0755) != 0 || chown(home_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            return;
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        ok_ = gid_ != 0 && uid_ != 0;
    }
    ~MadeUser() {
        // The user's own group goes with it.
        if (made_) (void)!system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    }
    MadeUser(const MadeUser&) = delete;
    MadeUser& operator=(const MadeUser&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    const std::string& home() const { return home_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_, home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
    bool ok_ = false;
};

class RootRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to make a user";
        // The user must reach its home below the scratch folder.
        ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
        user_ = std::make_unique<MadeUser>(scratch_.path());
        if (!user_->ok()) GTEST_SKIP() << "no user could be made (useradd)";
        // The user's own home, from the user database; no elevator variables.
        for (const char* v : kCleared) {
            if (const char* old = std::getenv(v)) saved_[v] = old;
            unsetenv(v);
        }
        platform::PlatformSettings::reload();
    }
    void TearDown() override {
        for (const auto& v : saved_) setenv(v.first.c_str(), v.second.c_str(), 1);
        platform::PlatformSettings::reload();
    }

    // Every entry below the user's home that is not the user's and the user's group's.
    std::string ForeignEntries() const {
        std::string foreign;
        for (const auto& entry : fs::recursive_directory_iterator(user_->home())) {
            struct stat st;
            if (lstat(entry.path().c_str(), &st) != 0 || st.st_uid != user_->uid() ||
                st.st_gid != user_->gid())
                foreign += entry.path().string() + " " + std::to_string(st.st_uid) + ":" +
                           std::to_string(st.st_gid) + "\n";
        }
        return foreign;
    }

    static constexpr const char* kCleared[] = {"TRV_CONSOLE_HOME", "SUDO_USER", "SUDO_UID", "PKEXEC_UID"};
    std::map<std::string, std::string> saved_;
    lftest::ScratchDir scratch_;
    std::unique_ptr<MadeUser> user_;
};

// A root run for a console user leaves in that user's home only folders and
// files of the user and the user's primary group.
TEST_F(RootRun, LeavesOnlyTheUsersAndTheUsersGroupsFilesInTheHome) {
    lftest::ScratchDir root, bundles;
    lftest::ScopedEnv consoleUser("TRV_CONSOLE_USER", user_->name()), rootEnv("TRV_ROOT", root.path()),
        intel("TRV_OS_ARCH", "1");
    lftest::FixtureBundle b(bundles.path());
    fs::copy_file(LF_INSTALL_WITH_WORKFLOW_DOUBLE, b.executable(), fs::copy_options::overwrite_existing);
    fs::copy(std::string(LF_SOURCE_DIR) + "/testing/bundles/product/products", b / "products",
             fs::copy_options::recursive);
    b.Write("resources/Config.xml", "<Config/>");
    b.Write("common/osx10/packages/ApplicationInfo.xml", "<ApplicationInfo/>");
    b.Write("resources/osx10/TarvoDAX.dylib", "installed-products helper");
    b.Sign();
    const lftest::ProgramRun run = b.Run({"--silent=1"});
    const std::string log = lftest::ReadFile(user_->home() + "/" + kLog);
    EXPECT_EQ(run.exitCode, 0) << run.out << log;
    EXPECT_NE(log.find("Install configuration read from driver xml"), std::string::npos) << log;
    // The run made the log folders, the log and the download folder there.
    EXPECT_TRUE(fs::is_directory(user_->home() + "/Downloads"));
    EXPECT_EQ(ForeignEntries(), "");
}

// A process that is not root, started with the variables sudo and pkexec
// give a root process, is still its own user: it resolves its own home and
// writes its log there.
TEST_F(RootRun, AUserRunWithRootsElevatorVariablesLogsAsItsOwnUser) {
    // The program where the user can run it.
    const std::string program = scratch_ / "Install";
    fs::copy_file(LF_BINARY_DIR "/core/Install", program);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        unsetenv("TRV_CONSOLE_USER");
        setenv("SUDO_USER", "root", 1);
        setenv("SUDO_UID", "0", 1);
        setenv("PKEXEC_UID", "0", 1);
        setenv("HOME", "/root", 1);  // the home comes from the user database
        if (setgroups(0, nullptr) != 0 || setgid(user_->gid()) != 0 || setuid(user_->uid()) != 0) _exit(126);
        execl(program.c_str(), program.c_str(), "--silent=1", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_LT(WEXITSTATUS(status), 126);
    const std::string log = lftest::ReadFile(user_->home() + "/" + kLog);
    EXPECT_NE(log.find("Workflow start."), std::string::npos) << WEXITSTATUS(status);
    EXPECT_EQ(ForeignEntries(), "");
}

}  // namespace
