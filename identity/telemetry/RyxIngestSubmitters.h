#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "identity/telemetry/RyxIngestConfig.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "identity/telemetry/RyxIngestNetworkEvent.h"
#include "identity/telemetry/RyxIngestProfileEvent.h"
#include "identity/telemetry/RyxIngestStorageEvent.h"
#include "identity/telemetry/RyxIngestWorkflowEvent.h"

namespace tarvo::ryx::internal {

// What a submitter was called with, for tests that count events. The texts
// are the call's name ("network", "storage", "storage-op", "storage-item",
// "workflow", "profile", and "<kind>-success" for the aggregated records)
// and its arguments in order, each number (enumerations included) in decimal.
// The submitter then does its real work as well.
struct RyxIngestCall {
    std::string kind;
    std::vector<std::string> arguments;
};
using RyxIngestRecorder = std::function<void(const RyxIngestCall&)>;
// Installs (or, with an empty function, removes) the recorder.
void SetRyxIngestRecorder(RyxIngestRecorder recorder);

// Sees every record that a submitter hands to RyxIngestManager::AddEvent,
// before the queue's own tests; for tests of the record kinds. An empty
// function removes it.
using RyxIngestQueueTap = std::function<void(const std::shared_ptr<RyxIngestEvent>&)>;
void SetRyxIngestQueueTap(RyxIngestQueueTap tap);

// For the submitters: hand a call to the recorder, and a record to the queue.
void RecordRyxIngestCall(const char* kind, std::vector<std::string> arguments);
void QueueRyxIngestEvent(std::shared_ptr<RyxIngestEvent> event);

// The SDK configuration's client id and scope; empty without a configuration.
void GetConfiguredOzmClient(std::string& clientId, std::string& clientScope);

}  // namespace tarvo::ryx::internal
