#pragma once

#include <map>
#include <string>

namespace AMBRELUtils {
namespace HardwareUtils {

class CPUUtils {
public:
    // "name", "numberOfCores" and "frequencyInGHz", each only when readable and not empty.
    static bool GetCPUDetails(std::map<std::string, std::string>& details);
};

}  // namespace HardwareUtils
}  // namespace AMBRELUtils
