#include "identity/storage/FileHandlingUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "identity/frame/GenericUtils.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

namespace {

constexpr size_t kBlock = 4096;

bool validPath(const std::string& path) { return StringUtils::IsValidUTF8(path); }

void dropTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

// Offset of the last component's extension dot in path (trailing "/" already
// dropped), npos when the component has none. A leading dot (".profile") is
// part of the name, as with the platform's path functions.
size_t extensionDot(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart || dot == nameStart) return std::string::npos;
    return dot;
}

// Opens a file for reading that is not a folder.
int openForReading(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool readAll(int fd, std::string& out) {
    char buffer[kBlock];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// The characters of a UTF-8 text (one code point each; a stray byte alone).
std::vector<std::string_view> characters(const std::string& text) {
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        len = std::min(len, text.size() - i);
        out.emplace_back(text.data() + i, len);
        i += len;
    }
    return out;
}

}  // namespace

bool FileHandlingUtils::AppendPath(std::string& path, const std::string& component) {
    if (!validPath(path) || !validPath(component)) return false;
    size_t skip = 0;
    while (skip < component.size() && component[skip] == '/') ++skip;
    const std::string part = component.substr(skip);
    if (path.empty()) {
        path = component;
        return true;
    }
    if (part.empty()) return true;
    if (path.back() != '/') path += '/';
    path += part;
    return true;
}

bool FileHandlingUtils::RemoveLastPathComponent(std::string& path) {
    if (!validPath(path)) return false;
    std::string p = path;
    dropTrailingSlashes(p);
    if (p == "/") {
        path = p;
        return true;
    }
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        path.clear();
    } else if (slash == 0) {
        path = "/";
    } else {
        p.erase(slash);
        dropTrailingSlashes(p);
        path = p;
    }
    return true;
}

bool FileHandlingUtils::AddFileExtension(std::string& path, const std::string& ext) {
    if (path.empty() || !validPath(path) || !validPath(ext) || ext.find('/') != std::string::npos)
        return false;
    if (ext.empty()) return true;
    std::string p = path;
    dropTrailingSlashes(p);
    if (p == "/") return false;
    path = p + "." + ext;
    return true;
}

bool FileHandlingUtils::RemoveFileExtension(std::string& path) {
    if (!validPath(path)) return false;
    std::string p = path;
    dropTrailingSlashes(p);
    const size_t dot = extensionDot(p);
    if (dot == std::string::npos) return true;
    p.erase(dot);
    path = p;
    return true;
}

bool FileHandlingUtils::ChangeFileExtension(std::string& path, const std::string& ext) {
    std::string p = path;
    if (!RemoveFileExtension(p) || !AddFileExtension(p, ext)) return false;
    path = p;
    return true;
}

bool FileHandlingUtils::GetFileExtension(const std::string& path, std::string& ext) {
    const size_t dot = path.rfind('.');
    if (path.empty() || dot == std::string::npos) return false;
    ext = path.substr(dot + 1);
    return true;
}

bool FileHandlingUtils::GetFilePathBaseName(const std::string& path, std::string& base) {
    base.clear();
    if (path.empty() || !validPath(path)) return false;
    std::string p = path;
    dropTrailingSlashes(p);
    if (p == "/") {
        base = "/";
        return true;
    }
    const size_t slash = p.rfind('/');
    base = slash == std::string::npos ? p : p.substr(slash + 1);
    return !base.empty();
}

bool FileHandlingUtils::IsFileName(const std::string& text) {
    std::string base;
    return GetFilePathBaseName(text, base) && base == text;
}

bool FileHandlingUtils::FileExistsAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && validPath(path) && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FileHandlingUtils::FolderExistsAtPath(const std::string& path) {
    struct stat st;
    return !path.empty() && validPath(path) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileHandlingUtils::GetFileSize(const std::string& path, long long& size) {
    struct stat st;
    if (path.empty() || !validPath(path) || stat(path.c_str(), &st) != 0) return false;
    size = static_cast<long long>(st.st_size);
    return true;
}

bool FileHandlingUtils::GetFileLastModifiedTime(const std::string& path, long& seconds) {
    struct stat st;
    if (path.empty() || !validPath(path) || stat(path.c_str(), &st) != 0) return false;
    seconds = static_cast<long>(st.st_mtim.tv_sec);
    return true;
}

bool FileHandlingUtils::GetFileChangeTime(const std::string& path, std::string& text, long long& error) {
    text.clear();
    if (!validPath(path)) {
        error = EINVAL;
        return false;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = errno;
        return false;
    }
    text = std::to_string(static_cast<long long>(st.st_ctim.tv_sec)) + "_" +
           std::to_string(static_cast<long long>(st.st_ctim.tv_nsec));
    return true;
}

bool FileHandlingUtils::ReadContentOfFile(const std::string& path, std::string& content) {
    if (!validPath(path)) return false;
    const int fd = openForReading(path);
    if (fd < 0) return false;
    std::string read;
    const bool ok = readAll(fd, read);
    close(fd);
    if (!ok) return false;
    content += read;
    return true;
}

bool FileHandlingUtils::ReadContentOfUTF8EncodedFile(const std::string& path, std::string& content) {
    return ReadContentOfFile(path, content);
}

namespace {

// The file opened or made for writing and emptied, -1 on failure.
int openForWriting(const std::string& path) {
    platform::OwnedFd fd(OpenOrCreateFile(path, O_WRONLY, 0666));
    if (fd.get() < 0 || ftruncate(fd.get(), 0) != 0) return -1;
    return fd.release();
}

}  // namespace

bool FileHandlingUtils::WriteContentToFile(const std::string& path, const std::string& content) {
    if (path.empty() || !validPath(path)) return false;
    const int fd = openForWriting(path);
    if (fd < 0) return false;
    const bool ok = platform::WriteAll(fd, content.data(), content.size());
    return close(fd) == 0 && ok;
}

bool FileHandlingUtils::CopyContentOfFileToFile(const std::string& source, const std::string& target) {
    if (!validPath(source) || !validPath(target) || target.empty()) return false;
    const int in = openForReading(source);
    if (in < 0) return false;
    const int out = openForWriting(target);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[kBlock];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!platform::WriteAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    close(in);
    return close(out) == 0 && ok;
}

bool FileHandlingUtils::RenamePathToPath(const std::string& from, const std::string& to) {
    return validPath(from) && validPath(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool FileHandlingUtils::RemoveFile(const std::string& path) {
    return !path.empty() && validPath(path) && std::remove(path.c_str()) == 0;
}

bool FileHandlingUtils::CreateDirectoryPath(const std::string& path) {
    return !path.empty() && validPath(path) && MakeFolderPath(path, 0777, false);
}

bool FileHandlingUtils::MatchesNamePattern(const std::string& name, const std::string& pattern) {
    const std::vector<std::string_view> n = characters(name);
    const std::vector<std::string_view> p = characters(pattern);
    size_t ni = 0, pi = 0;
    size_t starAt = std::string::npos, resumeAt = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == "*") {
            starAt = pi++;
            resumeAt = ni;
        } else if (pi < p.size() && (p[pi] == "?" || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (starAt != std::string::npos) {
            pi = starAt + 1;
            ni = ++resumeAt;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == "*") ++pi;
    return pi == p.size();
}

bool FileHandlingUtils::FetchFileNamesinDirectory(const std::string& folder,
                                                  const std::vector<std::string>& patterns,
                                                  std::vector<std::string>& paths) {
    if (folder.empty() || !validPath(folder)) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    if (names.empty()) return false;
    std::sort(names.begin(), names.end());
    for (const std::string& pattern : patterns) {
        for (const std::string& name : names) {
            if (MatchesNamePattern(name, pattern)) paths.push_back(folder + "/" + name);
        }
    }
    return true;
}

bool FileHandlingUtils::AppendTimeStampToFile(std::string& path) {
    std::string base = path;
    RemoveFileExtension(base);
    std::string stamp;
    GenericUtils::GetFormattedTimestamp(stamp);
    base += " " + stamp;
    std::string ext;
    if (GetFileExtension(path, ext)) AddFileExtension(base, ext);
    path = base;
    return true;
}

void FileHandlingUtils::SetHiddenAttributes(const std::string&) {}

void FileHandlingUtils::RemoveHiddenAttributes(const std::string&) {}

void FileHandlingUtils::SetFolderPermissions() {}

}  // namespace tarvo::ryx::internal
