#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarvo::ryx::internal {

// Request headers and query parameters, in order (duplicates allowed).
using HttpKeyValuePairs = std::vector<std::pair<std::string, std::string>>;

// What a redirect reader found.
enum RedirectParseResult : int {
    RedirectValueFound = 0,
    RedirectAccessDenied = 1,
    RedirectInvalidRequest = 2,
    RedirectInvalidClient = 3,
    RedirectUnauthorizedClient = 4,
    RedirectUnsupportedGrantType = 5,
    RedirectInvalidScope = 6,
    RedirectOtherError = 7,  // any other error value, or none
};

class HttpUtils {
public:
    // A new UUID text (GetUUID), else 36 distinct characters of a shuffled
    // 62-character alphabet.
    static std::string GenerateRandomGuid();

    // Read the device token or the authorization code from the sign-in
    // page's redirect address; the out text is written only on result 0.
    // The parameter is found by "<name>=" anywhere in the query (before any
    // "#"), so a longer name ending in the wanted one matches too; the value
    // runs to the next "&" and is not decoded.
    static RedirectParseResult ParseDeviceTokenFromPlovetRedirectUrl(const std::string& url,
                                                                     std::string& deviceToken);
    static RedirectParseResult ParseAuthCodeFromPlovetRedirectUrl(const std::string& url,
                                                                  std::string& authCode);

    static void AddKeyValuePairToQueryParams(const std::string& name, const std::string& value,
                                             HttpKeyValuePairs& pairs);
    // Adds the pairs after the first "?" (fragment kept, nothing decoded); a
    // name already present keeps its first value.
    static void ParseUrlAndGetQueryParamsMap(const std::string& url,
                                             std::unordered_map<std::string, std::string>& params);
};

}  // namespace tarvo::ryx::internal
