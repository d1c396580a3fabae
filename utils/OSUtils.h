#pragma once

#include <cstdint>
#include <string>

namespace AMBRELUtils {

class OSUtils {
public:
    struct OSVersion {
        int64_t major = 0;
        int64_t minor = 0;
        int64_t patch = 0;
    };
    enum OSBitness { kBitness32 = 32, kBitness64 = 64 };
    enum OSArchitecture { kIntel = 1, kAppleSilicon = 2 };

    static bool GetCurrentOSVersion(OSVersion& version);
    static bool GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version);
    static bool GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text);
    // -1 when a is older than b, 1 when newer, 0 when equal.
    static int CompareOSVersion(const OSVersion& a, const OSVersion& b);
    static bool GetCurrentOSName(const OSVersion& version, std::string& name);
    static bool GetCurrentOSBitness(OSBitness& bitness);
    static bool GetCurrentOSArchitecture(OSArchitecture& architecture);
    static bool OpenFileInFinder(const std::string& path);
};

}  // namespace AMBRELUtils
