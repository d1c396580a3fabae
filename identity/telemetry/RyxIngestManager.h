#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "identity/frame/RyxStatusCode.h"
#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

class RyxIngestEvent;
class HttpRequest;

// The identity SDK's telemetry uploader: one process-wide queue of at most
// 1001 records, an upload thread that posts them in batches of up to 10,
// and a success-count thread that turns the success counters into
// aggregated records. Nothing is stored on disk and no batch is retried.
//
// Locks: the upload thread holds mProcessMutex for its run and takes
// sEventQMutex and the request set's mutex inside it, never the other way
// round. mWakeMutex guards only the wake counter and the waits on it;
// notifiers take it just to change the counter. sInstanceMutex is never held
// while the threads are joined, so a submitter on any thread (the two
// threads included) can never wait on a shutdown that waits on it.
class RyxIngestManager {
public:
    using EventPtr = std::shared_ptr<RyxIngestEvent>;

    // States of the upload side (sProcessState).
    enum : int32_t {
        kStateCreated = 0,
        kStateRunning = 1,
        kStateStartedDisabled = 2,
        kStateStopping = 3,
        kStateRefused = 4,
    };

    ~RyxIngestManager();
    RyxIngestManager(const RyxIngestManager&) = delete;
    RyxIngestManager& operator=(const RyxIngestManager&) = delete;

    // The instance, made on first use and again after a Shutdown.
    static RyxIngestManager* GetInstance();
    // Starts telemetry in operating modes 1 and 5 unless the switch file disables it.
    static void StartIngest(OperatingMode mode);
    // Sends the force-flagged records once more, stops both threads and drops the rest.
    static void Shutdown();
    // Queues the record while telemetry runs; else drops it. Never makes an instance.
    static void AddEvent(EventPtr event);
    static bool IngestRunning();
    // A fixed name for the states 0 to 3, else the decimal number.
    static std::string GetCurrentState();
    // Reads the telemetry switch file of the SDK configuration folder.
    static void LoadIngestSettings();
    static EventPtr GetEventFromQ();
    static void CleanEventQ();

    void StartIngestService();
    // Appends (dropping the oldest records of a full queue) and wakes the upload thread.
    void AddEventToQ(EventPtr event);
    // Leaves a 410 record only in the first batch that holds one since the
    // fetch flags were cleared, and 411/412 records likewise; true when the
    // batch is not empty.
    bool ValidateEventBatch(std::vector<EventPtr>& batch);
    // {"<mEvents>": [records]}; "" when no record gave JSON.
    std::string GetEventRequestBody(std::vector<EventPtr> batch);
    void ProcessSpecialEventBeforeClose(std::vector<EventPtr> batch);
    void TrackHttpRequest(std::shared_ptr<HttpRequest>& request, bool remove);
    // Cancels, 2 s later, the uploads in flight now.
    void CancelActiveHttpRequest();

    // 0 sent; 2 no request; 3 failed; 4 the service refused (client error); 6 no SDK settings.
    int32_t PostRyxIngestEventToFerrow(const std::string& body, int timeoutSeconds);
    // The access token the identity-service client holds for the stored
    // device token; never asks the service.
    RyxStatusCode GetAccessToken(std::string& token);
    // The "message" of an error answer's "error-response"; "" when there is none.
    std::string ErrorStringFromResponse(const std::string& responseText) const;

    // For tests: replaces the SDK time divisor for the queue's waits (0 restores it).
    static void SetWaitDivisorForTesting(uint32_t divisor);
    // For tests of what counts only while telemetry runs: makes
    // IngestRunning answer true until switched off again.
    static void SetIngestRunningForTesting(bool running);

private:
    // The uploads in flight, shared with a delayed cancel that may outlive the manager.
    struct ActiveRequests {
        std::mutex mutex;
        std::unordered_set<std::shared_ptr<HttpRequest>> requests;
    };

    RyxIngestManager();
    // After delay, cancels those of only that are still tracked, or every
    // tracked request when only is empty; never touches the manager.
    static void StartDelayedCancel(std::shared_ptr<ActiveRequests> active, std::chrono::milliseconds delay,
                                   std::vector<std::weak_ptr<HttpRequest>> only);
    void ProcessRyxIngestEvents();
    void MonitorSuccessEventsThread();
    void SendBatch(const std::vector<EventPtr>& batch);
    // True when records may come in and the threads may wait for them.
    static bool Accepting();
    uint64_t Wakes();
    void Wake(std::condition_variable& condition, bool all);

    static std::deque<EventPtr> sEventQ;
    static std::mutex sEventQMutex;
    static std::unique_ptr<RyxIngestManager> sRyxIngestManager;
    static std::mutex sInstanceMutex;
    static std::atomic<int32_t> sProcessState;
    static std::atomic<int32_t> sMonitorSuccessEventState;
    static std::atomic<bool> sInstanceInitialized;
    static std::atomic<bool> mDisableIngestFlag;

    bool mPrincipalFetchEventSent = false;
    bool mProxyFetchEventSent = false;
    std::mutex mProcessMutex;
    std::condition_variable mProcessCondition;
    std::future<void> mProcessFuture;
    std::mutex mMonitorMutex;
    std::condition_variable mMonitorCondition;
    std::future<void> mMonitorFuture;
    std::shared_ptr<ActiveRequests> mActiveHttpRequests;
    std::mutex mWakeMutex;
    uint64_t mWakeCount = 0;
    std::atomic<bool> mStopping{false};
};

}  // namespace tarvo::ryx::internal
