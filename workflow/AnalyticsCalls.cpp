#include "workflow/AnalyticsCalls.h"

#include <atomic>

#include "workflow/AnalyticsManager.h"

namespace wfanalytics {

namespace {

std::atomic<Observer> g_observer{nullptr};

void tell(const char* what, int code, const std::string& value) {
    Observer observer = g_observer.load();
    if (observer) observer(Call{what, code, value});
}

}  // namespace

void sendEvent(AnalyticsManager* analytics, EventCode code, const std::string& value) {
    tell("event", code, value);
    if (!analytics) return;
    if (value.empty()) {
        analytics->createAndSendEvent(code);
    } else {
        analytics->createAndSendEvent(code, value);
    }
}

void sendPIIEvent(AnalyticsManager* analytics, EventCode code, const std::string& label) {
    tell("event", code, label);
    if (analytics) analytics->createAndSendPIIEvent(code, label);
}

void setStatus(AnalyticsManager* analytics, bool enabled) {
    tell("status", enabled ? 1 : 0, "");
    if (analytics) analytics->setAnalyticsStatus(enabled);
}

void setProxy(AnalyticsManager* analytics, const std::string& user, const std::string& password) {
    tell("proxy", 0, user);
    if (analytics) analytics->setProxy(user, password);
}

void addParameter(AnalyticsManager* analytics, const std::string& name, const std::string& value) {
    tell("parameter", 0, name + "=" + value);
    // The flag-name argument is not read by the manager.
    if (analytics) analytics->addEventParamAnalytics("", name, value);
}

void setObserverForTesting(Observer observer) { g_observer = observer; }

}  // namespace wfanalytics
