#include "core/zebOSUtilities.h"

#include <cctype>
#include <fstream>

#include "utils/StringUtils.h"

namespace zebOSUtilities {

bool utilGetUUIDString(std::string& uuid) {
    if (StringUtils::GUIDString(uuid)) return true;
    // No random source in this process: the kernel makes one.
    std::ifstream in("/proc/sys/kernel/random/uuid");
    std::string text;
    std::getline(in, text);
    for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uuid = text;
    return true;
}

}  // namespace zebOSUtilities
