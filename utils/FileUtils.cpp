#include "utils/FileUtils.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace AMBRELUtils {

const char* const FileUtils::kAmbrelFolderName = "AMBREL";

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

bool existsNoFollow(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string processHome() {
    struct passwd pw;
    struct passwd* out = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return out->pw_dir;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        if (next > pos) parts.push_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return parts;
}

}  // namespace

bool FileUtils::ConvertPathToOSPath(std::string& path) {
    std::string p = path;
    StringUtils::Replace(p, "\\", "/");
    if (!p.empty() && p[0] == '~' && (p.size() == 1 || p[1] == '/')) p = processHome() + p.substr(1);
    if (p.empty()) {
        path = p;
        return true;
    }
    const bool absolute = p[0] == '/';
    std::vector<std::string> out;
    for (const std::string& c : splitComponents(p)) {
        if (c == ".") continue;
        if (c == ".." && absolute) {
            if (!out.empty()) out.pop_back();
            continue;
        }
        out.push_back(c);
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) result += "/";
        result += out[i];
    }
    if (result.empty()) result = ".";
    path = result;
    return true;
}

bool FileUtils::getAbsoluteFilePath(const std::string& path, std::string& absolute) {
    char* resolved = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
    if (!resolved) {
        absolute = path;
        return false;
    }
    absolute = resolved;
    free(resolved);
    return true;
}

bool FileUtils::GetParentDirectory(std::string& path) {
    if (path.empty()) return false;
    // POSIX dirname.
    std::string p = path;
    size_t end = p.find_last_not_of('/');
    if (end == std::string::npos) {
        path = "/";
        return true;
    }
    p.erase(end + 1);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        path = ".";
        return true;
    }
    p.erase(slash);
    size_t keep = p.find_last_not_of('/');
    path = keep == std::string::npos ? "/" : p.substr(0, keep + 1);
    return true;
}

bool FileUtils::AppendPath(std::string& path, const std::string& component, ambrel::Logger*) {
    if (path.empty() || component.empty()) return false;
    size_t start = component.find_first_not_of('/');
    if (path.back() != '/') path += "/";
    if (start != std::string::npos) path += component.substr(start);
    return true;
}

bool FileUtils::GetFileNameFromPath(const std::string& path, std::string& name, ambrel::Logger*) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) name = path.substr(slash + 1);
    return true;
}

std::string FileUtils::RenameExtension(const std::string& path, const std::string& extension) {
    size_t dot = path.rfind('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

bool FileUtils::RenameExtension(const std::string& path, const std::string& extension, std::string& out) {
    out = RenameExtension(path, extension);
    return true;
}

std::string FileUtils::GetExistentParentDirectory(std::string path) {
    if (path.empty()) return "";
    while (!exists(path)) {
        std::string parent = path;
        if (!GetParentDirectory(parent) || parent == path) break;
        path = parent;
    }
    return path;
}

std::string FileUtils::ResolveCaseInsensitive(const std::string& base, const std::string& relative) {
    std::string current = base;
    for (const std::string& component : splitComponents(relative)) {
        std::string exact = current + "/" + component;
        if (existsNoFollow(exact)) {
            current = exact;
            continue;
        }
        // Several case-insensitive matches: the first in byte order wins, so
        // the answer does not depend on the folder's listing order.
        std::string best;
        if (DIR* dir = opendir(current.c_str())) {
            while (struct dirent* entry = readdir(dir)) {
                if (strcasecmp(entry->d_name, component.c_str()) != 0) continue;
                if (best.empty() || std::string(entry->d_name) < best) best = entry->d_name;
            }
            closedir(dir);
        }
        current += "/" + (best.empty() ? component : best);
    }
    return current;
}

}  // namespace AMBRELUtils
