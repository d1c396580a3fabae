#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/TarvoDAX.h"
#include "utils/NativeLibrary.h"

class ConfigXml;

// The elevated helper's desktop-application operations: the library
// "TarvoDAX.dylib" is loaded (from the installer's resources, or the copy an
// installed desktop application carries), asked to install or uninstall, and
// its progress callback becomes messages to the parent. Every failure throws
// QVBSException with its code; the run* procedures turn that into the
// closing message.
class DesktopAppOperations {
public:
    using Sender = std::function<void(const std::string& name, const std::string& data)>;

    DesktopAppOperations(ConfigXml* config, Sender send);
    ~DesktopAppOperations();
    DesktopAppOperations(const DesktopAppOperations&) = delete;
    DesktopAppOperations& operator=(const DesktopAppOperations&) = delete;

    // "installOrvel": load, install, unload, then "orvelInstallComplete", or
    // one "orvelInstallError" with the failure's code (1 without one).
    void runInstall(const std::string& requestData);
    // "downloadAndInstallOrvel": fetch the application list, obtain and load
    // the newest library, have it download and install, unload, then
    // "orvelInstallComplete", or one "orvelInstallError" with the code.
    void runDownloadAndInstall(const std::string& requestData);
    // "uninstallOrvel": copy and load the installed library, stop the related
    // processes (killRelated), uninstall, unload; always "orvelUninstallComplete".
    void runUninstall(const std::function<void()>& killRelated);
    // From any thread, once the parent is gone: the library's next progress
    // report is answered with stop, so that a running install ends.
    void stop() { stopping_ = true; }

    void loadTarvoDAX();
    void copyAndLoadTarvoDAX();
    void installOrvel(const std::string& requestData);
    // The application list from the request's package service, through the
    // package manager, in a private working folder removed afterwards.
    void downloadApplicationXML(const std::string& requestData, std::string& xml);
    // The installed library when it is not older than the list describes,
    // else the library's package downloaded; loaded only from a private
    // working folder after its signature checks out (72 otherwise).
    void downloadAndLoadTarvoDAX(const std::string& requestData, const std::string& applicationXml);
    void downloadAndInstallOrvel(const std::string& requestData);

    // Package-manager error type to the helper's error code.
    static int getDAXErrorCodeForPDMErrorCode(int type);
    void uninstallOrvel();
    void unloadTarvoDAX();

    // The library's progress callback; reaches the operations that run now.
    static int orvelInstallProgressCallBack(CallBackInfo* info);

private:
    void send(const std::string& name, const std::string& data);
    // The signature check, then the load; as root both on a private copy
    // (0700 under kCopyParent) with its signature file, which is what loads.
    enum class LoadResult { kLoaded, kBadSignature, kNotLoaded };
    LoadResult loadChecked(const std::string& path, bool privateCopy);
    // The same, logged; throws 72 for a failed signature check, 1 otherwise.
    void loadOrThrow(const std::string& path, bool privateCopy);
    // Runs an install's steps, unloads, then "orvelInstallComplete" or one
    // "orvelInstallError" with the failure's code (1 without one).
    void runInstallSteps(const std::function<void()>& steps);
    void removeCopies();
    // Makes this the operations the library's callback reports to, until the guard goes.
    struct CallbackScope {
        explicit CallbackScope(DesktopAppOperations* operations);
        ~CallbackScope();
    };

    ConfigXml* config_;
    Sender send_;
    AMBRELUtils::NativeLibrary library_;
    std::string copyFolder_;
    // Whole percent last reported in this install.
    std::atomic<int> lastProgress_{0};
    std::atomic<bool> errorReported_{false};
    std::atomic<bool> stopping_{false};
};
