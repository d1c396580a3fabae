#include "core/ViewMediatorBase.h"

#include <cerrno>
#include <cstdlib>

#include "core/AppLog.h"
#include "core/MessageData.h"
#include "core/MessageGateway.h"
#include "core/ViewAnalytics.h"

namespace {

const char* const kComponent = "ViewMediatorBase";

// Analytics event numbers the view sends.
const int32_t kOrvelInstallErrorEvent = 5;
const int32_t kModeErrorEvent = 12;

// Error codes whose event type follows the run's mode.
bool isModeErrorCode(long code) {
    static const int ranges[][2] = {{102, 110}, {128, 128}, {132, 133}, {136, 143}, {145, 147}, {149, 152},
                                    {156, 157}, {160, 160}, {171, 171}, {176, 181}, {188, 189}};
    for (const auto& range : ranges)
        if (code >= range[0] && code <= range[1]) return true;
    return false;
}

}  // namespace

void ViewMediatorBase::setExitCode(int32_t code) {
    if (code == 130) {
        LF_APPLOG(30, kComponent, "Considering Error 130 as success.");
        code = 0;
    }
    exitCode_ = code;
}

void ViewMediatorBase::sendMessage(MessageTarget target, const std::string& name, const std::string& data) {
    LF_APPLOG(20, kComponent, "Send message to message gateway. Message: '%s' MessageData: '%s'", name.c_str(),
              data.c_str());
    if (messageGateway) messageGateway->sendMessage(target, name, data);
}

void ViewMediatorBase::sendMessage(MessageTarget target, const std::string& name, const std::string& key,
                                   const std::string& value) {
    sendMessage(target, name, getMessageXMLForData(key, value));
}

std::string ViewMediatorBase::getLastProgress() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return lastProgress_;
}

void ViewMediatorBase::setLastProgress(const std::string& progress) {
    std::lock_guard<std::mutex> lock(stateMutex);
    lastProgress_ = progress;
}

void ViewMediatorBase::getEventTypeFromQVErrorCode(const std::string& errorCode, std::string& eventType) const {
    errno = 0;
    char* end = nullptr;
    const long code = std::strtol(errorCode.c_str(), &end, 10);
    // Not a number at all: a generic error.
    if (end == errorCode.c_str() || errno == ERANGE) {
        eventType = "GenericError";
        return;
    }
    if (isModeErrorCode(code)) {
        switch (applicationMode) {
            case kModeProductInstall:
            case kModeSuiteInstall:
            case kModeKOVProductInstall:
            case kModeKOVSuiteInstall:
                eventType = "InstallationError";
                break;
            case kModeUninstall:
                eventType = "UninstallError";
                break;
            case kModeUpdate:
                eventType = "UpdateError";
                break;
            default:
                break;
        }
    } else if (code == 113 || (code >= 115 && code <= 126)) {
        eventType = "DownloadError";
    } else if (code == 114 || code == 127) {
        eventType = "ExtractionError";
    } else {
        eventType = "GenericError";
    }
}

void ViewMediatorBase::sendErrorEvent(const std::string& errorCode, const std::string& detail, ErrorWorkflowType type,
                                      bool isResumable) {
    int32_t code = 0;
    std::string eventType;
    if (type == kOrvelWorkflow) {
        code = kOrvelInstallErrorEvent;
        eventType = "InstallationError";
    } else if (type == kProductWorkflow) {
        code = kModeErrorEvent;
        getEventTypeFromQVErrorCode(errorCode, eventType);
    } else {
        return;
    }
    if (analyticsManager)
        analyticsManager->createAndSendErrorEvent(code, getLastProgress(), eventType, errorCode, detail, isResumable);
    if (!isResumable) fatalErrorReported = true;
}
