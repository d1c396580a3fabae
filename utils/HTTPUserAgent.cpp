#include "utils/HTTPUserAgent.h"

#include "utils/OSUtils.h"

namespace tarvo {
namespace Lumenfield {

std::string HTTPUserAgent::getHTTPUserAgentForTRV() {
    // Both numbers 0 when the version cannot be read; the patch is not used.
    AMBRELUtils::OSUtils::OSVersion version;
    if (!AMBRELUtils::OSUtils::GetCurrentOSVersion(version)) version = AMBRELUtils::OSUtils::OSVersion();
    return "Lumenfield/6.2.0.554/Mac-" + std::to_string(version.major) + "." + std::to_string(version.minor);
}

}  // namespace Lumenfield
}  // namespace tarvo
