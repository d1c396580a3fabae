#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "identity/frame/RyxAppLib.h"
#include "identity/net/HttpRequest.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "platform/PlatformSettings.h"
#include "signin/RyxController.h"
#include "testing/services/IdentityService.h"
#include "testing/services/LocalIdentityServer.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"

namespace controllertest {

using tarvo::ryxcontroller::RyxController;

inline std::chrono::milliseconds ElapsedSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A scratch root and console home, the SDK's roots at a local identity
// service over TLS, the helper executable at its default place below the
// root, and a record of every telemetry call. Every controller starts with
// an SDK reset, as the one after another in a process must.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() {
        std::filesystem::create_directories(home_.path() + "/Library/Logs/RYX");
        platform::PlatformSettings::reload();
        defaultRyxu_ = sdktest::InstallProgramCopy(LF_RYXU, root_.path(),
                                                   "Library/Application Support/Tarvo/RYX/RYXU/ryxu");
        tarvo::ryx::internal::SetRyxIngestRecorder([this](const tarvo::ryx::internal::RyxIngestCall& call) {
            std::lock_guard<std::mutex> lock(callsMutex_);
            calls_.push_back(call);
        });
    }
    ~ControllerTest() override {
        controller_.reset();
        server_.stop();
        tarvo::ryx::internal::SetRyxIngestRecorder(nullptr);
        tarvo::ryx::internal::HttpRequest::Reset();
        tarvo::ryx::RyxAppLib::ResetState();
    }

    static tarvo::ryx::RyxAppLibConfig Config(uint32_t resetSelector = 1) {
        tarvo::ryx::RyxAppLibConfig config;
        config.applicationId = "lf-installer";
        config.applicationVersion = "1.0.0";
        config.environment = tarvo::ryx::TarvoEnvironmentStage;
        config.resetSelector = resetSelector;
        return config;
    }
    RyxController& make(const tarvo::ryx::RyxAppLibConfig& config = Config()) {
        controller_ = std::make_unique<RyxController>(config);
        return *controller_;
    }
    // What workflow initialisation and shut-down do to the state.
    static void SetAppState(int32_t state) {
        std::lock_guard<std::mutex> lock(RyxController::sAppStateMutex);
        RyxController::sAppState = state;
    }
    // Every SDK log file: the host's configuration names the file.
    std::string sdkLog() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/Library/Logs/RYX"))
            if (entry.path().extension() == ".log") text += lftest::ReadFile(entry.path().string());
        return text;
    }
    std::vector<tarvo::ryx::internal::RyxIngestCall> calls(const std::string& kind) {
        std::lock_guard<std::mutex> lock(callsMutex_);
        std::vector<tarvo::ryx::internal::RyxIngestCall> out;
        for (const auto& call : calls_)
            if (call.kind == kind) out.push_back(call);
        return out;
    }

    lftest::ScratchDir root_;
    lftest::ScratchDir home_;
    lftest::ScopedEnv rootEnv_{"TRV_ROOT", root_.path()};
    lftest::ScopedEnv homeEnv_{"TRV_CONSOLE_HOME", home_.path()};
    lftest::LocalIdentityServer identity_;
    lftest::TestCertificates& certs_ = identity_.certs;
    lftest::ServicesServer& server_ = identity_.server;
    lftest::IdentityService& service_ = identity_.service;
    const bool& started_ = identity_.started;
    std::string defaultRyxu_;
    std::mutex callsMutex_;
    std::vector<tarvo::ryx::internal::RyxIngestCall> calls_;
    std::unique_ptr<RyxController> controller_;
};

}  // namespace controllertest
