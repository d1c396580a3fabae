#include "identity/net/OZMConnector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxCommonLibImpl.h"
#include "identity/frame/RyxErrorContext.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/WorkflowEntity.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/net/OZMConnectorConstants.h"
#include "identity/telemetry/LogControlFile.h"
#include "identity/telemetry/ThrottledRequestState.h"
#include "platform/PlatformSettings.h"
#include "testing/services/ServicesServer.h"

namespace {

using namespace tarvo::ryx::internal;
using tarvo::ryx::TarvoEnvironmentStage;

std::unique_ptr<RYXConfigSettings> stageSettings() {
    return std::make_unique<RYXConfigSettings>("id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX",
                                               "12.0.0", TarvoEnvironmentStage, nullptr);
}

std::string defaultJson(const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); }

std::string retryJson(uint64_t seconds) {
    Json::Value object(Json::objectValue);
    object["retry_after"] = Json::UInt64(seconds);
    return defaultJson(object);
}

// The network events recorded since the test began.
std::vector<RyxIngestCall> networkCalls(const std::vector<RyxIngestCall>& calls) {
    std::vector<RyxIngestCall> network;
    for (const auto& call : calls)
        if (call.kind == "network") network.push_back(call);
    return network;
}

// A configured SDK with empty client caches and throttle, and no HTTP error on this thread.
class ClientFixture : public sdktest::SdkScratchTest {
protected:
    ClientFixture() {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(stageSettings());
        connector_ = RYXLibFactory::GetOZMConnectorObj("", "", "");
        cleanAll();
    }
    ~ClientFixture() override { cleanAll(); }

    static void cleanAll() {
        OZMConnector::CleanAccessTokenMap();
        OZMConnector::CleanOZMProfileMap();
        OZMConnector::CleanOZMConfigMap();
        OZMConnector::CleanThrottleRequestMap();
        OZMConnector::CleanThrottleIngestEventControlSet();
        RyxContext().ClearLastError(RyxModuleHttp);
    }

    std::unique_ptr<OZMConnector> connector_;
};

// ---------------------------------------------------------------------------

TEST(ClientStatusMaps, ErrorTextsTransferStatusesAndSdkCodes) {
    EXPECT_EQ(OZMConnector::MapOzmErrorStringToConnectorStatus("login_deny"), 39);
    EXPECT_EQ(OZMConnector::MapOzmErrorStringToConnectorStatus(""), 39);
    EXPECT_EQ(OZMConnector::MapOzmErrorStringToConnectorStatus("nope"), 39);
    EXPECT_EQ(OZMConnector::MapOzmErrorStringToConnectorStatus("INVALID_GRANT"), 39) << "case-sensitive";
    std::vector<int> values;
    for (const auto& entry : OZMConnectorConstants::kOZMErrorTexts) {
        EXPECT_EQ(OZMConnector::MapOzmErrorStringToConnectorStatus(entry.text), entry.status) << entry.text;
        if (std::string(entry.text) != "login_deny") values.push_back(entry.status);
    }
    // One of our texts per value 3, 19-26, 28-39, 42, 43.
    std::vector<int> expected = {3, 42, 43};
    for (int v = 19; v <= 39; ++v)
        if (v != 27) expected.push_back(v);
    std::sort(values.begin(), values.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);

    const int transfer[] = {0, 1, 6, 7, 7, 5, 8, 4, 9, 11, 44, 44, 44, 44, 40, 44, 44};
    for (int status = 0; status <= 16; ++status)
        EXPECT_EQ(OZMConnector::MapHttpRequestStatusToConnectorStatus(HttpRequestStatus(status)), transfer[status])
            << "transfer status " << status;
    EXPECT_EQ(OZMConnector::MapHttpRequestStatusToConnectorStatus(HttpRequestStatus(-1)), 44);

    const struct {
        int client;
        uint32_t sdk;
    } codes[] = {{0, 0},     {1, 5},     {12, 501},  {18, 317},  {25, 503},   {27, 309}, {39, 322},
                 {40, 324},  {41, 326},  {43, 328},  {44, 503},  {1000, 503}, {-1, 503}};
    for (const auto& c : codes)
        EXPECT_EQ(RyxCommonLibImpl::MapConnectorErrorToRyxStatusCode(OZMConnectorStatus(c.client)), c.sdk)
            << "client status " << c.client;

    const uint32_t reading[] = {0, 240, 239, 237, 238, 238, 218, 102, 5, 106, 104, 103};
    const uint32_t saving[] = {0, 240, 239, 237, 238, 238, 242, 102, 5, 106, 104, 103};
    for (int status = 0; status < 12; ++status) {
        EXPECT_EQ(RyxCommonLibImpl::MapPrincipalMgrReadStatusToRyxStatusCode(PrincipalMgrOperationStatus(status)),
                  reading[status]);
        EXPECT_EQ(RyxCommonLibImpl::MapPrincipalMgrSaveStatusToRyxStatusCode(PrincipalMgrOperationStatus(status)),
                  saving[status]);
    }
    for (int status : {12, 13, -1}) {
        EXPECT_EQ(RyxCommonLibImpl::MapPrincipalMgrReadStatusToRyxStatusCode(PrincipalMgrOperationStatus(status)),
                  501u);
        EXPECT_EQ(RyxCommonLibImpl::MapPrincipalMgrSaveStatusToRyxStatusCode(PrincipalMgrOperationStatus(status)),
                  501u);
    }
}

// ---------------------------------------------------------------------------

TEST(ClientAnswerReading, ErrorTextOfABody) {
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {R"({"error":"login_deny"})", "login_deny"},
        {R"({"error":"invalid_grant","error_description":"x"})", "invalid_grant"},
        {R"({"error":7})", "7"},
        {R"({"error":true})", "true"},
        {R"({"error":null})", ""},
        {R"({"other":"x"})", ""},
        {R"({"error":{"code":1}})", ""},
        {R"({"error":["a"]})", ""},
        {R"(["error"])", ""},
        {"42", ""},
        {"not json", ""},
        {R"({"error":"a")", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OZMConnector::ExtractErrorStringFromOzmResponse(c.body), c.error) << c.body;
}

TEST(ClientAnswerReading, RetryAfterFromTheHeaderOrTheMemberName) {
    const struct {
        HttpKeyValuePairs headers;
        bool found;
        uint64_t seconds;
    } cases[] = {
        {{{"Retry-After", "7"}}, true, 7},
        {{{"retry_after", "7"}}, true, 7},
        {{{"Retry-After", "12abc"}}, true, 12},
        {{{"Retry-After", "18446744073709551615"}}, true, 18446744073709551615ull},
        {{{"Retry-After", "18446744073709551616"}}, false, 0},
        {{{"Retry-After", "abc"}}, false, 0},
        {{{"Retry-After", ""}}, false, 0},
        {{{"Retry-After", "-3"}}, false, 0},
        {{{"retry-after", "7"}}, false, 0},
        {{{"Retry-After", "abc"}, {"retry_after", "7"}}, false, 0},
        {{}, false, 0},
    };
    for (const auto& c : cases) {
        HttpKeyValuePairs headers = c.headers;
        std::string json = "unchanged";
        EXPECT_EQ(OZMConnector::ExtractRetryAfterValueFromOzmResponseHeader(headers, json), c.found);
        EXPECT_EQ(json, c.found ? retryJson(c.seconds) : "unchanged");
    }
    EXPECT_EQ(OZMConnector::RetryAfterToJson(130), retryJson(130));
}

TEST(ClientAnswerReading, ResponseHeaderInEverySpelling) {
    const struct {
        HttpKeyValuePairs headers;
        std::string name;
        std::string value;
    } cases[] = {
        {{{"X-DEBUG-ID", "d1"}}, "X-DEBUG-ID", "d1"},
        {{{"x-debug-id", "d2"}}, "X-DEBUG-ID", "d2"},
        {{{"X-DEBUG-ID", "d3"}}, "x-debug-id", "d3"},
        {{{"X-DEBUG-ID", "d4"}}, "X-Debug-Id", "d4"},
        {{{"X-DEBUG-ID", ""}, {"x-debug-id", "d5"}}, "X-DEBUG-ID", "d5"},
        {{{"x-debug-id", "lower"}, {"X-DEBUG-ID", "upper"}}, "X-Debug-Id", "upper"},
        {{{"x-debug-id", "lower"}, {"X-DEBUG-ID", ""}}, "X-Debug-Id", "lower"},
        {{{"X-DEBUG-ID", ""}}, "X-DEBUG-ID", ""},
        {{{"Other", "v"}}, "X-DEBUG-ID", ""},
        {{{"", "v"}}, "", ""},
    };
    for (const auto& c : cases) {
        HttpKeyValuePairs headers = c.headers;
        EXPECT_EQ(OZMConnector::GetResponseHeaderValue(headers, c.name), c.value) << c.name;
    }
}

// ---------------------------------------------------------------------------

using ClientCaches = ClientFixture;

TEST_F(ClientCaches, AbsentKeysReadEmptyAndAddingReplacesEveryField) {
    std::string token = "x", response = "x", profile = "x";
    uint64_t expiry = 9;
    OZMConnector::GetAccessTokenFromMap("k", token, expiry, response);
    EXPECT_EQ(token, "");
    EXPECT_EQ(response, "");
    EXPECT_EQ(expiry, 0u);
    expiry = 9;
    EXPECT_FALSE(OZMConnector::GetOZMProfileFromMap("t", profile, expiry));
    EXPECT_EQ(profile, "");
    EXPECT_EQ(expiry, 0u);
    OZMConnector::OZMConfigStruct config{"a", "b", "c", "d", "e"};
    EXPECT_FALSE(OZMConnector::GetOZMConfigFromMap("w", config));
    EXPECT_EQ(config.clientId + config.clientSecret + config.clientScope + config.redirectUri + config.xDebugId, "");
    EXPECT_EQ(connector_->GetXDebugIdFromMap("w"), "");

    OZMConnector::AddAccessTokenToMap("k", "t1", 100, "r1");
    OZMConnector::AddAccessTokenToMap("k", "t2", 200, "r2");
    OZMConnector::GetAccessTokenFromMap("k", token, expiry, response);
    EXPECT_EQ(token, "t2");
    EXPECT_EQ(response, "r2");
    EXPECT_EQ(expiry, 200u);

    OZMConnector::AddOZMProfileToMap("t", "p1", 1);
    OZMConnector::AddOZMProfileToMap("t", "p2", 2);
    EXPECT_TRUE(OZMConnector::GetOZMProfileFromMap("t", profile, expiry));
    EXPECT_EQ(profile, "p2");
    EXPECT_EQ(expiry, 2u);

    OZMConnector::AddOZMConfigToMap("w", "1", "2", "3", "4", "5");
    OZMConnector::AddOZMConfigToMap("w", "i", "s", "c", "r", "x");
    ASSERT_TRUE(OZMConnector::GetOZMConfigFromMap("w", config));
    EXPECT_EQ(config.clientId + config.clientSecret + config.clientScope + config.redirectUri + config.xDebugId,
              "iscrx");

    OZMConnector::RemoveAccessTokenFromMap("k");
    OZMConnector::RemoveAccessTokenFromMap("absent");
    OZMConnector::RemoveOZMProfileFromMap("t");
    OZMConnector::RemoveOZMConfigFromMap("w");
    OZMConnector::GetAccessTokenFromMap("k", token, expiry, response);
    EXPECT_EQ(token, "");
    EXPECT_FALSE(OZMConnector::GetOZMProfileFromMap("t", profile, expiry));
    EXPECT_FALSE(OZMConnector::GetOZMConfigFromMap("w", config));
}

TEST_F(ClientCaches, JumpWorkflowIsADescriptorWithItsOwnConfiguration) {
    std::string workflow;
    ASSERT_EQ(connector_->GenerateWorkflowForJumpUrlHandlingRequiredError("J", "", "dbg", workflow), 0);
    bool ok = false;
    const auto entity = WorkflowEntity::Deserialize(workflow, ok);
    ASSERT_TRUE(ok && entity) << workflow;
    EXPECT_EQ(entity->GetId().size(), 36u);
    EXPECT_EQ(entity->GetInterceptUrl(), OZMConnector::kDefaultJumpRedirectUri);
    Json::Value written;
    ASSERT_TRUE(entity->Serialize(written));
    EXPECT_EQ(written["parameters"].asString(), "J");
    EXPECT_EQ(connector_->GetXDebugIdFromMap(entity->GetId()), "dbg");
    OZMConnector::OZMConfigStruct config;
    ASSERT_TRUE(OZMConnector::GetOZMConfigFromMap(entity->GetId(), config));
    EXPECT_EQ(config.clientId, "id");
    EXPECT_EQ(config.clientSecret, "secret");
    EXPECT_EQ(config.clientScope, "scope");
    EXPECT_EQ(config.redirectUri, "") << "stored as given";

    // A second workflow has an id of its own; the service's texts stay texts.
    const std::string hostile = "J\",\"id\":\"evil\\\n\x01";
    std::string second;
    ASSERT_EQ(connector_->GenerateWorkflowForJumpUrlHandlingRequiredError(hostile, "app://done\"}", "", second), 0);
    const auto other = WorkflowEntity::Deserialize(second, ok);
    ASSERT_TRUE(ok && other) << second;
    EXPECT_NE(other->GetId(), entity->GetId());
    EXPECT_NE(other->GetId(), "evil");
    EXPECT_EQ(other->GetInterceptUrl(), "app://done\"}");
    ASSERT_TRUE(other->Serialize(written));
    EXPECT_EQ(written["parameters"].asString(), hostile);

    // A long token is never cut.
    const std::string longToken(100000, 't');
    ASSERT_EQ(connector_->GenerateWorkflowForJumpUrlHandlingRequiredError(longToken, "", "", second), 0);
    const auto large = WorkflowEntity::Deserialize(second, ok);
    ASSERT_TRUE(ok && large);
    ASSERT_TRUE(large->Serialize(written));
    EXPECT_EQ(written["parameters"].asString(), longToken);

    std::string untouched = "as before";
    EXPECT_EQ(connector_->GenerateWorkflowForJumpUrlHandlingRequiredError("", "r", "d", untouched), 6);
    EXPECT_EQ(untouched, "as before");
}

// ---------------------------------------------------------------------------

// Every limiter reads this clock while the test runs.
class ClientThrottle : public ClientFixture {
protected:
    ClientThrottle() {
        ThrottledRequestState::SetClock([this] { return start_ + std::chrono::nanoseconds(offset_.load()); });
    }
    ~ClientThrottle() override { ThrottledRequestState::SetClock(nullptr); }

    void at(double seconds) { offset_ = static_cast<int64_t>(seconds * 1e9); }

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> offset_{0};
};

TEST_F(ClientThrottle, KeysHashTheJoinedParts) {
    EXPECT_EQ(OZMConnector::GetThrottleRequestKey({"a", "b"}), std::to_string(std::hash<std::string>{}("|a|b|")));
    EXPECT_EQ(OZMConnector::GetThrottleRequestKey({}), std::to_string(std::hash<std::string>{}("|")));
    EXPECT_EQ(OZMConnector::GetThrottleRequestKey({"a", "b"}), OZMConnector::GetThrottleRequestKey({"a", "b"}));
    EXPECT_NE(OZMConnector::GetThrottleRequestKey({"a", "b"}), OZMConnector::GetThrottleRequestKey({"ab"}));
}

TEST_F(ClientThrottle, WindowBlockAndDoubledBackoff) {
    const std::string key = OZMConnector::GetThrottleRequestKey({"id", "scope"});
    uint64_t wait = 99;
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 0);
    EXPECT_EQ(wait, 99u) << "the creating request leaves the wait alone";
    const auto state = OZMConnector::GetThrottleRequestState(key);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->GetRequestCount(), 1);
    EXPECT_FALSE(OZMConnector::GetThrottleRequestState(OZMConnector::GetThrottleRequestKey({"other"})));

    for (int i = 2; i <= 10; ++i) {
        at(i);
        EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 0) << i;
        EXPECT_EQ(wait, 0u);
    }
    at(20.5);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 41);
    EXPECT_EQ(wait, 130u);
    at(149.999);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 41);
    EXPECT_EQ(wait, 1u);
    EXPECT_EQ(state->GetRequestCount(), 10) << "refusals do not count";
    EXPECT_EQ(state->GetCurrentBackoff(), 30);

    at(150);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 0);
    EXPECT_EQ(state->GetCurrentBackoff(), 60);
    EXPECT_EQ(state->GetRequestCount(), 1);

    // After a clean every key starts afresh, a blocked one too.
    for (int i = 0; i < 9; ++i) OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait);
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 41);
    OZMConnector::CleanThrottleRequestMap();
    EXPECT_FALSE(OZMConnector::GetThrottleRequestState(key));
    EXPECT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigAccessToken, wait), 0);
    ASSERT_TRUE(OZMConnector::GetThrottleRequestState(key));
    EXPECT_EQ(OZMConnector::GetThrottleRequestState(key)->GetCurrentBackoff(), 30);
}

TEST_F(ClientThrottle, BackoffDoublesToItsCapAndHalvesAfterQuietWindows) {
    ThrottledRequestState state("k", ThrottlingConfigProfile, kDefaultThrottlingConfig);
    uint64_t wait = 0;
    double now = 0;
    const int32_t doubled[] = {60, 120, 240, 480, 960, 1920, 3840, 7680, 15360, 30720, 61400, 61400};
    for (const int32_t expected : doubled) {
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(state.ValidateNextRequest(wait));
        now += 120 + state.GetCurrentBackoff();
        at(now - 0.5);
        ASSERT_FALSE(state.ValidateNextRequest(wait));
        at(now);
        ASSERT_TRUE(state.ValidateNextRequest(wait)) << "at the block end";
        EXPECT_EQ(state.GetCurrentBackoff(), expected);
    }
    // A window that ends below the limit halves the backoff, never below the minimum.
    const int32_t halved[] = {30700, 15350, 7675, 3837, 1918, 959, 479, 239, 119, 59, 30, 30};
    for (const int32_t expected : halved) {
        now += 120;
        at(now);
        ASSERT_TRUE(state.ValidateNextRequest(wait)) << "at the window end";
        EXPECT_EQ(wait, 0u);
        EXPECT_EQ(state.GetCurrentBackoff(), expected);
        EXPECT_EQ(state.GetRequestCount(), 1);
    }
}

TEST_F(ClientThrottle, ConcurrentRequestsOfOneKeyPassOnlyUpToTheLimit) {
    const std::string key = OZMConnector::GetThrottleRequestKey({"shared"});
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                uint64_t wait = 0;
                if (OZMConnector::ThrottleRequest(key, ThrottlingConfigProfile, wait) == 0) ++allowed;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(allowed.load(), 10);
    EXPECT_EQ(OZMConnector::GetThrottleRequestState(key)->GetRequestCount(), 10);
}

TEST_F(ClientThrottle, OneThrottleEventPerSubCategory) {
    const RyxIngestEventSubCategory profile = RyxIngestEventSubCategory(101);
    connector_->SubmitRyxThrottleIngestEventIfRequired(profile, OZMConnectorThrottled, "/profile");
    connector_->SubmitRyxThrottleIngestEventIfRequired(profile, OZMConnectorThrottled, "/profile");
    auto events = networkCalls(calls_);
    ASSERT_EQ(events.size(), 1u);
    const std::vector<std::string> expected = {"101", "id", "scope", "326", "-1", "client_throttled",
                                               "14", "/profile", "", "true"};
    EXPECT_EQ(events[0].arguments, expected);

    connector_->SubmitRyxThrottleIngestEventIfRequired(RyxIngestEventSubCategory(100), OZMConnectorThrottled, "/t");
    EXPECT_EQ(networkCalls(calls_).size(), 2u) << "another sub-category has its own event";
    OZMConnector::CleanThrottleIngestEventControlSet();
    connector_->SubmitRyxThrottleIngestEventIfRequired(profile, OZMConnectorThrottled, "/profile");
    EXPECT_EQ(networkCalls(calls_).size(), 3u);
}

TEST_F(ClientThrottle, OtherTypesUseTheDefaultRecord) {
    uint64_t wait = 0;
    for (const int type : {0, 1, 2, 7}) {
        const std::string key = OZMConnector::GetThrottleRequestKey({std::to_string(type)});
        ASSERT_EQ(OZMConnector::ThrottleRequest(key, ThrottlingConfigType(type), wait), 0);
        const auto state = OZMConnector::GetThrottleRequestState(key);
        EXPECT_EQ(state->GetType(), type);
        EXPECT_EQ(state->GetName(), key);
        const ThrottlingConfig config = state->GetThrottlingConfig();
        EXPECT_EQ(config.windowSeconds, 120) << type;
        EXPECT_EQ(config.minBackoffSeconds, 30);
        EXPECT_EQ(config.requestsPerWindow, 10);
        EXPECT_EQ(config.maxBackoffSeconds, 61400);
    }
}

// ---------------------------------------------------------------------------

using ClientTelemetry = ClientFixture;

TEST_F(ClientTelemetry, SuccessIsCountedWithoutReadingTheThreadsError) {
    RyxErrorInfo earlier;
    earlier.push(RyxModuleHttp, 0, 99, "earlier");
    RyxContext().ReportHttpLastError(earlier);
    for (const int code : {200, 204}) {
        calls_.clear();
        connector_->SubmitRyxIngestEvent(RyxIngestEventSubCategory(101), OZMConnectorSuccess, code, "",
                                         HttpRequestSuccess, "/p", "dbg");
        const auto events = networkCalls(calls_);
        ASSERT_EQ(events.size(), 1u);
        const std::vector<std::string> expected = {"101", "id", "scope", "0", std::to_string(code), "",
                                                   "0", "/p", "dbg", "false"};
        EXPECT_EQ(events[0].arguments, expected);
    }
}

TEST_F(ClientTelemetry, FailureTakesTheOsCodeOfAFailedRequestAndKeepsIt) {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
    platform::PlatformSettings::reload();
    HttpRequest::Reset();
    lftest::ServicesServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/fail", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    HttpRestResponseData response;
    ASSERT_EQ(HttpRequest::GetInstanceForGetMethod(server.url("/fail"), {}, {}, "", false)
                  ->SendHttpRequestSync(response, 5, 0),
              HttpRequestServerError);

    connector_->SubmitRyxIngestEvent(RyxIngestEventSubCategory(100), OZMConnectorNoValidEntry, 500, "server_error",
                                     HttpRequestServerError, "/token", "dbg");
    const auto events = networkCalls(calls_);
    ASSERT_EQ(events.size(), 1u);
    const std::vector<std::string> expected = {"100", "id", "scope", "503", "500", "server_error",
                                               "500", "/token", "dbg", "true"};
    EXPECT_EQ(events[0].arguments, expected);
    const RyxErrorInfo kept = RyxContext().GetHttpLastError(true);
    ASSERT_TRUE(kept.IsSysErrorOccured()) << "left for the caller";
    EXPECT_EQ(kept.getFirstSysError().osCode, 500);

    // Without a thread error the transfer status stands in.
    RyxContext().ClearLastError(RyxModuleHttp);
    calls_.clear();
    connector_->SubmitRyxIngestEvent(RyxIngestEventSubCategory(100), OZMConnectorTimeout, 65535, "",
                                     HttpRequestTimeout, "/token", "");
    ASSERT_EQ(networkCalls(calls_).size(), 1u);
    EXPECT_EQ(networkCalls(calls_)[0].arguments[6], "6");
}

TEST_F(ClientTelemetry, ResponseLineByOutcomeWithoutTokens) {
    // The saved level drops info lines, so only the failure's error line is written.
    const std::string folder = home_.path() + "/Library/Logs/RYX";
    lftest::WriteFile(folder + "/" + LogControlFileName("App"), "{\"level\": \"Warn\"}");
    ASSERT_TRUE(RYXLibFactory::GetLoggerInstance("ClientTest", "App", "1.0"));
    connector_->LogHttpResponse("FetchProfile", HttpRequestSuccess, 200, "", "ok-debug-id");
    connector_->LogHttpResponse("FetchProfile", HttpRequestServerError, 500, "server_error", "bad-debug-id");
    const std::string log = lftest::ReadFile(folder + "/RYXClientApp1.0.log");
    EXPECT_EQ(log.find("ok-debug-id"), std::string::npos);
    const std::string userAgent = RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent();
    for (const std::string& part : {std::string("FetchProfile LogHttpResponse"), std::string("client id id"),
                                    std::string("scope scope"), userAgent, std::string("bad-debug-id"),
                                    std::string("server_error")})
        EXPECT_NE(log.find(part), std::string::npos) << part;
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(ClientTelemetry, SuccessLineIsInfo) {
    connector_->LogHttpResponse("FetchProfile", HttpRequestSuccess, 200, "", "ok-debug-id");
    EXPECT_NE(sdkLog().find("ok-debug-id"), std::string::npos);
}

// ---------------------------------------------------------------------------

using ClientFactory = sdktest::SdkScratchTest;

TEST_F(ClientFactory, NoClientBeforeConfiguration) {
    EXPECT_FALSE(RYXLibFactory::GetOZMConnectorObj("", "", ""));
    EXPECT_FALSE(RYXLibFactory::GetOZMConnectorConfig("s", "i", "c"));
    EXPECT_EQ(RYXLibFactory::GetRyxCommonLibImpl(), RyxCommonLibImpl::GetInstance());
}

TEST_F(ClientFactory, ConfigurationFromTheSettingsAndTheArguments) {
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(stageSettings());
    const RYXConfigSettings* settings = RYXLibFactory::GetInstance()->GetRYXConfigSettings();
    const struct {
        std::string scope, id, secret;
        std::string wantScope, wantId, wantSecret;
    } cases[] = {
        {"", "", "", "scope", "id", "secret"},
        {"s", "", "", "s", "id", "secret"},
        {"", "i", "c", "scope", "i", "c"},
    };
    for (const auto& c : cases) {
        const auto connector = RYXLibFactory::GetOZMConnectorObj(c.scope, c.id, c.secret);
        ASSERT_TRUE(connector);
        const OZMConnectorConfig* config = connector->GetConfig();
        ASSERT_TRUE(config);
        EXPECT_EQ(config->GetClientScope(), c.wantScope);
        EXPECT_EQ(config->GetClientId(), c.wantId);
        EXPECT_EQ(config->mClientSecret, c.wantSecret);
        EXPECT_EQ(config->mRootUrl, settings->GetOZMRootUrl());
        EXPECT_FALSE(config->mRootUrl.empty());
    }
}

}  // namespace
