#include "identity/telemetry/ServerConfiguredControlProfile.h"

#include <regex>

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

std::unique_ptr<ServerConfiguredControlProfile> ServerConfiguredControlProfile::sInstance;
std::mutex ServerConfiguredControlProfile::sInstanceMutex;
std::mutex ServerConfiguredControlProfile::sConfigMutex;

ServerConfiguredControlProfile* ServerConfiguredControlProfile::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new ServerConfiguredControlProfile());
    return sInstance.get();
}

ServerConfiguredControlProfile::ServerConfiguredControlProfile()
    : mComponentName(RyxServerSettingsConstants::kServerControlComponent) {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    mExternalBrowserAuthDisabled = false;
    mKeychainRouteMask = 0;
}

bool ServerConfiguredControlProfile::IsExternalBrowserAuthDisabled() const {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    return mExternalBrowserAuthDisabled;
}

void ServerConfiguredControlProfile::SetExternalBrowserAuthDisabled(bool disabled) {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    mExternalBrowserAuthDisabled = disabled;
}

void ServerConfiguredControlProfile::SetKeychainRouteToRYXU(uint32_t mask) {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    RyxLog(RyxLogInfo, mComponentName.c_str(), "Keychain route to the helper: %u", mask);
    mKeychainRouteMask = mask;
}

bool ServerConfiguredControlProfile::HasBit(uint32_t bit) const {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    return (mKeychainRouteMask & bit) != 0;
}

bool ServerConfiguredControlProfile::IsKeychainWriteRouteToRYXU() const { return HasBit(mWriteBit); }
bool ServerConfiguredControlProfile::IsKeychainReadRouteToRYXU() const { return HasBit(mReadBit); }
bool ServerConfiguredControlProfile::IsKeychainDeleteRouteToRYXU() const { return HasBit(mDeleteBit); }

void ServerConfiguredControlProfile::ConstructServerControlFlagsJson(const std::string& headerValue) {
    if (headerValue.empty()) return;
    static const std::regex kBlanks(" |\t|\n");
    const std::string compact = std::regex_replace(headerValue, kBlanks, "");
    const std::vector<std::string> parts = StringUtils::Split(compact, ";");
    std::lock_guard<std::mutex> lock(sConfigMutex);
    mServerControlFlags.clear();
    for (const std::string& part : parts) {
        const std::vector<std::string> pieces = StringUtils::Split(part, "=");
        if (pieces.size() == 2) {
            mServerControlFlags[pieces[0]] = pieces[1];
        } else {
            RyxLog(RyxLogError, mComponentName.c_str(), "Control flag part without one '=' skipped: %s",
                   part.c_str());
        }
    }
}

std::string ServerConfiguredControlProfile::GetServerControlFlagsJsonString() const {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), mServerControlFlags);
    return text == "null" ? std::string() : text;
}

}  // namespace tarvo::ryx::internal
