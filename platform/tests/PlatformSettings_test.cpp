#include "platform/PlatformSettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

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

TEST(PlatformSettings, DefaultsAreTheRealMachine) {
    unsetenv("TRV_ROOT");
    unsetenv("TRV_CONSOLE_USER");
    unsetenv("TRV_CONSOLE_HOME");
    unsetenv("SUDO_USER");
    unsetenv("PKEXEC_UID");
    PlatformSettings::reload();
    const auto& s = PlatformSettings::get();
    EXPECT_EQ(s.root(), "");
    EXPECT_EQ(s.consoleUid(), getuid());
    EXPECT_FALSE(s.consoleUser().empty());
    EXPECT_EQ(s.osVersion().find('.') != std::string::npos, true);
}
