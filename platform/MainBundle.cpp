#include "platform/MainBundle.h"

#include <unistd.h>

#include <vector>

namespace platform {

std::string MainBundle::executablePath() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "";
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string MainBundle::bundlePathFor(const std::string& executable) {
    size_t slash = executable.rfind('/');
    if (slash == std::string::npos) return ".";
    std::string folder = slash == 0 ? "/" : executable.substr(0, slash);
    static const std::string kInside = "/Contents/MacOS";
    if (folder.size() > kInside.size() && folder.compare(folder.size() - kInside.size(), kInside.size(), kInside) == 0)
        return folder.substr(0, folder.size() - kInside.size());
    return folder;
}

std::string MainBundle::bundlePath() { return bundlePathFor(executablePath()); }

}  // namespace platform
