#include "platform/MountTable.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/DiskImageState.h"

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

bool realPath(const std::string& existingPath, std::string& path) {
    char* real = realpath(existingPath.c_str(), nullptr);
    if (!real) return false;
    path = real;
    free(real);
    return true;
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
    Mount mount;
    if (!mountOf(existingPath, mount)) return false;
    mountPoint = mount.mountPoint;
    return true;
}

bool MountTable::mountOf(const std::string& existingPath, Mount& mount) {
    std::string path;
    if (!realPath(existingPath, path)) return false;
    const Mount* best = nullptr;
    const std::vector<Mount> mounts = read();
    for (const Mount& m : mounts) {
        if (contains(m.mountPoint, path) && (!best || m.mountPoint.size() >= best->mountPoint.size())) best = &m;
    }
    if (!best) return false;
    mount = *best;
    return true;
}

bool MountTable::volumeOf(const std::string& existingPath, Volume& volume) {
    std::string path;
    if (!realPath(existingPath, path)) return false;
    bool found = false;
    for (const Volume& v : volumes()) {
        if (contains(v.path, path) && (!found || v.path.size() >= volume.path.size())) {
            volume = v;
            found = true;
        }
    }
    return found;
}

std::vector<MountTable::Volume> MountTable::volumes() {
    std::vector<DiskImageState::Image> images;
    DiskImageState::load(images);
    std::vector<Volume> out;
    auto attached = [&](const std::string& point) {
        for (const auto& i : images)
            if (i.mountPoint == point) return true;
        return false;
    };
    for (const Mount& m : read()) {
        Volume v{m.mountPoint, false, false};
        if (attached(m.mountPoint)) {
            v.removableKnown = v.removable = true;
        } else {
            struct stat st;
            if (!m.source.empty() && m.source[0] == '/' && stat(m.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
                std::ifstream flag("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                   std::to_string(minor(st.st_rdev)) + "/removable");
                int value = 0;
                if (flag >> value) v.removable = value == 1;
                v.removableKnown = true;
            }
        }
        out.push_back(v);
    }
    // Images copied or extracted rather than mounted have no mount-table line.
    for (const auto& i : images) {
        bool listed = false;
        for (const Volume& v : out) listed = listed || v.path == i.mountPoint;
        if (!listed) out.push_back({i.mountPoint, true, true});
    }
    return out;
}

}  // namespace platform
