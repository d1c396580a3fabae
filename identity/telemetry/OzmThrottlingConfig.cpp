#include "identity/telemetry/OzmThrottlingConfig.h"

#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"

namespace tarvo::ryx::internal {

std::unique_ptr<OzmThrottlingConfig> OzmThrottlingConfig::sInstance;
std::mutex OzmThrottlingConfig::sInstanceMutex;
std::mutex OzmThrottlingConfig::sConfigUpdateMutex;

OzmThrottlingConfig::OzmThrottlingConfig()
    : mDefaultConfig(std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig)),
      mProfileConfig(std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig)),
      mAccessTokenConfig(std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig)),
      mContinueTokenConfig(std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig)) {}

OzmThrottlingConfig* OzmThrottlingConfig::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sInstance) sInstance.reset(new OzmThrottlingConfig());
    return sInstance.get();
}

ThrottlingConfig OzmThrottlingConfig::Copy(const std::shared_ptr<const ThrottlingConfig>& record) const {
    std::lock_guard<std::mutex> lock(sConfigUpdateMutex);
    return *record;
}

ThrottlingConfig OzmThrottlingConfig::GetDefaultConfig() const { return Copy(mDefaultConfig); }
ThrottlingConfig OzmThrottlingConfig::GetProfileConfig() const { return Copy(mProfileConfig); }
ThrottlingConfig OzmThrottlingConfig::GetAccessTokenConfig() const { return Copy(mAccessTokenConfig); }
ThrottlingConfig OzmThrottlingConfig::GetContinueTokenConfig() const { return Copy(mContinueTokenConfig); }

void OzmThrottlingConfig::ResetLocked() {
    mProfileConfig = std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig);
    mAccessTokenConfig = std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig);
    mContinueTokenConfig = std::make_shared<const ThrottlingConfig>(kDefaultThrottlingConfig);
}

void OzmThrottlingConfig::Reset() {
    std::lock_guard<std::mutex> lock(sConfigUpdateMutex);
    ResetLocked();
}

void OzmThrottlingConfig::DeserialiseAndReset(Json::Value& throttling) {
    using K = RyxServerSettingsConstants;
    const struct {
        const char* kind;
        const char* window;
        const char* limit;
        const char* minBackoff;
        std::shared_ptr<const ThrottlingConfig> OzmThrottlingConfig::*record;
    } kinds[] = {
        {"profile", K::kProfileWindow, K::kProfileLimit, K::kProfileMinBackoff, &OzmThrottlingConfig::mProfileConfig},
        {"access token", K::kAccessTokenWindow, K::kAccessTokenLimit, K::kAccessTokenMinBackoff,
         &OzmThrottlingConfig::mAccessTokenConfig},
        {"continue token", K::kContinueTokenWindow, K::kContinueTokenLimit, K::kContinueTokenMinBackoff,
         &OzmThrottlingConfig::mContinueTokenConfig},
    };
    std::lock_guard<std::mutex> lock(sConfigUpdateMutex);
    try {
        for (const auto& kind : kinds) {
            const ThrottlingConfig record{
                throttling.get(kind.window, kDefaultThrottlingConfig.windowSeconds).asInt(),
                throttling.get(kind.minBackoff, kDefaultThrottlingConfig.minBackoffSeconds).asInt(),
                throttling.get(kind.limit, kDefaultThrottlingConfig.requestsPerWindow).asInt(),
                kDefaultThrottlingConfig.maxBackoffSeconds};
            this->*kind.record = std::make_shared<const ThrottlingConfig>(record);
            RyxLog(RyxLogInfo, K::kThrottlingConfigComponent,
                   "Throttling of %s requests: window %d s, minimum backoff %d s, limit %d, maximum backoff %d s",
                   kind.kind, record.windowSeconds, record.minBackoffSeconds, record.requestsPerWindow,
                   record.maxBackoffSeconds);
        }
    } catch (const Json::LogicError& error) {
        ResetLocked();
        RyxLog(RyxLogError, K::kThrottlingConfigComponent, "Throttling settings not read, defaults apply: %s",
               error.what());
    }
}

}  // namespace tarvo::ryx::internal
