#include "signin/RyxController.h"

// The controller's refresh schedule and its background tasks. The recurring
// checks are not built yet: their operations record what they are asked for
// and say so.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
}  // namespace

void RyxController::StartRecurringAuthAndProfileChecks() {
    ri::RyxLog(ri::RyxLogInfo, kComponent,
               "StartRecurringAuthAndProfileChecks: the recurring checks are not built yet, none started");
}

void RyxController::EnableProfileRefresh(Clock::time_point next) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "EnableProfileRefresh");
    std::lock_guard<std::mutex> lock(sCheckStateMutex);
    mNextProfileRefresh = next;
    mRecurringCheckCondition.notify_one();
}

void RyxController::DisableProfileRefresh() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "DisableProfileRefresh");
    std::lock_guard<std::mutex> lock(sCheckStateMutex);
    mNextProfileRefresh = Clock::time_point::max();
    mRecurringCheckCondition.notify_one();
}

void RyxController::ForceProfileRefresh(AuthCheckTrigger trigger, unsigned int delaySeconds) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "ForceProfileRefresh: trigger %d, delay %u s", static_cast<int>(trigger),
               delaySeconds);
    std::unique_lock<std::mutex> checkLock(sCheckStateMutex);
    std::lock_guard<std::mutex> appLock(sAppStateMutex);
    if (sAppState.load() == 3) return;
    if (trigger == AuthCheckTriggerTokenInvalid && !mRecurringCheckFuture.valid() && mSignInState.load() == 1) return;
    mPendingTrigger = trigger;
    mNextAuthCheckTime = Clock::now() + std::chrono::seconds(delaySeconds);
    checkLock.unlock();
    mRecurringCheckCondition.notify_one();
}

void RyxController::HandleSSOEvent(AuthCheckTrigger trigger) {
    ri::RyxLog(ri::RyxLogDebug, kComponent, "HandleSSOEvent: trigger %d", static_cast<int>(trigger));
    ForceProfileRefresh(trigger, 0);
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
