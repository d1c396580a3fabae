#pragma once

struct StartupSteps;
class AnalyticsManager;

// Fills the analytics entries of the run's steps: the parent's manager is
// made before the gateway, shut down by finalize and destroyed after the view.
void installAnalyticsSteps(StartupSteps& steps);

// The run's manager, null before makeAnalytics and after destroyAnalytics;
// the workflow and the view are handed it.
AnalyticsManager* runAnalyticsManager();
