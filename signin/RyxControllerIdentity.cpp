#include "identity/frame/RYXLibFactory.h"
#include "signin/RyxController.h"

// Proxy credentials and identity queries: synchronous, no request made.
// No line here carries a user name, password or identifier.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
}  // namespace

std::error_code RyxController::SetProxyCredentials(const std::string& userName, const std::string& password,
                                                   bool persist) {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "SetProxyCredentials: handing the proxy credentials to the SDK");
    return mService->SetProxyCredentials(userName, password, persist);
}

ryx::APIStatusResult<ryx::GetProxyCredentialsApiResult> RyxController::GetProxyCredentials() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetProxyCredentials: asking the SDK for the proxy credentials");
    return mService->GetProxyCredentials();
}

std::string RyxController::GetCurrentUserGuid() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "GetCurrentUserGuid: reading the current user record");
    return GetCurrentUserGuidInternal(false);
}

std::string RyxController::GetCurrentUserGuidInternal(bool profileMutexHeld) {
    std::unique_lock<std::mutex> lock(mProfileMutex, std::defer_lock);
    if (!profileMutexHeld) lock.lock();
    const std::shared_ptr<const RyxUserRecord> user = mCurrentUser;
    return user ? user->userGuid : std::string();
}

std::string RyxController::GetCurrentUserEmailInternal(bool profileMutexHeld) {
    std::unique_lock<std::mutex> lock(mProfileMutex, std::defer_lock);
    if (!profileMutexHeld) lock.lock();
    const std::shared_ptr<const RyxUserRecord> user = mCurrentUser;
    return user ? user->email : std::string();
}

ryx::APIStatusResult<std::string> RyxController::IdentityAnswer(const std::string& text) {
    ryx::APIStatusResult<std::string> answer;
    answer.status = ryx::make_error_code(text.empty() ? ryx::RyxGenericFailure : ryx::RyxSuccess);
    answer.value = text;
    return answer;
}

ryx::APIStatusResult<std::string> RyxController::GetDeviceID() {
    return IdentityAnswer(ri::RYXLibFactory::GetInstance()->GetDeviceID());
}

ryx::APIStatusResult<std::string> RyxController::GetDeviceName() {
    return IdentityAnswer(ri::RYXLibFactory::GetInstance()->GetDeviceName());
}

ryx::APIStatusResult<std::string> RyxController::GetOZMDeviceID() {
    // false: the stored record is read; a new identifier only when none exists.
    return IdentityAnswer(ri::RYXLibFactory::GetInstance()->GetIdentifierForOZMInteraction(false));
}

}  // namespace tarvo::ryxcontroller
