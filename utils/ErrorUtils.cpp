#include "utils/ErrorUtils.h"

namespace AMBRELUtils {

void ErrorUtils::AddComponentError(const std::string& component, int error, std::string& list) {
    std::string entry = component + ":" + std::to_string(error);
    list = list.empty() ? entry : entry + "," + list;
}

}  // namespace AMBRELUtils
