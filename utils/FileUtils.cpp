#include "utils/FileUtils.h"

#include <dirent.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "utils/LibraryLog.h"

namespace AMBRELUtils {

const char* const FileUtils::kAmbrelFolderName = "AMBREL";

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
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

bool FileUtils::ResolveCaseInsensitive(const std::string& base, const std::string& relative, std::string& resolved,
                                       ambrel::Logger* logger) {
    resolved.clear();
    std::string current = base;
    bool found = true;  // every component so far is an entry on disk
    for (const std::string& component : splitComponents(relative)) {
        std::vector<std::string> matches;
        if (DIR* dir = found ? opendir(current.c_str()) : nullptr) {
            while (struct dirent* entry = readdir(dir))
                if (strcasecmp(entry->d_name, component.c_str()) == 0) matches.push_back(entry->d_name);
            closedir(dir);
        }
        // On the maker's case-insensitive volumes two such names cannot
        // coexist: no spelling may be picked, neither by a check nor by a use.
        if (matches.size() > 1) {
            LibLog(logger, 50, "FileUtils", "%s holds %zu spellings of \"%s\"; the name \"%s\" is not resolved",
                   current.c_str(), matches.size(), component.c_str(), relative.c_str());
            return false;
        }
        found = matches.size() == 1;
        current += "/" + (found ? matches.front() : component);
    }
    resolved = current;
    return true;
}

}  // namespace AMBRELUtils
