#include "identity/platform/CryptoUtility.h"
#include "identity/platform/DeviceIdentifier.h"
#include "identity/platform/OSUtils.h"
#include "platform/PlatformSettings.h"

// The platform serial number and UUID come from PlatformSettings (derived
// from /etc/machine-id, so the user's and the elevated process agree), the
// console user from its console user.

namespace tarvo::ryx::internal {

uint32_t GetDeviceUniqueIdentifier(std::string& id) {
    try {
        const std::string serial = platform::PlatformSettings::get().hardwareSerial();
        std::string digest;
        // The digest refuses an empty serial number.
        if (CryptoUtility().ComputeDataHash(CryptHashSHA256, serial, digest)) {
            id = digest;
            return 0;
        }
    } catch (...) {
    }
    id = kRyxDeviceFallbackIdentifier;
    return 0;
}

uint32_t GetOSUserIdentifier(std::string& id) {
    const std::string user = platform::PlatformSettings::get().consoleUser();
    if (user.empty()) {
        id = kRyxOSUserFallbackIdentifier;
        return 0;
    }
    std::string device;
    GetDeviceUniqueIdentifier(device);
    std::string digest;
    if (!CryptoUtility().ComputeDataHash(CryptHashSHA256, user + device, digest)) return 1;
    id = digest;
    return 0;
}

uint32_t GetPlatformDeviceID(std::string& id, long long& errorCode, std::string& errorText) {
    errorCode = 0;
    errorText.clear();
    try {
        const std::string uuid = platform::PlatformSettings::get().hardwareUuid();
        if (uuid.empty()) {
            errorCode = -1;
            errorText = "IORegistryEntryCreateCFProperty Failed";
            id = kRyxDeviceFallbackIdentifier;
            return 0;
        }
        bool isVirtual = false;
        IsVirtualEnvironment(isVirtual);
        std::string digest;
        if (!CryptoUtility().ComputeDataHash(CryptHashSHA256, uuid + "." + (isVirtual ? "1" : "0"), digest)) {
            errorCode = -1;
            errorText = "ComputeDataHash Failed";
            id = kRyxDeviceFallbackIdentifier;
            return 0;
        }
        id = digest;
    } catch (...) {
        errorCode = -1;
        errorText = "try_catch Failed";
        id = kRyxDeviceFallbackIdentifier;
    }
    return 0;
}

}  // namespace tarvo::ryx::internal
