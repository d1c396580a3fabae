#include "signin/RyxController.h"

#include <sstream>
#include <system_error>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxJson.h"
#include "identity/platform/CryptoUtility.h"
#include "identity/platform/NamedThread.h"
#include "identity/platform/OSUtils.h"
#include "identity/storage/RyxuHelper.h"
#include "identity/telemetry/RyxIngestWorkflowEvent.h"

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using C = ri::RyxControllerConstants;
const char* const kComponent = C::kControllerComponent;

constexpr uint64_t kLogPostingEarlyPeriodMs = 1800000;
constexpr uint64_t kProfileRefreshIntervalMs = 21600000;
constexpr ri::RyxIngestEventSubCategory kConstructionSubCategory{11};

// Runs one shut-down step; nothing it raises stops the next.
template <typename Step>
void ShutdownStep(Step&& step) noexcept {
    try {
        step();
    } catch (...) {
    }
}

std::shared_ptr<const RyxController::ProfileResult> InitialProfileResult() {
    auto result = std::make_shared<RyxController::ProfileResult>();
    result->status = ryx::make_error_code(ryx::RyxResultPending);
    result->value = std::make_shared<ryx::GetRyxProfileResult>("", ryx::RyxProfile(),
                                                              ryx::make_error_code(ryx::RyxResultPending));
    return result;
}

RyxUserRecord UserRecordOf(const RyxController::ProfileResult& result) {
    return result.value ? RyxUserRecord::FromUserProfile(result.value->GetRyxProfile().GetUserProfile())
                        : RyxUserRecord();
}

}  // namespace

std::atomic<int32_t> RyxController::sAppState{0};
std::mutex RyxController::sAppStateMutex;
std::mutex RyxController::sCheckStateMutex;

RyxUserRecord RyxUserRecord::FromUserProfile(const std::string& userProfile) {
    RyxUserRecord record;
    if (userProfile.empty()) return record;
    try {
        ri::Json::Value root;
        ri::Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(userProfile);
        if (!ri::Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return record;
        const std::pair<const char*, std::string*> fields[] = {
            {C::kUserGuid, &record.userGuid},       {C::kUserAuthId, &record.authId},
            {C::kUserFirstName, &record.firstName}, {C::kUserLastName, &record.lastName},
            {C::kUserEmail, &record.email},         {C::kUserDisplayName, &record.displayName},
            {C::kUserCountryCode, &record.countryCode}, {C::kUserAccountType, &record.accountType}};
        for (const auto& field : fields)
            if (root.isMember(field.first)) *field.second = root[field.first].asString();
    } catch (...) {
        // Deep nesting or a member that is no text: nobody is named.
        return RyxUserRecord();
    }
    return record;
}

RyxController::RyxController(const ryx::RyxAppLibConfig& config)
    : mInMemoryProfileResult(InitialProfileResult()) {
    mService = std::make_unique<RyxService>();
    mHostExternalBrowserFlag = config.hostExternalBrowserFlag;
    if (config.resetSelector == 1) {
        mService->Reset();
        std::lock_guard<std::mutex> lock(sAppStateMutex);
        sAppState = 0;
    }
    const auto answer = mService->RequestInitialization(config);
    mInitializationFailed = static_cast<bool>(answer.status);
    mOperatingMode = answer.value ? answer.value->GetOperatingMode() : ri::OperatingModeNone;
    if (mOperatingMode == ri::OperatingModeNone) mOperatingMode = ri::OperatingMode(1);

    mMapHandler = std::make_unique<RyxControllerMapHandler>();
    mResultUpdateChecker = std::make_unique<ReceivedResultUpdateChecker>();
    mLogPostingEarlyPeriodMs = kLogPostingEarlyPeriodMs;
    mProfileRefreshIntervalMs = kProfileRefreshIntervalMs;
    ri::RYXLibFactory::StartFSSyncService();
    if (!mInitializationFailed && config.workflowHandlingMode != 1)
        mCachedProfileFuture =
            ri::threading::ThreadWrapper::RunAsync([this]() { GetCachedProfile(); }, C::kCachedProfileTask);
    {
        std::lock_guard<std::mutex> lock(sAppStateMutex);
        sAppState = 1;
    }
    mWorkflowHandlingMode = config.workflowHandlingMode;
    ri::RYXLibFactory::GetInstance()->StartIngest(mOperatingMode);
    SetRyxWorkflowParams(RyxWorkflowParams());
    SetRyxuPath(config.helperFolder);
    ri::RyxIngestWorkflowEvent::SubmitEvent(kConstructionSubCategory, mHostExternalBrowserFlag ? 0 : 2, "", false,
                                            false);
    ri::RyxLog(ri::RyxLogInfo, kComponent, "RyxController: configured (status %d, operating mode %d)",
               answer.status.value(), static_cast<int>(mOperatingMode));
}

RyxController::~RyxController() {
    ShutdownStep([this] {
        std::lock_guard<std::mutex> appLock(sAppStateMutex);
        std::lock_guard<std::mutex> clientsLock(mSDKClientsMutex);
        sAppState = 3;
    });
    ShutdownStep([this] {
        if (mSystemIngestFuture.valid()) mSystemIngestFuture.wait();
    });
    ShutdownStep([] { ri::RyxSDKInterfaceBase::Stop(); });
    ShutdownStep([] { ri::RYXLibFactory::ShutdownFSSyncService(); });
    ShutdownStep([] { ri::RYXLibFactory::GetInstance()->ShutdownIngest(); });
    ShutdownStep([this] { mService->CancelAllHTTPRequests(); });
    ri::RyxLog(ri::RyxLogInfo, kComponent, "~RyxController: shutting down");
    ShutdownStep([] { ri::RYXLibFactory::SetShutdown(); });
    ShutdownStep([this] {
        std::lock_guard<std::mutex> lock(mSSOHandlerMutex);
        if (mSSOHandler) mSSOHandler->Stop();
    });
    ShutdownStep([this] { EnableProfileRefresh(Clock::now()); });
    ShutdownStep([this] { mMapHandler->WaitForAllRequestsToTerminate(); });
    ShutdownStep([this] { WaitForControllerThreads(); });
    ShutdownStep([this] { StopBackgroundTasks(); });
    // The recurring-check task may have started one in its last pass.
    ShutdownStep([this] { WaitForControllerThreads(); });
    ShutdownStep([this] {
        if (mCachedProfileFuture.valid()) mCachedProfileFuture.wait();
    });
}

void RyxController::StopBackgroundTasks() {
    // The deadline moves and the task is woken under its mutex, but the wait
    // for its end is made after releasing it: the task needs that mutex to
    // leave its wait.
    {
        std::lock_guard<std::mutex> lock(sCheckStateMutex);
        mNextAuthCheckTime = Clock::now();
        mRecurringCheckCondition.notify_all();
    }
    if (mRecurringCheckFuture.valid()) mRecurringCheckFuture.wait();
    {
        std::lock_guard<std::mutex> lock(mLogPostingMutex);
        mNextLogPostingTime = Clock::now();
        mLogPostingCondition.notify_all();
    }
    if (mLogPostingFuture.valid()) mLogPostingFuture.wait();
}

void RyxController::SetRyxWorkflowParams(const RyxWorkflowParams& /*params*/) {
    // Counted although nobody needs its result: a factory reset by the next
    // controller must not free the factory under it.
    StartControllerThread(
        [] {
            std::shared_ptr<ri::RYXZQDDataHelper> helper = ri::RYXLibFactory::GetZQDHelperInstance();
            helper.reset();
        },
        C::kZQDDataThread);
}

void RyxController::SetRyxuPath(const std::string& folder) {
    try {
        std::string path;
        const std::string candidate =
            folder.empty() ? std::string() : folder + C::kRyxuRelativePath + C::kRyxuName;
        if (!candidate.empty() && ri::FileExistsAtPath(candidate) == 0) {
            ri::RyxLog(ri::RyxLogInfo, kComponent, "SetRyxuPath: the helper of the host's folder is used");
            path = candidate;
        } else {
            ri::RyxLog(ri::RyxLogInfo, kComponent, "SetRyxuPath: no helper in the host's folder, the default is used");
            if (ri::GetDefaultRyxuPath(path) != 0) {
                ri::RyxLog(ri::RyxLogError, kComponent, "SetRyxuPath: no default helper; the helper path stays");
                return;
            }
        }
        if (const auto helper = ri::RYXLibFactory::GetRyxuHelperInstance()) helper->SetRyxuPath(path);
    } catch (...) {
    }
}

void RyxController::StartControllerThread(std::function<void()> work, const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(mControllerThreadsMutex);
        ++mControllerThreads;
    }
    auto done = [this] {
        // Notified under the mutex: the destructor cannot finish its wait,
        // and free the condition, before this thread has let go of it.
        std::lock_guard<std::mutex> lock(mControllerThreadsMutex);
        --mControllerThreads;
        mControllerThreadsDone.notify_all();
    };
    try {
        ri::StartDetachedNamedThread(
            [work = std::move(work), done]() {
                try {
                    if (work) work();
                } catch (...) {
                }
                done();
            },
            name);
    } catch (...) {
        ri::RyxLog(ri::RyxLogError, kComponent, "StartControllerThread: no thread could be started");
        done();
    }
}

void RyxController::WaitForControllerThreads() {
    std::unique_lock<std::mutex> lock(mControllerThreadsMutex);
    mControllerThreadsDone.wait(lock, [this] { return mControllerThreads == 0; });
}

void RyxController::UpdateInMemoryProfile(const ProfileResult& result) {
    std::lock_guard<std::mutex> lock(mProfileMutex);
    UpdateInMemoryProfileLocked(result);
}

void RyxController::UpdateInMemoryProfileLocked(const ProfileResult& result) {
    mInMemoryProfileResult = std::make_shared<const ProfileResult>(result);
    mCurrentUser = std::make_shared<const RyxUserRecord>(UserRecordOf(result));
}

void RyxController::UpdateInMemoryUserProfile(const ProfileResult& result) {
    std::lock_guard<std::mutex> lock(mProfileMutex);
    UpdateInMemoryUserProfileLocked(result);
}

void RyxController::UpdateInMemoryUserProfileLocked(const ProfileResult& result) {
    ri::RyxLog(ri::RyxLogDebug, kComponent, "UpdateInMemoryUserProfile");
    const std::shared_ptr<const ProfileResult> current = mInMemoryProfileResult;
    ryx::RyxProfile profile = current->value ? current->value->GetRyxProfile() : ryx::RyxProfile();
    profile.UpdateUserProfile(result.value ? result.value->GetRyxProfile().GetUserProfile() : std::string());
    const std::string workflow = current->value ? current->value->GetWorkflow() : std::string();
    const std::error_code fetchStatus =
        result.value ? result.value->GetProfileFetchStatusCode()
                     : (current->value ? current->value->GetProfileFetchStatusCode() : std::error_code());
    auto updated = std::make_shared<ProfileResult>();
    updated->status = current->status;
    updated->value = std::make_shared<ryx::GetRyxProfileResult>(workflow, profile, fetchStatus);
    mInMemoryProfileResult = std::move(updated);
    auto user = mCurrentUser ? std::make_shared<RyxUserRecord>(*mCurrentUser) : std::make_shared<RyxUserRecord>();
    *user = UserRecordOf(result);
    mCurrentUser = std::move(user);
}

void RyxController::ClearInMemoryUserProfile() {
    std::lock_guard<std::mutex> lock(mProfileMutex);
    ClearInMemoryUserProfileLocked();
}

void RyxController::ClearInMemoryUserProfileLocked() {
    const std::shared_ptr<const ProfileResult> current = mInMemoryProfileResult;
    ryx::RyxProfile profile = current->value ? current->value->GetRyxProfile() : ryx::RyxProfile();
    profile.UpdateUserProfile("{}");
    auto cleared = std::make_shared<ProfileResult>();
    cleared->status = current->status;
    cleared->value = std::make_shared<ryx::GetRyxProfileResult>(
        current->value ? current->value->GetWorkflow() : std::string(), profile,
        current->value ? current->value->GetProfileFetchStatusCode() : std::error_code());
    mInMemoryProfileResult = std::move(cleared);
    if (mCurrentUser) mCurrentUser = std::make_shared<const RyxUserRecord>();
}

void RyxController::LogCurrentUser(const std::string& label) {
    std::unique_lock<std::mutex> lock(mProfileMutex);
    LogCurrentUserLocked(label);
}

void RyxController::LogCurrentUserLocked(const std::string& label) {
    const std::shared_ptr<const RyxUserRecord> user = mCurrentUser;
    if (!user || user->userGuid.empty()) {
        ri::RyxLog(ri::RyxLogInfo, kComponent, "LogCurrentUser: %s", label.c_str());
        return;
    }
    std::string digest;
    if (!ri::CryptoUtility().ComputeDataHash(ri::CryptHashSHA1, user->userGuid, digest)) return;
    ri::RyxLog(ri::RyxLogInfo, kComponent, "LogCurrentUser: %s user %s", label.c_str(), digest.c_str());
}

RyxController::ProfileResult RyxController::GetInMemoryProfileResult() {
    std::lock_guard<std::mutex> lock(mProfileMutex);
    return *mInMemoryProfileResult;
}

std::shared_ptr<const RyxUserRecord> RyxController::GetCurrentUser() {
    std::lock_guard<std::mutex> lock(mProfileMutex);
    return mCurrentUser;
}

bool RyxController::IsValidIfSDKReq(const std::shared_ptr<Request>& request) {
    return !request || !request->IsSDKRequest() || !request->GetSDKClient().expired();
}

void RyxController::NotifyData(const std::shared_ptr<Request>& request, const RequestCallback& callback) {
    if (sAppState.load() == 3 || !request || !request->GetDataNotificationFlag() || !callback) return;
    ri::RyxLog(ri::RyxLogInfo, kComponent, "NotifyData: request %lu, api %d", request->GetRequestId(),
               static_cast<int>(request->GetRequestDataAPI()));
    if (IsValidIfSDKReq(request)) callback(request->GetRequestId());
}

void RyxController::NotifyProfileData(const std::shared_ptr<Request>& request) {
    NotifyData(request, request ? request->GetDataReadyCallback() : RequestCallback());
    RequestCallback profileCallback;
    {
        std::lock_guard<std::mutex> lock(mCallbackMutex);
        profileCallback = mProfileCallback;
    }
    NotifyData(request, profileCallback);
    const unsigned long id = request ? request->GetRequestId() : 0;
    if (request) ri::RyxSDKInterfaceBase::SetLatestProfileDataId(id);
    std::lock_guard<std::mutex> lock(mSDKClientsMutex);
    for (const auto& weak : mSDKClients)
        if (const auto client = weak.lock()) client->ExecuteProfileReadyCallback(id);
}

void RyxController::SetProfileCallback(RequestCallback callback) {
    std::lock_guard<std::mutex> lock(mCallbackMutex);
    mProfileCallback = std::move(callback);
}

void RyxController::AddSDKInterfaceClient(std::weak_ptr<ri::RyxSDKInterface> client) {
    std::lock_guard<std::mutex> lock(mSDKClientsMutex);
    mSDKClients.push_back(std::move(client));
}

}  // namespace tarvo::ryxcontroller
