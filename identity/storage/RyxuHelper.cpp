#include "identity/storage/RyxuHelper.h"

#include <fcntl.h>
#include <json/json.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <system_error>
#include <thread>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxLog.h"
#include "identity/platform/HelperProcess.h"
#include "identity/platform/NamedThread.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/storage/BinaryLock.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/RyxuRequestFormat.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

using F = RyxuRequestFormat;

std::shared_ptr<RyxuHelper> RyxuHelper::mInstance;
std::mutex RyxuHelper::mRyxuHelperAccessMutex;

namespace {

void AddText(tinyxml2::XMLDocument& document, tinyxml2::XMLElement* parent, const char* name,
             const std::string& text) {
    tinyxml2::XMLElement* element = document.NewElement(name);
    element->SetText(text.c_str());
    parent->InsertEndChild(element);
}

// The temporary folder, made 0700 when missing; a folder that is not the
// user's alone is not used. The user is the console user in a root process
// working for one, which made the folder for that user.
bool TemporaryFolder(std::string& folder) {
    if (GetTmpPath(folder) != 0 || folder.empty()) return false;
    std::string parent = folder.substr(0, folder.find_last_not_of('/') + 1);
    parent = parent.substr(0, parent.rfind('/'));
    if (!FileHandlingUtils::CreateDirectoryPath(parent) || !MakeFolderPath(folder, 0700, false)) return false;
    const uid_t owner = HandsOverToConsoleUser() ? platform::PlatformSettings::get().consoleUid() : ::geteuid();
    struct stat st;
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner &&
           (st.st_mode & 077) == 0;
}

}  // namespace

std::shared_ptr<RyxuHelper> RyxuHelper::GetInstance(const std::string& callerName) {
    std::lock_guard<std::mutex> lock(mRyxuHelperAccessMutex);
    if (!mInstance) mInstance.reset(new RyxuHelper(callerName));
    return mInstance;
}

int RyxuHelper::ReInit() {
    std::shared_ptr<RyxuHelper> old;
    {
        std::lock_guard<std::mutex> lock(mRyxuHelperAccessMutex);
        old.swap(mInstance);
    }
    return 0;
}

bool RyxuHelper::SetRyxuPath(const std::string& path) {
    std::string native;
    const bool ok = StringUtils::UTF8ToNative(path, native);
    std::lock_guard<std::mutex> lock(mPathMutex);
    mRyxuPath = native;
    return ok;
}

std::string RyxuHelper::FetchRyxuPath() {
    std::lock_guard<std::mutex> lock(mPathMutex);
    if (mRyxuPath.empty()) {
        std::string path;
        std::string native;
        if (GetDefaultRyxuPath(path) != 0 || !StringUtils::UTF8ToNative(path, native)) {
            RyxLog(RyxLogError, mComponentName.c_str(), "No helper executable is known");
            return "";
        }
        mRyxuPath = native;
    }
    return mRyxuPath;
}

int RyxuHelper::LaunchRYXU(const std::string& modeSwitch, const std::string& filePath, SecureStorageStatus& status,
                           std::string& value, StorageAttributes* attributes, bool waitForResult,
                           bool passFilePath) {
    if ((modeSwitch.empty() || passFilePath) && filePath.empty()) return 5;
    // The request file holds secrets: it goes once the helper has answered or cannot run.
    auto dropRequest = [&] {
        if (passFilePath) ::unlink(filePath.c_str());
    };
    const std::string helper = FetchRyxuPath();
    if (helper.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No helper executable to start for %s", modeSwitch.c_str());
        dropRequest();
        return 505;
    }
    std::string caller;
    std::string path;
    StringUtils::UTF8ToNative(mCallerName, caller);
    StringUtils::UTF8ToNative(filePath, path);
    std::vector<std::string> arguments{"--caller=" + caller, modeSwitch};
    if (passFilePath) arguments.push_back("--filepath=" + path);
    const uint32_t started = CreateNewProcess(helper, arguments, status, value, attributes, waitForResult, false);
    if (started != 0 || waitForResult) dropRequest();
    if (started != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The helper could not be started for %s", modeSwitch.c_str());
        return 503;
    }
    RyxLog(RyxLogTrace, mComponentName.c_str(), "Successfully created process");
    return 0;
}

int RyxuHelper::LaunchRYXU(const std::string& modeSwitch, const std::string& filePath, bool passFilePath) {
    SecureStorageStatus status = SecureStorageNotPerformed;
    std::string value;
    return LaunchRYXU(modeSwitch, filePath, status, value, nullptr, false, passFilePath);
}

int RyxuHelper::Signout(const std::string& userId) {
    if (userId.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Sign-out without a user id");
        return 5;
    }
    RyxuHelperXMLData data(F::kModeSignout);
    data.mUserId = userId;
    const std::string path = CreateXMLForModeAndData(data);
    if (path.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The sign-out request could not be prepared");
        return 503;
    }
    return LaunchRYXU("--signout", path, true);
}

int RyxuHelper::SetProxyCredentials(const std::string& userName, const std::string& password) {
    RyxuHelperXMLData data(F::kModeProxyCredentials);
    data.mProxyUsername = userName;
    data.mProxyPassword = password;
    const std::string path = CreateXMLForModeAndData(data);
    if (path.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The proxy request could not be prepared");
        return 503;
    }
    return LaunchRYXU("--proxycredentials", path, true);
}

int RyxuHelper::UpdateIdentity(const std::string& deviceToken, const std::string& identifier, bool isNewDeviceToken,
                               std::string& tokenResponse) {
    if (deviceToken.empty() || identifier.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "Identity update without a device token or identifier");
        return 5;
    }
    if (tokenResponse.empty()) {
        OZMConnectorStatus status = OZMConnectorInternalError;
        {
            const std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
            bool deviceTokenChanged = false;
            std::string xDebugId;
            if (client)
                status = client->FetchAccessTokenFromDeviceToken(deviceToken, identifier, tokenResponse,
                                                                 deviceTokenChanged, xDebugId, true);
        }
        if (status != OZMConnectorSuccess) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Identity update: the access-token fetch failed with %d",
                   int(status));
            // The service no longer knows this sign-in.
            if (status == OZMConnectorServiceError || status == 31 || status == 34)
                RYXLibFactory::GetRyxCommonLibImpl()->HandleTokenInvalidation();
            tokenResponse.clear();
            return 214;
        }
        if (tokenResponse.empty()) {
            RyxLog(RyxLogError, mComponentName.c_str(), "Identity update: the fetch gave no token response");
            return 503;
        }
    }
    InMemoryStorage::GetInstance()->SetPrincipal(deviceToken);
    InMemoryStorage::GetInstance()->SetIdentifierForOZMInteraction(identifier);
    RyxuHelperXMLData data(isNewDeviceToken ? F::kModeNewDeviceToken : F::kModeUpdateIdentity);
    data.mDeviceToken = deviceToken;
    data.mIdentifier = identifier;
    data.mTokenResponse = tokenResponse;
    const std::string path = CreateXMLForModeAndData(data);
    if (path.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The identity request could not be prepared");
        return 503;
    }
    if (!isNewDeviceToken) return LaunchRYXU("--updateidentity", path, true);
    std::shared_ptr<RyxuHelper> self = shared_from_this();
    try {
        StartDetachedNamedThread(
            [self] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                const bool ok = self->UpdateSSOFiles(RyxSharedFileNames::kStatusChanged, true);
                RyxLog(RyxLogInfo, self->mComponentName.c_str(), "Status refresh after a new device token %s",
                       ok ? "succeeded" : "failed");
            },
            "");
    } catch (const std::system_error&) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No thread for the status refresh");
    }
    return LaunchRYXU("--newdevicetoken", path, true);
}

bool RyxuHelper::UpdateSSOFiles(std::string content, bool statusFiles) {
    std::vector<std::string> paths;
    const uint32_t listed = statusFiles ? GetOZMStatusFilePaths(paths) : GetSSOFilePaths(paths);
    if (listed != 0 || paths.empty()) return false;
    for (const std::string& path : paths) {
        // Made empty when missing; never through a link and never emptied here.
        platform::OwnedFd made(OpenOrCreateFile(path, O_WRONLY | O_NONBLOCK, 0600));
        BinaryLock lock;
        if (!lock.create(path) || !lock.wait()) {
            lock.release();
            continue;
        }
        FileHandlingUtils::RemoveHiddenAttributes(path);
        const bool written = FileHandlingUtils::WriteContentToFile(path, content);
        FileHandlingUtils::SetHiddenAttributes(path);
        RyxLog(RyxLogInfo, mComponentName.c_str(), "Wrote \"%s\" to %s", content.c_str(), path.c_str());
        lock.release();
        return written;
    }
    return false;
}

int RyxuHelper::TriggerUpdateOZMStatus() {
    std::shared_ptr<RyxuHelper> self = shared_from_this();
    try {
        StartDetachedNamedThread(
            [self] {
                // The hook-only word: the status-changed word would set off the
                // sign-in controller's next check after every profile fetch.
                const bool ok = self->UpdateSSOFiles(RyxSharedFileNames::kHookOnly, true);
                RyxLog(RyxLogInfo, self->mComponentName.c_str(), "Status file update %s",
                       ok ? "succeeded" : "failed");
            },
            "");
    } catch (const std::system_error&) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No thread for the status file update");
    }
    return 0;
}

SecureStorageStatus RyxuHelper::StorageRequest(const char* mode, const char* modeSwitch, const std::string& itemName,
                                               const std::string& key, const std::string* itemValue,
                                               std::string& value, StorageAttributes* attributes) {
    SecureStorageStatus status = SecureStorageNotPerformed;
    RyxuHelperXMLData data(mode);
    if (!StringUtils::NativeToUTF8(itemName, data.mItemName) || !StringUtils::NativeToUTF8(key, data.mItemKey) ||
        (itemValue && !StringUtils::NativeToUTF8(*itemValue, data.mItemValue))) {
        RyxLog(RyxLogError, mComponentName.c_str(), "A storage request's text is not UTF-8");
        return status;
    }
    const std::string path = CreateXMLForModeAndData(data);
    if (path.empty()) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The storage request could not be prepared");
        return status;
    }
    const int launched = LaunchRYXU(modeSwitch, path, status, value, attributes, true, true);
    RyxLog(RyxLogDebug, mComponentName.c_str(), "%s: launch %d, status %d", modeSwitch, launched, status);
    return status;
}

SecureStorageStatus RyxuHelper::RYXUGetItemFromStorage(const std::string& itemName, const std::string& key,
                                                       std::string& value, StorageAttributes* attributes) {
    return StorageRequest(F::kModeGetItem, "--getitemfromstorage", itemName, key, nullptr, value, attributes);
}

SecureStorageStatus RyxuHelper::RYXUSaveToStorage(const std::string& itemName, const std::string& key,
                                                  const std::string& value) {
    std::string scratch;
    return StorageRequest(F::kModeSaveItem, "--savetostorage", itemName, key, &value, scratch, nullptr);
}

SecureStorageStatus RyxuHelper::RYXUDeleteItemFromStorage(const std::string& itemName, const std::string& key) {
    std::string scratch;
    return StorageRequest(F::kModeDeleteItem, "--deleteitemfromstorage", itemName, key, nullptr, scratch, nullptr);
}

bool RyxuHelper::TokenResponseText(const RyxuHelperXMLData& data, std::string& text) const {
    text = data.mTokenResponse;
    Json::Value parsed;
    std::string errors;
    std::istringstream in(data.mTokenResponse);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &parsed, &errors)) return true;
    try {
        if (!parsed.get("refresh_token", "").asString().empty()) return true;
        parsed["refresh_token"] = data.mDeviceToken;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        text = Json::writeString(writer, parsed);
        return true;
    } catch (const Json::Exception& e) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The token response cannot carry the device token: %s",
               e.what());
        text.clear();
        return false;
    }
}

std::string RyxuHelper::CreateXMLForModeAndData(const RyxuHelperXMLData& data) {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    tinyxml2::XMLElement* root = document.NewElement(F::kRoot);
    AddText(document, root, F::kMode, data.mMode);
    AddText(document, root, F::kCaller, F::kCallerText);
    const std::string& mode = data.mMode;
    if (mode == F::kModeProxyCredentials) {
        AddText(document, root, F::kProxyUser, data.mProxyUsername);
        AddText(document, root, F::kProxyPassword, data.mProxyPassword);
    } else if (mode == F::kModeGetItem || mode == F::kModeDeleteItem || mode == F::kModeSaveItem) {
        AddText(document, root, F::kItemName, data.mItemName);
        AddText(document, root, F::kItemKey, data.mItemKey);
        if (mode == F::kModeSaveItem) AddText(document, root, F::kItemValue, data.mItemValue);
    } else if (mode == F::kModeUpdateIdentity || mode == F::kModeNewDeviceToken) {
        std::string response;
        if (!TokenResponseText(data, response)) return "";
        tinyxml2::XMLElement* user = document.NewElement(F::kUser);
        AddText(document, user, F::kDeviceToken, data.mDeviceToken);
        AddText(document, user, F::kIdentifier, data.mIdentifier);
        AddText(document, user, F::kTokenResponse, response);
        root->InsertEndChild(user);
    } else if (mode == F::kModeSignout) {
        tinyxml2::XMLElement* user = document.NewElement(F::kUser);
        AddText(document, user, F::kUserId, data.mUserId);
        root->InsertEndChild(user);
    } else {
        RyxLog(RyxLogError, mComponentName.c_str(), "Unknown helper request mode \"%s\"", mode.c_str());
        document.DeleteNode(root);
        return "";
    }
    document.InsertEndChild(root);
    tinyxml2::XMLPrinter printer(nullptr, false, 0);
    document.Print(&printer);
    return WriteXMLDataToFile(printer.CStr());
}

std::string RyxuHelper::WriteXMLDataToFile(const std::string& xmlText) {
    std::string folder;
    if (!TemporaryFolder(folder)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No private temporary folder for a helper request");
        return "";
    }
    std::string uuid;
    std::string name;
    if (GetUUID(uuid) != 0 || uuid.empty() || !StringUtils::UTF8ToNative(uuid, name)) {
        RyxLog(RyxLogError, mComponentName.c_str(), "No name for a helper request");
        return "";
    }
    const std::string path = folder + name;
    // A new file of ours alone: never an existing one, never through a link.
    platform::OwnedFd fd(OpenOrCreateFile(path, O_WRONLY, 0600, true));
    if (fd.get() < 0 || !platform::WriteAll(fd.get(), xmlText.data(), xmlText.size()) || ::close(fd.release()) != 0) {
        RyxLog(RyxLogError, mComponentName.c_str(), "The helper request could not be written");
        ::unlink(path.c_str());
        return "";
    }
    std::string utf8;
    StringUtils::NativeToUTF8(path, utf8);
    return utf8;
}

}  // namespace tarvo::ryx::internal
