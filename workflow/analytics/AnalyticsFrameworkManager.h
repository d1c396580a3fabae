#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "workflow/analytics/AnalyticsEvent.h"

namespace ambrel {
class Logger;
}

namespace AnalyticsFramework {

class AsynchEventProcessor;

// 2 queues the event for the background sender; any other value sends at once.
using Event_SendMode = int32_t;
constexpr Event_SendMode kSendModeAsynchronous = 2;

// Results of the framework's operations.
enum : int32_t {
    kAnalyticsSuccess = 0,
    kAnalyticsFailure = -1,
    kAnalyticsNotSet = -2,
    kAnalyticsMissingArgument = -3,
    kAnalyticsTimedOut = -5,
    kAnalyticsNoSuchEvent = -7,
    kAnalyticsProxyAuthentication = -9,
};

// The generic machinery under the ingest client: open events by the GUID
// pointer handed out at creation, their properties, synchronous or queued
// sending, and the raw HTTP POST. The concrete manager uploads (sendEvents).
class AnalyticsManager {
public:
    using Events = ObjectMap<const char*, AnalyticsData>;

    AnalyticsManager();
    // Frees every open event; the processor is the concrete manager's to end.
    virtual ~AnalyticsManager();
    AnalyticsManager(const AnalyticsManager&) = delete;
    AnalyticsManager& operator=(const AnalyticsManager&) = delete;

    virtual int32_t sendEvents(std::vector<AnalyticsData*> records) = 0;

    int32_t deleteMapData(Events& events);
    // Null arguments leave their field as it was.
    int32_t setProxyAuthentication(const char* user, const char* password);
    int32_t addPropertyToEvent(const char* guid, const char* key, const char* value);
    int32_t sendEvent(const char* project, const char* guid, Event_SendMode mode);
    int32_t removeEvent(const char* guid);
    // One POST to the server URL and path with the query parameters appended:
    // 0, -5 on a time-out, -9 when a proxy wants authentication, else -1.
    int32_t sendRawData(std::string& response, const std::string& body,
                        std::multimap<std::string, std::string> queryParams,
                        std::multimap<std::string, std::string> headers);

    bool isBatchMode() const { return batchMode_; }
    ambrel::Logger* logger() const { return logger_.load(); }
    // The open event of that very pointer; null when absent. The record must
    // not be used once it was sent asynchronously.
    AnalyticsData* findEvent(const char* guid) { return events_.find(guid); }

protected:
    // Deletes the processor, which first sends what it still holds.
    void endProcessor();

    // Guards the server address and the credentials, which the sender's
    // thread reads while a caller may set them.
    mutable std::mutex fieldsMutex_;
    std::string serverURL_;
    std::string path_;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::string accessToken_;
    bool batchMode_ = false;
    std::atomic<ambrel::Logger*> logger_{nullptr};
    // Guards the pointer: a send may race the shut-down.
    std::mutex processorMutex_;
    AsynchEventProcessor* processor_ = nullptr;
    Events events_;
};

}  // namespace AnalyticsFramework
