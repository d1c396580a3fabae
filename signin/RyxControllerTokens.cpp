#include <exception>
#include <sstream>
#include <unordered_map>

#include "identity/frame/HttpUtils.h"
#include "identity/frame/RyxJson.h"
#include "identity/platform/RyxAuthInfoParams.h"
#include "identity/platform/StringUtils.h"
#include "signin/RyxController.h"

// The business sign-in parameters of a system-browser page, and the bare
// token of the SDK's access-token text.

namespace tarvo::ryxcontroller {

namespace {
namespace ri = ryx::internal;
using K = ri::RyxContinuationConstants;
const char* const kComponent = ri::RyxControllerConstants::kControllerComponent;
constexpr uint32_t kBusinessParamsBuilt = 0;
constexpr uint32_t kBusinessParamsFailed = 2;
}  // namespace

uint32_t RyxController::FetchBusinessAuthPram(const std::string& url, std::string& params) {
    params.clear();
    if (static_cast<int>(mOperatingMode) != 1) {
        ri::RyxLog(ri::RyxLogError, kComponent, "FetchBusinessAuthPram: operating mode %d has no business sign-in",
                   static_cast<int>(mOperatingMode));
        return kBusinessParamsFailed;
    }
    ri::Json::Value authInfo;
    if (ri::GetOzmAuthInfoParamsFromDevice(authInfo) != 0 || authInfo.empty()) {
        ri::RyxLog(ri::RyxLogError, kComponent, "FetchBusinessAuthPram: the device has no business sign-in parameters");
        return kBusinessParamsFailed;
    }
    if (url.empty()) return kBusinessParamsFailed;
    std::unordered_map<std::string, std::string> query;
    ri::HttpUtils::ParseUrlAndGetQueryParamsMap(url, query);
    std::string text;
    for (const char* name : K::kBusinessParamNames) {
        const auto found = query.find(name);
        if (found == query.end()) continue;
        if (!text.empty()) text += "&";
        text += name;
        text += "=";
        text += found->second;
    }
    // Values of the page's own entry address: no token travels in them.
    ri::RyxLog(ri::RyxLogInfo, kComponent, "FetchBusinessAuthPram: \"%s\"", text.c_str());
    params = text;
    return text.empty() ? kBusinessParamsFailed : kBusinessParamsBuilt;
}

std::string RyxController::ParseAccessToken(const std::string& accessTokenText) {
    if (accessTokenText.empty()) return std::string();
    try {
        std::string utf8;
        ri::StringUtils::NativeToUTF8(accessTokenText, utf8);
        ri::Json::Value root;
        ri::Json::CharReaderBuilder builder;
        std::string errors;
        std::istringstream in(utf8);
        if (!ri::Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) return std::string();
        const ri::Json::Value& token = root[K::kAccessTokenKey];
        return token.isNull() ? std::string() : token.asString();
    } catch (const std::exception&) {
        return std::string();
    }
}

}  // namespace tarvo::ryxcontroller
