// Identity SDK telemetry setting: the user-profile text of a profile answer,
// from which telemetry takes the user guid and the account type.
// Entry point: tarvo::ryx::internal RyxIngestConfig::UpdateRyxIngestConfig
// with a profile result.
// Input: the user-profile text.

#include <memory>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "identity/telemetry/RyxIngestConfig.h"

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;

namespace {

APIStatusResult<GetRyxProfileResult> ProfileResult(const std::string& text) {
    APIStatusResult<GetRyxProfileResult> result;
    result.value = std::make_shared<GetRyxProfileResult>(
        "", RyxProfile(text, "id", 0, 0, OperatingMode(1), "", 0), std::error_code());
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RyxIngestConfig* config = RyxIngestConfig::GetInstance();
    config->UpdateRyxIngestConfig(ProfileResult(R"({"authId":"before","account_type":"before"})"));
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool escaped = false;
    try {
        config->UpdateRyxIngestConfig(ProfileResult(text));
    } catch (...) {
        escaped = true;
    }
    // Nothing that the text holds may escape as an exception.
    LF_FUZZ_CHECK(!escaped);
    return 0;
}
