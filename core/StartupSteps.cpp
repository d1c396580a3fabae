#include "core/StartupSteps.h"

#include <cstdio>

#include "core/AppLog.h"
#include "core/MessageGateway.h"
#include "core/QVBSException.h"
#include "core/StartupChecks.h"
#include "core/StartupConfiguration.h"
#include "core/TempCopyRelaunch.h"
#include "utils/FileUtils.h"
#include "utils/QVBSUtils.h"

namespace {

const char* kClass = "ApplicationContext";

[[noreturn]] void notBuilt(const char* step) {
    LF_APPLOG_X(50, kClass, "InitError", "%s is not built yet; the run cannot continue.", step);
    throw QVBSException(1, std::string(step) + " is not built yet.");
}

WorkFlowBase* pendingWorkflowManager(ApplicationContext&) { notBuilt("The install workflow"); }
WorkFlowBase* pendingHelper(ApplicationContext&) { notBuilt("The elevated helper's workflow"); }
ViewMediatorBase* pendingView(ApplicationContext&, bool) { notBuilt("The user interface"); }

void pendingAnalytics(ApplicationContext&) {
    LF_APPLOG(40, kClass, "Analytics are not built yet; the run sends no analytics.");
}
void noAnalytics(ApplicationContext&) {}

bool deleteTempCopy(ApplicationContext&) { return deleteSelfDirInTemp(); }

void consoleDialog(bool silent, const std::string& message, const std::string&) {
    if (!silent) LF_APPLOG(40, kClass, "Native alerts are not built yet; the message goes to standard output.");
    std::fprintf(stdout, "%s\n", message.c_str());
    std::fflush(stdout);
}

std::string downloads() {
    std::string folder;
    AMBRELUtils::FileUtils::GetDirectoryPath(45, folder);
    return folder;
}

}  // namespace

StartupSteps defaultStartupSteps() {
    StartupSteps s;
    s.setApplicationMode = StartupChecks::setApplicationMode;
    s.checkForSanity = StartupChecks::checkForSanity;
    s.runSelfFromTemp = TempCopyRelaunch::runSelfFromTemp;
    s.parseConfiguration = StartupConfiguration::parseConfigurationStep;
    s.checkSanityForZQDComponents = StartupChecks::checkSanityForZQDComponents;
    s.makeWorkflowManager = pendingWorkflowManager;
    s.makeWorkFlowHelper = pendingHelper;
    s.makeViewMediator = pendingView;
    s.makeAnalytics = pendingAnalytics;
    s.shutdownAnalytics = noAnalytics;
    s.destroyAnalytics = noAnalytics;
    s.deleteSelfDirInTemp = deleteTempCopy;
    s.showNativeDialog = consoleDialog;
    s.downloadsFolder = downloads;
    MessageGateway::installSteps(s);
    return s;
}

StartupSteps& startupSteps() {
    static StartupSteps steps = defaultStartupSteps();
    return steps;
}
