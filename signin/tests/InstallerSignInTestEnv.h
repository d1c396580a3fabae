#pragma once

#include <string>

#include "core/ApplicationContext.h"
#include "core/DeploymentSettings.h"
#include "signin/RYXWrapper.h"
#include "signin/tests/ControllerTestEnv.h"

namespace signintest {

inline bool Has(const std::string& text, const std::string& needle) { return text.find(needle) != std::string::npos; }
inline size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The controller's environment plus the installer's own log (at level 10,
// in the scratch home); the owner singleton is freed before the services stop.
class InstallerSignInTest : public controllertest::ControllerTest {
protected:
    InstallerSignInTest() {
        lftest::WriteFile(home_.path() + "/Library/Logs/qup.trace", "");
        ApplicationContext::getInstance();
    }
    ~InstallerSignInTest() override {
        RYXWrapper::freeInstance();
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        DeploymentSettings::clearOverridesForTesting();
    }
    // Everything logged so far; closes the log.
    std::string installerLog() {
        if (ApplicationContext::hasInstance()) ApplicationContext::deleteInstance();
        return lftest::ReadFile(home_.path() + "/Library/Logs/Lumenfield/Orvel/TarvoDownload/QVInstaller.log");
    }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
};

}  // namespace signintest
