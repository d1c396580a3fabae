#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/storage/DataStorage.h"
#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

// One request for the helper executable; lives for one call.
struct RyxuHelperXMLData {
    explicit RyxuHelperXMLData(const std::string& mode) : mMode(mode) {}

    std::string mMode;
    std::string mProxyUsername;
    std::string mProxyPassword;
    std::string mUserId;
    std::string mDeviceToken;
    std::string mIdentifier;
    std::string mTokenResponse;
    // Never filled and never written.
    std::vector<std::array<std::string, 4>> mExtraRecords;
    std::string mItemName;
    std::string mItemKey;
    std::string mItemValue;
};

// The SDK's driver of its helper executable: writes each request as an
// owner-only XML file in the user's temporary folder and starts the helper
// with the caller, the operation switch and the file's path. Storage
// requests wait for the helper's answer; the others do not. Owned through
// shared pointers: ReInit drops only the process-wide one, and every
// background task keeps its own.
class RyxuHelper : public std::enable_shared_from_this<RyxuHelper> {
public:
    static std::shared_ptr<RyxuHelper> GetInstance(const std::string& callerName);
    static int ReInit();

    bool SetRyxuPath(const std::string& path);
    // The set path, else the default helper (kept once found); "" when none.
    std::string FetchRyxuPath();
    const std::string& GetCallerName() const { return mCallerName; }

    // 5 without a needed path, 505 without a helper, 503 when it cannot be
    // started, else 0. The request file is removed after a waited request
    // and after every failed launch.
    int LaunchRYXU(const std::string& modeSwitch, const std::string& filePath, SecureStorageStatus& status,
                   std::string& value, StorageAttributes* attributes, bool waitForResult, bool passFilePath);
    int LaunchRYXU(const std::string& modeSwitch, const std::string& filePath, bool passFilePath);

    int Signout(const std::string& userId);
    int SetProxyCredentials(const std::string& userName, const std::string& password);
    int UpdateIdentity(const std::string& deviceToken, const std::string& identifier, bool isNewDeviceToken,
                       std::string& tokenResponse);
    // Writes content into the first status (or sign-in state) file whose
    // lock it gets; false when none was written.
    bool UpdateSSOFiles(std::string content, bool statusFiles);
    // Rewrites the status file in the background; 0 at once.
    int TriggerUpdateOZMStatus();

    SecureStorageStatus RYXUGetItemFromStorage(const std::string& itemName, const std::string& key,
                                               std::string& value, StorageAttributes* attributes);
    SecureStorageStatus RYXUSaveToStorage(const std::string& itemName, const std::string& key,
                                          const std::string& value);
    SecureStorageStatus RYXUDeleteItemFromStorage(const std::string& itemName, const std::string& key);

    // The request file's path, or "" for an unknown mode or a failed write.
    std::string CreateXMLForModeAndData(const RyxuHelperXMLData& data);
    std::string WriteXMLDataToFile(const std::string& xmlText);
    // The token-response element's text; false (with an error line) when
    // the response has a "refresh_token" that is not a text.
    bool TokenResponseText(const RyxuHelperXMLData& data, std::string& text) const;

    ~RyxuHelper() = default;
    RyxuHelper(const RyxuHelper&) = delete;
    RyxuHelper& operator=(const RyxuHelper&) = delete;

private:
    explicit RyxuHelper(const std::string& callerName) : mCallerName(callerName) {}
    SecureStorageStatus StorageRequest(const char* mode, const char* modeSwitch, const std::string& itemName,
                                       const std::string& key, const std::string* itemValue, std::string& value,
                                       StorageAttributes* attributes);

    const std::string mComponentName = "RyxuHelperOp";
    const std::string mCallerName;
    std::mutex mPathMutex;
    std::string mRyxuPath;

    static std::shared_ptr<RyxuHelper> mInstance;
    static std::mutex mRyxuHelperAccessMutex;
};

}  // namespace tarvo::ryx::internal
