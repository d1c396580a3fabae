/*
 * Passes each call on to the manager that manager() picks at that moment, casting event codes to
 * the workflow's EventCode. Without a manager the two event calls answer false and the other two
 * do nothing.
 */
#include "ui/AnalyticsAdapter.h"

#include "workflow/AnalyticsManager.h"
#include "workflow/AnalyticsSteps.h"

AnalyticsAdapter& AnalyticsAdapter::forRun() {
    // Allocated once and not deleted, so the reference stays valid even for calls made during
    // static destruction. The language runs this initialiser once, even when threads race to it.
    static AnalyticsAdapter* adapter = [] {
        auto* a = new AnalyticsAdapter;
        a->forRun_ = true;
        return a;
    }();
    return *adapter;
}

AnalyticsManager* AnalyticsAdapter::manager() const { return forRun_ ? runAnalyticsManager() : manager_; }

bool AnalyticsAdapter::createAndSendErrorEvent(int32_t code, const std::string& value, const std::string& eventType,
                                               const std::string& errorCode, const std::string& detail,
                                               bool isResumable) {
    AnalyticsManager* m = manager();
    return m && m->createAndSendErrorEvent(static_cast<EventCode>(code), value, eventType, errorCode, detail,
                                           isResumable);
}

bool AnalyticsAdapter::createAndSendEvent(int32_t code, const std::string& value) {
    AnalyticsManager* m = manager();
    return m && m->createAndSendEvent(static_cast<EventCode>(code), value);
}

void AnalyticsAdapter::setAnalyticsStatus(bool enabled) {
    if (AnalyticsManager* m = manager()) m->setAnalyticsStatus(enabled);
}

void AnalyticsAdapter::shutdown() {
    if (AnalyticsManager* m = manager()) m->shutdown();
}
