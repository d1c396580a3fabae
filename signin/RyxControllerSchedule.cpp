#include "signin/RyxController.h"

// Readers of the controller's check schedule.

namespace tarvo::ryxcontroller {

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
