#include "platform/tools/HelperToolService.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <vector>

#include "lf/BuildKeys.h"
#include "platform/Authorization.h"
#include "platform/CodeSignature.h"
#include "platform/FdIO.h"
#include "platform/MainBundle.h"
#include "platform/OpenAsUser.h"
#include "platform/Subprocess.h"
#include "utils/XMLParser1.h"

namespace platform {
namespace helpertool {

namespace {

// The installer's one dependency: its library, copied into the bundle's resources folder.
const char* const kDependencyName = "TarvoDAX.dylib";
const char* const kDependencyFolder = "resources";

std::string canonical(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string baseName(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool readableBy(const struct stat& st, uid_t peer, bool folder) {
    if (peer == 0) return true;
    const mode_t owner = folder ? (S_IRUSR | S_IXUSR) : S_IRUSR;
    const mode_t other = folder ? (S_IROTH | S_IXOTH) : S_IROTH;
    return (st.st_uid == peer && (st.st_mode & owner) == owner) || (st.st_mode & other) == other;
}

bool copyBytes(int from, int to) {
    char buffer[65536];
    for (;;) {
        ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!platform::WriteAll(to, buffer, static_cast<size_t>(n))) return false;
    }
}

// The file opened at source (an fd of a regular file) goes to name in dir
// through a fresh temporary file; the rename replaces whatever is at name
// without following it.
bool placeFile(int sourceFd, int dirFd, const std::string& name, std::string& error) {
    // Requests are served on several threads: each copy has a name of its own.
    static std::atomic<unsigned long> copies{0};
    const std::string temp =
        "." + name + ".trvcopy" + std::to_string(getpid()) + "." + std::to_string(++copies);
    unlinkat(dirFd, temp.c_str(), 0);
    OwnedFd out(openat(dirFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.get() < 0) {
        error = "cannot create " + name + ": " + strerror(errno);
        return false;
    }
    if (!copyBytes(sourceFd, out.get()) || fsync(out.get()) != 0) {
        error = "cannot copy " + name;
        unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    if (renameat(dirFd, temp.c_str(), dirFd, name.c_str()) != 0) {
        error = "cannot place " + name + ": " + strerror(errno);
        unlinkat(dirFd, temp.c_str(), 0);
        return false;
    }
    return true;
}

// A folder named name in dirFd, made when missing; never a link.
int openOrMakeFolder(int dirFd, const std::string& name, std::string& error) {
    if (mkdirat(dirFd, name.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot make " + name + ": " + strerror(errno);
        return -1;
    }
    int fd = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) error = name + " is not a folder: " + strerror(errno);
    return fd;
}

bool copyFolder(int sourceFd, int targetFd, uid_t peer, int depth, std::string& error) {
    if (depth > 64) {
        error = "folder too deep";
        return false;
    }
    int listFd = dup(sourceFd);
    if (listFd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(listFd), closedir);
    if (!dir) {
        close(listFd);
        error = "cannot list a source folder";
        return false;
    }
    while (struct dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(sourceFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            error = "cannot read " + name;
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            OwnedFd child(openat(sourceFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            struct stat opened;
            if (child.get() < 0 || fstat(child.get(), &opened) != 0 || !readableBy(opened, peer, true)) {
                error = "cannot read the folder " + name;
                return false;
            }
            OwnedFd target(openOrMakeFolder(targetFd, name, error));
            if (target.get() < 0 || !copyFolder(child.get(), target.get(), peer, depth + 1, error)) return false;
        } else if (S_ISREG(st.st_mode)) {
            OwnedFd file(openat(sourceFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat opened;
            if (file.get() < 0 || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
                !readableBy(opened, peer, false)) {
                error = "cannot read the file " + name;
                return false;
            }
            if (!placeFile(file.get(), targetFd, name, error)) return false;
        } else {
            error = name + " is neither a file nor a folder";
            return false;
        }
    }
    return true;
}

}  // namespace

std::string SuccessReply(const std::string& retCode) {
    return "<output><result>Success</result><retCode>" + retCode + "</retCode></output>";
}

std::string FailReply(const std::string& errCode) {
    return "<output><result>Fail</result><errCode>" + errCode + "</errCode></output>";
}

bool CopyDependency(const std::string& source, const std::string& destination, int baseFd, bool folder,
                    uid_t peerUid, std::string& error) {
    if (source.empty() || source[0] != '/') {
        error = "the source is not an absolute path";
        return false;
    }
    const std::string name = baseName(source);
    if (!plainName(name)) {
        error = "the source has no name";
        return false;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= destination.size()) {
        size_t end = destination.find('/', start);
        if (end == std::string::npos) end = destination.size();
        parts.push_back(destination.substr(start, end - start));
        start = end + 1;
    }
    if (destination.empty() || destination[0] == '/') {
        error = "the destination is not a relative path";
        return false;
    }
    for (const auto& part : parts) {
        if (!plainName(part)) {
            error = "the destination leaves the bundle";
            return false;
        }
    }
    // Opened as the peer; the last component of the source is never followed.
    OwnedFd src(OpenAsUser(
        source, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0), peerUid, error));
    struct stat st;
    if (src.get() < 0 || fstat(src.get(), &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) ||
        !readableBy(st, peerUid, folder)) {
        error = "the source " + source + " is not a readable " + (folder ? "folder" : "file");
        return false;
    }
    // A file goes in only with a valid signature of the bytes copied: the
    // ones read from this descriptor.
    codesign::SignatureInfo info;
    if (!folder && !codesign::VerifyPinnedDescriptor(source, ".", src.get(), LF_BUILD_CODESIGN_PUBLIC_KEY, info)) {
        error = "the source " + source + " is not code-signed";
        return false;
    }
    int current = dup(baseFd);
    if (current < 0) {
        error = "no bundle folder";
        return false;
    }
    for (const auto& part : parts) {
        int next = openOrMakeFolder(current, part, error);
        close(current);
        if (next < 0) return false;
        current = next;
    }
    OwnedFd into(current);
    if (!folder) return placeFile(src.get(), into.get(), name, error);
    OwnedFd target(openOrMakeFolder(into.get(), name, error));
    return target.get() >= 0 && copyFolder(src.get(), target.get(), peerUid, 0, error);
}

std::string HandleRequest(const ServiceConfig& config, uid_t peerUid, const std::string& request) {
    auto refuse = [&](int code, const std::string& why) {
        if (config.log) config.log("refused a request of uid " + std::to_string(peerUid) + ": " + why);
        return FailReply(std::to_string(code));
    };
    if (!config.allowedUids.count(peerUid)) return refuse(kPeerNotAllowed, "user not allowed");

    AMBRELUtils::XMLParser1 xml;
    std::string action, path, wait;
    if (!xml.initWithXMLString(request) || !xml.stringValueForXQuery("/action/actionType", action))
        return refuse(kBadRequest, "not a request");
    if (action != "createProcess") return refuse(kUnknownAction, "unknown action " + action);
    xml.stringValueForXQuery("/action/actionArgs/processPath", path);
    xml.stringValueForXQuery("/action/actionArgs/waitForFinish", wait);
    std::vector<std::string> args;
    int count = 0;
    xml.stringValueListForXQuery("/action/actionArgs/cmdArgs/cmdArg", args, count);
    // The installer is given its pipe name and nothing else.
    std::string refused;
    if (!AcceptedInstallerArguments(args, refused)) return refuse(kBadRequest, refused);

    // Only the installer this tool was started for, and only while its
    // signature holds.
    const std::string resolved = canonical(path);
    if (path.empty() || resolved.empty() || resolved != config.installer)
        return refuse(kProcessNotAllowed, "process " + path + " is not the installer");
    const std::string bundle = MainBundle::bundlePathFor(resolved);
    if (!codesign::VerifyPinned(bundle, LF_BUILD_CODESIGN_PUBLIC_KEY))
        return refuse(kSignatureInvalid, "the installer's code signature does not verify");

    // Dependencies go beside the application bundle, where its resources live.
    std::string base = bundle;
    auto slash = base.rfind('/');
    base = slash == std::string::npos || slash == 0 ? std::string("/") : base.substr(0, slash);
    std::vector<std::string> sources[2], destinations[2];
    const char* const kinds[2] = {"file", "folder"};
    for (int k = 0; k < 2; ++k) {
        int n = 0, m = 0;
        const std::string node = std::string("/action/actionArgs/dependencies/") + kinds[k];
        xml.stringValueListForXQuery(node + "/source", sources[k], n);
        xml.stringValueListForXQuery(node + "/destination", destinations[k], m);
        if (sources[k].size() != destinations[k].size()) return refuse(kBadRequest, "incomplete dependency");
    }
    if (!sources[0].empty() || !sources[1].empty()) {
        if (config.pause) config.pause("copy");
        // The bundle folder is reached once, without links, and every copy
        // is made relative to that one descriptor.
        std::string error;
        OwnedFd baseFd(OpenWithoutLinks(base, O_RDONLY | O_DIRECTORY, error));
        if (baseFd.get() < 0) return refuse(kDependencyFailed, error);
        // The one dependency the installer sends is the desktop application's
        // library for the bundle's resources folder; nothing else is copied.
        if (!sources[1].empty()) return refuse(kDependencyFailed, "a folder is no dependency of the installer");
        for (size_t i = 0; i < sources[0].size(); ++i) {
            if (baseName(sources[0][i]) != kDependencyName || destinations[0][i] != kDependencyFolder)
                return refuse(kDependencyFailed, "the dependency " + sources[0][i] + " into " + destinations[0][i] +
                                                     " is not the installer's library");
        }
        for (int k = 0; k < 2; ++k) {
            for (size_t i = 0; i < sources[k].size(); ++i) {
                const std::string& destination = destinations[k][i];
                if (!CopyDependency(sources[k][i], destination, baseFd.get(), k == 1, peerUid, error))
                    return refuse(kDependencyFailed, error);
                if (config.log) config.log("copied " + sources[k][i] + " into " + destination);
            }
        }
    }

    // Checked again as late as possible, after everything this tool wrote.
    if (!codesign::VerifyPinned(bundle, LF_BUILD_CODESIGN_PUBLIC_KEY))
        return refuse(kSignatureInvalid, "the installer's code signature does not verify");

    // The bytes that run are the bytes checked: one descriptor, leased from
    // its check until the program runs.
    InstallerStart outcome;
    std::string error;
    pid_t pid = StartSignedInstaller(resolved, args, peerUid, outcome, error, [&config] {
        if (config.pause) config.pause("start");
    });
    if (pid < 0) {
        if (outcome == InstallerStart::SignatureInvalid) return refuse(kSignatureInvalid, error);
        if (outcome == InstallerStart::NotAFile) return refuse(kProcessNotAllowed, error);
        return refuse(kStartFailed, "could not start " + resolved + ": " + error);
    }
    if (config.log) config.log("started " + resolved + " (pid " + std::to_string(pid) + ") for uid " +
                               std::to_string(peerUid));
    for (auto& c : wait) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (wait != "true") {
        Subprocess::reapLater(pid);
        return SuccessReply("0");
    }
    int status = 0;
    if (!Subprocess::wait(pid, status)) return refuse(kStartFailed, "lost the started process");
    return SuccessReply(std::to_string(status));
}

}  // namespace helpertool
}  // namespace platform
