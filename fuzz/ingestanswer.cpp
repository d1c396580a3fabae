// Identity SDK telemetry upload: the ingestion service's error answer, from
// which the uploader takes the message for its log line.
// Entry point: tarvo::ryx::internal RyxIngestManager::ErrorStringFromResponse.
// Input: the answer body.

#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "identity/telemetry/RyxIngestManager.h"

using namespace tarvo::ryx::internal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RyxIngestManager* manager = RyxIngestManager::GetInstance();
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool escaped = false;
    std::string message;
    try {
        message = manager->ErrorStringFromResponse(text);
    } catch (...) {
        escaped = true;
    }
    // Nothing that the answer holds may escape as an exception, and the
    // message is part of the answer.
    LF_FUZZ_CHECK(!escaped);
    LF_FUZZ_CHECK(message.size() <= size);
    return 0;
}
