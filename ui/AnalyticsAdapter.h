#pragma once

#include "core/ViewAnalytics.h"

class AnalyticsManager;

// The view's analytics, forwarded to a manager of the workflow; the run's
// form asks for the run's manager at each call, so it skips every event
// before the manager is made and after it is gone.
class AnalyticsAdapter : public ViewAnalytics {
public:
    explicit AnalyticsAdapter(AnalyticsManager* manager) : manager_(manager) {}
    static AnalyticsAdapter& forRun();

    bool createAndSendErrorEvent(int32_t code, const std::string& value, const std::string& eventType,
                                 const std::string& errorCode, const std::string& detail, bool isResumable) override;
    bool createAndSendEvent(int32_t code, const std::string& value) override;
    void setAnalyticsStatus(bool enabled) override;
    void shutdown() override;

private:
    AnalyticsAdapter() = default;
    AnalyticsManager* manager() const;

    AnalyticsManager* manager_ = nullptr;
    bool forRun_ = false;
};
