#pragma once

#include <string>

namespace AMBRELUtils {

class ErrorUtils {
public:
    // Puts component ":" number in front of the list, newest first.
    static void AddComponentError(const std::string& component, int error, std::string& list);
};

}  // namespace AMBRELUtils
