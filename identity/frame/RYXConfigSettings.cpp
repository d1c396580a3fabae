#include "identity/frame/RYXConfigSettings.h"

#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/SecureClock.h"

namespace tarvo::ryx::internal {

const char* const RYXConfigSettings::kUserAgentProduct = "RyxAuthSDK";
const char* const RYXConfigSettings::kAuthorizeRedirectUrl = "ryxsdk://authorize/end";

namespace {

const TarvoEnvironment kDefaultEnvironments[] = {TarvoEnvironmentDevelopment, TarvoEnvironmentStage,
                                                 TarvoEnvironmentDevelopmentAlias, TarvoEnvironmentStageAlias,
                                                 TarvoEnvironmentProduction};

void fillDefaults(const char* row, std::map<TarvoEnvironment, std::string>& defaults) {
    for (TarvoEnvironment environment : kDefaultEnvironments) {
        std::string value;
        if (RyxDeploymentSettings::get(row, environment, value)) defaults[environment] = value;
    }
}

}  // namespace

RYXConfigSettings::RYXConfigSettings(const std::string& clientId, const std::string& clientSecret,
                                     const std::string& clientScope, const std::string& appId,
                                     const std::string& appVersion, const std::string& libVersion,
                                     const std::string& osName, const std::string& osVersion,
                                     TarvoEnvironment environment,
                                     std::unique_ptr<ITarvoEndpointConfig> endpointConfig)
    : mClientId(clientId),
      mClientSecret(clientSecret),
      mClientScope(clientScope),
      mAppId(appId),
      mAppVersion(appVersion),
      mLibVersion(libVersion),
      mOSName(osName),
      mOSVersion(osVersion),
      mEnvironment(environment),
      mEndpointConfig(std::move(endpointConfig)),
      mAuthorizeRedirectUrl(kAuthorizeRedirectUrl) {
    fillDefaults(RyxDeploymentSettings::kDefaultClientId, mDefaultClientIds);
    fillDefaults(RyxDeploymentSettings::kDefaultClientSecret, mDefaultClientSecrets);
    fillDefaults(RyxDeploymentSettings::kDefaultClientScope, mDefaultClientScopes);
    if (!mEndpointConfig) mEndpointConfig = std::make_unique<TarvoEndpointConfig>(mEnvironment);

    // The three belong together: a partial set given by the host is not mixed with defaults.
    if (mClientId.empty() || mClientSecret.empty() || mClientScope.empty()) {
        auto id = mDefaultClientIds.find(mEnvironment);
        auto secret = mDefaultClientSecrets.find(mEnvironment);
        auto scope = mDefaultClientScopes.find(mEnvironment);
        if (id != mDefaultClientIds.end() && secret != mDefaultClientSecrets.end() &&
            scope != mDefaultClientScopes.end()) {
            mClientId = id->second;
            mClientSecret = secret->second;
            mClientScope = scope->second;
        }
    }

    mOZMRootUrl = mEndpointConfig->GetOzmRootUrl();
    mIngestRootUrl = mEndpointConfig->GetIngestRootUrl();
    mDelegatedRootUrl = mEndpointConfig->GetDelegatedRootUrl();

    mUserAgent = std::string(kUserAgentProduct) + "/" + mLibVersion + " (" + mOSName + "/" + mOSVersion +
                 ") [" + SecureClock::GetFormattedLocalDateTimeWithTimeZone() + "]";
}

}  // namespace tarvo::ryx::internal
