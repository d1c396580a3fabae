#include "identity/frame/HttpUtils.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "identity/net/OZMConnectorConstants.h"
#include "identity/storage/FileHandlingUtils.h"

namespace {

using namespace tarvo::ryx::internal;
using C = OZMConnectorConstants;

TEST(RyxHttpUtils, RedirectReaders) {
    const std::string token = C::mOZMParamDeviceToken;
    const std::string code = C::mOZMParamCode;
    const std::string error = C::mOZMParamError;
    struct Case {
        std::string url;
        RedirectParseResult result;
        std::string value;
    } deviceTokenCases[] = {
        {"https://h/p?x" + token + "=abc&y=1", RedirectValueFound, "abc"},
        {"https://h/p?" + token + "=abc#f", RedirectValueFound, "abc"},
        {"https://h/p?a=1&" + token + "=abc%2F&" + token + "=second", RedirectValueFound, "abc%2F"},
        {"https://h/p?" + error + "=" + C::mOZMParamUnauthorizedClient, RedirectUnauthorizedClient, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamAccessDenied, RedirectAccessDenied, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamInvalidRequest + "&z=1", RedirectInvalidRequest, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamInvalidClient, RedirectInvalidClient, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamUnsupportedGrantType, RedirectUnsupportedGrantType, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamInvalidScope, RedirectInvalidScope, ""},
        {"https://h/p?" + error + "=" + C::mOZMParamUnauthorizedClient + "X", RedirectOtherError, ""},
        {"https://h/p?" + error + "=unknown", RedirectOtherError, ""},
        {"https://h/p?" + error + "=", RedirectOtherError, ""},
        {"https://h/p?y=1", RedirectOtherError, ""},
        {"https://h/p?" + token + "=", RedirectOtherError, ""},
        {"https://h/p#?" + token + "=abc", RedirectValueFound, "abc"},  // the query starts at the first "?"
        {"https://h/p?q#" + token + "=abc", RedirectOtherError, ""},    // a value in the fragment is not read
        {"https://h/p/" + token + "=abc", RedirectOtherError, ""},
        {"", RedirectOtherError, ""},
    };
    for (const Case& c : deviceTokenCases) {
        std::string out = "untouched";
        EXPECT_EQ(HttpUtils::ParseDeviceTokenFromPlovetRedirectUrl(c.url, out), c.result) << c.url;
        EXPECT_EQ(out, c.result == RedirectValueFound ? c.value : "untouched") << c.url;
    }

    std::string out;
    EXPECT_EQ(HttpUtils::ParseAuthCodeFromPlovetRedirectUrl("https://h/cb?" + code + "=xyz&state=1", out),
              RedirectValueFound);
    EXPECT_EQ(out, "xyz");
    EXPECT_EQ(HttpUtils::ParseAuthCodeFromPlovetRedirectUrl("https://h/cb?" + token + "=abc", out),
              RedirectOtherError);
}

TEST(RyxHttpUtils, QueryParameters) {
    std::unordered_map<std::string, std::string> params{{"pre", "set"}};
    HttpUtils::ParseUrlAndGetQueryParamsMap("https://h/p?a=1&b=2&a=3&c&d=4#f", params);
    EXPECT_EQ(params.at("a"), "1");
    EXPECT_EQ(params.at("b"), "2");
    EXPECT_EQ(params.at("d"), "4#f");  // the fragment is not removed
    EXPECT_EQ(params.count("c"), 0u);
    EXPECT_EQ(params.at("pre"), "set");
    HttpUtils::ParseUrlAndGetQueryParamsMap("https://h/p", params);
    EXPECT_EQ(params.size(), 4u);

    HttpKeyValuePairs pairs;
    HttpUtils::AddKeyValuePairToQueryParams("k", "1", pairs);
    HttpUtils::AddKeyValuePairToQueryParams("k", "2", pairs);
    EXPECT_EQ(pairs, (HttpKeyValuePairs{{"k", "1"}, {"k", "2"}}));
}

TEST(RyxHttpUtils, GuidsAndRotatedNames) {
    const std::regex guid("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string g = HttpUtils::GenerateRandomGuid();
        EXPECT_TRUE(std::regex_match(g, guid)) << g;
        EXPECT_EQ(g[14], '4');
        EXPECT_NE(std::string("89ab").find(g[19]), std::string::npos);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 100u);

    const std::regex stamp(R"(^/l/SDK \d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}\.log$)");
    std::string path = "/l/SDK.log";
    EXPECT_TRUE(FileHandlingUtils::AppendTimeStampToFile(path));
    EXPECT_TRUE(std::regex_match(path, stamp)) << path;
    std::string bare = "/l.d/SDK";
    EXPECT_TRUE(FileHandlingUtils::AppendTimeStampToFile(bare));
    EXPECT_TRUE(std::regex_match(bare, std::regex(R"(^/l\.d/SDK \d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}$)")))
        << bare;
}

}  // namespace
