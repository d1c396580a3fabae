#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/DeviceTokenClaims.h"
#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxJson.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/DeviceIdentifier.h"
#include "identity/storage/DataStorage.h"
#include "identity/storage/DataStorageFs.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/storage/StorageManager.h"
#include "identity/storage/tests/SdkStorageTestEnv.h"
#include "platform/Keychain.h"

namespace sdktest {

// A device token the parser reads, with the given user id.
inline std::string DeviceToken(const std::string& userId) {
    Json::Value claims;
    claims[tarvo::ryx::claims::kUserId] = userId;
    const std::string json = Json::writeString(Json::StreamWriterBuilder(), claims);
    return "h." +
           tarvo::ryx::internal::CryptoUtility().Base64UrlEncode(
               reinterpret_cast<const unsigned char*>(json.data()), json.size(), false) +
           ".s";
}

// A scratch home and root with the keychain stand-in's key in a key file,
// the SDK configured for production, a fixed serial number, fresh stores
// and identifiers, and the recording script as the helper executable.
class UserRecordTest : public SdkStorageTest {
protected:
    UserRecordTest() : rootEnv_("TRV_ROOT", root_.path()), noBus_("DBUS_SESSION_BUS_ADDRESS") {
        namespace ri = tarvo::ryx::internal;
        platform::keychain::ResetForTesting();
        ri::DataStorageFs::ResetInstance();
        ri::RyxuHelper::ReInit();
        ri::StorageManager::ReInit();
        ri::DeviceIdentifierManager::PruneCache();
        ri::RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<ri::RYXConfigSettings>(
            "id", "secret", "scope", "app", "9.1", ri::kRyxLibVersion, "LNX", "12.0.0",
            tarvo::ryx::TarvoEnvironmentProduction, nullptr));
        const std::string script =
            InstallProgramCopy(std::string(LF_SOURCE_DIR) + "/identity/storage/tests/data/record_helper.sh",
                               bin_.path(), "h/helper");
        ri::RYXLibFactory::GetRyxuHelperInstance()->SetRyxuPath(script);
    }
    ~UserRecordTest() override {
        namespace ri = tarvo::ryx::internal;
        ri::RyxuHelper::ReInit();
        ri::StorageManager::ReInit();
        ri::DataStorageFs::ResetInstance();
        ri::DeviceIdentifierManager::PruneCache();
        platform::keychain::ResetForTesting();
    }

    static std::unique_ptr<tarvo::ryx::internal::StorageManager> storage() {
        return tarvo::ryx::internal::RYXLibFactory::GetStorageManagerObject(
            tarvo::ryx::internal::OperatingMode(1));
    }
    // The record's item as stored, straight from the keychain stand-in.
    static tarvo::ryx::internal::SecureStorageStatus storedRecord(std::string& value) {
        return tarvo::ryx::internal::DataStorage::GetInstance(
                   tarvo::ryx::internal::DataStorageExecutionModeNormal, {})
            ->GetItemFromKcStorage(tarvo::ryx::internal::DataStorage::StorageModeUser, "Tarvo User Info",
                                   "User DT", value, nullptr, nullptr, false);
    }
    static void putRecord(const std::string& text) {
        ASSERT_EQ(storage()->SaveUserProfile(text, {}), tarvo::ryx::internal::SecureStorageSuccess);
    }
    // The recorder's arguments, once it has written all three.
    std::vector<std::string> recorded() const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<std::string> lines;
        while (std::chrono::steady_clock::now() < end) {
            lines.clear();
            std::istringstream in(lftest::ReadFile(record_));
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= 3) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return lines;
    }
    // The storage telemetry events of a sub-category.
    size_t events(const std::string& subCategory) const {
        size_t n = 0;
        for (const auto& call : calls_)
            n += call.kind == "storage" && !call.arguments.empty() && call.arguments[0] == subCategory;
        return n;
    }

    lftest::ScratchDir root_;
    lftest::ScopedEnv rootEnv_;
    lftest::ScopedUnsetEnv noBus_;
    lftest::ScopedEnv serial_{"TRV_HW_SERIAL", "SER-1"};
    lftest::ScratchDir bin_;
    std::string record_ = bin_.path() + "/record";
    lftest::ScopedEnv recordEnv_{"LF_HELPER_RECORD", record_};
};

}  // namespace sdktest
