#include "identity/frame/HttpUtils.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "identity/net/OZMConnectorConstants.h"
#include "identity/platform/OSUtils.h"
#include "identity/platform/StringUtils.h"

namespace tarvo::ryx::internal {

namespace {

// The value of parameter `name` in the query part of url, or empty.
std::string redirectQueryValue(const std::string& url, const std::string& name) {
    const std::string needle = name + OZMConnectorConstants::mOZMQueryNameValueSeparator;
    const auto question = url.find('?');
    if (url.empty() || question == std::string::npos) return std::string();
    const auto hash = url.find('#', question + 1);
    const std::string query =
        url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
    const auto at = query.find(needle);
    if (at == std::string::npos) return std::string();
    const auto start = at + needle.size();
    const auto amp = query.find('&', start);
    return query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
}

RedirectParseResult parseRedirect(const std::string& url, const std::string& wanted, std::string& out) {
    try {
        std::string value = redirectQueryValue(url, wanted);
        if (!value.empty()) {
            out = value;
            return RedirectValueFound;
        }
        const std::string error = redirectQueryValue(url, OZMConnectorConstants::mOZMParamError);
        if (error.empty()) return RedirectOtherError;
        const std::pair<const std::string*, RedirectParseResult> order[] = {
            {&OZMConnectorConstants::mOZMParamAccessDenied, RedirectAccessDenied},
            {&OZMConnectorConstants::mOZMParamInvalidRequest, RedirectInvalidRequest},
            {&OZMConnectorConstants::mOZMParamInvalidClient, RedirectInvalidClient},
            {&OZMConnectorConstants::mOZMParamUnsupportedGrantType, RedirectUnsupportedGrantType},
            {&OZMConnectorConstants::mOZMParamInvalidScope, RedirectInvalidScope},
            {&OZMConnectorConstants::mOZMParamUnauthorizedClient, RedirectUnauthorizedClient},
        };
        for (const auto& [text, result] : order) {
            if (error == *text) return result;
        }
        return RedirectOtherError;
    } catch (...) {
        return RedirectOtherError;
    }
}

}  // namespace

std::string HttpUtils::GenerateRandomGuid() {
    std::string uuid;
    if (GetUUID(uuid) != 1 && !uuid.empty()) return uuid;
    std::string alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    uint32_t seed = 0;
    try {
        std::random_device device("/dev/urandom");
        seed = device();
    } catch (...) {
        seed = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::mt19937 engine(seed);
    std::shuffle(alphabet.begin(), alphabet.end(), engine);
    return alphabet.substr(0, 36);
}

RedirectParseResult HttpUtils::ParseDeviceTokenFromPlovetRedirectUrl(const std::string& url,
                                                                     std::string& deviceToken) {
    return parseRedirect(url, OZMConnectorConstants::mOZMParamDeviceToken, deviceToken);
}

RedirectParseResult HttpUtils::ParseAuthCodeFromPlovetRedirectUrl(const std::string& url,
                                                                  std::string& authCode) {
    return parseRedirect(url, OZMConnectorConstants::mOZMParamCode, authCode);
}

void HttpUtils::AddKeyValuePairToQueryParams(const std::string& name, const std::string& value,
                                             HttpKeyValuePairs& pairs) {
    pairs.emplace_back(name, value);
}

void HttpUtils::ParseUrlAndGetQueryParamsMap(const std::string& url,
                                             std::unordered_map<std::string, std::string>& params) {
    const auto question = url.find('?');
    if (question == std::string::npos) return;
    StringUtils::Pairs pairs;
    StringUtils::ConvertQueryStringToVectorPair(url.substr(question + 1), &pairs);
    for (auto& pair : pairs) params.emplace(std::move(pair.first), std::move(pair.second));
}

}  // namespace tarvo::ryx::internal
