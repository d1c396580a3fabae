#pragma once

#include <map>
#include <memory>
#include <string>

#include "identity/frame/TarvoEndpointConfig.h"

namespace tarvo::ryx::internal {

// The SDK's resolved configuration; never changes after construction.
// The client secret is only handed to the components that send it: nothing
// here logs or prints it.
class RYXConfigSettings {
public:
    // A missing client id, secret or scope replaces all three with the
    // defaults of the environment (kept as given when the environment has
    // none). Without an endpoint table the settings make the one of the
    // environment; the roots are those of the table's environment.
    RYXConfigSettings(const std::string& clientId, const std::string& clientSecret,
                      const std::string& clientScope, const std::string& appId, const std::string& appVersion,
                      const std::string& libVersion, const std::string& osName, const std::string& osVersion,
                      TarvoEnvironment environment, std::unique_ptr<ITarvoEndpointConfig> endpointConfig);
    RYXConfigSettings(const RYXConfigSettings&) = delete;
    RYXConfigSettings& operator=(const RYXConfigSettings&) = delete;

    const std::string& GetOZMRootUrl() const { return mOZMRootUrl; }
    const std::string& GetIngestRootUrl() const { return mIngestRootUrl; }
    const std::string& GetDelegatedRootUrl() const { return mDelegatedRootUrl; }
    const std::string& GetOZMClientId() const { return mClientId; }
    const std::string& GetOZMClientSecret() const { return mClientSecret; }
    const std::string& GetOZMClientScope() const { return mClientScope; }
    const std::string& GetOZMAuthorizeRedirectUrl() const { return mAuthorizeRedirectUrl; }
    const std::string& GetRYXAppId() const { return mAppId; }
    const std::string& GetAppVersion() const { return mAppVersion; }
    const std::string& GetRYXLibVersion() const { return mLibVersion; }
    const std::string& GetOSName() const { return mOSName; }
    const std::string& GetOSVersion() const { return mOSVersion; }
    TarvoEnvironment GetEnvironment() const { return mEnvironment; }
    const std::string& GetUserAgent() const { return mUserAgent; }
    // Still owned by the settings.
    const std::unique_ptr<ITarvoEndpointConfig>& GetTarvoEndpointConfig() const { return mEndpointConfig; }

    // The User-Agent's product token and the redirect address that ends the sign-in page flow.
    static const char* const kUserAgentProduct;
    static const char* const kAuthorizeRedirectUrl;

private:
    std::string mOZMRootUrl;
    std::string mClientId;
    std::string mClientSecret;
    std::string mClientScope;
    std::string mAppId;
    std::string mAppVersion;
    std::string mLibVersion;
    std::string mOSName;
    std::string mOSVersion;
    std::string mIngestRootUrl;
    std::string mDelegatedRootUrl;
    TarvoEnvironment mEnvironment;
    std::unique_ptr<ITarvoEndpointConfig> mEndpointConfig;
    std::string mUserAgent;
    std::map<TarvoEnvironment, std::string> mDefaultClientIds;
    std::map<TarvoEnvironment, std::string> mDefaultClientSecrets;
    std::map<TarvoEnvironment, std::string> mDefaultClientScopes;
    std::string mAuthorizeRedirectUrl;
};

}  // namespace tarvo::ryx::internal
