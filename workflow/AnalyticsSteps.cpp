#include "workflow/AnalyticsSteps.h"

#include <atomic>

#include "core/ApplicationContext.h"
#include "core/StartupSteps.h"
#include "workflow/AnalyticsManager.h"

namespace {

std::atomic<AnalyticsManager*> g_manager{nullptr};

void makeAnalytics(ApplicationContext& context) {
    if (g_manager.load()) return;
    g_manager = new AnalyticsManager(context.getMode(), context.logger(), context.config(), context.metadata(),
                                     nullptr);
}

void shutdownAnalytics(ApplicationContext&) {
    if (AnalyticsManager* manager = g_manager.load()) manager->shutdown();
}

void destroyAnalytics(ApplicationContext&) {
    AnalyticsManager* doomed = g_manager.exchange(nullptr);
    if (!doomed) return;
    // A run that ended before finalize still sends what it queued, and no
    // sender thread outlives the log it writes to.
    doomed->shutdown();
    delete doomed;
}

}  // namespace

void installAnalyticsSteps(StartupSteps& steps) {
    steps.makeAnalytics = makeAnalytics;
    steps.shutdownAnalytics = shutdownAnalytics;
    steps.destroyAnalytics = destroyAnalytics;
}

AnalyticsManager* runAnalyticsManager() { return g_manager.load(); }
