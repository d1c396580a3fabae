#include "workflow/analytics/AnalyticsFrameworkManager.h"

#include "utils/HTTPConnector.h"
#include "utils/StringUtils.h"
#include "utils/logging/Logger.h"
#include "workflow/analytics/AsynchEventProcessor.h"

namespace AnalyticsFramework {

AnalyticsManager::AnalyticsManager() = default;

AnalyticsManager::~AnalyticsManager() { deleteMapData(events_); }

int32_t AnalyticsManager::deleteMapData(Events& events) {
    for (auto& entry : events.takeAll()) {
        delete[] entry.first;
        delete entry.second;
    }
    return kAnalyticsSuccess;
}

int32_t AnalyticsManager::setProxyAuthentication(const char* user, const char* password) {
    std::lock_guard<std::mutex> lock(fieldsMutex_);
    if (user) StringUtils::NativeToUTF8(user, proxyUser_);
    if (password) StringUtils::NativeToUTF8(password, proxyPassword_);
    return kAnalyticsSuccess;
}

int32_t AnalyticsManager::addPropertyToEvent(const char* guid, const char* key, const char* value) {
    ambrel::Logger* log = logger();
    AnalyticsData* record = events_.find(guid);
    if (!record) {
        if (log) log->info("There is no event with eventguid '%s'", guid ? guid : "");
        return kAnalyticsNoSuchEvent;
    }
    if (!record->event->setEventAttribute(key, value)) {
        if (log) {
            log->error("", "Adding Property '%s' with value '%s' for eventguid '%s' failed", key ? key : "",
                       value ? value : "", guid);
        }
        return kAnalyticsNotSet;
    }
    return kAnalyticsSuccess;
}

int32_t AnalyticsManager::sendEvent(const char* project, const char* guid, Event_SendMode mode) {
    if (!guid) return kAnalyticsMissingArgument;
    AnalyticsData* record = events_.find(guid);
    if (!record) {
        if (ambrel::Logger* log = logger()) log->error("", "Invalid Event to be send. There is no event with GUID: '%s'", guid);
        return kAnalyticsNoSuchEvent;
    }
    record->project = project;
    record->projectText = project ? project : "";
    if (mode != kSendModeAsynchronous) {
        int32_t result = sendEvents(std::vector<AnalyticsData*>{record});
        removeEvent(guid);
        return result;
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(processorMutex_);
        queued = processor_ && processor_->addEvent(record);
    }
    if (!queued) {
        removeEvent(guid);
        return kAnalyticsFailure;
    }
    return kAnalyticsSuccess;
}

int32_t AnalyticsManager::removeEvent(const char* guid) {
    AnalyticsData* record = events_.erase(guid);
    if (record) {
        delete[] guid;
        delete record;
    }
    return kAnalyticsSuccess;
}

int32_t AnalyticsManager::sendRawData(std::string& response, const std::string& body,
                                      std::multimap<std::string, std::string> queryParams,
                                      std::multimap<std::string, std::string> headers) {
    AMBRELUtils::HTTPConnector connector;
    AMBRELUtils::HTTPRequest request;
    std::string user, password;
    {
        std::lock_guard<std::mutex> lock(fieldsMutex_);
        request.baseUrl = serverURL_;
        request.resource = AMBRELUtils::HTTPConnector::AddQueryParamsToUrl(path_, queryParams);
        user = proxyUser_;
        password = proxyPassword_;
    }
    request.method = "POST";
    // A name given twice keeps its first value.
    for (const auto& header : headers) request.headers.insert(header);
    request.body = body;
    request.timeoutSeconds = 30;
    connector.setProxyCredentials(user, password);
    ambrel::Logger* log = logger();
    connector.setLogger(log);
    if (log) log->trace("Sending event: %s", body.c_str());

    std::map<std::string, std::string> responseHeaders;
    const AMBRELUtils::HTTPSendResult result = connector.sendHTTPRequest(request, &responseHeaders, response);
    if (result == AMBRELUtils::kHTTPSendSuccess) {
        if (log) log->debug("Events sent successfully");
        return kAnalyticsSuccess;
    }
    if (log) log->error("", "SendEvent failed. HTTPConnectorResponse is : %d", static_cast<int>(result));
    if (result == AMBRELUtils::kHTTPSendTimedOut) return kAnalyticsTimedOut;
    // A 407 surfaces as 190, or as a failed or refused authentication when the
    // answer carried no usable challenge or the credentials were refused:
    // every one of them means the proxy wants credentials.
    if (result == AMBRELUtils::kHTTPSendProxyAuthRequired || result == AMBRELUtils::kHTTPSendProxyAuthFailed ||
        connector.getHTTPResponseCode() == 407) {
        return kAnalyticsProxyAuthentication;
    }
    return kAnalyticsFailure;
}

void AnalyticsManager::endProcessor() {
    AsynchEventProcessor* doomed = nullptr;
    {
        std::lock_guard<std::mutex> lock(processorMutex_);
        doomed = processor_;
        processor_ = nullptr;
    }
    delete doomed;
}

}  // namespace AnalyticsFramework
