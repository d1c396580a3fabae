/*
 * Holds one run of the installer together, from log and configuration set-up to clean-up. A single
 * shared object is made on first use; initialize() reads the arguments and settles the mode,
 * startWorkflow() then runs either the parent's workflow with a view or the helper's workflow
 * without one, and finalize() closes the gateway. Most of the real steps are calls to
 * startupSteps(), which gets this object as its argument. Messages between peer, workflow and view
 * arrive as XML envelopes in handleMessage(), which picks the receiver. Log lines and interrupting
 * signals reach the run through static pointers, so the order of set-up and teardown matters.
 */
#include "core/ApplicationContext.h"

#include <cstdarg>
#include <csignal>
#include <exception>
#include <mutex>

#include "core/AppLog.h"
#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/PackageManagerSetup.h"
#include "core/ProxyCredentialHandoff.h"
#include "core/QVBSException.h"
#include "core/StartupSteps.h"
#include "core/ViewMediatorBase.h"
#include "core/WorkFlowBase.h"
#include "platform/InterruptSignals.h"
#include "platform/PlatformSettings.h"
#include "utils/FileUtils.h"
#include "utils/SwitchToLoginUser.h"
#include "utils/logging/LogTargetDefault.h"
#include "utils/logging/Logger.h"
#include "utils/XMLParser1.h"
#include "utils/logging/LoggingCore.h"

// Both are const at namespace scope and would be local to this file without the extern
// declarations in AppLog.h, so that include has to stay.
const AmbrelLogMessageFn kLogMessageFnPtr = &ApplicationContext::logMessage;
const char* const kModuleName = "";

namespace {

const char* kClass = "ApplicationContext";
const char* kTargetName = "Bootstrapper_Logs";
const char* kInstallerVersion = "6.2.0.554";
const char* kDialogTitle = "Tarvo Installer";
const char* kDamagedMessage =
    "The installation cannot continue as the installer file may be damaged. Download the installer file again.";

// One value of an envelope, read as message data are read.
bool readEnvelopeValue(AMBRELUtils::XMLParser1& envelope, const char* query, std::string& value) {
    int count = 0;
    // An absent node counts as success and leaves value as the caller set it; false comes only
    // from a value that is there but cannot be read.
    if (!envelope.getNodeListForXQuery(query, count)) return true;
    return getMessageFieldValue(envelope, query, value);
}

// The run whose workflow an interrupting signal cancels, while it runs.
std::mutex gInterruptMutex;
// Guarded by gInterruptMutex. Null except in a parent run between the start of its workflow and
// finalize() or the destructor; the helper never sets it.
ApplicationContext* gInterruptTarget = nullptr;

}  // namespace

ApplicationContext* ApplicationContext::appContext = nullptr;

ApplicationContext& ApplicationContext::getInstance() {
    // appContext is set only once the constructor has returned, so nothing the constructor calls
    // may come back to getInstance(): it would start a second construction. There is no lock here,
    // so the first call belongs before other threads start.
    if (!appContext) appContext = new ApplicationContext();
    return *appContext;
}

void ApplicationContext::deleteInstance() {
    ApplicationContext* doomed = appContext;
    if (!doomed) return;
    // The pointer is cleared after the delete, not before, so that lines logged through
    // logMessage() during the destructor still find the logger.
    delete doomed;
    appContext = nullptr;
}

ApplicationContext::ApplicationContext() {
    // The logger comes first so that the later members can be made with logging in place, though
    // lines sent through logMessage() are dropped until appContext is set.
    initializeLogger();
    config_ = new ConfigXml();
    metadata_ = new ESDMetaData(config_);
}

ApplicationContext::~ApplicationContext() {
    // Waits for an interrupt() in progress, which holds the same mutex, so the object is not taken
    // apart under it. Repeating the call after finalize() does no harm.
    setInterruptTarget(false);
    // Users of the store and the gateway go first, and no workflow thread
    // may outlive the objects it talks to.
    if (workflow_) workflow_->waitForWorkflowThread();
    delete view_;
    view_ = nullptr;
    startupSteps().destroyAnalytics(*this);
    delete workflow_;
    workflow_ = nullptr;
    // metadata_ was made with the config_ pointer, so it goes before config_.
    delete metadata_;
    metadata_ = nullptr;
    delete config_;
    config_ = nullptr;
    startupSteps().destroyGateway(*this);
    finalizeLogger();
}

std::string ApplicationContext::logFolder() {
    // The login user's Logs folder (path type 41); the folders below it are
    // made as that user too, so that an elevated run leaves no root-owned
    // folder in the user's home.
    using AMBRELUtils::FileUtils;
    std::string logs;
    // With no Logs folder the empty string goes on to setLogFile() as the folder.
    if (!FileUtils::GetDirectoryPath(FileUtils::kUserLogs, logs)) return "";
    for (const char* part : {"Lumenfield", "Orvel", "TarvoDownload"}) FileUtils::AppendPath(logs, part);
    AMBRELUtils::SwitchToLoginUser scope;
    FileUtils::CreateDirectoryAtPathEx(logs);
    return logs;
}

void ApplicationContext::initializeLogger() {
    std::string folder = logFolder();
    logTarget_ = new ambrel::LogTargetDefault(kTargetName);
    logTarget_->setLogFile("QVInstaller.log", folder.c_str());
    ambrel::LoggingCore::getInstance().registerTarget(logTarget_);
    logger_ = new ambrel::Logger(kTargetName, "", "Bootstrapper", "Set-up", kClass);
    logger_->setSessionId(ambrel::LoggingCore::generateSessionId().c_str());
    // Written straight to logger_, because logMessage() would drop it: appContext is still null at
    // this point.
    logger_->info("*********************** Workflow start. Version: %s **************************", kInstallerVersion);
    AMBRELUtils::SetLogger(kLogMessageFnPtr, nullptr);
    InstallPackageManagerSettings(logger_);
}

void ApplicationContext::finalizeLogger() {
    if (logger_) {
        logger_->info("*********************** Workflow end. Version: %s **************************", kInstallerVersion);
    }
    // Takes the logger pointer back from the package manager's settings before the logger is
    // deleted below.
    InstallPackageManagerSettings(nullptr);
    if (logTarget_) {
        // Unregistered before the delete, so that LoggingCore keeps no pointer to a dead target.
        ambrel::LoggingCore::getInstance().unregisterTarget(logTarget_);
        delete logTarget_;
        logTarget_ = nullptr;
    }
    delete logger_;
    logger_ = nullptr;
}

void ApplicationContext::logMessage(int level, const char* module, const char* component, const char*,
                                    const char* extraB, const char* format, ...) {
    ApplicationContext* context = appContext;
    // Lines that come before construction ends or after the logger is gone are dropped silently,
    // so library code may log at any stage.
    if (!context || !context->logger_ || !format) return;
    va_list args;
    va_start(args, format);
    // The shared logger stays untouched: each line carries its own fields.
    context->logger_->logWithFields(level, module, component, extraB, module, format, &args);
    va_end(args);
}

void ApplicationContext::setMode(ApplicationMode mode) {
    mode_ = mode;
    // Every mode but the helper counts as parent, including any mode added later.
    parent_ = mode != kModeHelper;
}

bool ApplicationContext::setApplicationMode() { return startupSteps().setApplicationMode(*this); }
bool ApplicationContext::checkForSanity() { return startupSteps().checkForSanity(*this); }
bool ApplicationContext::runSelfFromTemp() { return startupSteps().runSelfFromTemp(*this); }
void ApplicationContext::parseConfiguration() { startupSteps().parseConfiguration(*this); }
void ApplicationContext::checkSanityForZQDComponents() { startupSteps().checkSanityForZQDComponents(*this); }

bool ApplicationContext::initialize(int count, char** args, bool& quitNow) {
    config_->setCmdLineArguments(CmdLineArgs{count, args});
    parser_.parseCommandLineArguments(count, args);
    std::string argumentsXML;
    parser_.getArgumentsXML(argumentsXML);
    // Logged before the proxy credentials are taken over below, so that nothing the handoff puts
    // into the parser gets into this line.
    LF_APPLOG(30, kClass, "Command line arguments as XML: %s", argumentsXML.c_str());
    // A relaunching run hands its proxy credentials over in a private file.
    ProxyCredentialHandoff::take(parser_);

    std::string silent;
    parser_.getValueForArgument("silent", silent);
    // Only the exact text "1" makes a run silent; "true" or "yes" leaves it with its dialogs.
    silent_ = silent == "1";
    config_->setValueForKey("isSilent", silent_ ? "true" : "false");

    // The result is not checked; the branches below go by parent_, so the mode has to be settled
    // here.
    setApplicationMode();
    if (!parent_) {
        // The elevated helper ends by its parent's pipes: a signal ends it at once.
        platform::StopWatchingInterrupts();
        // A signal that was caught while the watch was still on would otherwise be lost, so it is
        // raised again.
        if (const int signal = platform::InterruptSignal()) std::raise(signal);
    }
    if (!checkForSanity()) {
        LF_APPLOG_X(50, kClass, "InitError", "Basic sanity check failed.");
        return false;
    }
    if (runSelfFromTemp()) {
        // True with quitNow set means the caller should leave: no folders, analytics or gateway
        // have been set up. quitNow is not written on other paths, so the caller sets it to false
        // first.
        quitNow = true;
        return true;
    }

    std::string pipeName, language, installDir, downloadDir;
    parser_.getValueForArgument("pipename", pipeName);
    parser_.getValueForArgument("installLanguage", language);
    parser_.getValueForArgument("installDir", installDir);
    parser_.getValueForArgument("downloadDir", downloadDir);
    if (!language.empty()) config_->setProductInstallLanguage(language);
    if (!installDir.empty()) config_->setProductInstallLocation(installDir);
    // Only the download folder has a fallback; an empty language or install folder leaves the
    // configuration as it was.
    if (downloadDir.empty()) downloadDir = startupSteps().downloadsFolder();
    config_->setPackageDownloadLocation(downloadDir);

    if (parent_) startupSteps().makeAnalytics(*this);

    bool ok = startupSteps().initializeGateway(*this, pipeName);
    if (ok) {
        LF_APPLOG(20, kClass, "Message gateway initialized");
    } else {
        LF_APPLOG_X(50, kClass, "InitError", "Failed to initialize message gateway.");
    }
    return ok;
}

void ApplicationContext::startWorkflow() {
    try {
        if (mode_ == kModeHelper) {
            startChildWorkFlow();
        } else {
            startParentWorkFlow();
        }
    } catch (const QVBSException& e) {
        startupSteps().showNativeDialog(silent_, e.getMessage(), kDialogTitle);
        // The caller gets a new exception with the same code and message, after the user has seen
        // the dialog.
        throw QVBSException(e.getCode(), e.getMessage());
    } catch (...) {
        startupSteps().showNativeDialog(silent_, kDamagedMessage, kDialogTitle);
        throw;
    }
}

void ApplicationContext::startParentWorkFlow() {
    parseConfiguration();
    checkSanityForZQDComponents();
    workflow_ = startupSteps().makeWorkflowManager(*this);
    view_ = startupSteps().makeViewMediator(*this, silent_);
    // If just one of the two was made, it stays in its member and the destructor frees it.
    if (!workflow_ || !view_) throw QVBSException(1, "The workflow or the view of the run could not be made.");
    view_->extractAndMapResources();
    workflow_->startWorkflow(true);
    // Set only after the workflow has started, so that a cancel finds a workflow to receive it,
    // and before loadUI(), so that signals count while the UI loads.
    setInterruptTarget(true);
    view_->loadUI();
}

void ApplicationContext::interrupt(int signal) {
    // Held through sendMessage() to keep the context alive until the cancel is sent. Nothing
    // called from there on this thread may call setInterruptTarget(), since the mutex is not
    // recursive.
    std::lock_guard<std::mutex> lock(gInterruptMutex);
    ApplicationContext* context = gInterruptTarget;
    if (!context) return;
    LF_APPLOG(40, kClass, "Interrupted by signal %d; the run is cancelled.", signal);
    try {
        startupSteps().sendMessage(*context, kTargetWorkflow, "cancelClicked", "");
    } catch (...) {
        LF_APPLOG(50, kClass, "The interrupted run could not be cancelled.");
    }
}

void ApplicationContext::setInterruptTarget(bool running) {
    {
        // The inner block frees the mutex before interrupt() is called below, which locks it
        // again; one shared scope would deadlock.
        std::lock_guard<std::mutex> lock(gInterruptMutex);
        gInterruptTarget = running ? this : nullptr;
    }
    // A signal that came before the workflow ran cancels it now.
    if (running && platform::InterruptSignal()) interrupt(platform::InterruptSignal());
}

void ApplicationContext::startChildWorkFlow() {
    workflow_ = startupSteps().makeWorkFlowHelper(*this);
    if (!workflow_) throw QVBSException(1, "The elevated helper's workflow could not be made.");
    workflow_->startWorkflow(false);
}

void ApplicationContext::finalize() {
    setInterruptTarget(false);
    if (parent_) {
        // The peer is told to quit while the gateway still works; finalizeGateway() comes after
        // it.
        startupSteps().sendMessage(*this, kTargetPeer, "quit", "");
        startupSteps().shutdownAnalytics(*this);
    }
    startupSteps().finalizeGateway(*this);
    if (tempCopy_) {
        if (startupSteps().deleteSelfDirInTemp(*this)) {
            LF_APPLOG(20, kClass, "Successfully deleted self from temp.");
        } else {
            LF_APPLOG(40, kClass, "Failed to delete self.");
        }
    }
}

void ApplicationContext::handleMessage(MessageTarget target, const std::string& message) {
    AMBRELUtils::XMLParser1 envelope;
    // The envelope is checked before the target is looked at, so a malformed one throws even if it
    // was only to be passed on to the peer.
    if (!envelope.initWithXMLString(message)) {
        LF_APPLOG(50, kClass, "Failed to initialize the XMLParser for xml: '%s'", message.c_str());
        throw QVBSException(1, "");
    }
    // A missing name or data reads as empty; one that does not decode refuses
    // the envelope (its value is not logged).
    std::string name, data;
    if (!readEnvelopeValue(envelope, "/BootStrapMsg/MsgName", name) ||
        !readEnvelopeValue(envelope, "/BootStrapMsg/MsgData", data)) {
        LF_APPLOG(50, kClass, "Failed to decode the message envelope.");
        throw QVBSException(1, "");
    }
    ApplicationContext* context = appContext;
    if (!context) return;
    switch (target) {
        case kTargetPeer:
            // The peer gets the whole envelope as it came, while workflow and view get only the
            // decoded name and data.
            startupSteps().sendIPCMessage(*context, message);
            return;
        case kTargetWorkflow:
            if (context->workflow_) {
                context->workflow_->handleMessage(name, data);
            } else {
                // Early messages are not queued: one that comes before startParentWorkFlow() has
                // made the workflow is lost.
                LF_APPLOG(20, kClass, "No workflow yet; message %s dropped.", name.c_str());
            }
            return;
        case kTargetView:
            if (context->view_) {
                context->view_->handleMessage(name, data);
            } else {
                LF_APPLOG(20, kClass, "No view yet; message %s dropped.", name.c_str());
            }
            return;
        default:
            return;
    }
}

// Without a view, as in the helper or a run that ended in initialize(), the code is 0.
int ApplicationContext::getExitCode() const { return view_ ? view_->getExitCode() : 0; }
