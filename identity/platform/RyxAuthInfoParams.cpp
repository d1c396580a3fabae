#include "identity/platform/RyxAuthInfoParams.h"

#include <stdexcept>

#include "identity/frame/RyxLog.h"
#include "identity/platform/RyxPlistValues.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "platform/PlatformSettings.h"

namespace tarvo::ryx::internal {

const char* const kRyxAuthInfoDomain = "com.tarvo.ryx.authinfo";
const char* const kRyxAuthInfoEntry = "AuthInfo";

namespace {

constexpr const char* kComponent = "OSUtils";
constexpr int32_t kSubCategoryAuthInfo = 445;
constexpr uint32_t kStatusAuthInfo = 706;

// The "AuthInfo" value of one property-list file; a file that cannot be read has none.
bool readAuthInfo(const std::string& path, platform::PlistValue& out) {
    platform::PlistValue root;
    if (!platform::PropertyList::readFile(path, root)) return false;
    const platform::PlistValue* found = root.get(kRyxAuthInfoEntry);
    if (!found) return false;
    out = *found;
    return true;
}

// A non-empty array of texts; false for an array holding anything else.
bool arrayOfTexts(const platform::PlistValue& value, Json::Value& out) {
    Json::Value array(Json::arrayValue);
    for (const platform::PlistValue& item : value.items) {
        if (!item.isString()) return false;
        array.append(item.text);
    }
    out = std::move(array);
    return true;
}

}  // namespace

void CopyAuthInfoToJson(const platform::PlistValue& authInfo, Json::Value& params) {
    if (!authInfo.isDictionary()) throw std::invalid_argument("AuthInfo is not a dictionary");
    for (const auto& [name, value] : authInfo.members) {
        int32_t number = 0;
        Json::Value array;
        if (value.isString()) {
            params[name] = value.text;
        } else if (value.isArray() && value.items.empty()) {
            continue;
        } else if (value.isArray() && arrayOfTexts(value, array)) {
            params[name] = std::move(array);
        } else if (PlistIntValue(value, number)) {
            params[name] = Json::Value(static_cast<Json::Int>(number));
        } else {
            RyxLog(RyxLogError, kComponent, "AuthInfo entry '%s' has a value of an unsupported type",
                   name.c_str());
        }
    }
}

uint32_t GetOzmAuthInfoParamsFromDevice(Json::Value& params) {
    uint32_t result = 1;
    try {
        const std::string library = platform::PlatformSettings::get().underRoot("/Library");
        const std::string fileName = std::string(kRyxAuthInfoDomain) + ".plist";
        const std::string sources[] = {
            library + "/Preferences/" + fileName,
            library + "/Preferences/" + fileName + ".plist",
            library + "/Managed Preferences/" + fileName,
        };
        platform::PlistValue authInfo;
        bool found = false;
        for (size_t i = 0; i < 3 && !found; ++i) {
            found = readAuthInfo(sources[i], authInfo);
            if (!found) RyxLog(RyxLogInfo, kComponent, "No AuthInfo in source %zu", i + 1);
        }
        if (found) {
            CopyAuthInfoToJson(authInfo, params);
            result = 0;
        }
    } catch (const std::exception& e) {
        const char* name = dynamic_cast<const std::invalid_argument*>(&e) ? "InvalidArgument" : "Exception";
        RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(kSubCategoryAuthInfo),
                                           RyxStatusCode(kStatusAuthInfo), "-1", std::string(name) + e.what(),
                                           RyxIngestEventTypeFailure, RyxIngestStorageParams(), false);
        RyxLog(RyxLogError, kComponent, "Failed to read AuthInfo: %s", e.what());
        result = 1;
    }
    RyxLog(RyxLogInfo, kComponent, "AuthInfo parameters read with result %u", result);
    return result;
}

}  // namespace tarvo::ryx::internal
