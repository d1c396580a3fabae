#include "platform/PlatformSettings.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::mutex g_mutex;
PlatformSettings* g_instance = nullptr;

bool lookupByName(const std::string& name, std::string& home, uid_t& uid, gid_t& gid) {
    struct passwd pw;
    struct passwd* out = nullptr;
    std::vector<char> buf(16384);
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &out) != 0 || !out) return false;
    home = out->pw_dir ? out->pw_dir : "";
    uid = out->pw_uid;
    gid = out->pw_gid;
    return true;
}

bool lookupByUid(uid_t id, std::string& name, std::string& home, gid_t& gid) {
    struct passwd pw;
    struct passwd* out = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(id, &pw, buf.data(), buf.size(), &out) != 0 || !out) return false;
    name = out->pw_name ? out->pw_name : "";
    home = out->pw_dir ? out->pw_dir : "";
    gid = out->pw_gid;
    return true;
}

// A user id written in decimal; anything else leaves id as it was.
void parseUid(const std::string& text, uid_t& id) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (value < static_cast<uid_t>(-1)) id = static_cast<uid_t>(value);
}

std::string readOsRelease() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        std::string v = line.substr(11);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        return v;
    }
    return "";
}

// A file in the folder of the running executable.
std::string besideExecutable(const std::string& name) {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return name;
    std::string self(buf.data(), static_cast<size_t>(n));
    auto slash = self.rfind('/');
    return (slash == std::string::npos ? std::string(".") : self.substr(0, slash)) + "/" + name;
}

}  // namespace

std::string PadVersion(const std::string& version) {
    std::vector<std::string> parts;
    std::stringstream ss(version);
    std::string item;
    while (std::getline(ss, item, '.') && parts.size() < 3) {
        std::string digits;
        for (char c : item) {
            if (c < '0' || c > '9') break;
            digits += c;
        }
        parts.push_back(digits.empty() ? "0" : std::to_string(std::strtoul(digits.c_str(), nullptr, 10)));
    }
    while (parts.size() < 3) parts.push_back("0");
    return parts[0] + "." + parts[1] + "." + parts[2];
}

std::string PlatformSettings::env(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

PlatformSettings::PlatformSettings() { read(); }

void PlatformSettings::read() {
    root_ = env("TRV_ROOT");
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
    if (root_ == "/") root_.clear();

    // The console user: the test override; else, for a root process only,
    // the user the helper tool started it for (TRV_REQUESTING_UID), or
    // whoever elevated it (sudo, pkexec); else the real user. A process that
    // is not root never takes another user from its environment.
    consoleUser_.clear();
    consoleHome_.clear();
    consoleUid_ = getuid();
    consoleGid_ = getgid();
    const std::string override = env("TRV_CONSOLE_USER");
    std::string name = override;
    uid_t id = getuid();
    if (name.empty() && (getuid() == 0 || geteuid() == 0)) {
        // A helper tool started under sudo still serves the requesting user.
        const std::string requester = env("TRV_REQUESTING_UID");
        if (!requester.empty()) {
            parseUid(requester, id);
        } else {
            name = env("SUDO_USER");
            std::string elevator = env("SUDO_UID");
            if (elevator.empty()) elevator = env("PKEXEC_UID");
            parseUid(elevator, id);
        }
    }
    std::string home;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string n;
    if (!name.empty() && lookupByName(name, home, uid, gid)) {
        consoleUser_ = name;
        consoleHome_ = home;
        consoleUid_ = uid;
        consoleGid_ = gid;
    } else if (lookupByUid(id, n, home, gid)) {
        consoleUser_ = override.empty() ? n : override;
        consoleHome_ = home;
        consoleUid_ = id;
        consoleGid_ = gid;
    } else if (!override.empty()) {
        consoleUser_ = override;
    }
    std::string homeOverride = env("TRV_CONSOLE_HOME");
    if (!homeOverride.empty()) consoleHome_ = homeOverride;
    if (consoleHome_.empty()) consoleHome_ = env("HOME", "/");

    std::string os = env("TRV_OS_VERSION");
    osVersion_ = PadVersion(os.empty() ? readOsRelease() : os);

    std::string arch = env("TRV_OS_ARCH");
    if (!arch.empty()) {
        osArch_ = arch == "2" ? 2 : 1;
    } else {
        struct utsname u;
        osArch_ = (uname(&u) == 0 && std::string(u.machine) == "aarch64") ? 2 : 1;
    }
    caseSensitive_ = env("TRV_CASE_SENSITIVE") == "1";
    caBundle_ = env("TRV_CA_BUNDLE");
    openTool_ = env("TRV_TOOL_OPEN", "xdg-open");
#ifdef LF_DEFAULT_HDIUTIL
    hdiutilTool_ = env("TRV_TOOL_HDIUTIL", LF_DEFAULT_HDIUTIL);
#else
    hdiutilTool_ = env("TRV_TOOL_HDIUTIL", "trv-hdiutil");
#endif
    codesignTool_ = env("TRV_TOOL_CODESIGN", besideExecutable("trv-codesign"));
    helperSocket_ = env("TRV_HELPER_SOCKET", underRoot("/var/run/trv-helper-tool.socket"));
    helperTool_ = env("TRV_HELPER_TOOL", besideExecutable("trv-helper-tool"));
    helperLog_ = env("TRV_HELPER_LOG", underRoot("/var/log/trv-helper-tool.log"));
    std::string wait = env("TRV_HELPER_WAIT_MS");
    char* end = nullptr;
    long long waitMs = wait.empty() ? 0 : std::strtoll(wait.c_str(), &end, 10);
    helperWaitMs_ = (!wait.empty() && end && *end == '\0' && waitMs > 0) ? waitMs : 60000;
    helperAllowedUids_ = env("TRV_HELPER_ALLOWED_UIDS");
    authMode_ = env("TRV_AUTH_MODE");
}

int PlatformSettings::osMajor() const { return std::atoi(osVersion_.c_str()); }

int PlatformSettings::osMinor() const {
    auto dot = osVersion_.find('.');
    return dot == std::string::npos ? 0 : std::atoi(osVersion_.c_str() + dot + 1);
}

const PlatformSettings& PlatformSettings::get() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_instance) g_instance = new PlatformSettings();
    return *g_instance;
}

void PlatformSettings::reload() {
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_instance) {
        g_instance = new PlatformSettings();
    } else {
        g_instance->read();
    }
}

namespace {

std::string hardwareFact(const char* variable) {
    if (const char* v = std::getenv(variable)) return v;
    std::ifstream in("/etc/machine-id");
    std::string line;
    std::getline(in, line);
    const auto end = line.find_last_not_of(" \t\r");
    line.erase(end == std::string::npos ? 0 : end + 1);
    return line;
}

}  // namespace

std::string PlatformSettings::hardwareSerial() const { return hardwareFact("TRV_HW_SERIAL"); }

std::string PlatformSettings::hardwareUuid() const { return hardwareFact("TRV_HW_UUID"); }

}  // namespace platform
