/*
 * Checks how the platform settings are derived: version padding, overrides from the environment,
 * defaults of the machine, and which user counts as the console user. The settings are one shared
 * object that reload() fills again, so the helpers change the environment, reload, copy the answer
 * into a string and put everything back. The rule for elevated processes depends on the caller's
 * identity; a root run therefore repeats the unprivileged checks in a forked child that has become
 * another user.
 */
#include "platform/PlatformSettings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/ScratchDir.h"

using platform::PlatformSettings;

TEST(PlatformSettings, PadVersion) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"12", "12.0.0"}, {"10.15", "10.15.0"}, {"11.6.1", "11.6.1"}, {"", "0.0.0"}, {"13.1.2.9", "13.1.2"}};
    for (auto& c : cases) EXPECT_EQ(platform::PadVersion(c.in), c.out) << c.in;
}

TEST(PlatformSettings, OverridesComeFromEnvironment) {
    // The trailing slash is dropped from the root, as underRoot appends paths that begin with one;
    // kept, it would give "/tmp/scratch-root//Library".
    lftest::ScopedEnv root("TRV_ROOT", "/tmp/scratch-root/");
    lftest::ScopedEnv os("TRV_OS_VERSION", "10.15");
    lftest::ScopedEnv arch("TRV_OS_ARCH", "2");
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", "/tmp/some-home");
    lftest::ScopedEnv cs("TRV_CASE_SENSITIVE", "1");
    const auto& s = PlatformSettings::get();
    EXPECT_EQ(s.root(), "/tmp/scratch-root");
    EXPECT_EQ(s.underRoot("/Library"), "/tmp/scratch-root/Library");
    EXPECT_EQ(s.osVersion(), "10.15.0");
    EXPECT_EQ(s.osMajor(), 10);
    EXPECT_EQ(s.osMinor(), 15);
    EXPECT_EQ(s.osArch(), 2);
    EXPECT_EQ(s.consoleHome(), "/tmp/some-home");
    EXPECT_TRUE(s.caseSensitive());
}

// VERSION_ID of /etc/os-release as the shell reads it (the file is shell
// syntax), so that the settings' own reading is checked against another.
std::string distributionVersion() {
    std::string out;
    if (FILE* p = popen(". /etc/os-release 2>/dev/null && printf %s \"$VERSION_ID\"", "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

TEST(PlatformSettings, DefaultsAreTheRealMachine) {
    unsetenv("TRV_ROOT");
    unsetenv("TRV_CONSOLE_USER");
    unsetenv("TRV_CONSOLE_HOME");
    unsetenv("SUDO_USER");
    unsetenv("PKEXEC_UID");
    unsetenv("TRV_OS_VERSION");
    // The variables were removed behind the settings' back, so they have to be read again before
    // the defaults can show.
    PlatformSettings::reload();
    const auto& s = PlatformSettings::get();
    EXPECT_EQ(s.root(), "");
    EXPECT_EQ(s.consoleUid(), getuid());
    EXPECT_FALSE(s.consoleUser().empty());
    // The OS version is the distribution's, padded to three numbers.
    const std::string version = distributionVersion();
    ASSERT_FALSE(version.empty()) << "/etc/os-release gives no VERSION_ID";
    EXPECT_EQ(s.osVersion(), platform::PadVersion(version));
    // atoi stops at the first dot, so a version such as "22.04" gives the major number 22.
    EXPECT_EQ(s.osMajor(), std::atoi(version.c_str()));
    EXPECT_GT(s.osMajor(), 0);
}

namespace {

// The console user as the settings resolve it with one environment
// variable set: "name uid gid home".
std::string resolvedWith(const char* name, const std::string& value) {
    // Holds copies, because the text getenv points to need not survive the changes to the
    // environment that follow.
    std::vector<std::pair<const char*, std::string>> saved;
    for (const char* v :
         {"TRV_CONSOLE_USER", "TRV_CONSOLE_HOME", "SUDO_USER", "SUDO_UID", "PKEXEC_UID", "TRV_REQUESTING_UID"}) {
        if (const char* old = std::getenv(v)) saved.emplace_back(v, old);
        unsetenv(v);
    }
    if (name) setenv(name, value.c_str(), 1);
    PlatformSettings::reload();
    const auto& s = PlatformSettings::get();
    // Built before the second reload, since s refers to the shared settings and would show the
    // restored values afterwards.
    std::string answer = s.consoleUser() + " " + std::to_string(s.consoleUid()) + " " +
                         std::to_string(s.consoleGid()) + " " + s.consoleHome();
    if (name) unsetenv(name);
    for (const auto& v : saved) setenv(v.first, v.second.c_str(), 1);
    PlatformSettings::reload();
    return answer;
}

std::string userText(const struct passwd* pw) {
    return std::string(pw->pw_name) + " " + std::to_string(pw->pw_uid) + " " + std::to_string(pw->pw_gid) +
           " " + pw->pw_dir;
}

// In a process that is not root: every elevator variable naming root is
// ignored, the test override still counts. The mismatches, one a line.
std::string checkAsNonRoot() {
    std::string own = userText(getpwuid(getuid()));
    std::string root = userText(getpwuid(0));
    std::string wrong;
    struct {
        const char* name;
        const char* value;
        // A reference to own or root above, both of which outlive the table.
        const std::string& expected;
    } cases[] = {{nullptr, "", own},
                 {"SUDO_USER", "root", own},
                 {"SUDO_UID", "0", own},
                 {"PKEXEC_UID", "0", own},
                 {"TRV_REQUESTING_UID", "0", own},
                 {"TRV_CONSOLE_USER", "root", root}};
    for (const auto& c : cases) {
        std::string got = resolvedWith(c.name, c.value);
        if (got != c.expected) wrong += std::string(c.name ? c.name : "none") + ": " + got + "\n";
    }
    return wrong;
}

}  // namespace

// sudo's and pkexec's variables name the user who elevated a root process;
// any other process is its own real user whatever its environment says.
TEST(PlatformSettings, ElevatorsCountOnlyInARootProcess) {
    // An unprivileged run can check only its own half of the rule; the rest needs root.
    if (geteuid() != 0) {
        EXPECT_EQ(checkAsNonRoot(), "");
        return;
    }
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    const std::string other = userText(nobody);
    const std::string self = userText(getpwuid(0));
    // A malformed id is refused whole: "65534x" is not read up to the "x", and "-1" does not wrap
    // round to a large unsigned id. Both fall back to the process's own user.
    struct {
        const char* name;
        std::string value;
        const std::string& expected;
    } cases[] = {{"SUDO_USER", "nobody", other},
                 {"SUDO_UID", std::to_string(nobody->pw_uid), other},
                 {"PKEXEC_UID", std::to_string(nobody->pw_uid), other},
                 {"PKEXEC_UID", "65534x", self},
                 {"TRV_REQUESTING_UID", std::to_string(nobody->pw_uid), other},
                 {"TRV_REQUESTING_UID", "-1", self},
                 {"TRV_CONSOLE_USER", "nobody", other}};
    for (const auto& c : cases)
        EXPECT_EQ(resolvedWith(c.name, c.value), c.expected) << c.name << "=" << c.value;

    // The same process as the user nobody, started with root's variables.
    int answer[2];
    ASSERT_EQ(pipe(answer), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(answer[0]);
        // The group has to change first, as the process may no longer set it once it has given up
        // root. The settings need no extra care here: resolvedWith reloads them under the new
        // identity.
        std::string wrong = setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0
                                ? checkAsNonRoot()
                                : "could not become nobody";
        (void)!write(answer[1], wrong.data(), wrong.size());
        // Leaves without the exit handlers and stream flushing inherited from the test runner. The
        // code is 0 even when cases mismatch; those travel through the pipe.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or the loop below would never see the end
    // of the data.
    close(answer[1]);
    std::string wrong;
    char buf[512];
    ssize_t n;
    while ((n = read(answer[0], buf, sizeof buf)) > 0) wrong.append(buf, static_cast<size_t>(n));
    close(answer[0]);
    int status = 0;
    // Waits only after reading to the end, so a child with more to say than the pipe holds cannot
    // block both sides.
    waitpid(pid, &status, 0);
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
