#include "signin/RyxController.h"

// The controller's background tasks. The log upload and the system
// telemetry are not built yet: their operations say so.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
}  // namespace

void RyxController::RecurringLogPosting() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "RecurringLogPosting: the log upload is not built yet");
}

void RyxController::SubmitSystemIngestEvents() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "SubmitSystemIngestEvents: the system telemetry is not built yet");
}

RyxController::Clock::time_point RyxController::GetNextProfileRefresh() {
    std::lock_guard<std::mutex> lock(sCheckStateMutex);
    return mNextProfileRefresh;
}

AuthCheckTrigger RyxController::GetPendingAuthCheckTrigger() {
    std::lock_guard<std::mutex> lock(sCheckStateMutex);
    return mPendingTrigger;
}

RyxController::Clock::time_point RyxController::GetNextAuthCheckTime() {
    std::lock_guard<std::mutex> lock(sCheckStateMutex);
    return mNextAuthCheckTime;
}

}  // namespace tarvo::ryxcontroller
