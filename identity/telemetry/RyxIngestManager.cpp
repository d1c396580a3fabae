#include "identity/telemetry/RyxIngestManager.h"

#include <atomic>

namespace tarvo::ryx::internal {

namespace {
std::atomic<bool> gRunningForTesting{false};
}

void RyxIngestManager::StartIngest(OperatingMode) {}
void RyxIngestManager::Shutdown() {}
bool RyxIngestManager::IngestRunning() { return gRunningForTesting.load(); }
void RyxIngestManager::AddEvent(std::shared_ptr<RyxIngestEvent>) {}
void RyxIngestManager::SetIngestRunningForTesting(bool running) { gRunningForTesting = running; }

}  // namespace tarvo::ryx::internal
