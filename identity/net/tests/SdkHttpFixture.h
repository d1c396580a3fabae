#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "identity/frame/RYXLibFactory.h"
#include "identity/net/HttpRequest.h"
#include "platform/PlatformSettings.h"
#include "testing/support/ScratchDir.h"

namespace sdkhttp {

using namespace tarvo::ryx::internal;

// A console home of its own (so the SDK log is the test's), no proxy of the
// machine, and the request layer running.
class SdkHttpFixture : public ::testing::Test {
protected:
    SdkHttpFixture() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
        platform::PlatformSettings::reload();
        RYXLibFactory::ResetState();
        std::filesystem::create_directories(logFolder());
        HttpRequest::Reset();
    }
    ~SdkHttpFixture() override {
        HttpRequest::Reset();
        RYXLibFactory::ResetState();
    }

    std::string logFolder() const { return home_.path() + "/Library/Logs/RYX"; }
    // Every SDK log file of the test's home, joined.
    std::string sdkLog() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(logFolder()))
            text += lftest::ReadFile(entry.path().string());
        return text;
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
};

// A GET without headers, query or body.
inline std::unique_ptr<HttpRequest> Get(const std::string& url, bool needBuffer = false) {
    return HttpRequest::GetInstanceForGetMethod(url, {}, {}, "", needBuffer);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace sdkhttp
