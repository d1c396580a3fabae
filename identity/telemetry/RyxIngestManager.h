#pragma once

#include <memory>

#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

class RyxIngestEvent;

// The telemetry queue. This build never runs it: records handed to AddEvent
// are dropped, as they are whenever telemetry is stopped.
class RyxIngestManager {
public:
    static void StartIngest(OperatingMode mode);
    static void Shutdown();
    static bool IngestRunning();
    static void AddEvent(std::shared_ptr<RyxIngestEvent> event);

    // For tests of what counts only while telemetry runs: makes
    // IngestRunning answer true until switched off again.
    static void SetIngestRunningForTesting(bool running);
};

}  // namespace tarvo::ryx::internal
