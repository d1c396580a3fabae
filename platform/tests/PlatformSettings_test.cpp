#include "platform/PlatformSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    PlatformSettings::reload();
    const auto& s = PlatformSettings::get();
    EXPECT_EQ(s.root(), "");
    EXPECT_EQ(s.consoleUid(), getuid());
    EXPECT_FALSE(s.consoleUser().empty());
    // The OS version is the distribution's, padded to three numbers.
    const std::string version = distributionVersion();
    ASSERT_FALSE(version.empty()) << "/etc/os-release gives no VERSION_ID";
    EXPECT_EQ(s.osVersion(), platform::PadVersion(version));
    EXPECT_EQ(s.osMajor(), std::atoi(version.c_str()));
    EXPECT_GT(s.osMajor(), 0);
}
