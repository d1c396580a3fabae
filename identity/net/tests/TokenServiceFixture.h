#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/net/HttpRequest.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/platform/tests/UserRecordTestEnv.h"
#include "identity/storage/RyxuRequestFormat.h"
#include "platform/PlatformSettings.h"
#include "testing/services/IdentityService.h"
#include "testing/services/LocalIdentityServer.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"

namespace sdktest {

// The SDK in its stage environment with every root at a local identity
// service over TLS, the user-record stores in a scratch home, empty client
// caches, and a helper executable that leaves its arguments and request
// document per mode switch.
class TokenServiceTest : public UserRecordTest {
protected:
    using Connector = tarvo::ryx::internal::OZMConnector;

    TokenServiceTest() {
        namespace ri = tarvo::ryx::internal;
        platform::PlatformSettings::reload();
        ri::HttpRequest::Reset();
        ri::RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<ri::RYXConfigSettings>(
            kClientId, "secret-1", "openid,profile email", "app", "9.1", ri::kRyxLibVersion, "LNX", "12.0.0",
            tarvo::ryx::TarvoEnvironmentStage, nullptr));
        ri::StorageManager::ReInit();
        std::filesystem::create_directories(requests_);
        helperScript_ = InstallProgramCopy(
            std::string(LF_SOURCE_DIR) + "/identity/frame/tests/data/request_helper.sh", bin_.path(), "r/helper");
        ri::RYXLibFactory::GetRyxuHelperInstance()->SetRyxuPath(helperScript_);
        Connector::CleanAllCachedMaps();
    }
    ~TokenServiceTest() override {
        // Before the service's routes go with it.
        server_.stop();
        Connector::CleanAllCachedMaps();
        tarvo::ryx::internal::HttpRequest::Reset();
    }

    static std::unique_ptr<Connector> client() {
        return tarvo::ryx::internal::RYXLibFactory::GetOZMConnectorObj("", "", "");
    }
    static tarvo::ryx::internal::RyxCommonLibImpl* impl() {
        return tarvo::ryx::internal::RYXLibFactory::GetRyxCommonLibImpl();
    }
    static std::unique_ptr<tarvo::ryx::internal::UserPrincipalManager> manager() {
        return tarvo::ryx::internal::RYXLibFactory::GetInstance()->GetUserPrincipalManager();
    }
    // The requests that reached the token path, oldest first.
    std::vector<lftest::ReceivedRequest> tokenRequests() const {
        std::vector<lftest::ReceivedRequest> out;
        for (const auto& request : server_.received())
            if (request.path == lftest::IdentityService::tokenPath()) out.push_back(request);
        return out;
    }
    // The form of a token request as name=value pairs, decoded.
    static std::vector<std::pair<std::string, std::string>> form(const lftest::ReceivedRequest& request) {
        return lftest::IdentityService::formPairs(request.body);
    }
    static std::string formValue(const lftest::ReceivedRequest& request, const std::string& name) {
        for (const auto& pair : form(request))
            if (pair.first == name) return pair.second;
        return "<absent>";
    }
    // The network events of a sub-category.
    std::vector<tarvo::ryx::internal::RyxIngestCall> networkEvents(const std::string& subCategory) const {
        std::vector<tarvo::ryx::internal::RyxIngestCall> out;
        for (const auto& call : calls_)
            if (call.kind == "network" && !call.arguments.empty() && call.arguments[0] == subCategory)
                out.push_back(call);
        return out;
    }
    std::vector<tarvo::ryx::internal::RyxIngestCall> storageEvents(const std::string& subCategory) const {
        std::vector<tarvo::ryx::internal::RyxIngestCall> out;
        for (const auto& call : calls_)
            if (call.kind == "storage" && !call.arguments.empty() && call.arguments[0] == subCategory)
                out.push_back(call);
        return out;
    }
    // The helper's request of that mode switch, once it was started with it.
    bool helperRequest(const std::string& mode, tarvo::ryx::internal::RyxuRequest& request,
                       int waitMs = 5000) const {
        namespace fs = std::filesystem;
        const std::string path = requests_ + "/" + mode;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!fs::exists(path)) return false;
        const std::string text = lftest::ReadFile(path);
        const size_t xml = text.find(std::string("<") + tarvo::ryx::internal::RyxuRequestFormat::kRoot);
        return xml != std::string::npos && tarvo::ryx::internal::ParseRyxuRequest(text.substr(xml), request);
    }
    bool helperStarted(const std::string& mode) const {
        return std::filesystem::exists(requests_ + "/" + mode);
    }
    // The stored record's device token, empty without a readable one.
    static std::string storedDeviceToken() {
        tarvo::ryx::internal::PrincipalMgrOperationStatus status{};
        const auto record = manager()->GetUserPrincipal(status);
        return record ? record->GetDeviceToken() : std::string();
    }

    static constexpr const char* kClientId = "lf-installer-1";

    // The recording helper; a factory reset forgets it.
    std::string helperScript_;
    lftest::LocalIdentityServer identity_;
    lftest::TestCertificates& certs_ = identity_.certs;
    lftest::ServicesServer& server_ = identity_.server;
    lftest::IdentityService& service_ = identity_.service;
    const bool& started_ = identity_.started;
    std::string requests_ = bin_.path() + "/requests";
    lftest::ScopedEnv requestsEnv_{"LF_HELPER_RECORD_DIR", requests_};
};

}  // namespace sdktest
