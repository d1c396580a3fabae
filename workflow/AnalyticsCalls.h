#pragma once

#include <string>

#include "workflow/AnalyticsEventCode.h"

class AnalyticsManager;

// Where the parent's states and the progress normaliser reach the analytics
// manager of the run (null when the run has none). Each call is told to the
// test observer first, then to the manager.
namespace wfanalytics {

void sendEvent(AnalyticsManager* analytics, EventCode code, const std::string& value = "");
// The consent event with the button's label.
void sendPIIEvent(AnalyticsManager* analytics, EventCode code, const std::string& label);
void setStatus(AnalyticsManager* analytics, bool enabled);
// The password never reaches the observer.
void setProxy(AnalyticsManager* analytics, const std::string& user, const std::string& password);
void addParameter(AnalyticsManager* analytics, const std::string& name, const std::string& value);

struct Call {
    std::string what;  // "event", "status", "proxy", "parameter"
    int code;          // the event code; 1/0 for a status
    std::string value;
};
using Observer = void (*)(const Call& call);
// Null stops observing.
void setObserverForTesting(Observer observer);

}  // namespace wfanalytics
