#pragma once

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "utils/NativeCriticalSection.h"
#include "workflow/analytics/AnalyticsFrameworkManager.h"

// 1 is the stage environment; every other value is production.
using Ingest_Environment = int32_t;
constexpr Ingest_Environment kIngestEnvironmentStage = 1;
constexpr Ingest_Environment kIngestEnvironmentProduction = 2;

namespace AnalyticsFramework {

// An event of the analytics ingestion service.
class IngestEvent : public AnalyticsEvent {
public:
    bool toJSONString(std::string& out) override;
    // Appends {"time", "project", "environment", "ingesttype", "data"}.
    bool addEventToEventsArray(Json::Value& events);

    // The key of the event in the manager's map, handed to the caller.
    const char* guidKey = nullptr;
    std::string time;
    std::string project;
    std::string ingestType;
    Ingest_Environment environment = kIngestEnvironmentProduction;
};

// The process-wide ingest client: uploads batches of one project as one
// POST to "https://" + the ingestion host + "/ingest/".
class IngestManager : public AnalyticsManager {
public:
    static IngestManager* getInstance();
    // A later getInstance makes a fresh, uninitialised one.
    static void destroyInstance();

    // Starts the background sender; a second call keeps the sender and its
    // queue and only takes the new logger, environment and proxy fields.
    int32_t init(void* logger, Ingest_Environment environment, const char* proxyUser, const char* proxyPassword);
    // Used by every later upload; null stores the empty text.
    int32_t setAccessToken(const char* token);
    int32_t createEvent(const char** guidOut, const char* project, const char* ingestType);
    int32_t sendEvents(std::vector<AnalyticsData*> records) override;
    // Sends what is queued and ends the sender's thread.
    int32_t shutDown();

private:
    IngestManager();
    ~IngestManager() override;

    static std::atomic<IngestManager*> instance_;
    static AMBRELUtils::NativeCriticalSection accessLock_;

    Ingest_Environment environment_ = kIngestEnvironmentProduction;
};

}  // namespace AnalyticsFramework
