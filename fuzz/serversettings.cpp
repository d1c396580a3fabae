// Server settings of the identity SDK: the profile answer's own members, the
// control record of a profile answer (log control and its saved file, usage
// tracking, throttling records, external-browser switch, keychain routing)
// and the control-flags header.
// Entry points: tarvo::ryx::internal RyxProfileManager::ProfileFromAnswer,
// ControlProfile::Deserialize,
// ServerConfiguredControlProfile::ConstructServerControlFlagsJson and
// GetServerControlFlagsJsonString, ThrottledRequestState::ValidateNextRequest
// on the profile record the control record left.
// Input: control record JSON (also read as a whole profile answer) NUL header value NUL clock steps (each byte the
// seconds to the next profile request).
// The SDK is configured with the application id "fuzzapp"; whatever the
// record says, nothing is written outside the SDK log folder.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxProfileManager.h"
#include "identity/telemetry/ControlProfile.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/ServerConfiguredControlProfile.h"
#include "identity/telemetry/ThrottledRequestState.h"

using namespace tarvo::ryx::internal;

namespace {

std::atomic<int64_t> gClockSeconds{0};
const std::chrono::steady_clock::time_point gClockStart = std::chrono::steady_clock::now();

std::string& homeFolder() {
    static std::string home;
    return home;
}

void checkFlags(const std::string& text) {
    if (text.empty()) return;
    Json::Value flags;
    LF_FUZZ_CHECK(Json::Reader().parse(text, flags));
    LF_FUZZ_CHECK(flags.isObject());
    for (const std::string& name : flags.getMemberNames()) {
        LF_FUZZ_CHECK(flags[name].isString());
        for (const std::string& part : {name, flags[name].asString()})
            LF_FUZZ_CHECK(part.find_first_of(" \t\n;=") == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    homeFolder() = lffuzz::ScratchFolder() + "/home";
    std::filesystem::create_directories(homeFolder() + "/Library/Logs/RYX");
    setenv("TRV_ROOT", (lffuzz::ScratchFolder() + "/root").c_str(), 1);
    setenv("TRV_CONSOLE_HOME", homeFolder().c_str(), 1);
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
        "id", "secret", "scope", "fuzzapp", "1.0", kRyxLibVersion, "LNX", "12.0.0", tarvo::ryx::TarvoEnvironmentStage,
        nullptr));
    ThrottledRequestState::SetClock(
        [] { return gClockStart + std::chrono::seconds(gClockSeconds.load()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 3);
    OzmThrottlingConfig::GetInstance()->Reset();

    Json::Value inAnswer;
    const tarvo::ryx::RyxProfile profile = RyxProfileManager::ProfileFromAnswer(fields[0], &inAnswer);
    LF_FUZZ_CHECK(profile.GetUserProfile() == fields[0]);
    LF_FUZZ_CHECK(profile.GetRefreshInterval() > 0);
    LF_FUZZ_CHECK(inAnswer.isNull() || inAnswer.isObject());

    Json::Value control;
    if (Json::Reader().parse(fields[0], control)) {
        ControlProfile record;
        record.Deserialize(control);
    }
    for (const std::string& path : lffuzz::Listing(lffuzz::ScratchFolder()))
        LF_FUZZ_CHECK(path.rfind("home/", 0) == 0 || path == "root/" || path.rfind("root/", 0) == 0);
    for (const std::string& path : lffuzz::Listing(homeFolder()))
        LF_FUZZ_CHECK(path == "Library/" || path.rfind("Library/Logs/", 0) == 0);

    ServerConfiguredControlProfile* server = ServerConfiguredControlProfile::GetInstance();
    server->ConstructServerControlFlagsJson(fields[1]);
    checkFlags(server->GetServerControlFlagsJsonString());

    gClockSeconds = 0;
    const ThrottlingConfig config = OzmThrottlingConfig::GetInstance()->GetProfileConfig();
    ThrottledRequestState state("fuzz", ThrottlingConfigProfile, config);
    for (const unsigned char step : fields[2]) {
        gClockSeconds += step;
        uint64_t wait = 7;
        if (state.ValidateNextRequest(wait)) {
            LF_FUZZ_CHECK(wait == 0);
            LF_FUZZ_CHECK(state.GetRequestCount() >= 1);
        } else {
            LF_FUZZ_CHECK(wait >= 1);
        }
    }
    return 0;
}
