#include "core/ProxyCredentialHandoff.h"
#include "platform/FdIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "core/AppLog.h"
#include "utils/CommandLineParser.h"

namespace ProxyCredentialHandoff {

const char* const kProxyCredentialsOption = "proxyCredentialsFolder";
const char* const kCredentialsFileName = "proxy.credentials";

namespace {

const char* kClass = "ApplicationContext";
const char* const kNames[] = {"proxyUserName", "proxyPassword"};

std::string valueOf(const AMBRELUtils::CommandLineParser& parser, const char* name) {
    std::string value;
    parser.getValueForArgument(name, value);
    return value;
}

// A folder of this user, not a link, closed to everybody else.
bool isPrivateFolder(const std::string& folder) {
    struct stat st;
    return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

bool readPrivateFile(const std::string& path, std::string& content) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
              st.st_size < 65536;
    char buf[4096];
    ssize_t n;
    while (ok && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        else content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ok;
}

}  // namespace

bool hasCredentials(const AMBRELUtils::CommandLineParser& parser) {
    for (const char* name : kNames)
        if (!valueOf(parser, name).empty()) return true;
    return false;
}

bool write(const AMBRELUtils::CommandLineParser& parser, std::string& folder) {
    char pattern[] = "/tmp/trv-proxy-XXXXXX";
    if (!mkdtemp(pattern)) return false;  // mode 0700
    const std::string made = pattern;
    const std::string path = made + "/" + kCredentialsFileName;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        // NUL-separated name/value pairs: no option text can hold a NUL.
        std::string data;
        for (const char* name : kNames) {
            data += name;
            data += '\0';
            data += valueOf(parser, name);
            data += '\0';
        }
        ok = platform::WriteAll(fd, data.data(), data.size());
        ok = close(fd) == 0 && ok;
    }
    if (!ok) {
        discard(made);
        return false;
    }
    folder = made;
    return true;
}

bool take(AMBRELUtils::CommandLineParser& parser) {
    const std::string folder = valueOf(parser, kProxyCredentialsOption);
    if (folder.empty()) return false;
    if (!isPrivateFolder(folder)) {
        LF_APPLOG(40, kClass, "The proxy credentials folder is not private to this user; it is ignored.");
        return false;
    }
    std::string content;
    const bool read = readPrivateFile(folder + "/" + kCredentialsFileName, content);
    discard(folder);
    if (!read) {
        LF_APPLOG(40, kClass, "The proxy credentials handed to this copy could not be read.");
        return false;
    }
    std::vector<std::string> fields;
    for (size_t start = 0, end; start < content.size(); start = end + 1) {
        end = content.find('\0', start);
        if (end == std::string::npos) end = content.size();
        fields.push_back(content.substr(start, end - start));
    }
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        for (const char* name : kNames)
            if (fields[i] == name) parser.setValueForArgument(name, fields[i + 1]);
    }
    LF_APPLOG(30, kClass, "Proxy credentials received from the relaunching process.");
    return true;
}

void discard(const std::string& folder) {
    if (folder.empty()) return;
    // Only the file this hand-off writes; the folder goes when that leaves it empty.
    unlink((folder + "/" + kCredentialsFileName).c_str());
    rmdir(folder.c_str());
}

}  // namespace ProxyCredentialHandoff
