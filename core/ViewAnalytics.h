#pragma once

#include <cstdint>
#include <string>

// What the view sends to the run's analytics: the core cannot reach the
// workflow's manager, so the view side is handed this and an adapter
// forwards it. Codes are the workflow's event numbers.
class ViewAnalytics {
public:
    virtual ~ViewAnalytics() = default;
    virtual bool createAndSendErrorEvent(int32_t code, const std::string& value, const std::string& eventType,
                                         const std::string& errorCode, const std::string& detail,
                                         bool isResumable) = 0;
    virtual bool createAndSendEvent(int32_t code, const std::string& value) = 0;
    virtual void setAnalyticsStatus(bool enabled) = 0;
    virtual void shutdown() = 0;
};
