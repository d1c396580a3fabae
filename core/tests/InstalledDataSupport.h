#pragma once

// For tests of the installed-products helpers: a scratch system root with
// the database folder, and the installer's log in a scratch home.

#include <string>

#include "core/ApplicationContext.h"
#include "installed/tests/DaxTestSupport.h"
#include "testing/support/ScratchDir.h"

namespace lftest {

class InstalledDataTest : public ::testing::Test {
protected:
    InstalledDataTest() : home_("TRV_CONSOLE_HOME", homeDir_.path()) { ApplicationContext::getInstance(); }
    ~InstalledDataTest() override {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
    }

    // Everything logged so far (closes the log).
    std::string Log() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return ReadFile(homeDir_ / "Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    static size_t Count(const std::string& text, const std::string& needle) {
        size_t n = 0;
        for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
        return n;
    }

    daxtest::ScratchRoot root_;
    ScratchDir homeDir_;
    ScopedEnv home_;
};

}  // namespace lftest
