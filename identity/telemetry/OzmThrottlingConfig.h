#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "identity/frame/RyxJson.h"

namespace tarvo::ryx::internal {

// The limits of one kind of identity-service request, in this order.
struct ThrottlingConfig {
    int32_t windowSeconds;
    int32_t minBackoffSeconds;
    int32_t requestsPerWindow;
    int32_t maxBackoffSeconds;
};

// Doubling from 30 s reaches 61440 s on the eleventh step, which the maximum cuts.
inline constexpr ThrottlingConfig kDefaultThrottlingConfig{120, 30, 10, 61400};

// Any other value selects the default record.
enum ThrottlingConfigType : int32_t {
    ThrottlingConfigProfile = 0,
    ThrottlingConfigAccessToken = 1,
    ThrottlingConfigContinueToken = 2,
};

// The process-wide limits of the throttled requests. Every record starts as
// a copy of the default values; the default record itself never changes.
class OzmThrottlingConfig {
public:
    static OzmThrottlingConfig* GetInstance();

    // Copies, taken under the update lock.
    ThrottlingConfig GetDefaultConfig() const;
    ThrottlingConfig GetProfileConfig() const;
    ThrottlingConfig GetAccessTokenConfig() const;
    ThrottlingConfig GetContinueTokenConfig() const;

    // The three request kinds back to the default values.
    void Reset();
    // The three request kinds from the server's throttling object: each
    // member missing takes its default, values are taken unchecked. A member
    // that is no 32-bit integer resets all three and writes one error line.
    void DeserialiseAndReset(Json::Value& throttling);

    OzmThrottlingConfig(const OzmThrottlingConfig&) = delete;
    OzmThrottlingConfig& operator=(const OzmThrottlingConfig&) = delete;

private:
    OzmThrottlingConfig();
    ThrottlingConfig Copy(const std::shared_ptr<const ThrottlingConfig>& record) const;
    // Callers hold sConfigUpdateMutex.
    void ResetLocked();

    // Replaced whole, never changed in place.
    std::shared_ptr<const ThrottlingConfig> mDefaultConfig;
    std::shared_ptr<const ThrottlingConfig> mProfileConfig;
    std::shared_ptr<const ThrottlingConfig> mAccessTokenConfig;
    std::shared_ptr<const ThrottlingConfig> mContinueTokenConfig;

    static std::unique_ptr<OzmThrottlingConfig> sInstance;
    static std::mutex sInstanceMutex;
    static std::mutex sConfigUpdateMutex;
};

}  // namespace tarvo::ryx::internal
