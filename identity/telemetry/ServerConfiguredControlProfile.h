#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarvo::ryx::internal {

// The process-wide holder of what the servers set for the SDK. For now only
// the keychain routing mask: bit 1 hands keychain writes to the helper
// executable, bit 2 reads, bit 4 deletes; other bits have no meaning and
// the mask is stored unchanged. 0 until someone sets it.
class ServerConfiguredControlProfile {
public:
    static ServerConfiguredControlProfile* GetInstance();

    void SetKeychainRouteToRYXU(uint32_t mask);
    bool IsKeychainWriteRouteToRYXU() const;
    bool IsKeychainReadRouteToRYXU() const;
    bool IsKeychainDeleteRouteToRYXU() const;

    ServerConfiguredControlProfile(const ServerConfiguredControlProfile&) = delete;
    ServerConfiguredControlProfile& operator=(const ServerConfiguredControlProfile&) = delete;

private:
    ServerConfiguredControlProfile();
    bool HasBit(uint32_t bit) const;

    static constexpr uint32_t kWriteBit = 1;
    static constexpr uint32_t kReadBit = 2;
    static constexpr uint32_t kDeleteBit = 4;

    const std::string mComponentName;
    uint32_t mKeychainRouteMask = 0;

    static std::unique_ptr<ServerConfiguredControlProfile> sInstance;
    static std::mutex sInstanceMutex;
    static std::mutex sConfigMutex;
};

}  // namespace tarvo::ryx::internal
