#pragma once

#include <string>

namespace tarvo::ryx::internal {

// The name of the saved log settings of a host domain in the SDK log folder:
// a 10-character prefix, the domain and a 20-character suffix. The logger
// reads it; the server settings write it.
inline std::string LogControlFileName(const std::string& domain) {
    return std::string("ryxServer_") + domain + "_LogControlData.json";
}

}  // namespace tarvo::ryx::internal
