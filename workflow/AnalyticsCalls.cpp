#include "workflow/AnalyticsCalls.h"

#include <atomic>

namespace wfanalytics {

namespace {

std::atomic<Observer> g_observer{nullptr};

void tell(const char* what, int code, const std::string& value) {
    Observer observer = g_observer.load();
    if (observer) observer(Call{what, code, value});
}

}  // namespace

// ANALYTICS: each body below forwards to the manager once it is built
// (createAndSendEvent, setAnalyticsStatus, setProxy, the event parameters).
void sendEvent(AnalyticsManager* analytics, EventCode code, const std::string& value) {
    tell("event", code, value);
    if (!analytics) return;
}

void setStatus(AnalyticsManager* analytics, bool enabled) {
    tell("status", enabled ? 1 : 0, "");
    if (!analytics) return;
}

void setProxy(AnalyticsManager* analytics, const std::string& user, const std::string& password) {
    tell("proxy", 0, user);
    if (!analytics) return;
    (void)password;
}

void addParameter(AnalyticsManager* analytics, const std::string& name, const std::string& value) {
    tell("parameter", 0, name + "=" + value);
    if (!analytics) return;
}

void setObserverForTesting(Observer observer) { g_observer = observer; }

}  // namespace wfanalytics
