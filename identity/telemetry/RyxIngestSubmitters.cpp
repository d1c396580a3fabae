#include "identity/telemetry/RyxIngestSubmitters.h"

#include <mutex>
#include <utility>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/telemetry/RyxIngestManager.h"

namespace tarvo::ryx::internal {

namespace {

// Each hook is called under its own lock, so that removing it waits for a
// call in progress on another thread.
std::mutex& RecorderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::mutex& QueueTapMutex() {
    static std::mutex mutex;
    return mutex;
}

RyxIngestRecorder& Recorder() {
    static RyxIngestRecorder recorder;
    return recorder;
}

RyxIngestQueueTap& QueueTap() {
    static RyxIngestQueueTap tap;
    return tap;
}

}  // namespace

void SetRyxIngestRecorder(RyxIngestRecorder recorder) {
    std::lock_guard<std::mutex> lock(RecorderMutex());
    Recorder() = std::move(recorder);
}

void SetRyxIngestQueueTap(RyxIngestQueueTap tap) {
    std::lock_guard<std::mutex> lock(QueueTapMutex());
    QueueTap() = std::move(tap);
}

void RecordRyxIngestCall(const char* kind, std::vector<std::string> arguments) {
    try {
        std::lock_guard<std::mutex> lock(RecorderMutex());
        if (Recorder()) Recorder()(RyxIngestCall{kind, std::move(arguments)});
    } catch (...) {
    }
}

void QueueRyxIngestEvent(std::shared_ptr<RyxIngestEvent> event) {
    try {
        std::lock_guard<std::mutex> lock(QueueTapMutex());
        if (QueueTap()) QueueTap()(event);
    } catch (...) {
    }
    RyxIngestManager::AddEvent(std::move(event));
}

void GetConfiguredOzmClient(std::string& clientId, std::string& clientScope) {
    const RYXConfigSettings* config = RYXLibFactory::GetInstance()->GetRYXConfigSettings();
    clientId = config ? config->GetOZMClientId() : std::string();
    clientScope = config ? config->GetOZMClientScope() : std::string();
}

}  // namespace tarvo::ryx::internal
