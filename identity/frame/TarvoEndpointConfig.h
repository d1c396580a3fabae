#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "identity/frame/TarvoEndpointPaths.h"

namespace tarvo::ryx {

// The service environment. 3 and 4 are served as 1 and 2; 5 is production
// and the fallback; 6 asks the SDK to discover the environment.
enum TarvoEnvironment : int32_t {
    TarvoEnvironmentDevelopment = 1,
    TarvoEnvironmentStage = 2,
    TarvoEnvironmentDevelopmentAlias = 3,
    TarvoEnvironmentStageAlias = 4,
    TarvoEnvironmentProduction = 5,
    TarvoEnvironmentDiscover = 6,
};

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

// The service roots of one environment and the request paths.
class ITarvoEndpointConfig {
public:
    virtual std::string GetVeskoRootUrl() const = 0;
    virtual std::string GetPostLogUrlPath() const = 0;
    virtual std::string GetOzmRootUrl() const = 0;
    virtual std::string GetOzmFetchAccessTokenUrlPath() const = 0;
    virtual std::string GetOzmFetchProfileUrlPath() const = 0;
    virtual std::string GetOzmRevokeDeviceTokenUrlPath() const = 0;
    virtual std::string GetOzmRevokeDeviceTokenUrlPathV2() const = 0;
    virtual std::string GetOzmFetchContinueTokenUrlPath() const = 0;
    virtual std::string GetOzmAuthorizeUrlPath() const = 0;
    virtual std::string GetOzmLogoutUrlPath() const = 0;
    virtual std::string GetIngestRootUrl() const = 0;
    virtual std::string GetDelegatedRootUrl() const = 0;
    virtual ~ITarvoEndpointConfig() = default;
};

// The roots come from RyxDeploymentSettings when the table is made; an
// environment without roots (anything but 1, 2 and 5) answers empty roots.
class TarvoEndpointConfig : public ITarvoEndpointConfig {
public:
    TarvoEndpointConfig();
    explicit TarvoEndpointConfig(TarvoEnvironment environment);

    std::string GetVeskoRootUrl() const override;
    std::string GetPostLogUrlPath() const override;
    std::string GetOzmRootUrl() const override;
    std::string GetOzmFetchAccessTokenUrlPath() const override;
    std::string GetOzmFetchProfileUrlPath() const override;
    std::string GetOzmRevokeDeviceTokenUrlPath() const override;
    std::string GetOzmRevokeDeviceTokenUrlPathV2() const override;
    std::string GetOzmFetchContinueTokenUrlPath() const override;
    std::string GetOzmAuthorizeUrlPath() const override;
    std::string GetOzmLogoutUrlPath() const override;
    std::string GetIngestRootUrl() const override;
    std::string GetDelegatedRootUrl() const override;

private:
    using RootMap = std::map<TarvoEnvironment, std::string>;
    std::string Lookup(const RootMap& roots) const;

    RootMap mVeskoRootUrls;
    RootMap mOzmRootUrls;
    RootMap mIngestRootUrls;
    RootMap mDelegatedRootUrls;
    TarvoEnvironment mEnvironment;
};

// 1 and 3 give 1, 2 and 4 give 2, everything else 5.
TarvoEnvironment MapEnvironment(const TarvoEnvironment& environment);

// An environment override from, in turn, the environment variable, the file
// in the temporary folder and the file in the common location, all of one
// fixed name. A value is trimmed of spaces and matched to the environment
// names ignoring case; a value that matches none goes on to the next source.
// True and environment written when one matched; otherwise environment is
// left as it was.
bool DiscoverEnvironment(TarvoEnvironment& environment);

// The name of the variable and of the two override files.
extern const char* const kRyxEnvironmentDiscoveryName;

}  // namespace tarvo::ryx::internal
