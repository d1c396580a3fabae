#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "core/ApplicationMode.h"
#include "core/MessageTarget.h"

class ConfigXml;
class ESDMetaData;
class MessageGateway;
class ViewAnalytics;

// Folder lookups and the two platform steps of the UI resources, in one
// table that tests replace (the defaults are the real ones).
struct UiResourceSteps {
    // The program's bundle ("Install.app").
    bool (*bundleFolder)(std::string& path);
    // The folder that holds the bundle.
    bool (*installerFolder)(std::string& path);
    // Makes the private temporary resource folder (mode 0700, no parents).
    bool (*makeTempFolder)(const std::string& path);
    // ViewMediatorBase::setPermissionsOnXRF.
    bool (*setPermissionsOnXRF)();
};
UiResourceSteps& uiResourceSteps();
void resetUiResourceSteps();

// Base of the HTML and the silent view mediator. handleMessage receives
// every message for the view, on the sender's thread.
class ViewMediatorBase {
public:
    // Which workflow an error alert belongs to.
    enum ErrorWorkflowType : int32_t {
        kOrvelWorkflow = 0,
        kProductWorkflow = 1,
        kPackageDownloadWorkflow = 2,
        kOtherWorkflow = 3,
    };

    ViewMediatorBase() = default;
    ViewMediatorBase(ApplicationMode mode, ESDMetaData* metadata) : applicationMode(mode), metaData(metadata) {}
    // Every pointer may be null: no gateway drops what is sent, no analytics
    // skips every event.
    ViewMediatorBase(MessageGateway* gateway, ConfigXml* config, ApplicationMode mode, ViewAnalytics* analytics,
                     ESDMetaData* metadata)
        : applicationMode(mode), metaData(metadata), messageGateway(gateway), configXml(config),
          analyticsManager(analytics) {}
    virtual ~ViewMediatorBase() = default;
    ViewMediatorBase(const ViewMediatorBase&) = delete;
    ViewMediatorBase& operator=(const ViewMediatorBase&) = delete;

    virtual void loadUI() = 0;
    virtual void extractAndMapResources() = 0;
    virtual void handleMessage(const std::string& name, const std::string& data) = 0;

    // The run's exit code: 0 until an error ends the run.
    int32_t getExitCode() const { return exitCode_; }

    // UI resources. The temporary resource folder is "/tmp/<UUID>", one per
    // process, made with mode 0700 on the first call; throws std::exception
    // when it cannot be made (nothing is cached then).
    static std::string getTempLocation();
    // Deletes the temporary resource folder with its contents; the next
    // getTempLocation makes a new one. False when the deletion failed.
    static bool deleteTempLocation();
    void extractHtmlResources();
    // The current product's shared product folder, or "" (after a level-40
    // line) when the shared folder is unknown or a name part is refused.
    std::string getSharedResourcesFolderPath(const std::string& version, bool withPlatform) const;
    bool copyIcon(const std::string& sourceFolder, const std::string& targetFolder, const std::string& sourceName,
                  const std::string& targetName) const;
    void copyAndMapCarouselContent(const std::string& carouselFolder);
    // Per-mode copying of icons, UI configuration and carousel; throws
    // QVBSException 162 in mode 7 when a present "icons.zip" is damaged.
    void copyProductSpecificResources();
    // Uninstall only: deletes the product's shared product folder.
    void cleanupResources();
    // Opens the maker's shared folder to every user's runs without letting
    // one user replace another's files; false when an item could not be set.
    static bool setPermissionsOnXRF();

    const std::map<std::string, std::string>& getResourcePathMap() const { return resourcePathMap; }

    // Delivered synchronously: the receiver has run when this returns.
    void sendMessage(MessageTarget target, const std::string& name, const std::string& data);
    // Data of one messageData field key holding value.
    void sendMessage(MessageTarget target, const std::string& name, const std::string& key, const std::string& value);
    // The error event of an alert: code 5 for the desktop application's
    // workflow, 12 for the product workflow, nothing for the others.
    void sendErrorEvent(const std::string& errorCode, const std::string& detail, ErrorWorkflowType type,
                        bool isResumable);
    // The event type of an error code in this run's mode; eventType is left
    // as it was for product errors in modes 3 and 6.
    void getEventTypeFromQVErrorCode(const std::string& errorCode, std::string& eventType) const;

    std::string getLastProgress() const;
    void setLastProgress(const std::string& progress);
    bool isFatalErrorReported() const { return fatalErrorReported.load(); }

protected:
    // Records the code of the error that ended the run; the cancel code 130
    // counts as success.
    void setExitCode(int32_t code);

    ApplicationMode applicationMode = kModeProductInstall;
    ESDMetaData* metaData = nullptr;  // not owned
    // Resource key to full path of each resource the page uses.
    std::map<std::string, std::string> resourcePathMap;
    MessageGateway* messageGateway = nullptr;  // not owned
    ConfigXml* configXml = nullptr;            // not owned
    ViewAnalytics* analyticsManager = nullptr;  // not owned
    std::string previousVersion;
    // Set once an error event went out for an error that cannot be resumed;
    // no cancel event follows it.
    std::atomic<bool> fatalErrorReported{false};
    // Guards the saved records the message threads and the main thread share;
    // never held across a send or a main-thread wait.
    mutable std::mutex stateMutex;

private:
    void copySuiteProductResources();
    void copySuiteKOVProductResources();
    void copyInstallerResources(const std::string& shared, const std::string& images);
    void copyUpdateResources(const std::string& shared, const std::string& images);
    void copyKOVProductResources(const std::string& shared);
    // Each product's two largest icons into its shared product folder, and
    // (with allSizesToTemp) every size to its relative place in the
    // temporary folder; icon paths are relative to iconsFrom.
    void copySuiteIcons(const std::string& iconsFrom, bool allSizesToTemp);

    std::atomic<int32_t> exitCode_{0};
    std::string lastProgress_ = "0";  // under stateMutex
};
