#include "installed/PlatformFamily.h"

#include "utils/StringUtils.h"

namespace DAXWrapper {

QVProcessorFamily PlatformToProcessorFamily(const std::string& platform) {
    const std::string upper = StringUtils::ToUpper(platform);
    if (upper == "WIN32" || upper == "OSX10" || upper == "OSX") return kQV32Bit;
    if (upper == "WINARM64") return kQVArm64Bit;
    return kQV64Bit;
}

}  // namespace DAXWrapper
