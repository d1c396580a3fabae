// Identity SDK switches: the administrator's "AuthInfo" sign-in parameters
// turned into JSON, the machine-wide configuration values, the user's
// "SyncAuth" preference (all property lists an administrator or user
// writes) and the version lists matched against the library's version.
// Entry points: tarvo::ryx::internal GetOzmAuthInfoParamsFromDevice,
// CopyAuthInfoToJson, GetConfigValueFromRegOrPlist,
// EnableSyncAuthMarkerExists, IsRyxLibVersionMatch.
// Input: version list NUL property list (written to each of the three files).

#include <filesystem>
#include <regex>

#include "fuzz/support/FuzzSupport.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/platform/RyxAuthInfoParams.h"
#include "identity/platform/RyxExternalConfig.h"
#include "platform/PropertyList.h"

using namespace tarvo::ryx::internal;

namespace {

std::string& rootFolder() {
    static std::string root;
    return root;
}
std::string& homeFolder() {
    static std::string home;
    return home;
}

// What the sign-in request may carry: texts, integers and arrays of texts.
void checkParams(const Json::Value& params) {
    LF_FUZZ_CHECK(params.isObject());
    for (const std::string& name : params.getMemberNames()) {
        const Json::Value& member = params[name];
        if (member.isArray()) {
            LF_FUZZ_CHECK(!member.empty());
            for (const Json::Value& item : member) LF_FUZZ_CHECK(item.isString());
        } else {
            LF_FUZZ_CHECK(member.isString() || member.isInt());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lffuzz::QuietLog();
    rootFolder() = lffuzz::ScratchFolder() + "/root";
    homeFolder() = lffuzz::ScratchFolder() + "/home";
    std::filesystem::create_directories(rootFolder() + "/Library/Preferences");
    std::filesystem::create_directories(homeFolder() + "/Library/Preferences");
    std::filesystem::create_directories(homeFolder() + "/Library/Logs/RYX");
    setenv("TRV_ROOT", rootFolder().c_str(), 1);
    setenv("TRV_CONSOLE_HOME", homeFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = lffuzz::SplitFields(data, size, 2);
    const std::string& versionList = fields[0];
    const std::string& plist = fields[1];

    try {
        IsRyxLibVersionMatch(versionList);
    } catch (const std::regex_error&) {
        // The caller's road for a list that is not a regular expression.
    }

    const std::string preferences = rootFolder() + "/Library/Preferences/";
    lffuzz::WriteFileAt(preferences + kRyxAuthInfoDomain + ".plist", plist);
    lffuzz::WriteFileAt(preferences + kRyxConfigurationDomain + ".plist", plist);
    lffuzz::WriteFileAt(homeFolder() + "/Library/Preferences/" + kRyxUserPreferencesDomain + ".plist", plist);

    Json::Value params(Json::objectValue);
    if (GetOzmAuthInfoParamsFromDevice(params) == 0) {
        checkParams(params);
    } else {
        LF_FUZZ_CHECK(params.empty());
    }

    platform::PlistValue value;
    if (platform::PropertyList::parse(plist, value)) {
        Json::Value direct(Json::objectValue);
        try {
            CopyAuthInfoToJson(value, direct);
            checkParams(direct);
        } catch (const std::invalid_argument&) {
            LF_FUZZ_CHECK(!value.isDictionary());
        }
    }

    for (int key = 1; key <= 7; ++key) {
        std::string text;
        LF_FUZZ_CHECK(GetConfigValueFromRegOrPlist(RYXExternalConfigKeys(key), text) == 0);
    }
    bool enabled = true;
    if (EnableSyncAuthMarkerExists(enabled) != 0) LF_FUZZ_CHECK(!enabled);
    return 0;
}
