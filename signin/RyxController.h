#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "identity/frame/AppRuntimeConfig.h"
#include "identity/frame/IRyxProfileManager.h"
#include "identity/frame/RyxAppLibConfig.h"
#include "identity/frame/RyxHostRecords.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSDKInterfaceBase.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/frame/ThreadWrapper.h"
#include "identity/frame/WorkflowEntity.h"
#include "signin/AuthCheckTrigger.h"
#include "signin/RyxControllerMapHandler.h"
#include "signin/RyxControllerRequest.h"
#include "signin/RyxLogUploadPolicy.h"
#include "signin/RyxService.h"
#include "signin/RyxSSOHandler.h"

namespace tarvo::ryxcontroller {

// The host's workflow parameters; accepted and not read.
struct RyxWorkflowParams {};

// Created and destroyed with the controller; holds nothing.
class ReceivedResultUpdateChecker {};

// The signed-in user as the accepted profile names them.
struct RyxUserRecord {
    std::string userGuid;
    std::string authId;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string displayName;
    std::string countryCode;
    std::string accountType;

    // From a user-profile text (a JSON object): a missing member leaves its
    // field empty; an empty or unreadable text, or a member that is not a
    // text, leaves every field empty.
    static RyxUserRecord FromUserProfile(const std::string& userProfile);
};

// The installer's driver of the identity SDK: every SDK operation becomes a
// request answered by id, and the last accepted profile is kept in memory.
// One per process, created and destroyed on the installer's thread.
// Lock order: the profile mutex, sCheckStateMutex, sAppStateMutex.
class RyxController {
public:
    using ProfileResult = ryx::APIStatusResult<ryx::GetRyxProfileResult>;
    using InternalProfileResult = ryx::APIStatusResult<ryx::internal::GetRyxProfileResultInternal>;
    using Clock = std::chrono::steady_clock;

    // 0 constructing after a reset, 1 configured (requests wait),
    // 2 workflows initialised (requests run at once), 3 shutting down.
    static std::atomic<int32_t> sAppState;
    static std::mutex sAppStateMutex;
    static std::mutex sCheckStateMutex;

    explicit RyxController(const ryx::RyxAppLibConfig& config);
    // Stops every task and request run, then releases the members; returns
    // promptly also while a run is blocked in the SDK.
    ~RyxController();
    RyxController(const RyxController&) = delete;
    RyxController& operator=(const RyxController&) = delete;

    // Starts the detached thread that reads the desktop application's data.
    void SetRyxWorkflowParams(const RyxWorkflowParams& params);
    // The helper executable inside folder when it is there, else the SDK's default.
    void SetRyxuPath(const std::string& folder);

    // Makes a request whose body runs on a new thread per run, with results
    // of APIStatusResult<T>; 0 while shutting down. The body receives the id.
    template <typename T>
    unsigned long ExecuteRequest(RequestDataAPI api, const RequestCallback& dataReady,
                                 const RequestCallback& workflowReady, RequestBody body, bool isSDKRequest,
                                 std::weak_ptr<ryx::internal::RyxSDKInterface> sdkClient);

    // The in-memory profile result and the current user record, each
    // replaced as a whole under the profile mutex.
    void UpdateInMemoryProfile(const ProfileResult& result);
    void UpdateInMemoryUserProfile(const ProfileResult& result);
    void ClearInMemoryUserProfile();
    // One info line naming who is signed in only by the SHA-1 digest of the user GUID.
    void LogCurrentUser(const std::string& label);
    ProfileResult GetInMemoryProfileResult();
    // Null before the first profile.
    std::shared_ptr<const RyxUserRecord> GetCurrentUser();

    // Calls callback with the request's id unless shutting down, the request
    // is empty or muted, the callback is empty or the request's SDK client is gone.
    void NotifyData(const std::shared_ptr<Request>& request, const RequestCallback& callback);
    // The request's data-ready callback and the profile callback, then the
    // profile-ready callbacks of the live SDK-interface clients.
    void NotifyProfileData(const std::shared_ptr<Request>& request);
    // A request made for an SDK-interface client is valid while that client
    // lives; the installer's own requests, and no request, always are.
    static bool IsValidIfSDKReq(const std::shared_ptr<Request>& request);

    // --- Sign-in requests, the road back from a page, access tokens ---

    using AccessTokenResult = ryx::APIStatusResult<ryx::GetOzmAccessTokenApiResult>;
    using AuthResult = ryx::APIStatusResult<ryx::ProcessAuthResultApiResult>;

    // The page results the controller hands the SDK in place of a page's:
    // built once, copied by every use.
    static const ryx::WorkflowResult sDefaultWorkflowResult;
    static const ryx::WorkflowResult sSignOutWorkflowResult;

    // The installer's sign-in request; 0 while shutting down.
    unsigned long SignInWithoutSpinner();
    // showWaitingPage: the first run only delivers waitingWorkflow (a
    // workflow descriptor), the page's answer starts the sign-in proper.
    unsigned long SignInInternal(std::string waitingWorkflow, bool showWaitingPage);

    // The last page delivered for the request, "" when there is none.
    std::string GetWorkflow(unsigned long requestId);
    // The page's answer handed to the SDK, which exchanges and stores it.
    AuthResult ProcessAuthorizationResultSync(const ryx::WorkflowResult& result);
    // Finds the request that waits for the page and carries on with it on a
    // thread of its own; returns once that thread is started.
    void ContinueRequestAfterWorkflow(const ryx::WorkflowResult& result);
    // One workflow record per entry; true when some entry has event type -1.
    bool ProcessWorkflowLog(const std::vector<ryx::WorkflowLog>& logs, const std::string& workflow);
    // 0 run the same stage again, 2 the result is ready, 1 go on with the page's result.
    static int GetPageOutcome(const std::string& response);

    // An access-token request; 0 while shutting down.
    unsigned long GetOzmAccessToken(RequestCallback dataCallback, RequestCallback workflowCallback,
                                    bool forceRefresh, bool sdkRequest,
                                    std::weak_ptr<ryx::internal::RyxSDKInterface> sdk);
    // A copy of the request's newest result: status 1 before there is one, 7 for an unknown id.
    AccessTokenResult GetOzmAccessToken(unsigned long requestId);
    // What the access-token body does with the SDK's answer.
    void HandleAccessTokenResult(unsigned long requestId, const AccessTokenResult& result);
    // True once no thread of StartControllerThread runs, false after limit.
    bool WaitForControllerThreadsFor(std::chrono::milliseconds limit);

private:
    // The sign-in bodies and their two fetches: the device token and profile
    // with a copy of the default result, and the signed-in user's profile
    // with the page's result (false, nothing done, without a principal).
    void RunSignIn(unsigned long requestId);
    void RunSignInWithWaitingPage(unsigned long requestId, const std::string& waitingWorkflow);
    ProfileResult FetchSignInProfile(unsigned long requestId, bool workflowEvent);
    bool FetchSignedInProfile(unsigned long requestId, ProfileResult& converted);
    // The continuation after a page, on its own thread.
    void ContinueAfterPage(int outcome, const std::shared_ptr<Request>& request,
                           const ryx::WorkflowResult& continuation, const std::vector<RequestCallback>& callbacks);
    // Starts the run that the page asked for; the previous run is handed
    // back, to be waited for once no lock is held.
    std::shared_future<void> RestartAfterPage(int outcome, const std::shared_ptr<Request>& request,
                                              const ryx::WorkflowResult& continuation);
    void RunAccessTokenRequest(unsigned long requestId, bool forceRefresh);

public:

    // The profile callback that profile updates register.
    void SetProfileCallback(RequestCallback callback);
    // An SDK-interface client told of every new profile while it lives.
    void AddSDKInterfaceClient(std::weak_ptr<ryx::internal::RyxSDKInterface> client);

    // Starts work on a detached thread that the destructor waits for before
    // it releases any member.
    void StartControllerThread(std::function<void()> work, const std::string& name);

    // --- Profile updates ---

    // Stores the installer's callbacks, starts the background tasks, waits up
    // to waitMs for the cached profile, creates the initial profile request
    // and answers with the profile held now. 401 after a failed SDK
    // initialisation, with nothing started.
    ProfileResult InitializeProfileUpdates(RequestCallback profileCallback, RequestCallback workflowCallback,
                                           unsigned int waitMs);
    // The body of the cached-profile task: the newer usable of the SDK's
    // cached and prefetched profiles, unless a profile is already held.
    void GetCachedProfile();
    void GetInitialProfile();
    // workflowResult may be null.
    void GetRefreshProfile(std::shared_ptr<const ryx::WorkflowResult> workflowResult,
                           const ryx::GetProfileType& type);
    InternalProfileResult RequestProfile(std::unique_ptr<ryx::WorkflowResult> workflowResult,
                                         const ryx::GetLatestCallSequence& sequence,
                                         const ryx::GetProfileType& type);
    // Raises std::runtime_error("Bad input data") for an empty value.
    static ProfileResult ConvertFromRyxProfileResultInternal(const InternalProfileResult& internal);
    // 0 or 402 to 408.
    static bool IsUsableProfileStatus(std::error_code status);

    // --- Profile answers ---

    // Every profile answer ends here, on the request's own thread.
    void ProcessV2Profile(unsigned long requestId, ProfileResult result,
                          const ryx::internal::PlimbResponseType& kind);
    // Acts on the response kind; true when the answer is settled. Called with
    // the profile mutex held.
    bool HandleV2Response(unsigned long requestId, const ProfileResult& result, std::shared_ptr<Request> request,
                          const RequestCallback& workflowCallback, const ryx::internal::PlimbResponseType& kind);
    // The page, or without a workflow callback the request's data instead.
    void NotifyWorkflowBeforeData(std::shared_ptr<Request> request, RequestCallback workflowCallback,
                                  std::string workflow);
    // An uncounted page with an empty entry address that names the status;
    // withLastError adds the calling thread's last SDK error.
    std::string GenerateErrorWorkflow(ryx::RyxStatusCode status, const std::shared_ptr<Request>& request,
                                      bool withLastError);

    // --- Sign-in pages ---

    // Hands the runtime settings to the SDK, lets requests run at once and
    // starts the waiting ones in ascending id order.
    void InitializeWorkflows(const ryx::AppRuntimeConfig& config, bool startChecks);
    // "ll_CC" as given, anything else the default locale.
    static void GetApplicableLocale(const std::string& locale, std::string& applicable);
    // Records the page under the request, maps its instance id, counts it as
    // open and calls the callback; a page that must open signed in gets a
    // jump address first. An unreadable page is dropped.
    void NotifyWorkflow(std::shared_ptr<Request> request, RequestCallback workflowCallback, std::string workflow);
    void UpdateWorkflowWithJumpUrl(ryx::internal::WorkflowEntity& workflow);
    // "" when no jump address could be had. Logs nothing.
    std::string GetJumpUrl(const std::string& clientId, const std::string& redirectUrl, const std::string& scope,
                           const std::string& fixedValue);
    // The "jump" member of a continue-token answer, or "".
    static std::string ParseJumpUrl(const std::string& answer);
    // The sign-in page rewritten for the system browser: 0, or 236 not the
    // sign-in page, 256 no sign-in addresses, 503 not serialisable.
    ryx::RyxStatusCode GetExternalBrowserPlovetWorkflow(std::string workflow, std::string& browserWorkflow,
                                                        std::string& instanceId);
    // True, and the stored principal's device token, when it was read.
    bool GetDeviceTokenFromStorage(std::string& deviceToken);

    // --- Operations that later work fills in ---

    // 0 and the business sign-in parameters, else 2 and "".
    uint32_t FetchBusinessAuthPram(const std::string& url, std::string& params);
    // The token of an access-token answer, or "".
    static std::string ParseAccessToken(const std::string& accessTokenText);
    void StartRecurringAuthAndProfileChecks();
    void EnableProfileRefresh(Clock::time_point next);
    void DisableProfileRefresh();
    void ForceProfileRefresh(AuthCheckTrigger trigger, unsigned int delaySeconds);
    // The same on a detached thread; the caller never waits for the check locks.
    void AsyncForceProfileRefresh(AuthCheckTrigger trigger, unsigned int delaySeconds);
    void HandleSSOEvent(AuthCheckTrigger trigger);
    // Signs the user out of this installer only: the in-memory principal at
    // once, the rest in a request of kind LocalSignout.
    void TriggerLocalSignout();

    // The "RecurringLogPosting" task: reads the log settings once, then runs
    // the early and the regular upload schedule until shut-down.
    void RecurringLogPosting();
    // One upload run: deletes surplus and oversized log files and, when the
    // unsent files of the current version hold at least thresholdKiB, posts
    // each of them. False when shut-down or a refused token ended the run.
    bool PostLogFile(uint64_t thresholdKiB, uint64_t maxFileKiB, uint64_t maxFiles);
    // Step one of the task: the log-control file's settings, within their
    // bounds, copied into the controller.
    void ReadLogPostingSettings();
    LogPostingSettings GetLogPostingSettings() const;
    static void SubmitSystemIngestEvents();

    // --- Proxy credentials and who is signed in, answered at once ---

    // Hand the pair to the SDK, which keeps it (and with persist saves it).
    std::error_code SetProxyCredentials(const std::string& userName, const std::string& password, bool persist);
    ryx::APIStatusResult<ryx::GetProxyCredentialsApiResult> GetProxyCredentials();
    // "" before a profile was accepted.
    std::string GetCurrentUserGuid();
    // profileMutexHeld: the caller holds the profile mutex (it is not recursive).
    std::string GetCurrentUserGuidInternal(bool profileMutexHeld);
    std::string GetCurrentUserEmailInternal(bool profileMutexHeld);
    // Status 0 with a non-empty text, else 503 with "".
    ryx::APIStatusResult<std::string> GetDeviceID();
    ryx::APIStatusResult<std::string> GetDeviceName();
    // The stored record's identifier for the identity service; never asks for a new one.
    ryx::APIStatusResult<std::string> GetOZMDeviceID();
    static ryx::APIStatusResult<std::string> IdentityAnswer(const std::string& text);

    // --- State for callers and tests ---

    ryx::GetLatestCallSequence GetLatestCallSequence() const {
        return static_cast<ryx::GetLatestCallSequence>(mCallSequence.load());
    }
    int32_t GetOpenWorkflowCount() const { return mOpenWorkflowCount.load(); }
    uint64_t GetProfileRefreshIntervalMs() const { return mProfileRefreshIntervalMs.load(); }
    // Clock::time_point::max() while refreshes are disabled.
    Clock::time_point GetNextProfileRefresh();
    AuthCheckTrigger GetPendingAuthCheckTrigger();
    Clock::time_point GetNextAuthCheckTime();
    std::string GetApplicableLocaleSetting();
    std::string GetHostAppName();

    RyxControllerMapHandler& GetRequestMap() { return *mMapHandler; }
    RyxService& GetService() { return *mService; }
    bool IsInitializationFailed() const { return mInitializationFailed; }
    ryx::OperatingMode GetOperatingMode() const { return mOperatingMode; }
    uint32_t GetWorkflowHandlingMode() const { return mWorkflowHandlingMode.load(); }
    int32_t GetSignInState() const { return mSignInState.load(); }
    // The cached-profile task's future is valid once it was started.
    bool CachedProfileTaskStarted() const { return mCachedProfileFuture.valid(); }

private:
    // The same as the public forms, for a caller that holds the profile mutex.
    void UpdateInMemoryProfileLocked(const ProfileResult& result);
    void UpdateInMemoryUserProfileLocked(const ProfileResult& result);
    void LogCurrentUserLocked(const std::string& label);
    // Appends a copy of the in-memory profile result to the request's results.
    void AddInMemoryResultLocked(unsigned long requestId);
    // The body of the initial and of the refresh profile request.
    void RunProfileRequest(unsigned long requestId, std::unique_ptr<ryx::WorkflowResult> pageResult,
                           ryx::GetProfileType type);
    // The fallbacks of a profile answer that HandleV2Response left unsettled.
    void HandleUnsettledProfile(std::unique_lock<std::mutex>& profileLock, unsigned long requestId,
                                const ProfileResult& result, const std::shared_ptr<Request>& request,
                                const RequestCallback& workflowCallback);
    void HandlePageKind(const std::shared_ptr<Request>& request, const RequestCallback& workflowCallback,
                        const std::string& workflow);
    RequestCallback ProfileCallback();
    RequestCallback WorkflowCallback();
    void WaitForControllerThreads();
    void StopBackgroundTasks();
    void ClearInMemoryUserProfileLocked();
    // A new single-sign-on handler in place of any earlier one.
    void CreateSSOHandler();
    // The recurring-check task's body, and the pending trigger's handling
    // (with sCheckStateMutex held).
    void RecurringProfileAndAuthStateCheck();
    void HandleTriggeredStateChange();
    // The intervals as the task waits them: bounded as every interval is and
    // divided by the check time divisor.
    Clock::duration ScaledCheckInterval(uint64_t intervalMs) const;
    // now + intervalMs as the task schedules it; never past the clock's end.
    Clock::time_point CheckDeadline(Clock::time_point now, uint64_t intervalMs) const;
    // A profile's refresh interval taken for later refreshes: 0 keeps the
    // one held, any other value is bounded to 1 ... the longest interval.
    void AdoptProfileRefreshInterval(uint64_t intervalMs, const char* caller);
    friend class RecurringChecksProbe;  // tests drive the task's state

    // Sign-in state: 1 nobody signed in, 2 signed in without a principal in
    // memory, 3 signed in with it.
    std::atomic<int32_t> mSignInState{1};
    ryx::OperatingMode mOperatingMode = ryx::internal::OperatingModeNone;
    bool mInitializationFailed = false;
    bool mHostExternalBrowserFlag = false;
    std::atomic<uint32_t> mWorkflowHandlingMode{0};
    std::atomic<uint64_t> mLogPostingEarlyPeriodMs{0};
    std::atomic<uint64_t> mProfileRefreshIntervalMs{0};
    std::atomic<uint32_t> mCallSequence{ryx::GetLatestCallSequenceInitial};
    // Pages delivered and not yet answered.
    std::atomic<int32_t> mOpenWorkflowCount{0};

    std::unique_ptr<RyxService> mService;
    std::unique_ptr<RyxControllerMapHandler> mMapHandler;
    std::unique_ptr<ReceivedResultUpdateChecker> mResultUpdateChecker;

    std::mutex mProfileMutex;
    std::shared_ptr<const ProfileResult> mInMemoryProfileResult;
    std::shared_ptr<const RyxUserRecord> mCurrentUser;

    std::mutex mCallbackMutex;
    RequestCallback mProfileCallback;
    RequestCallback mWorkflowCallback;
    // Called after a sign-in status change; nothing in this system sets it.
    std::function<void()> mStatusChangeHook;
    // Written by InitializeWorkflows under sAppStateMutex.
    std::string mHostAppName;
    std::string mApplicableLocale;
    std::mutex mSDKClientsMutex;
    std::vector<std::weak_ptr<ryx::internal::RyxSDKInterface>> mSDKClients;

    // The named tasks; each future stays empty until its task starts.
    std::future<void> mCachedProfileFuture;
    std::future<void> mSystemIngestFuture;
    std::future<void> mRecurringCheckFuture;
    std::condition_variable mRecurringCheckCondition;
    Clock::time_point mNextAuthCheckTime;  // guarded by sCheckStateMutex
    Clock::time_point mNextProfileRefresh;  // guarded by sCheckStateMutex
    AuthCheckTrigger mPendingTrigger = AuthCheckTriggerNone;  // guarded by sCheckStateMutex
    std::future<void> mLogPostingFuture;
    std::mutex mLogPostingMutex;
    std::condition_variable mLogPostingCondition;
    Clock::time_point mNextLogPostingTime;  // the early schedule's deadline, guarded by mLogPostingMutex
    Clock::time_point mRegularLogPostingTime;  // guarded by mLogPostingMutex
    std::atomic<uint64_t> mLogPostingIntervalMs{86400000};
    std::atomic<uint64_t> mLogPostingMinUploadKiB{500};
    std::atomic<uint64_t> mLogPostingMaxUploadKiB{1000};
    std::atomic<bool> mLogPostingOnSessionStart{true};
    std::atomic<uint64_t> mAuthCheckIntervalMs{0};
    // TRV_SDK_TIME_DIVISOR unless a test sets its own.
    std::atomic<uint32_t> mCheckTimeDivisor{ryx::internal::RyxSdkTimeDivisor()};
    std::shared_ptr<ryx::internal::RyxSSOHandler> mSSOHandler;
    std::mutex mSSOHandlerMutex;

    std::mutex mControllerThreadsMutex;
    std::condition_variable mControllerThreadsDone;
    unsigned mControllerThreads = 0;
};

template <typename T>
unsigned long RyxController::ExecuteRequest(RequestDataAPI api, const RequestCallback& dataReady,
                                            const RequestCallback& workflowReady, RequestBody body,
                                            bool isSDKRequest,
                                            std::weak_ptr<ryx::internal::RyxSDKInterface> sdkClient) {
    std::shared_future<void> previous;
    unsigned long id = 0;
    {
        std::lock_guard<std::mutex> lock(sAppStateMutex);
        if (sAppState.load() == 3) return 0;
        id = mMapHandler->NextRequestId();
        ryx::internal::RyxLog(ryx::internal::RyxLogInfo, ryx::internal::RyxControllerConstants::kControllerComponent,
                              "ExecuteRequest: request %lu, api %d, data callback %s, workflow callback %s", id,
                              static_cast<int>(api), dataReady ? "set" : "unset", workflowReady ? "set" : "unset");
        RequestExecutor executor = [id, body = std::move(body)]() {
            return ryx::internal::threading::ThreadWrapper::RunAsync(
                [id, body]() {
                    if (body) body(id);
                },
                "");
        };
        std::shared_ptr<Request> request = mMapHandler->AddRequest<T>(id, dataReady, workflowReady, api, executor,
                                                                      isSDKRequest, std::move(sdkClient));
        if (sAppState.load() == 2) previous = mMapHandler->ExecuteRequestDeferringWait(request);
    }
    if (previous.valid()) previous.wait();
    return id;
}

}  // namespace tarvo::ryxcontroller
