#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "identity/frame/RyxLog.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "platform/FdIO.h"
#include "platform/PlatformSettings.h"

bool GetUserFolder(std::string& home) {
    try {
        const std::string& folder = platform::PlatformSettings::get().consoleHome();
        if (folder.empty()) return false;
        home = folder;
        return true;
    } catch (...) {
        return false;
    }
}

namespace tarvo::ryx::internal {

const char* const kRyxOSName = "LNX";
const char* const kRyxDefaultDeviceName = "UnknownComputer";
const char* const kRyxMakerFolderName = "Tarvo";
const char* const kRyxApplicationGroupId = "LFBUILD.com.tarvo.ryx";

namespace {

constexpr const char* kComponent = "OSUtils";
constexpr size_t kPathBuffer = 512;  // longer folder paths fail rather than being cut
constexpr const char* kErrorDomain = "NSPOSIXErrorDomain";

// One folder below the home, made when missing.
bool makeFolder(const std::string& path, mode_t mode, int* error = nullptr) {
    if (path.size() >= kPathBuffer) {
        if (error) *error = ENAMETOOLONG;
        return false;
    }
    return MakeFolderPath(path, mode, false, error);
}

// The console user's home without trailing "/", "" when there is none.
std::string consoleHome() {
    std::string home;
    if (!GetUserFolder(home)) return std::string();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home == "/" ? std::string() : home;
}

// The part of path below home ("" for home itself); false when path is not home or below it.
bool belowHome(const std::string& path, const std::string& home, std::string& relative) {
    if (home.empty() || path.compare(0, home.size(), home) != 0) return false;
    if (path.size() == home.size()) {
        relative.clear();
        return true;
    }
    if (path[home.size()] != '/') return false;
    relative = path.substr(home.size() + 1);
    return true;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parent by POSIX dirname.
std::string parentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    p.erase(slash);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string unquote(std::string value) {
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const char quote = value.front();
        std::string out;
        for (size_t i = 1; i + 1 < value.size(); ++i) {
            if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return value;
}

std::string prettyHostname() {
    std::ifstream in(platform::PlatformSettings::get().underRoot("/etc/machine-info"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_HOSTNAME=", 0) == 0) return unquote(line.substr(16));
    }
    return std::string();
}

}  // namespace

uint32_t GetOldTempPathForWritingLogs(std::string& folder) {
    std::string home;
    if (!GetUserFolder(home)) return 1;
    const std::string library = home + "/Library";
    if (!makeFolder(library, 0700)) return 1;
    const std::string logs = home + "/Library/Logs";
    if (!makeFolder(logs, 0700)) return 1;
    folder = logs;
    return 0;
}

uint32_t GetTempPathForWritingLogs(std::string& folder) {
    std::string logs;
    if (GetOldTempPathForWritingLogs(logs) != 0) return 1;
    const std::string ryx = logs + "/RYX";
    if (!makeFolder(ryx, 0700)) return 1;
    folder = ryx;
    return ChangeFilePathOwnershipToConsoleUser(ryx);
}

uint32_t GetPathForRYXConfig(std::string& folder) {
    std::string home;
    if (!GetUserFolder(home)) return 1;
    if (!makeFolder(home + "/Library", 0700)) return 1;
    const std::string config = home + "/Library/RYX";
    if (!makeFolder(config, 0700)) return 1;
    folder = config;
    return 0;
}

uint32_t GetUserAppDataFolderPath(std::string& folder) {
    std::string home;
    if (!GetUserFolder(home)) return 1;
    folder = home + "/Library/Application Support";
    return 0;
}

uint32_t GetPathTillCommonFilesTarvo(std::string& path) {
    try {
        const std::string support =
            platform::PlatformSettings::get().underRoot("/Library/Application Support");
        path = support + "/" + kRyxMakerFolderName + "/";
        return 0;
    } catch (...) {
        return 1;
    }
}

uint32_t GetPathTillProgramDataTarvo(std::string& path) { return GetPathTillCommonFilesTarvo(path); }

uint32_t GetTmpPath(std::string& folder) {
    std::string home;
    if (!GetUserFolder(home)) home = "/";
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    folder = (home == "/" ? std::string() : home) + "/Library/Caches/TemporaryItems/";
    return 0;
}

uint32_t GetFsStorageFolderLocation(std::string& folder, long long& errorCode, std::string& errorText) {
    try {
        std::string home;
        if (!GetUserFolder(home)) {
            errorCode = ENOENT;
            errorText = std::string("Domain:") + kErrorDomain;
            RyxLog(RyxLogError, kComponent, "No home folder for the application group container");
            return 1;
        }
        const std::string container = home + "/Library/Group Containers/" + kRyxApplicationGroupId;
        // Walked every time: a link on the way fails here, not later.
        int error = 0;
        if (!makeFolder(container, 0700, &error) && error == 0) error = ENOTDIR;
        if (error != 0) {
            errorCode = error;
            errorText = std::string("Domain:") + kErrorDomain;
            RyxLog(RyxLogError, kComponent, "Failed to create the application group container, error %d",
                   error);
            return 1;
        }
        folder = container + "/";
        return 0;
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponent, "Exception while getting the application group container: %s",
               e.what());
        return 1;
    } catch (...) {
        RyxLog(RyxLogError, kComponent, "Exception while getting the application group container");
        return 1;
    }
}

bool HandsOverToConsoleUser() {
    const auto& settings = platform::PlatformSettings::get();
    return geteuid() == 0 && !settings.consoleUser().empty() && settings.consoleUid() != 0;
}

bool MakeFolderPath(const std::string& path, mode_t mode, bool modeOnExisting, int* error) {
    const auto fail = [error](int why) {
        if (error) *error = why;
        return false;
    };
    if (path.empty() || path.find('\0') != std::string::npos) return fail(EINVAL);
    std::string relative;
    const std::string home = consoleHome();
    if (!belowHome(path, home, relative)) {
        // Outside the user's home: the machine's folders, made along the path.
        const std::string parent = parentOf(path);
        if (parent != path && !isFolder(parent) && !MakeFolderPath(parent, mode, modeOnExisting, error)) return false;
        if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return fail(errno);
        platform::OwnedFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.get() < 0) return fail(errno);
        if (modeOnExisting && fchmod(fd.get(), mode) != 0) return fail(errno);
        return true;
    }
    platform::OwnedFd base(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return fail(errno);
    const bool handOver = HandsOverToConsoleUser();
    const auto& settings = platform::PlatformSettings::get();
    const auto make = [&](int folder, const std::string& name, bool) {
        if (mkdirat(folder, name.c_str(), mode) != 0) return errno == EEXIST;
        if (!handOver && !modeOnExisting) return true;
        // Owner and mode set on the folder made, never through a name put in its place.
        platform::OwnedFd made(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        return made.get() >= 0 &&
               (!handOver || fchown(made.get(), settings.consoleUid(), settings.consoleGid()) == 0) &&
               (!modeOnExisting || fchmod(made.get(), mode) == 0);
    };
    std::string walkError;
    platform::OwnedFd fd(platform::OpenBelowWithoutLinks(base.get(), relative, O_RDONLY | O_DIRECTORY, walkError,
                                                         nullptr, make));
    // Not logged here: the logger makes its own folders with this.
    if (fd.get() < 0) return fail(errno != 0 ? errno : ENOTDIR);
    if (modeOnExisting && fchmod(fd.get(), mode) != 0) return fail(errno);
    return true;
}

int OpenOrCreateFile(const std::string& path, int flags, mode_t mode, bool exclusive, bool* created) {
    // O_NONBLOCK while opening: a FIFO in the file's place never holds the caller.
    const int base = (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool made = true;
    platform::OwnedFd fd(open(path.c_str(), base | O_CREAT | O_EXCL, mode));
    if (fd.get() < 0 && errno == EEXIST && !exclusive) {
        made = false;
        platform::OwnedFd existing(open(path.c_str(), base));
        fd.swap(existing);
    }
    if (fd.get() < 0) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    const bool root = geteuid() == 0;
    if (!S_ISREG(st.st_mode) || (root && st.st_nlink > 1)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : S_ISREG(st.st_mode) ? EMLINK : EINVAL;
        return -1;
    }
    std::string relative;
    if (made && HandsOverToConsoleUser() && belowHome(path, consoleHome(), relative)) {
        const auto& settings = platform::PlatformSettings::get();
        if (fchown(fd.get(), settings.consoleUid(), settings.consoleGid()) != 0) {
            const int why = errno;
            unlink(path.c_str());
            errno = why;
            return -1;
        }
    }
    if (!(flags & O_NONBLOCK)) {
        const int status = fcntl(fd.get(), F_GETFL);
        if (status != -1) fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
    }
    if (created) *created = made;
    return fd.release();
}

uint32_t FileExistsAtPath(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return 1;
    return S_ISDIR(st.st_mode) ? 1 : 0;
}

uint32_t FolderExistsAtPath(const std::string& path) { return isFolder(path) ? 0 : 1; }

uint32_t CreateDirectoryPath(const std::string& path) { return MakeFolderPath(path, 0775, true) ? 0 : 1; }

uint32_t ChangeFilePathOwnershipToConsoleUser(const std::string& path) {
    const auto& settings = platform::PlatformSettings::get();
    if (settings.consoleUser().empty()) return 1;
    return lchown(path.c_str(), settings.consoleUid(), static_cast<gid_t>(-1)) == 0 ? 0 : 1;
}

uint32_t GetOSName(std::string& name) {
    name = kRyxOSName;
    return 0;
}

uint32_t GetOSVersion(OSVersion& version) {
    const std::string& text = platform::PlatformSettings::get().osVersion();
    OSVersion parsed;
    if (std::sscanf(text.c_str(), "%lld.%lld.%lld", &parsed.majorVersion, &parsed.minorVersion,
                    &parsed.patchVersion) != 3) {
        return 1;
    }
    // An unreadable os-release pads to "0.0.0": the machine reports no version.
    if (parsed.majorVersion == 0 && parsed.minorVersion == 0 && parsed.patchVersion == 0) return 1;
    version = parsed;
    return 0;
}

uint32_t GetOSVersion(std::string& text) {
    OSVersion version;
    const uint32_t status = GetOSVersion(version);
    if (status != 0) return status;
    char buffer[20];
    std::snprintf(buffer, sizeof(buffer), "%lld.%lld.%lld", version.majorVersion, version.minorVersion,
                  version.patchVersion);
    text = buffer;
    return 0;
}

uint32_t GetEmbeddedBrowserVersion(std::string& text) {
    // Computed once per process (a function-local static, so concurrent first calls are safe).
    static const std::string kept = [] {
        std::string version;
#ifdef LF_WEBKIT_VERSION
        version = LF_WEBKIT_VERSION;
#endif
        return version.empty() ? std::string("WK-UNKNOWN") : "WK-" + version;
    }();
    text = kept;
    return 0;
}

uint32_t GetOSDeviceName(std::string& name) {
    name = kRyxDefaultDeviceName;
    try {
        const std::string pretty = prettyHostname();
        if (!pretty.empty()) {
            name = pretty;
            return 0;
        }
    } catch (...) {
    }
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) == 0 && host[0] != '\0') {
        name = host;
        return 0;
    }
    return 255;
}

uint32_t GetUUID(std::string& text) {
    unsigned char bytes[16];
    size_t have = 0;
    while (have < sizeof(bytes)) {
        const ssize_t n = getrandom(bytes + have, sizeof(bytes) - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 1;
        have += static_cast<size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char buffer[37];
    std::snprintf(buffer, sizeof(buffer),
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    text = buffer;
    return 0;
}

bool IsValidOzmDeviceId(const std::string& id) { return StringUtils::IsValidUTF8(id); }

uint32_t IsOsUserAccountInDomain(bool& inDomain) {
    inDomain = false;
    return 0;
}

uint32_t IsVirtualEnvironment(bool& isVirtual) {
    isVirtual = false;
    try {
        const std::string serial = platform::PlatformSettings::get().hardwareSerial();
        if (serial.empty()) return 0;
        isVirtual = StringUtils::CompareStr(serial, "0");
    } catch (...) {
        isVirtual = false;
        RyxLog(RyxLogError, kComponent, "Exception while reading the platform serial number");
    }
    return 0;
}

uint32_t IsAppSandboxed(bool& sandboxed) {
    sandboxed = false;
    RyxLog(RyxLogDebug, kComponent, "No entitlements dictionary on this platform");
    return 1;
}

}  // namespace tarvo::ryx::internal
