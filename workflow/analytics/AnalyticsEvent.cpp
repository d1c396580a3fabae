#include "workflow/analytics/AnalyticsEvent.h"

#include <algorithm>

namespace AnalyticsFramework {

bool AnalyticsEvent::toXMLString(std::string&) { return false; }

bool AnalyticsEvent::toJSONString(std::string&) { return false; }

bool AnalyticsEvent::setEventAttribute(const char* key, const char* value) {
    if (!key || !value) return false;
    attributes_.erase(std::remove_if(attributes_.begin(), attributes_.end(),
                                     [key](const auto& entry) { return entry.first == key; }),
                      attributes_.end());
    attributes_.emplace_back(key, value);
    return true;
}

bool AnalyticsEvent::IsEventParamPresent(const char* key) const {
    if (!key) return false;
    for (const auto& entry : attributes_) {
        if (entry.first == key) return !entry.second.empty();
    }
    return false;
}

std::string AnalyticsEvent::getEventAttribute(const std::string& key) const {
    for (const auto& entry : attributes_) {
        if (entry.first == key) return entry.second;
    }
    return "";
}

bool AnalyticsData::getShouldSend() {
    AMBRELUtils::AutoAcquireCriticalSection scope(lock_);
    return shouldSend_;
}

}  // namespace AnalyticsFramework
