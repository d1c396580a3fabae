#include "utils/HardwareUtils.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace AMBRELUtils {
namespace HardwareUtils {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r\n");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

}  // namespace

bool CPUUtils::GetCPUDetails(std::map<std::string, std::string>& details) {
    // The first processor's entry describes the machine.
    std::ifstream in("/proc/cpuinfo");
    std::string line, name, cores, mhz;
    while (std::getline(in, line)) {
        if (trim(line).empty() && !name.empty()) break;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = trim(line.substr(0, colon));
        std::string value = trim(line.substr(colon + 1));
        if (key == "model name" && name.empty()) name = value;
        if (key == "cpu cores" && cores.empty()) cores = value;
        if (key == "cpu MHz" && mhz.empty()) mhz = value;
    }
    if (!name.empty()) details["name"] = name;
    if (!cores.empty()) details["numberOfCores"] = std::to_string(std::strtoul(cores.c_str(), nullptr, 10));
    if (!mhz.empty()) {
        double ghz = std::strtod(mhz.c_str(), nullptr) / 1000.0;
        if (ghz > 0) {
            char buf[64];
            snprintf(buf, sizeof buf, "%.2lf", ghz);
            details["frequencyInGHz"] = buf;
        }
    }
    return true;
}

}  // namespace HardwareUtils
}  // namespace AMBRELUtils
