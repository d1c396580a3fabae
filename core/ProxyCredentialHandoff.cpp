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
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"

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

// The hand-off folder: a plain name directly under the temporary folder, a
// folder of the real user (not a link), 0700. Both descriptors or -1.
bool openPrivateFolder(const std::string& folder, int& tempFd, int& folderFd) {
    tempFd = folderFd = -1;
    std::string temp;
    AMBRELUtils::FileUtils::GetDirectoryPath(AMBRELUtils::FileUtils::kTemp, temp);
    const size_t slash = folder.rfind('/');
    if (temp.empty() || slash != temp.size() || folder.compare(0, slash, temp) != 0) return false;
    const std::string name = folder.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return false;
    tempFd = open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tempFd < 0) return false;
    folderFd = openat(tempFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (folderFd >= 0 && fstat(folderFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        (st.st_mode & 0777) == 0700)
        return true;
    if (folderFd >= 0) close(folderFd);
    close(tempFd);
    tempFd = folderFd = -1;
    return false;
}

// The credentials file: a regular file of the real user with one name,
// closed to everybody else (ours). Never waits on a FIFO put in its place.
bool readPrivateFile(int folderFd, std::string& content, bool& ours) {
    ours = false;
    int fd = openat(folderFd, kCredentialsFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && st.st_nlink == 1 &&
           (st.st_mode & 077) == 0;
    bool ok = ours && st.st_size < 65536;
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

// Removes the file when it was ours, then the folder when that left it
// empty and its name still holds the folder that was opened.
void removeOpenedFolder(int tempFd, int folderFd, const std::string& folder, bool fileWasOurs) {
    if (fileWasOurs) unlinkat(folderFd, kCredentialsFileName, 0);
    const std::string name = folder.substr(folder.rfind('/') + 1);
    struct stat opened, now;
    if (fstat(folderFd, &opened) == 0 && fstatat(tempFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == now.st_dev && opened.st_ino == now.st_ino)
        unlinkat(tempFd, name.c_str(), AT_REMOVEDIR);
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
    std::string copyFolder;
    return take(parser, getSelfTempCopyFolder(copyFolder));
}

bool take(AMBRELUtils::CommandLineParser& parser, bool relaunchedCopy) {
    const std::string folder = valueOf(parser, kProxyCredentialsOption);
    if (folder.empty()) return false;
    if (!relaunchedCopy) {
        LF_APPLOG(40, kClass,
                  "Proxy credentials are handed over only to the relaunched copy; the folder is ignored.");
        return false;
    }
    int tempFd, folderFd;
    if (!openPrivateFolder(folder, tempFd, folderFd)) {
        LF_APPLOG(40, kClass, "The proxy credentials folder is not private to this user; it is ignored.");
        return false;
    }
    std::string content;
    bool ours = false;
    const bool read = readPrivateFile(folderFd, content, ours);
    removeOpenedFolder(tempFd, folderFd, folder, ours);
    close(folderFd);
    close(tempFd);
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
