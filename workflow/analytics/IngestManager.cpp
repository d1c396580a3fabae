#include "workflow/analytics/IngestManager.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "core/DeploymentSettings.h"
#include "utils/StringUtils.h"
#include "utils/logging/Logger.h"
#include "workflow/analytics/AnalyticsUtils.h"
#include "workflow/analytics/AsynchEventProcessor.h"
#include "workflow/analytics/IngestClient.h"

namespace AnalyticsFramework {

namespace {

const char* const kComponent = "IngestManager";

std::string serverUrlFor(Ingest_Environment environment) {
    using Environment = DeploymentSettings::Environment;
    return "https://" + DeploymentSettings::ingestServiceHost(environment == kIngestEnvironmentStage
                                                                  ? Environment::Stage
                                                                  : Environment::Production);
}

// The braces-free id of the "temp_lbs_wid" file, for events that lack their ids.
void fillMissingIds(IngestEvent& event) {
    if (event.IsEventParamPresent("event.device_guid") && event.IsEventParamPresent("event.session_guid")) return;
    std::string id = fetchWorkflowID(AMBRELUtils::AnalyticsUtils::kLbsWorkflowId);
    if (!id.empty()) id = id.size() >= 2 ? id.substr(1, id.size() - 2) : std::string();
    if (!event.IsEventParamPresent("event.device_guid")) event.setEventAttribute("event.device_guid", id.c_str());
    if (!event.IsEventParamPresent("event.session_guid")) event.setEventAttribute("event.session_guid", id.c_str());
}

}  // namespace

std::atomic<IngestManager*> IngestManager::instance_{nullptr};
AMBRELUtils::NativeCriticalSection IngestManager::accessLock_;

bool IngestEvent::addEventToEventsArray(Json::Value& events) {
    Json::Value object(Json::objectValue);
    object["time"] = time;
    object["project"] = project;
    object["environment"] = environment == kIngestEnvironmentStage ? "STAGE" : "PROD";
    object["ingesttype"] = ingestType;
    Json::Value data(Json::objectValue);
    data["event.guid"] = guid;
    data["event.dts_start"] = time;
    data["event.dts_end"] = time;
    for (const auto& attribute : attributes_) data[attribute.first] = StringUtils::NativeToUTF8(attribute.second);
    object["data"] = data;
    events.append(object);
    return true;
}

bool IngestEvent::toJSONString(std::string& out) {
    Json::Value root(Json::objectValue);
    Json::Value events(Json::arrayValue);
    addEventToEventsArray(events);
    root["events"] = events;
    out = Json::FastWriter().write(root);
    return true;
}

IngestManager::IngestManager() {
    batchMode_ = true;
    initializeCOM();
}

IngestManager::~IngestManager() { unInitializeCOM(); }

IngestManager* IngestManager::getInstance() {
    IngestManager* manager = instance_.load();
    if (manager) return manager;
    AMBRELUtils::AutoAcquireCriticalSection scope(accessLock_);
    manager = instance_.load();
    if (!manager) {
        manager = new IngestManager();
        instance_ = manager;
    }
    return manager;
}

void IngestManager::destroyInstance() {
    if (!instance_.load()) return;
    AMBRELUtils::AutoAcquireCriticalSection scope(accessLock_);
    IngestManager* doomed = instance_.exchange(nullptr);
    if (!doomed) return;
    // Nothing may be left running against the instance.
    doomed->endProcessor();
    delete doomed;
}

int32_t IngestManager::init(void* logger, Ingest_Environment environment, const char* proxyUser,
                            const char* proxyPassword) {
    logger_ = static_cast<ambrel::Logger*>(logger);
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        environment_ = environment;
        serverURL_ = serverUrlFor(environment);
        path_ = "/ingest/";
    }
    setProxyAuthentication(proxyUser, proxyPassword);
    std::lock_guard<std::mutex> lock(processorMutex_);
    if (!processor_) processor_ = new AsynchEventProcessor(this);
    processor_->setLogger(logger);
    return kAnalyticsSuccess;
}

int32_t IngestManager::setAccessToken(const char* token) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    accessToken_ = token ? token : "";
    return kAnalyticsSuccess;
}

int32_t IngestManager::createEvent(const char** guidOut, const char* project, const char* ingestType) {
    if (!guidOut || !project) return kAnalyticsMissingArgument;
    std::string guid;
    if (!getGUIDString(guid)) return kAnalyticsNotSet;

    auto* event = new IngestEvent();
    event->ingestType = ingestType ? ingestType : "";
    event->project = project;
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        event->environment = environment_;
    }
    auto* record = new AnalyticsData(event);
    char* key = new char[guid.size() + 1];
    copyStr(key, static_cast<int>(guid.size() + 1), guid.c_str());
    event->guid = key;
    event->guidKey = key;
    record->guidKey = key;
    *guidOut = key;
    if (ambrel::Logger* log = logger()) log->info("Event Guid generated is: '%s'", key);
    events_.insert(key, record);
    return kAnalyticsSuccess;
}

int32_t IngestManager::sendEvents(std::vector<AnalyticsData*> records) {
    ambrel::Logger* log = logger();
    Json::Value events(Json::arrayValue);
    std::string apiKey;
    std::vector<AnalyticsData*> sent;
    for (AnalyticsData* record : records) {
        if (!record) {
            if (log) log->warn(kComponent, "Data not found in vector");
            continue;
        }
        if (!record->project) {
            if (log) log->warn(kComponent, "cadId not found in data");
            continue;
        }
        auto* event = static_cast<IngestEvent*>(record->event.get());
        apiKey = record->projectText;
        getCurrentTimeStr(event->time);
        fillMissingIds(*event);
        event->addEventToEventsArray(events);
        sent.push_back(record);
    }
    if (sent.empty()) return kAnalyticsFailure;
    Json::Value root(Json::objectValue);
    root["events"] = events;
    const std::string body = Json::FastWriter().write(root);

    std::multimap<std::string, std::string> query{{"api_key", apiKey}};
    std::multimap<std::string, std::string> headers;
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        if (!accessToken_.empty()) headers.emplace("Authorization", "Bearer " + accessToken_);
    }
    headers.emplace("Content-Type", "application/json");
    headers.emplace("x-api-key", apiKey);

    auto setStatus = [&sent](int32_t status) {
        for (AnalyticsData* record : sent) record->sendStatus = status;
    };
    std::string response;
    int32_t result = sendRawData(response, body, query, headers);
    if (result == kAnalyticsSuccess) {
        setStatus(1);
        return result;
    }
    setStatus(result);
    if (result == kAnalyticsProxyAuthentication) return result;
    if (log) log->info("Ingest: Event response not successful; trying once again...");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    response.clear();
    result = sendRawData(response, body, query, headers);
    if (result == kAnalyticsSuccess) {
        setStatus(1);
        return result;
    }
    setStatus(result);
    if (log) log->info("Ingest: Retrial also failed; Ignoring this event...");
    return result;
}

int32_t IngestManager::shutDown() {
    endProcessor();
    return kAnalyticsSuccess;
}

}  // namespace AnalyticsFramework

using AnalyticsFramework::IngestManager;

int32_t ingestInit(void* logger, Ingest_Environment environment, const char* proxyUser, const char* proxyPassword) {
    return IngestManager::getInstance()->init(logger, environment, proxyUser, proxyPassword);
}

int32_t ingestSetProxyAuthentication(const char* user, const char* password) {
    if (!user || !password) return AnalyticsFramework::kAnalyticsMissingArgument;
    IngestManager::getInstance()->setProxyAuthentication(user, password);
    return AnalyticsFramework::kAnalyticsSuccess;
}

int32_t ingestSetAccessToken(const char* token) {
    if (!token) return AnalyticsFramework::kAnalyticsMissingArgument;
    return IngestManager::getInstance()->setAccessToken(token);
}

int32_t ingestCreateEvent(const char** guidOut, const char* project, const char* ingestType) {
    if (!guidOut || !project) return AnalyticsFramework::kAnalyticsMissingArgument;
    return IngestManager::getInstance()->createEvent(guidOut, project, ingestType);
}

int32_t ingestSetEventProperty(const char* guid, const char* key, const char* value) {
    if (!guid || !key || !value) return AnalyticsFramework::kAnalyticsMissingArgument;
    return IngestManager::getInstance()->addPropertyToEvent(guid, key, value);
}

int32_t ingestSendEvent(const char* project, const char* guid, AnalyticsFramework::Event_SendMode mode) {
    if (!project || !guid) return AnalyticsFramework::kAnalyticsMissingArgument;
    return IngestManager::getInstance()->sendEvent(project, guid, mode);
}

int32_t ingestShutDown() {
    int32_t result = IngestManager::getInstance()->shutDown();
    IngestManager::destroyInstance();
    return result;
}
