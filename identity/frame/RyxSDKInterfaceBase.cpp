#include "identity/frame/RyxSDKInterfaceBase.h"

#include "identity/frame/RyxLog.h"
#include "identity/platform/NamedThread.h"

namespace tarvo::ryx::internal {

const char* const RyxSDKInterfaceBase::kComponentName = "RyxSDKInterfaceBase";
std::atomic<bool> RyxSDKInterfaceBase::sIsRunning{false};
std::atomic<unsigned long> RyxSDKInterfaceBase::sLatestProfileDataId{0};

void RyxSDKInterfaceBase::Start() { sIsRunning.exchange(true); }
void RyxSDKInterfaceBase::Stop() { sIsRunning.exchange(false); }

void RyxSDKInterfaceBase::SetLatestProfileDataId(unsigned long id) {
    RyxLog(RyxLogInfo, kComponentName, "Latest profile data id %lu", id);
    sLatestProfileDataId.exchange(id);
}

void RyxSDKInterfaceBase::ExecuteProfileReadyCallback(unsigned long id) {
    RyxLog(RyxLogInfo, kComponentName, "Profile data %lu is ready", id);
    StartDetachedNamedThread(
        [callback = mCallback, id]() {
            if (callback) callback(id);
        },
        "");
}

}  // namespace tarvo::ryx::internal
