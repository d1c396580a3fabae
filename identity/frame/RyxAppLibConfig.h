#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/TarvoEndpointConfig.h"

namespace tarvo::ryx {

// The host's configuration record, in the order in which the host fills it.
// SetConfig reads the application texts, the client texts, the environment,
// the external-browser parameters and the sandboxed flag (and logs the reset
// selector); the other fields belong to the sign-in controller.
struct RyxAppLibConfig {
    std::string applicationId;
    std::string applicationVersion;
    std::string thirdText;  // empty in this system
    std::string clientId;   // empty: the environment's default client
    std::string clientSecret;
    std::string clientScope;  // comma-separated
    TarvoEnvironment environment = TarvoEnvironmentProduction;
    uint32_t workflowHandlingMode = 0;
    uint32_t controllerValue2 = 0;  // tested by the controller against 1
    bool settingsFlag = false;
    uint64_t settingsValue = 0;
    uint32_t resetSelector = 0;  // 1: the controller resets the SDK before configuring it
    bool controllerFlag = true;
    std::pair<std::string, std::string> textPair;  // empty in this system
    RyxExternalBrowserAuthParam externalBrowserParameters;
    bool hostExternalBrowserFlag = false;
    std::string helperFolder;  // empty: the SDK's default helper location
    bool appSandboxed = false;
};

}  // namespace tarvo::ryx
