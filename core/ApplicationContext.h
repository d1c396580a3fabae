#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/ApplicationMode.h"
#include "core/MessageTarget.h"
#include "utils/CommandLineParser.h"

class ConfigXml;
class ESDMetaData;
class ViewMediatorBase;
class WorkFlowBase;
namespace ambrel {
class LogTargetDefault;
class Logger;
}  // namespace ambrel

// The one object that holds a run together: options, configuration, the
// mode's workflow and view, the installer's log, message routing and the
// exit code. Made and destroyed on the main thread.
class ApplicationContext {
public:
    static ApplicationContext& getInstance();
    static void deleteInstance();
    static bool hasInstance() { return appContext != nullptr; }

    // The process log function: module and component travel with the line,
    // extra B as the first extra field, the module as the second.
    static void logMessage(int level, const char* module, const char* component, const char* extraA,
                           const char* extraB, const char* format, ...) __attribute__((format(printf, 6, 7)));

    // The gateway's handler: parses the envelope, reads its name and data as
    // message data are read (getMessageFieldValue, decoded) and delivers them
    // on the calling thread. Throws QVBSException(1) for text that is not XML
    // and for an envelope whose name or data does not decode.
    static void handleMessage(MessageTarget target, const std::string& message);

    // An interrupting signal, on the signal watcher's thread: the parent's
    // workflow gets "cancelClicked" as from the view's Cancel, at once while
    // it runs, or as soon as it starts.
    static void interrupt(int signal);

    bool initialize(int count, char** args, bool& quitNow);
    void startWorkflow();
    void startParentWorkFlow();
    void startChildWorkFlow();
    void finalize();
    int getExitCode() const;

    bool setApplicationMode();
    bool checkForSanity();
    bool runSelfFromTemp();
    void parseConfiguration();
    void checkSanityForZQDComponents();

    // For the steps of the run.
    void setMode(ApplicationMode mode);
    ApplicationMode getMode() const { return mode_; }
    bool isParent() const { return parent_; }
    bool isSilent() const { return silent_; }
    void setRunningFromTempCopy(bool value) { tempCopy_ = value; }
    bool isRunningFromTempCopy() const { return tempCopy_; }
    AMBRELUtils::CommandLineParser& parser() { return parser_; }
    ConfigXml* config() const { return config_; }
    ESDMetaData* metadata() const { return metadata_; }
    WorkFlowBase* workflow() const { return workflow_; }
    ViewMediatorBase* view() const { return view_; }
    ambrel::Logger* logger() const { return logger_; }
    std::string& embeddedPackageData() { return embeddedPackageData_; }
    std::map<std::string, std::string>& signedFiles() { return signedFiles_; }

    // The installer's log folder: the login user's Logs folder +
    // "/Lumenfield/Orvel/TarvoDownload".
    static std::string logFolder();

private:
    ApplicationContext();
    ~ApplicationContext();
    ApplicationContext(const ApplicationContext&) = delete;
    ApplicationContext& operator=(const ApplicationContext&) = delete;

    void initializeLogger();
    // Makes this run's workflow the one an interrupting signal cancels, or none.
    void setInterruptTarget(bool running);
    void finalizeLogger();

    static ApplicationContext* appContext;

    bool parent_ = false;
    bool tempCopy_ = false;
    bool silent_ = false;
    ApplicationMode mode_ = kModeProductInstall;
    AMBRELUtils::CommandLineParser parser_;
    ConfigXml* config_ = nullptr;
    ESDMetaData* metadata_ = nullptr;
    std::string embeddedPackageData_;
    std::map<std::string, std::string> signedFiles_;
    WorkFlowBase* workflow_ = nullptr;
    ViewMediatorBase* view_ = nullptr;
    ambrel::LogTargetDefault* logTarget_ = nullptr;
    ambrel::Logger* logger_ = nullptr;
};
