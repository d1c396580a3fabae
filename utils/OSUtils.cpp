#include "utils/OSUtils.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/PlatformSettings.h"
#include "platform/Subprocess.h"

namespace AMBRELUtils {

bool OSUtils::GetCurrentOSVersion(OSVersion& version) {
    return GetOSVersionFromOSVersionString(platform::PlatformSettings::get().osVersion(), version);
}

bool OSUtils::GetOSVersionFromOSVersionString(const std::string& text, OSVersion& version) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos <= text.size() && pieces.size() < 3) {
        size_t dot = text.find('.', pos);
        if (dot == std::string::npos) dot = text.size();
        if (dot > pos) pieces.push_back(text.substr(pos, dot - pos));
        pos = dot + 1;
    }
    int64_t* fields[3] = {&version.major, &version.minor, &version.patch};
    for (size_t i = 0; i < 3; ++i) {
        *fields[i] = 0;
        if (i >= pieces.size()) continue;
        const std::string& p = pieces[i];
        size_t digits = 0;
        while (digits < p.size() && p[digits] >= '0' && p[digits] <= '9') ++digits;
        if (digits) *fields[i] = std::strtoll(p.substr(0, digits).c_str(), nullptr, 10);
    }
    return true;
}

bool OSUtils::GetOSVersionStringFromOSVersion(const OSVersion& version, std::string& text) {
    text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
    return true;
}

int OSUtils::CompareOSVersion(const OSVersion& a, const OSVersion& b) {
    const int64_t left[3] = {a.major, a.minor, a.patch};
    const int64_t right[3] = {b.major, b.minor, b.patch};
    for (int i = 0; i < 3; ++i) {
        if (left[i] < right[i]) return -1;
        if (left[i] > right[i]) return 1;
    }
    return 0;
}

bool OSUtils::GetCurrentOSName(const OSVersion& version, std::string& name) {
    char buf[128];
    snprintf(buf, sizeof buf, "Mac OS %ld.%ld.%ld", static_cast<long>(version.major), static_cast<long>(version.minor),
             static_cast<long>(version.patch));
    name = buf;
    return true;
}

bool OSUtils::GetCurrentOSBitness(OSBitness& bitness) {
    struct utsname u;
    if (uname(&u) != 0) return false;
    bitness = std::string(u.machine) == "i386" ? kBitness32 : kBitness64;
    return true;
}

bool OSUtils::GetCurrentOSArchitecture(OSArchitecture& architecture) {
    architecture = platform::PlatformSettings::get().osArch() == 2 ? kAppleSilicon : kIntel;
    return true;
}

bool OSUtils::OpenFileInFinder(const std::string& path) {
    // The desktop's opener cannot select an item: it shows the folder that holds it.
    std::string folder = path;
    size_t slash = folder.rfind('/');
    if (slash != std::string::npos) folder = slash == 0 ? "/" : folder.substr(0, slash);
    pid_t pid = platform::Subprocess::spawn({platform::PlatformSettings::get().openTool(), folder},
                                            platform::Subprocess::Output::Null);
    if (pid > 0) platform::Subprocess::reapLater(pid);
    return true;
}

}  // namespace AMBRELUtils
