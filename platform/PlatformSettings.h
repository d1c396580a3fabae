#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// The machine as the installer sees it, read once per process. Defaults are
// the real machine; TRV_* environment variables move it for tests and the
// demo so that nothing needs root or touches the real system folders.
class PlatformSettings {
public:
    static const PlatformSettings& get();
    // Re-reads the environment; for tests that change TRV_* variables.
    static void reload();

    // Prefix of the macOS system folders ("/Applications", "/Library", "/Users"); "" is the real root.
    const std::string& root() const { return root_; }
    std::string underRoot(const std::string& absolutePath) const { return root_ + absolutePath; }

    const std::string& consoleUser() const { return consoleUser_; }
    const std::string& consoleHome() const { return consoleHome_; }
    uid_t consoleUid() const { return consoleUid_; }
    gid_t consoleGid() const { return consoleGid_; }

    // "major.minor.patch".
    const std::string& osVersion() const { return osVersion_; }
    int osMajor() const;
    int osMinor() const;
    // 1 Intel, 2 Apple silicon (aarch64).
    int osArch() const { return osArch_; }
    bool caseSensitive() const { return caseSensitive_; }
    // Extra CA bundle for TLS; empty means the system store only.
    const std::string& caBundle() const { return caBundle_; }
    // Program that opens addresses and files (TRV_TOOL_OPEN, default "xdg-open").
    const std::string& openTool() const { return openTool_; }
    // The disk-image tool (TRV_TOOL_HDIUTIL, default the project's trv-hdiutil).
    const std::string& hdiutilTool() const { return hdiutilTool_; }
    // The code-signing tool: TRV_TOOL_CODESIGN, else trv-codesign beside the running executable.
    const std::string& codesignTool() const { return codesignTool_; }

    // The privileged helper tool: its Unix socket (TRV_HELPER_SOCKET), its
    // executable (TRV_HELPER_TOOL, else trv-helper-tool beside the running
    // executable) and its log file (TRV_HELPER_LOG).
    const std::string& helperSocket() const { return helperSocket_; }
    const std::string& helperTool() const { return helperTool_; }
    const std::string& helperLog() const { return helperLog_; }
    // How long a request waits for the helper tool's answer (TRV_HELPER_WAIT_MS, 60000).
    long long helperWaitMs() const { return helperWaitMs_; }
    // Comma-separated uids the helper tool serves (TRV_HELPER_ALLOWED_UIDS);
    // empty means root and the user who started it.
    const std::string& helperAllowedUids() const { return helperAllowedUids_; }
    // Outcome of asking for administrator rights in tests (TRV_AUTH_MODE:
    // "grant", "deny", "cancel"); empty asks the machine.
    const std::string& authMode() const { return authMode_; }

    // Any other TRV_ setting by its full variable name; fallback when unset or empty.
    static std::string env(const char* name, const std::string& fallback = "");

private:
    PlatformSettings();
    void read();

    std::string root_;
    std::string consoleUser_;
    std::string consoleHome_;
    uid_t consoleUid_ = 0;
    gid_t consoleGid_ = 0;
    std::string osVersion_;
    int osArch_ = 1;
    bool caseSensitive_ = false;
    std::string caBundle_;
    std::string openTool_;
    std::string hdiutilTool_;
    std::string codesignTool_;
    std::string helperSocket_;
    std::string helperTool_;
    std::string helperLog_;
    long long helperWaitMs_ = 60000;
    std::string helperAllowedUids_;
    std::string authMode_;

public:
    // The stand-ins for IOKit's platform serial number and platform UUID:
    // TRV_HW_SERIAL and TRV_HW_UUID when set, else the first line of
    // "/etc/machine-id" for both (every process of the machine, root or not,
    // reads the same text). Empty means the machine reports no such fact: a
    // variable that is set but empty, or no readable machine id. Read with
    // getenv on each call, since PlatformSettings::env treats empty as unset.
    std::string hardwareSerial() const;
    std::string hardwareUuid() const;
};

// Pads a dotted version to three numeric components ("12" → "12.0.0").
std::string PadVersion(const std::string& version);

}  // namespace platform
