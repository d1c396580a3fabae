#include "platform/MountTable.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(oct.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool contains(const std::string& mountPoint, const std::string& path) {
    if (mountPoint == "/") return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace

std::vector<MountTable::Mount> MountTable::read() {
    std::vector<Mount> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        if (!(fields >> id >> parent >> dev >> root >> point)) continue;
        std::string word;
        while (fields >> word && word != "-") {
        }
        Mount m;
        m.mountPoint = unescape(point);
        fields >> m.fsType >> m.source;
        m.source = unescape(m.source);
        mounts.push_back(m);
    }
    return mounts;
}

bool MountTable::mountPointOf(const std::string& existingPath, std::string& mountPoint) {
    char* real = realpath(existingPath.c_str(), nullptr);
    if (!real) return false;
    std::string path = real;
    free(real);
    std::string best;
    for (const Mount& m : read()) {
        if (contains(m.mountPoint, path) && m.mountPoint.size() >= best.size()) best = m.mountPoint;
    }
    if (best.empty()) return false;
    mountPoint = best;
    return true;
}

}  // namespace platform
