#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

// The console user's home folder: PlatformSettings' console home
// (TRV_CONSOLE_HOME, else the home of TRV_CONSOLE_USER, SUDO_USER, PKEXEC_UID
// or the real user). The effective user id is never changed. True when home
// was written.
bool GetUserFolder(std::string& home);

namespace tarvo::ryx::internal {

// The SDK's folders and the machine's facts. Unless noted, a
// function answers 0 for success and 1 for failure and writes its output only
// on success. Folders keep the macOS layout below the console user's home;
// machine-wide ones lie below PlatformSettings' TRV_ROOT.

// The OS version as three numbers (not "major"/"minor": glibc has macros of those names).
struct OSVersion {
    long long majorVersion = 0;
    long long minorVersion = 0;
    long long patchVersion = 0;
};

// "<home>/Library/Logs/RYX", created 0700 and given to the console user. The
// path is written also when that hand-over fails (result 1).
uint32_t GetTempPathForWritingLogs(std::string& folder);
// "<home>/Library/Logs", created 0700.
uint32_t GetOldTempPathForWritingLogs(std::string& folder);
// "<home>/Library/RYX", created 0700.
uint32_t GetPathForRYXConfig(std::string& folder);
// "<home>/Library/Application Support" (not created).
uint32_t GetUserAppDataFolderPath(std::string& folder);
// "<root>/Library/Application Support/Tarvo/" (not created; ends with "/").
uint32_t GetPathTillCommonFilesTarvo(std::string& path);
uint32_t GetPathTillProgramDataTarvo(std::string& path);
// The per-user temporary folder "<home>/Library/Caches/TemporaryItems/"
// (never the shared /tmp; not created). Always 0.
uint32_t GetTmpPath(std::string& folder);
// The application group's container "<home>/Library/Group Containers/<id>/",
// created 0700 with its missing parents; on failure errorCode is the errno
// and errorText "Domain:" and the error domain.
uint32_t GetFsStorageFolderLocation(std::string& folder, long long& errorCode, std::string& errorText);

// The SDK's one folder maker: path with every missing parent, each made with
// mode (less the umask); with modeOnExisting each folder it makes gets mode
// as it stands, and the last one also when it was there. Below the console user's home (which it never makes)
// the walk follows no link: a link or a non-folder on the way fails the
// call. A root process working for a non-root console user gives each folder
// it makes there to that user and primary group. False with error (when
// set) the errno on failure.
bool MakeFolderPath(const std::string& path, mode_t mode, bool modeOnExisting, int* error = nullptr);
// The SDK's one creating open: a new file (O_CREAT|O_EXCL|O_NOFOLLOW with
// mode) or, when one exists and exclusive is false, that file opened without
// O_CREAT; flags are the access flags (O_WRONLY, O_RDWR, O_APPEND; never
// O_TRUNC: a caller truncates the descriptor). Never through a link at path,
// never waiting for a FIFO's reader; -1 (errno set) for anything but a
// regular file, and in a root process for a file of more than one link. A
// file it made as root below the console user's home goes to that user and
// group before any byte is written; a file that was there keeps its owner.
// created, when set, tells whether the file was made.
int OpenOrCreateFile(const std::string& path, int flags, mode_t mode, bool exclusive = false, bool* created = nullptr);
// True for a root process working for a non-root console user: what it
// makes in that user's home goes to the user.
bool HandsOverToConsoleUser();

// 0 when a file that is not a folder exists at path; 1 for an empty, absent or folder path.
uint32_t FileExistsAtPath(const std::string& path);
// 0 when a folder exists at path; 1 otherwise.
uint32_t FolderExistsAtPath(const std::string& path);
// Creates path and its missing parents, each with mode 0775 (also set on a
// folder that exists), by MakeFolderPath; 1 for an empty path, a symbolic
// link at path or any failure.
uint32_t CreateDirectoryPath(const std::string& path);
// Gives path (never a link's target) to the console user, group unchanged;
// 1 when there is no console user or the change failed.
uint32_t ChangeFilePathOwnershipToConsoleUser(const std::string& path);

// The fixed 3-character OS name. Always 0.
uint32_t GetOSName(std::string& name);
// From PlatformSettings (VERSION_ID of /etc/os-release padded to three
// numbers, or TRV_OS_VERSION); 1 when the machine reports no version.
uint32_t GetOSVersion(OSVersion& version);
// "%ld.%ld.%ld" of the same version.
uint32_t GetOSVersion(std::string& text);
// "WK-" and the WebKitGTK version the build found, else "WK-UNKNOWN". Always 0.
uint32_t GetEmbeddedBrowserVersion(std::string& text);
// PRETTY_HOSTNAME of "<root>/etc/machine-info", else the host name: 0; else
// 255 with the fixed 15-character default name.
uint32_t GetOSDeviceName(std::string& name);
// A new random (version 4) UUID, 36 lower-case characters. 1, text
// unchanged, only when the system gives no random bytes.
uint32_t GetUUID(std::string& text);
// True when id is valid UTF-8.
bool IsValidOzmDeviceId(const std::string& id);
// Always 0 and false on this platform.
uint32_t IsOsUserAccountInDomain(bool& inDomain);
// Always 0; true exactly when the platform serial number is "0" (any case);
// a missing serial number is not virtual.
uint32_t IsVirtualEnvironment(bool& isVirtual);
// This platform has no entitlements dictionary: 1, and the flag is false.
uint32_t IsAppSandboxed(bool& sandboxed);

// Fixed texts of the SDK.
extern const char* const kRyxOSName;             // 3 characters
extern const char* const kRyxDefaultDeviceName;  // 15 characters
extern const char* const kRyxMakerFolderName;    // "Tarvo", as the installer's
extern const char* const kRyxApplicationGroupId;

}  // namespace tarvo::ryx::internal
