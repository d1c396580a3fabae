#include "identity/telemetry/OzmThrottlingConfig.h"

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

}  // namespace tarvo::ryx::internal
