#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// The process-wide holder of what the servers set for the SDK: the
// external-browser switch, the keychain routing mask (bit 1 hands keychain
// writes to the helper executable, bit 2 reads, bit 4 deletes; other bits
// have no meaning and the mask is stored unchanged) and the server control
// flags of the file store.
class ServerConfiguredControlProfile {
public:
    static ServerConfiguredControlProfile* GetInstance();

    bool IsExternalBrowserAuthDisabled() const;
    // Set by the control record only.
    void SetExternalBrowserAuthDisabled(bool disabled);

    void SetKeychainRouteToRYXU(uint32_t mask);
    bool IsKeychainWriteRouteToRYXU() const;
    bool IsKeychainReadRouteToRYXU() const;
    bool IsKeychainDeleteRouteToRYXU() const;

    // Replaces the flags from a control-flags header value: "name=value"
    // parts split at ";", blanks removed; a part without exactly one "=" is
    // skipped with one error line. An empty value changes nothing.
    void ConstructServerControlFlagsJson(const std::string& headerValue);
    // The flags as tab-indented JSON; "" when none were ever set.
    std::string GetServerControlFlagsJsonString() const;

    ServerConfiguredControlProfile(const ServerConfiguredControlProfile&) = delete;
    ServerConfiguredControlProfile& operator=(const ServerConfiguredControlProfile&) = delete;

private:
    ServerConfiguredControlProfile();
    bool HasBit(uint32_t bit) const;

    const std::string mComponentName;
    bool mExternalBrowserAuthDisabled = false;
    Json::Value mServerControlFlags;
    uint32_t mKeychainRouteMask = 0;
    const uint32_t mWriteBit = 1;
    const uint32_t mReadBit = 2;
    const uint32_t mDeleteBit = 4;

    static std::unique_ptr<ServerConfiguredControlProfile> sInstance;
    static std::mutex sInstanceMutex;
    static std::mutex sConfigMutex;
};

}  // namespace tarvo::ryx::internal
