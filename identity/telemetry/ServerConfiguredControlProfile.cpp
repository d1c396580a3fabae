#include "identity/telemetry/ServerConfiguredControlProfile.h"

#include "identity/frame/RyxLog.h"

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
    : mComponentName("ServerConfiguredControlProfile") {
    std::lock_guard<std::mutex> lock(sConfigMutex);
    mKeychainRouteMask = 0;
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

bool ServerConfiguredControlProfile::IsKeychainWriteRouteToRYXU() const { return HasBit(kWriteBit); }
bool ServerConfiguredControlProfile::IsKeychainReadRouteToRYXU() const { return HasBit(kReadBit); }
bool ServerConfiguredControlProfile::IsKeychainDeleteRouteToRYXU() const { return HasBit(kDeleteBit); }

}  // namespace tarvo::ryx::internal
