#pragma once

#include <string>

#include "identity/frame/RyxSdkConstants.h"

namespace tarvo::ryx::internal {

// The name of the saved log settings of an application id in the SDK log
// folder. The logger and the log upload read it; the control record writes it.
inline std::string LogControlFileName(const std::string& appId) {
    return std::string(RyxServerSettingsConstants::kLogControlFilePrefix) + appId +
           RyxServerSettingsConstants::kLogControlFileSuffix;
}

}  // namespace tarvo::ryx::internal
