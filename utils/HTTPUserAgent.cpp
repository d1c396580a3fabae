#include "utils/HTTPUserAgent.h"

#include "platform/PlatformSettings.h"

namespace tarvo {
namespace Lumenfield {

std::string HTTPUserAgent::getHTTPUserAgentForTRV() {
    const auto& settings = platform::PlatformSettings::get();
    return "Lumenfield/6.2.0.554/Mac-" + std::to_string(settings.osMajor()) + "." + std::to_string(settings.osMinor());
}

}  // namespace Lumenfield
}  // namespace tarvo
