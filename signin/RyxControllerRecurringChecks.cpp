#include <algorithm>
#include <exception>

#include "identity/frame/GenericUtils.h"
#include "identity/storage/InMemoryStorage.h"
#include "identity/storage/SyncManager.h"
#include "signin/RyxController.h"

// The recurring auth-state and profile checks: one task that sleeps until
// the nearer of the auth-check and the profile-refresh deadline, and the
// reactions to a pending trigger.

namespace tarvo::ryxcontroller {

namespace {

namespace ri = ryx::internal;
using Texts = ri::RyxFixedWorkflowResultTexts;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
constexpr uint64_t kAuthCheckIntervalMs = 1800000;

std::shared_ptr<const ryx::WorkflowResult> FixedResult(const char* id, const char* response) {
    return std::make_shared<const ryx::WorkflowResult>(id, id, Texts::kVersion, Texts::kType, response);
}

// Built once; the first handed on as it is, the second only copied.
const std::shared_ptr<const ryx::WorkflowResult>& SSOSignInWorkflowResult() {
    static const auto result = FixedResult(Texts::kSSOSignInId, Texts::kSSOSignInResponse);
    return result;
}

const std::shared_ptr<const ryx::WorkflowResult>& ReauthWorkflowResult() {
    static const auto result = FixedResult(Texts::kReauthId, Texts::kReauthResponse);
    return result;
}

}  // namespace

RyxController::Clock::duration RyxController::ScaledCheckInterval(uint64_t intervalMs) const {
    return ri::RyxSdkScaledWait(std::chrono::milliseconds(ri::RyxSdkBoundedIntervalMs(intervalMs)),
                                mCheckTimeDivisor.load());
}

RyxController::Clock::time_point RyxController::CheckDeadline(Clock::time_point now, uint64_t intervalMs) const {
    return ri::RyxSdkDeadline(now, intervalMs, mCheckTimeDivisor.load());
}

void RyxController::AdoptProfileRefreshInterval(uint64_t intervalMs, const char* caller) {
    // Interval 0 would make every later refresh due at once.
    if (intervalMs == 0) return;
    const uint64_t bounded = ri::RyxSdkBoundedIntervalMs(intervalMs);
    mProfileRefreshIntervalMs.exchange(bounded);
    ri::RyxLog(ri::RyxLogInfo, kComponent, "%s: profile refresh interval %llu ms", caller,
               static_cast<unsigned long long>(bounded));
}

void RyxController::CreateSSOHandler() {
    std::shared_ptr<ri::RyxSSOHandler> handler =
        ri::RyxSSOHandler::Create([this](AuthCheckTrigger trigger) { HandleSSOEvent(trigger); }, mStatusChangeHook);
    std::lock_guard<std::mutex> lock(mSSOHandlerMutex);
    mSSOHandler = std::move(handler);
}

void RyxController::StartRecurringAuthAndProfileChecks() {
    {
        std::lock_guard<std::mutex> lock(sCheckStateMutex);
        if (mRecurringCheckFuture.valid()) {
            ri::RyxLog(ri::RyxLogInfo, kComponent, "StartRecurringAuthAndProfileChecks: already started");
            return;
        }
        ri::RyxLog(ri::RyxLogInfo, kComponent, "StartRecurringAuthAndProfileChecks");
        mNextProfileRefresh = Clock::time_point::max();
        mAuthCheckIntervalMs = kAuthCheckIntervalMs;
        mNextAuthCheckTime = CheckDeadline(Clock::now(), mAuthCheckIntervalMs.load());
        // The task takes sCheckStateMutex first, so it begins after this block.
        mRecurringCheckFuture = ri::threading::ThreadWrapper::RunAsync(
            [this] { RecurringProfileAndAuthStateCheck(); }, ri::RyxControllerConstants::kRecurringCheckTask);
    }
    // Under the handler's mutex and only before shut-down: the destructor
    // stops the handler under the same mutex after it set state 3, so no
    // watch can start behind its back.
    std::lock_guard<std::mutex> lock(mSSOHandlerMutex);
    if (mSSOHandler && sAppState.load() != 3) mSSOHandler->StartWatching();
}

void RyxController::RecurringProfileAndAuthStateCheck() {
    std::unique_lock<std::mutex> lock(sCheckStateMutex);
    if (sAppState.load() == 3) return;
    for (;;) {
        const Clock::time_point now = Clock::now();
        const Clock::duration authInterval = ScaledCheckInterval(mAuthCheckIntervalMs.load());
        const Clock::duration refreshInterval = ScaledCheckInterval(mProfileRefreshIntervalMs.load());
        const int32_t signInState = mSignInState.load();
        if (now >= mNextAuthCheckTime) {
            mNextAuthCheckTime = CheckDeadline(now, mAuthCheckIntervalMs.load());
            if (mPendingTrigger > 0) HandleTriggeredStateChange();
            mPendingTrigger = AuthCheckTriggerNone;
        } else if (signInState != 1 && mOpenWorkflowCount.load() == 0 && now >= mNextProfileRefresh) {
            mNextProfileRefresh = CheckDeadline(now, mProfileRefreshIntervalMs.load());
            GetRefreshProfile(nullptr, signInState == 3 ? ryx::GetProfileTypeAuthenticated
                                                        : ryx::GetProfileTypeDeviceTokenAndProfile);
            mPendingTrigger = AuthCheckTriggerNone;
        } else {
            // A due refresh that may not run now is looked at again after an
            // interval or at the next wake-up, never in a busy loop.
            const Clock::duration toAuth = mNextAuthCheckTime > now ? mNextAuthCheckTime - now : authInterval;
            const Clock::duration toRefresh =
                mNextProfileRefresh > now ? mNextProfileRefresh - now : refreshInterval;
            const Clock::duration wait = std::min(toAuth, toRefresh);
            if (wait.count() >= 1) mRecurringCheckCondition.wait_until(lock, now + wait);
        }
        if (sAppState.load() == 3) return;
    }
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
    mNextAuthCheckTime = ri::RyxSdkDeadline(Clock::now(), uint64_t{delaySeconds} * 1000, 1);
    checkLock.unlock();
    mRecurringCheckCondition.notify_one();
}

void RyxController::AsyncForceProfileRefresh(AuthCheckTrigger trigger, unsigned int delaySeconds) {
    // Counted: the destructor waits for it before it frees the controller.
    StartControllerThread([this, trigger, delaySeconds] { ForceProfileRefresh(trigger, delaySeconds); }, "");
}

void RyxController::HandleSSOEvent(AuthCheckTrigger trigger) {
    ri::RyxLog(ri::RyxLogDebug, kComponent, "HandleSSOEvent: trigger %d", static_cast<int>(trigger));
    ForceProfileRefresh(trigger, 0);
}

void RyxController::HandleTriggeredStateChange() {
    const AuthCheckTrigger trigger = mPendingTrigger;
    const int32_t state = mSignInState.load();
    ri::RyxLog(ri::RyxLogInfo, kComponent, "HandleTriggeredStateChange: trigger %d, sign-in state %d",
               static_cast<int>(trigger), static_cast<int>(state));
    ri::InMemoryStorage* store = mService->GetInMemoryStore();
    const auto storedDeviceToken = [this] {
        std::string token;
        if (!GetDeviceTokenFromStorage(token)) token.clear();
        return token;
    };
    switch (trigger) {
    case AuthCheckTriggerTokenInvalid:
        if (state == 3) {
            auto reauth = std::make_shared<ryx::WorkflowResult>(*ReauthWorkflowResult());
            std::string userId = store ? store->GetTokenUserId() : std::string();
            if (userId.empty() && store) userId = store->GetInitialCachedUserId();
            std::string encoded;
            ri::GenericUtils::EncodeUrl(userId.c_str(), encoded);
            reauth->SetResponse(reauth->GetResponse() + encoded);
            mSignInState.exchange(1);
            mService->HandleTokenInvalidationNoticedByUs();
            TriggerLocalSignout();
            GetRefreshProfile(std::move(reauth), ryx::GetProfileTypeUnauthenticated);
        } else if (state == 2) {
            mSignInState.exchange(1);
            mService->HandleTokenInvalidationNoticedByUs();
        }
        break;
    case AuthCheckTriggerSignedOutElsewhere:
        ri::SyncManager::PostSyncTaskForUserDT();
        if (mSignInState.exchange(1) != 1) TriggerLocalSignout();
        break;
    case AuthCheckTriggerSignedInElsewhere:
        ri::SyncManager::PostSyncTaskForUserDT();
        if (state != 3) {
            mSignInState.exchange(2);
            GetRefreshProfile(SSOSignInWorkflowResult(), ryx::GetProfileTypeDeviceTokenAndProfile);
        } else if (storedDeviceToken() != (store ? store->GetPrincipal() : std::string())) {
            mSignInState.exchange(1);
            TriggerLocalSignout();
            mSignInState.exchange(2);
            GetRefreshProfile(SSOSignInWorkflowResult(), ryx::GetProfileTypeDeviceTokenAndProfile);
        }
        break;
    case AuthCheckTriggerStatusChanged:
        ri::SyncManager::PostSyncTaskForUserDT();
        if (state == 2 || state == 3) {
            const std::string token = storedDeviceToken();
            if (store) store->SetPrincipal(token);
            GetRefreshProfile(nullptr, ryx::GetProfileTypeDeviceTokenAndProfile);
            if (mStatusChangeHook) {
                const std::function<void()> hook = mStatusChangeHook;
                StartControllerThread(
                    [hook] {
                        ri::RyxLog(ri::RyxLogInfo, kComponent, "HandleTriggeredStateChange: calling the host hook");
                        hook();
                    },
                    "");
            }
        }
        break;
    default:
        break;
    }
}

void RyxController::TriggerLocalSignout() {
    ri::RyxLog(ri::RyxLogInfo, kComponent, "TriggerLocalSignout");
    if (ri::InMemoryStorage* store = mService->GetInMemoryStore()) store->SetPrincipal("");
    ExecuteRequest<ryx::GetRyxProfileResult>(
        LocalSignout, RequestCallback(), RequestCallback(),
        [this](unsigned long id) {
            std::lock_guard<std::mutex> lock(mProfileMutex);
            ri::InMemoryStorage* store = mService->GetInMemoryStore();
            const ryx::RyxStatusCode status =
                store ? store->GetOverrideStatusForLocalSignout() : ryx::RyxStatusCode(404);
            ClearInMemoryUserProfileLocked();
            if (store) store->Flush();
            mService->ClearLocalCredentials();
            auto result = std::make_shared<ProfileResult>();
            result->status = ryx::make_error_code(status);
            result->value = mInMemoryProfileResult->value;
            try {
                NotifyProfileData(mMapHandler->AddResult<ryx::GetRyxProfileResult>(id, std::move(result)));
            } catch (const std::exception&) {
                // The map has logged that the request is gone.
            }
        },
        false, std::weak_ptr<ri::RyxSDKInterface>());
}

}  // namespace tarvo::ryxcontroller
