#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "testing/support/ScratchDir.h"

namespace sdktest {

// How often part occurs in text, without overlaps.
inline size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A scratch system root and console home, a fresh SDK factory on both and a
// record of every telemetry call.
class SdkScratchTest : public ::testing::Test {
protected:
    SdkScratchTest() : rootEnv_("TRV_ROOT", root_.path()), homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        std::filesystem::create_directories(home_.path() + "/Library/Logs/RYX");
        tarvo::ryx::internal::RYXLibFactory::ResetState();
        tarvo::ryx::internal::SetRyxIngestRecorder(
            [this](const tarvo::ryx::internal::RyxIngestCall& call) { calls_.push_back(call); });
    }
    ~SdkScratchTest() override {
        tarvo::ryx::internal::SetRyxIngestRecorder(nullptr);
        tarvo::ryx::internal::RYXLibFactory::ResetState();
    }

    // Writes content to a path below the root or the home, making its folders.
    static void put(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        lftest::WriteFile(path, content);
    }
    static std::string plist(const std::string& body) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
    }
    std::string sdkLog() const {
        return lftest::ReadFile(home_.path() + "/Library/Logs/RYX/RYXClientDefault.log");
    }

    lftest::ScratchDir root_;
    lftest::ScratchDir home_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedEnv homeEnv_;
    std::vector<tarvo::ryx::internal::RyxIngestCall> calls_;
};

}  // namespace sdktest
