#include "identity/frame/TarvoEndpointConfig.h"

#include <utility>

#include "identity/frame/GenericUtils.h"
#include "identity/frame/RyxDeploymentSettings.h"

namespace tarvo::ryx::internal {

const char* const kRyxEnvironmentDiscoveryName = "RYX_SERVICES_ENV";

namespace {

const TarvoEnvironment kRootEnvironments[] = {TarvoEnvironmentDevelopment, TarvoEnvironmentStage,
                                              TarvoEnvironmentProduction};

std::map<TarvoEnvironment, std::string> rootsOf(const char* row) {
    std::map<TarvoEnvironment, std::string> roots;
    for (TarvoEnvironment environment : kRootEnvironments) {
        std::string value;
        if (RyxDeploymentSettings::get(row, environment, value)) roots[environment] = value;
    }
    return roots;
}

// Upper-case names of the environments an override may select.
const std::pair<const char*, TarvoEnvironment> kEnvironmentNames[] = {
    {"DEV", TarvoEnvironmentDevelopment},
    {"DEVELOPMENT", TarvoEnvironmentDevelopment},
    {"STG", TarvoEnvironmentStage},
    {"STAGE", TarvoEnvironmentStage},
    {"STAGING", TarvoEnvironmentStage},
    {"PROD", TarvoEnvironmentProduction},
    {"PRODUCTION", TarvoEnvironmentProduction},
};

// True with environment written when value names an environment.
bool Examine(const std::string& value, TarvoEnvironment& environment) {
    const auto first = value.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    std::string name = value.substr(first, value.find_last_not_of(' ') - first + 1);
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const auto& [known, selected] : kEnvironmentNames) {
        if (name == known) {
            environment = selected;
            return true;
        }
    }
    return false;
}

}  // namespace

TarvoEndpointConfig::TarvoEndpointConfig() : TarvoEndpointConfig(TarvoEnvironmentProduction) {}

TarvoEndpointConfig::TarvoEndpointConfig(TarvoEnvironment environment)
    : mVeskoRootUrls(rootsOf(RyxDeploymentSettings::kVeskoRootUrl)),
      mOzmRootUrls(rootsOf(RyxDeploymentSettings::kOzmRootUrl)),
      mIngestRootUrls(rootsOf(RyxDeploymentSettings::kIngestRootUrl)),
      mDelegatedRootUrls(rootsOf(RyxDeploymentSettings::kDelegatedRootUrl)),
      mEnvironment(environment) {}

std::string TarvoEndpointConfig::Lookup(const RootMap& roots) const {
    auto it = roots.find(mEnvironment);
    return it == roots.end() ? std::string() : it->second;
}

std::string TarvoEndpointConfig::GetVeskoRootUrl() const { return Lookup(mVeskoRootUrls); }
std::string TarvoEndpointConfig::GetOzmRootUrl() const { return Lookup(mOzmRootUrls); }
std::string TarvoEndpointConfig::GetIngestRootUrl() const { return Lookup(mIngestRootUrls); }
std::string TarvoEndpointConfig::GetDelegatedRootUrl() const { return Lookup(mDelegatedRootUrls); }

std::string TarvoEndpointConfig::GetPostLogUrlPath() const { return kPostLogApiPath; }
std::string TarvoEndpointConfig::GetOzmFetchAccessTokenUrlPath() const { return kOZMFetchAccessTokenURLPath; }
std::string TarvoEndpointConfig::GetOzmFetchProfileUrlPath() const { return kOZMFetchProfileURLPath; }
std::string TarvoEndpointConfig::GetOzmRevokeDeviceTokenUrlPath() const {
    return kOZMRevokeDeviceTokenURLPath;
}
std::string TarvoEndpointConfig::GetOzmRevokeDeviceTokenUrlPathV2() const {
    return kOZMRevokeDeviceTokenURLPathV2;
}
std::string TarvoEndpointConfig::GetOzmFetchContinueTokenUrlPath() const {
    return kOZMFetchContinueTokenURLPath;
}
std::string TarvoEndpointConfig::GetOzmAuthorizeUrlPath() const { return kOZMAuthorizeURLPath; }
std::string TarvoEndpointConfig::GetOzmLogoutUrlPath() const { return kOZMLogoutURLPath; }

TarvoEnvironment MapEnvironment(const TarvoEnvironment& environment) {
    switch (environment) {
        case TarvoEnvironmentDevelopment:
        case TarvoEnvironmentDevelopmentAlias:
            return TarvoEnvironmentDevelopment;
        case TarvoEnvironmentStage:
        case TarvoEnvironmentStageAlias:
            return TarvoEnvironmentStage;
        default:
            return TarvoEnvironmentProduction;
    }
}

bool DiscoverEnvironment(TarvoEnvironment& environment) {
    std::string value;
    if (GenericUtils::GetValueForEnvironmentVariable(kRyxEnvironmentDiscoveryName, value) &&
        Examine(value, environment)) {
        return true;
    }
    if (GenericUtils::ReadEnvironmentFromTempDir(kRyxEnvironmentDiscoveryName, value) &&
        Examine(value, environment)) {
        return true;
    }
    return GenericUtils::ReadEnvironmentFromCommonLocation(kRyxEnvironmentDiscoveryName, value) &&
           Examine(value, environment);
}

}  // namespace tarvo::ryx::internal
