#include "identity/telemetry/RyxIngestManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/frame/ThreadWrapper.h"
#include "identity/net/HttpRequest.h"
#include "identity/net/OZMConnector.h"
#include "identity/platform/NamedThread.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/storage/FileHandlingUtils.h"
#include "identity/storage/StorageManager.h"
#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "platform/FdIO.h"

namespace tarvo::ryx::internal {

namespace {

using C = RyxIngestConstants;
constexpr const char* kComponent = kRyxIngestManagerComponent;
// A switch file holds one small object; anything larger is not one.
constexpr size_t kSwitchFileLimit = 1 << 20;

std::atomic<bool> gRunningForTesting{false};
std::atomic<uint32_t> gWaitDivisorForTesting{0};

std::chrono::milliseconds Scaled(std::chrono::milliseconds wait) {
    const uint32_t divisor = gWaitDivisorForTesting.load();
    return divisor == 0 ? RyxSdkScaledWait(wait) : RyxSdkScaledWait(wait, divisor);
}

std::string Native(const std::string& text) {
    std::string out;
    return StringUtils::UTF8ToNative(text, out) ? out : text;
}

}  // namespace

std::deque<RyxIngestManager::EventPtr> RyxIngestManager::sEventQ;
std::mutex RyxIngestManager::sEventQMutex;
std::unique_ptr<RyxIngestManager> RyxIngestManager::sRyxIngestManager;
std::mutex RyxIngestManager::sInstanceMutex;
std::atomic<int32_t> RyxIngestManager::sProcessState{RyxIngestManager::kStateCreated};
std::atomic<int32_t> RyxIngestManager::sMonitorSuccessEventState{0};
std::atomic<bool> RyxIngestManager::sInstanceInitialized{false};
std::atomic<bool> RyxIngestManager::mDisableIngestFlag{false};

// ---------------------------------------------------------------------------
// Instance and state

RyxIngestManager::RyxIngestManager() : mActiveHttpRequests(std::make_shared<ActiveRequests>()) {
    RyxLog(RyxLogInfo, kComponent, "RyxIngestManager: created");
    sProcessState = kStateCreated;
    sInstanceInitialized = true;
}

RyxIngestManager::~RyxIngestManager() {
    // A thread that starts only now must not take its start state for a
    // stop that has not come: its loops also test this instance's flag.
    mStopping = true;
    sMonitorSuccessEventState = 3;
    Wake(mMonitorCondition, true);
    sProcessState = kStateStopping;
    Wake(mProcessCondition, true);
    sInstanceInitialized = false;
    CancelActiveHttpRequest();
    if (mMonitorFuture.valid()) mMonitorFuture.wait();
    if (mProcessFuture.valid()) mProcessFuture.wait();
    CleanEventQ();
}

RyxIngestManager* RyxIngestManager::GetInstance() {
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (!sRyxIngestManager) sRyxIngestManager.reset(new RyxIngestManager());
    return sRyxIngestManager.get();
}

void RyxIngestManager::StartIngest(OperatingMode mode) {
    if (mode == OperatingMode(1) || mode == OperatingMode(5)) {
        LoadIngestSettings();
        if (!mDisableIngestFlag) {
            std::lock_guard<std::mutex> lock(sInstanceMutex);
            if (!sRyxIngestManager) sRyxIngestManager.reset(new RyxIngestManager());
            sRyxIngestManager->StartIngestService();
        } else {
            sProcessState = kStateRefused;
            RyxLog(RyxLogInfo, kComponent, "StartIngest: telemetry is disabled by the switch file");
        }
    } else {
        sProcessState = kStateRefused;
    }
    RyxIngestConfig::GetInstance()->UpdateRyxIngestConfig(mode);
}

void RyxIngestManager::Shutdown() {
    sInstanceInitialized = false;
    // Destroyed outside the lock: its threads may be submitting through AddEvent.
    std::unique_ptr<RyxIngestManager> instance;
    {
        std::lock_guard<std::mutex> lock(sInstanceMutex);
        instance = std::move(sRyxIngestManager);
    }
    instance.reset();
    RyxLog(RyxLogInfo, kComponent, "Shutdown: telemetry stopped");
}

bool RyxIngestManager::Accepting() {
    return sInstanceInitialized && sProcessState == kStateRunning && !mDisableIngestFlag;
}

bool RyxIngestManager::IngestRunning() { return gRunningForTesting || Accepting(); }

std::string RyxIngestManager::GetCurrentState() {
    const int32_t state = sProcessState;
    if (state >= 0 && state < static_cast<int32_t>(std::size(kRyxIngestStateNames)))
        return kRyxIngestStateNames[state];
    return std::to_string(state);
}

void RyxIngestManager::LoadIngestSettings() {
    try {
        std::string folder;
        if (GetPathForRYXConfig(folder) != 0) return;
        const std::string path = folder + "/" + C::mRyxIngestConfigFileStartingName + C::mRyxIngestConfigFileExt;
        if (!FileHandlingUtils::FileExistsAtPath(path)) return;
        // Checked on the descriptor that is read, so a FIFO or device
        // swapped in after the test cannot block or feed the read.
        platform::OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (fd.get() < 0) return;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
        std::string text;
        if (!platform::ReadAll(fd.get(), text, kSwitchFileLimit)) return;
        const size_t end = text.find('\xff');
        if (end != std::string::npos) text.resize(end);
        Json::Value root;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return;
        mDisableIngestFlag = root.get(C::mDisableIngest, false).asBool();
    } catch (const std::exception& e) {
        mDisableIngestFlag = false;
        RyxLog(RyxLogError, kComponent, "LoadIngestSettings: the telemetry switch file is unusable: %s", e.what());
    } catch (...) {
        mDisableIngestFlag = false;
        RyxLog(RyxLogError, kComponent, "LoadIngestSettings: the telemetry switch file is unusable");
    }
}

void RyxIngestManager::SetWaitDivisorForTesting(uint32_t divisor) { gWaitDivisorForTesting = divisor; }
void RyxIngestManager::SetIngestRunningForTesting(bool running) { gRunningForTesting = running; }

// ---------------------------------------------------------------------------
// Queue

void RyxIngestManager::AddEvent(EventPtr event) {
    if (!event || !Accepting() || !RyxIngestConfig::GetInstance()->CanPostEvent()) return;
    std::lock_guard<std::mutex> lock(sInstanceMutex);
    if (sRyxIngestManager) sRyxIngestManager->AddEventToQ(std::move(event));
}

void RyxIngestManager::AddEventToQ(EventPtr event) {
    if (!event) return;
    {
        std::lock_guard<std::mutex> lock(sEventQMutex);
        while (sEventQ.size() >= C::mEventQueueLimit) sEventQ.pop_front();
        sEventQ.push_back(std::move(event));
    }
    Wake(mProcessCondition, false);
}

RyxIngestManager::EventPtr RyxIngestManager::GetEventFromQ() {
    std::lock_guard<std::mutex> lock(sEventQMutex);
    if (sEventQ.empty()) return nullptr;
    EventPtr event = std::move(sEventQ.front());
    sEventQ.pop_front();
    return event;
}

void RyxIngestManager::CleanEventQ() {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> lock(sEventQMutex);
        dropped = sEventQ.size();
        sEventQ.clear();
    }
    RyxLog(RyxLogInfo, kComponent, "CleanEventQ: %zu queued records dropped", dropped);
}

uint64_t RyxIngestManager::Wakes() {
    std::lock_guard<std::mutex> lock(mWakeMutex);
    return mWakeCount;
}

void RyxIngestManager::Wake(std::condition_variable& condition, bool all) {
    {
        std::lock_guard<std::mutex> lock(mWakeMutex);
        ++mWakeCount;
    }
    if (all)
        condition.notify_all();
    else
        condition.notify_one();
}

// ---------------------------------------------------------------------------
// Threads

void RyxIngestManager::StartIngestService() {
    if (!mProcessFuture.valid() && !mDisableIngestFlag) {
        // The state is set on the thread; the caller waits for it so that
        // a record submitted right after StartIngest is not refused.
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> startedFuture = started->get_future();
        mProcessFuture = threading::ThreadWrapper::RunAsync(
            [this, started] {
                mPrincipalFetchEventSent = false;
                mProxyFetchEventSent = false;
                sProcessState = mDisableIngestFlag ? kStateStartedDisabled : kStateRunning;
                started->set_value();
                ProcessRyxIngestEvents();
            },
            kRyxIngestUploadThreadName);
        if (mProcessFuture.valid()) {
            RyxLog(RyxLogInfo, kComponent, "StartIngestService: upload thread started");
            startedFuture.wait_for(std::chrono::seconds(5));
        } else {
            RyxLog(RyxLogError, kComponent, "StartIngestService: the upload thread could not be started");
        }
    }
    if (!mMonitorFuture.valid() && !mDisableIngestFlag) {
        mMonitorFuture = threading::ThreadWrapper::RunAsync(
            [this] {
                sMonitorSuccessEventState = mDisableIngestFlag ? 2 : 1;
                MonitorSuccessEventsThread();
            },
            kRyxIngestSuccessThreadName);
        if (mMonitorFuture.valid())
            RyxLog(RyxLogInfo, kComponent, "StartIngestService: success-count thread started");
        else
            RyxLog(RyxLogError, kComponent, "StartIngestService: the success-count thread could not be started");
    }
}

void RyxIngestManager::ProcessRyxIngestEvents() {
    std::lock_guard<std::mutex> run(mProcessMutex);
    RyxLog(RyxLogInfo, kComponent, "ProcessRyxIngestEvents: started");
    RyxLog(RyxLogInfo, kComponent, "ProcessRyxIngestEvents: state %s", GetCurrentState().c_str());
    std::vector<EventPtr> batch;
    bool timerFlag = false;
    bool forceFlag = false;
    const auto stopping = [this] { return mStopping || sProcessState == kStateStopping; };
    while (!stopping()) {
        // Taken before the queue is read: a record queued from here on ends the wait below.
        const uint64_t seen = Wakes();
        while (batch.size() < static_cast<size_t>(C::mEventBatchSize)) {
            EventPtr event = GetEventFromQ();
            if (!event) break;
            if (event->IsForceSubmitBeforeClose()) forceFlag = true;
            batch.push_back(std::move(event));
        }
        // Validation only when the batch goes out, so that its fetch flags
        // mean "a batch holding such a record was sent".
        if (!batch.empty() && (batch.size() >= static_cast<size_t>(C::mEventBatchSize) || timerFlag || forceFlag)) {
            if (ValidateEventBatch(batch)) SendBatch(batch);
            batch.clear();
            timerFlag = false;
            forceFlag = false;
        }

        std::unique_lock<std::mutex> wake(mWakeMutex);
        const auto woken = [&] { return mWakeCount != seen || stopping(); };
        if (Accepting()) {
            if (!batch.empty()) {
                const auto wait = Scaled(std::chrono::seconds(C::mEventPostRefreshTime));
                const auto start = std::chrono::steady_clock::now();
                mProcessCondition.wait_for(wake, wait, woken);
                if (std::chrono::steady_clock::now() - start >= wait) timerFlag = true;
            } else {
                bool empty = false;
                {
                    std::lock_guard<std::mutex> lock(sEventQMutex);
                    empty = sEventQ.empty();
                }
                if (empty) {
                    mProcessCondition.wait_for(wake, Scaled(std::chrono::hours(C::mNoEventWaitTime)), woken);
                    mPrincipalFetchEventSent = false;
                    mProxyFetchEventSent = false;
                }
            }
        } else if (!stopping()) {
            // Refused or disabled while running: neither spin nor upload until stopped.
            mProcessCondition.wait(wake, stopping);
        }
    }
    ProcessSpecialEventBeforeClose(batch);
    RyxLog(RyxLogInfo, kComponent, "ProcessRyxIngestEvents: ended");
}

void RyxIngestManager::SendBatch(const std::vector<EventPtr>& batch) {
    if (!RyxIngestConfig::GetInstance()->CanPostEvent()) return;
    int32_t result = 5;
    try {
        const std::string body = GetEventRequestBody(batch);
        if (!body.empty()) result = PostRyxIngestEventToFerrow(body, C::mIngestPostTimeOutDuration);
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponent, "ProcessRyxIngestEvents: upload failed: %s", e.what());
        return;
    }
    switch (result) {
        case 0:
            break;
        case 2:
        case 3:
            RyxLog(RyxLogInfo, kComponent, "ProcessRyxIngestEvents: batch of %zu dropped, upload result %d",
                   batch.size(), result);
            break;
        case 5:
            RyxLog(RyxLogError, kComponent, "ProcessRyxIngestEvents: batch of %zu dropped, no record gave JSON",
                   batch.size());
            break;
        default:
            RyxLog(RyxLogError, kComponent, "ProcessRyxIngestEvents: batch of %zu dropped, upload result %d",
                   batch.size(), result);
            break;
    }
}

void RyxIngestManager::MonitorSuccessEventsThread() {
    std::lock_guard<std::mutex> run(mMonitorMutex);
    RyxLog(RyxLogInfo, kComponent, "MonitorSuccessEventsThread: started");
    RyxIngestEventCountMonitor* monitor = RyxIngestEventCountMonitor::GetInstance();
    const auto stopping = [this] { return mStopping || sMonitorSuccessEventState == 3; };
    while (!stopping()) {
        {
            std::unique_lock<std::mutex> wake(mWakeMutex);
            mMonitorCondition.wait_for(wake, Scaled(std::chrono::seconds(C::mSuccessEventCheckInterval)), stopping);
        }
        if (!Accepting() || stopping() || !monitor) continue;
        for (const RyxIngestEventSubCategory subCategory : monitor->GetActiveCategory()) {
            if (!monitor->IsSubCategoryExist(subCategory)) continue;
            const RyxIngestWorkflow workflow = monitor->GetSuccessEventWorkflow(subCategory);
            const uint64_t count = monitor->GetSuccessEventCountAndReset(subCategory);
            if (count == 0) continue;
            switch (workflow) {
                case RyxIngestWorkflowSignIn:
                    RyxIngestWorkflowEvent::SubmitSuccessEvent(subCategory, count);
                    break;
                case RyxIngestWorkflowNetwork:
                    RyxIngestNetworkEvent::SubmitSuccessEvent(subCategory, count);
                    break;
                case RyxIngestWorkflowStorage:
                    RyxIngestStorageEvent::SubmitSuccessEvent(subCategory, count);
                    break;
                default:
                    RyxLog(RyxLogError, kComponent,
                           "MonitorSuccessEventsThread: %llu successes of workflow %d dropped",
                           static_cast<unsigned long long>(count), static_cast<int>(workflow));
                    break;
            }
        }
    }
    RyxLog(RyxLogInfo, kComponent, "MonitorSuccessEventsThread: ended");
}

// ---------------------------------------------------------------------------
// Batches

bool RyxIngestManager::ValidateEventBatch(std::vector<EventPtr>& batch) {
    bool proxy = false;
    bool principal = false;
    for (const EventPtr& event : batch) {
        if (!event) continue;
        if (event->IsFetchStorageProxyEvent()) proxy = true;
        if (event->IsFetchStoragePrincipalEvent()) principal = true;
    }
    if ((proxy || principal) && (mPrincipalFetchEventSent || mProxyFetchEventSent)) {
        std::vector<EventPtr> kept;
        for (EventPtr& event : batch) {
            if (!event) continue;
            const bool isProxy = event->IsFetchStorageProxyEvent();
            const bool isPrincipal = event->IsFetchStoragePrincipalEvent();
            if ((!isProxy && !isPrincipal) || (isPrincipal && !mPrincipalFetchEventSent) ||
                (isProxy && !mProxyFetchEventSent))
                kept.push_back(std::move(event));
        }
        batch.swap(kept);
    }
    if (proxy) mProxyFetchEventSent = true;
    if (principal) mPrincipalFetchEventSent = true;
    return !batch.empty();
}

std::string RyxIngestManager::GetEventRequestBody(std::vector<EventPtr> batch) {
    Json::Value events(Json::arrayValue);
    for (const EventPtr& event : batch) {
        if (!event) {
            RyxLog(RyxLogError, kComponent, "GetEventRequestBody: empty record skipped");
            continue;
        }
        Json::Value record;
        if (event->GetRyxIngestEventJson(record)) events.append(record);
    }
    if (events.empty()) return "";
    Json::Value root(Json::objectValue);
    root[C::mEvents] = events;
    return Json::writeString(Json::StreamWriterBuilder(), root);
}

void RyxIngestManager::ProcessSpecialEventBeforeClose(std::vector<EventPtr> batch) {
    RyxLog(RyxLogInfo, kComponent, "ProcessSpecialEventBeforeClose: sending the records flagged for close");
    const size_t limit = static_cast<size_t>(C::mEventBatchSize);
    std::vector<EventPtr> selected;
    for (EventPtr& event : batch)
        if (event && event->IsForceSubmitBeforeClose() && selected.size() < limit) selected.push_back(std::move(event));
    while (selected.size() < limit) {
        EventPtr event = GetEventFromQ();
        if (!event) break;
        if (event->IsForceSubmitBeforeClose()) selected.push_back(std::move(event));
    }
    try {
        if (!ValidateEventBatch(selected) || !RyxIngestConfig::GetInstance()->CanPostEvent()) return;
        const std::string body = GetEventRequestBody(selected);
        if (body.empty()) return;
        // The request layer's time limit only bounds silence; the close
        // must not wait longer than the limit in all.
        StartDelayedCancel(mActiveHttpRequests, std::chrono::seconds(C::mIngestForceSubmitTimeOutDuration), {});
        PostRyxIngestEventToFerrow(body, C::mIngestForceSubmitTimeOutDuration);
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponent, "ProcessSpecialEventBeforeClose: upload failed: %s", e.what());
    }
}

// ---------------------------------------------------------------------------
// Requests in flight

void RyxIngestManager::TrackHttpRequest(std::shared_ptr<HttpRequest>& request, bool remove) {
    std::lock_guard<std::mutex> lock(mActiveHttpRequests->mutex);
    if (remove)
        mActiveHttpRequests->requests.erase(request);
    else
        mActiveHttpRequests->requests.insert(request);
}

void RyxIngestManager::CancelActiveHttpRequest() {
    // Only the uploads in flight now: the final upload that follows is
    // tracked afresh and keeps its own time limit.
    std::vector<std::weak_ptr<HttpRequest>> inFlight;
    {
        std::lock_guard<std::mutex> lock(mActiveHttpRequests->mutex);
        if (mActiveHttpRequests->requests.empty()) return;
        for (const auto& request : mActiveHttpRequests->requests) inFlight.push_back(request);
    }
    StartDelayedCancel(mActiveHttpRequests, Scaled(std::chrono::seconds(C::mHttpRequestCancel)), std::move(inFlight));
}

void RyxIngestManager::StartDelayedCancel(std::shared_ptr<ActiveRequests> active, std::chrono::milliseconds delay,
                                          std::vector<std::weak_ptr<HttpRequest>> only) {
    const bool everyTracked = only.empty();
    try {
        StartDetachedNamedThread(
            [active = std::move(active), only = std::move(only), delay, everyTracked] {
                if (delay.count() > 0) std::this_thread::sleep_for(delay);
                std::lock_guard<std::mutex> lock(active->mutex);
                if (everyTracked) {
                    for (const auto& request : active->requests) request->Cancel();
                    active->requests.clear();
                    return;
                }
                for (const auto& weak : only) {
                    std::shared_ptr<HttpRequest> request = weak.lock();
                    if (request && active->requests.erase(request)) request->Cancel();
                }
            },
            "");
    } catch (const std::exception& e) {
        RyxLog(RyxLogError, kComponent, "StartDelayedCancel: no thread for the delayed cancel: %s", e.what());
    }
}

// ---------------------------------------------------------------------------
// The upload request

int32_t RyxIngestManager::PostRyxIngestEventToFerrow(const std::string& body, int timeoutSeconds) {
    std::string token;
    const RyxStatusCode tokenStatus = GetAccessToken(token);
    const RYXConfigSettings* settings = RYXLibFactory::GetInstance()->GetRYXConfigSettings();
    if (!settings) {
        RyxLog(RyxLogError, kComponent, "PostRyxIngestEventToFerrow: no SDK settings (token status %u)",
               static_cast<unsigned>(tokenStatus));
        return 6;
    }
    HttpKeyValuePairs headers;
    headers.emplace_back(C::mHeaderParamContentType, C::mHeaderParamContentTypeJson);
    headers.emplace_back(C::mHeaderParamConnection, C::mHeaderParamConnectionValClose);
    headers.emplace_back(C::mHeaderParamUserAgent, Native(settings->GetUserAgent()));
    headers.emplace_back(C::mHeaderParamApiKey, Native(RyxDeploymentSettings::get(RyxDeploymentSettings::kIngestApiKey)));
    if (!token.empty()) headers.emplace_back(C::mHeaderParamAuth, Native(C::mHeaderParamAuthBearer + token));

    std::shared_ptr<HttpRequest> request =
        HttpRequest::GetInstanceForPostMethod(Native(settings->GetIngestRootUrl()), headers, {}, Native(body));
    if (!request) {
        RyxLog(RyxLogError, kComponent, "PostRyxIngestEventToFerrow: no request for the ingestion URL");
        return 2;
    }
    {
        std::unique_ptr<StorageManager> storage = RYXLibFactory::GetStorageManagerObject(OperatingMode(1));
        std::string user;
        std::string password;
        if (storage && storage->GetProxyCredentials(user, password) == SecureStorageSuccess)
            request->SetProxyCredentials(user, password);
    }
    TrackHttpRequest(request, false);
    HttpRestResponseData response;
    const HttpRequestStatus status = request->SendHttpRequestSync(response, timeoutSeconds, 0);
    TrackHttpRequest(request, true);
    if (status == HttpRequestClientError) {
        const std::string message = ErrorStringFromResponse(response.mResponseBody);
        RyxLog(RyxLogError, kComponent, "PostRyxIngestEventToFerrow: refused with HTTP %u: %s",
               static_cast<unsigned>(response.mHttpCode), message.c_str());
        return 4;
    }
    if (status != HttpRequestSuccess) {
        RyxLog(RyxLogError, kComponent, "PostRyxIngestEventToFerrow: failed with status %d", static_cast<int>(status));
        return 3;
    }
    RyxLog(RyxLogDebug, kComponent, "PostRyxIngestEventToFerrow: sent");
    return 0;
}

RyxStatusCode RyxIngestManager::GetAccessToken(std::string& token) {
    token.clear();
    RYXLibFactory* factory = RYXLibFactory::GetInstance();
    if (!factory->GetRYXConfigSettings()) {
        RyxLog(RyxLogError, kComponent, "GetAccessToken: no SDK settings (status 6)");
        return RyxStatusCode(6);
    }
    PrincipalMgrOperationStatus readStatus = PrincipalMgrOperationStatus(-1);
    std::unique_ptr<UserPrincipalEntity> record;
    if (std::unique_ptr<UserPrincipalManager> manager = factory->GetUserPrincipalManager())
        record = manager->GetUserPrincipal(readStatus);
    std::unique_ptr<OZMConnector> client = RYXLibFactory::GetOZMConnectorObj("", "", "");
    RyxStatusCode status = RyxStatusCode(322);
    if (readStatus == PrincipalMgrSuccess && record && client) {
        status = RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(
            client->FetchCachedAccessToken(record->GetDeviceToken(), token));
        if (status == RyxSuccess) return RyxSuccess;
        token.clear();
    }
    RyxLog(RyxLogError, kComponent, "GetAccessToken: no cached access token (status %u)",
           static_cast<unsigned>(status));
    return status;
}

std::string RyxIngestManager::ErrorStringFromResponse(const std::string& responseText) const {
    if (responseText.empty()) return "";
    std::string text;
    if (!StringUtils::NativeToUTF8(responseText, text)) text = responseText;
    try {
        Json::Value root;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return "";
        return root.get(C::mErrorResponse, "").get(C::mErrorMessage, "").asString();
    } catch (const Json::Exception&) {
        // A member of another type, or a text nested past the reader's limit.
        return "";
    }
}

}  // namespace tarvo::ryx::internal
