#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <filesystem>
#include <string>

#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/net/OZMConnector.h"
#include "identity/telemetry/OzmThrottlingConfig.h"
#include "identity/telemetry/ThrottledRequestState.h"

namespace tarvo::ryx::internal {

// Found by argument lookup in the test macros.
bool operator==(const ThrottlingConfig& a, const ThrottlingConfig& b) {
    return a.windowSeconds == b.windowSeconds && a.minBackoffSeconds == b.minBackoffSeconds &&
           a.requestsPerWindow == b.requestsPerWindow && a.maxBackoffSeconds == b.maxBackoffSeconds;
}

std::ostream& operator<<(std::ostream& out, const ThrottlingConfig& c) {
    return out << "{" << c.windowSeconds << ", " << c.minBackoffSeconds << ", " << c.requestsPerWindow << ", "
               << c.maxBackoffSeconds << "}";
}

}  // namespace tarvo::ryx::internal

namespace {

using namespace tarvo::ryx::internal;
using K = RyxServerSettingsConstants;
using sdktest::countOf;

Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(text, value)) << text;
    return value;
}

// A scratch SDK, an injected steady clock and the records at their defaults.
class ThrottlingTest : public sdktest::SdkScratchTest {
protected:
    ThrottlingTest() {
        ThrottledRequestState::SetClock([this] { return start_ + std::chrono::nanoseconds(offset_.load()); });
        OzmThrottlingConfig::GetInstance()->Reset();
        OZMConnector::CleanThrottleRequestMap();
    }
    ~ThrottlingTest() override {
        OZMConnector::CleanThrottleRequestMap();
        OzmThrottlingConfig::GetInstance()->Reset();
        ThrottledRequestState::SetClock(nullptr);
    }

    void at(double seconds) { offset_ = static_cast<int64_t>(seconds * 1e9); }

    static ThrottlingConfig profile() { return OzmThrottlingConfig::GetInstance()->GetProfileConfig(); }
    static ThrottlingConfig accessToken() { return OzmThrottlingConfig::GetInstance()->GetAccessTokenConfig(); }
    static ThrottlingConfig continueToken() { return OzmThrottlingConfig::GetInstance()->GetContinueTokenConfig(); }

    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> offset_{0};
};

TEST_F(ThrottlingTest, ServerRecordsReplaceEachKindAndMissingMembersTakeTheirDefaults) {
    Json::Value throttling(Json::objectValue);
    throttling[K::kProfileWindow] = 60;
    throttling[K::kProfileLimit] = 2;
    throttling[K::kProfileMinBackoff] = 5;
    throttling[K::kAccessTokenLimit] = 3;
    throttling[K::kContinueTokenWindow] = 7;
    throttling[K::kContinueTokenMinBackoff] = 9;
    OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(throttling);
    EXPECT_EQ(profile(), (ThrottlingConfig{60, 5, 2, 61400}));
    EXPECT_EQ(accessToken(), (ThrottlingConfig{120, 30, 3, 61400}));
    EXPECT_EQ(continueToken(), (ThrottlingConfig{7, 9, 10, 61400}));

    // A later object without a member gives the default, not the value before.
    Json::Value later(Json::objectValue);
    later[K::kProfileLimit] = 4;
    OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(later);
    EXPECT_EQ(profile(), (ThrottlingConfig{120, 30, 4, 61400}));
    EXPECT_EQ(continueToken(), kDefaultThrottlingConfig);
    EXPECT_EQ(OzmThrottlingConfig::GetInstance()->GetDefaultConfig(), kDefaultThrottlingConfig);
    // Each applied record is logged with its values.
    EXPECT_NE(sdkLog().find("window 7 s, minimum backoff 9 s, limit 10"), std::string::npos) << sdkLog();

    // Values are taken as they come.
    Json::Value odd(Json::objectValue);
    odd[K::kAccessTokenWindow] = -1;
    odd[K::kAccessTokenLimit] = 0;
    OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(odd);
    EXPECT_EQ(accessToken(), (ThrottlingConfig{-1, 30, 0, 61400}));
}

TEST_F(ThrottlingTest, AMemberOfTheWrongTypeResetsAllKindsWithOneErrorLine) {
    const struct {
        const char* name;
        Json::Value value;
    } cases[] = {{"text", Json::Value("60")},
                 {"array", parse("[60]")},
                 {"object", parse("{\"a\":1}")},
                 {"out of range", Json::Value(Json::Int64(1) << 40)},
                 {"negative out of range", Json::Value(-(Json::Int64(1) << 40))}};
    for (const auto& c : cases) {
        Json::Value earlier(Json::objectValue);
        earlier[K::kProfileLimit] = 2;
        earlier[K::kContinueTokenLimit] = 3;
        OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(earlier);
        ASSERT_EQ(profile().requestsPerWindow, 2);

        const size_t before = countOf(sdkLog(), "Throttling settings not read");
        // The bad member is the last one read, so the kinds before it were already replaced.
        Json::Value throttling(Json::objectValue);
        throttling[K::kProfileLimit] = 5;
        throttling[K::kAccessTokenWindow] = 60;
        throttling[K::kContinueTokenMinBackoff] = c.value;
        OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(throttling);
        EXPECT_EQ(profile(), kDefaultThrottlingConfig) << c.name;
        EXPECT_EQ(accessToken(), kDefaultThrottlingConfig) << c.name;
        EXPECT_EQ(continueToken(), kDefaultThrottlingConfig) << c.name;
        EXPECT_EQ(countOf(sdkLog(), "Throttling settings not read"), before + 1) << c.name;
    }
    EXPECT_EQ(OzmThrottlingConfig::GetInstance()->GetDefaultConfig(), kDefaultThrottlingConfig);
}

TEST_F(ThrottlingTest, AnUpdatedLimitAppliesToKeysCreatedAfterIt) {
    uint64_t wait = 0;
    const std::string before = OZMConnector::GetThrottleRequestKey({"before"});
    ASSERT_TRUE(OZMConnector::CheckAndAddRequestThrottle(before, ThrottlingConfigProfile, wait));

    Json::Value throttling(Json::objectValue);
    throttling[K::kProfileLimit] = 2;
    OzmThrottlingConfig::GetInstance()->DeserialiseAndReset(throttling);

    const std::string key = OZMConnector::GetThrottleRequestKey({"after"});
    at(1);
    EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_FALSE(OZMConnector::CheckAndAddRequestThrottle(key, ThrottlingConfigProfile, wait));
    EXPECT_GE(wait, 1u);
    // The key made before the update keeps its copy of the old record.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(before, ThrottlingConfigProfile, wait));
    // Other kinds and the default record are untouched.
    const std::string other = OZMConnector::GetThrottleRequestKey({"token"});
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(OZMConnector::CheckAndAddRequestThrottle(other, ThrottlingConfigAccessToken, wait)) << i;
}

TEST_F(ThrottlingTest, HalvingTruncatesBeforeTheMinimumApplies) {
    // Full windows double the backoff up to a cap of 90, then quiet windows halve it.
    const struct {
        int32_t minBackoff;
        std::vector<int32_t> halved;
    } cases[] = {{30, {45, 30, 30}}, {20, {45, 22, 20}}};
    for (const auto& c : cases) {
        at(0);
        ThrottledRequestState state("k", ThrottlingConfigProfile, ThrottlingConfig{120, c.minBackoff, 2, 90});
        uint64_t wait = 0;
        double windowStart = 0;
        while (state.GetCurrentBackoff() < 90) {
            ASSERT_TRUE(state.ValidateNextRequest(wait));  // the window reaches its limit
            windowStart += 120 + state.GetCurrentBackoff();
            at(windowStart);
            ASSERT_TRUE(state.ValidateNextRequest(wait));  // the block is over
        }
        for (const int32_t expected : c.halved) {
            windowStart += 120;
            at(windowStart);
            ASSERT_TRUE(state.ValidateNextRequest(wait));
            EXPECT_EQ(state.GetCurrentBackoff(), expected) << "minimum " << c.minBackoff;
        }
    }
}

TEST_F(ThrottlingTest, ServerValuesAtTheEdgesOfTheirRangeDecideWithoutOverflow) {
    const struct {
        ThrottlingConfig config;
        bool secondAllowed;
    } cases[] = {
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, true},
        {{INT32_MAX, INT32_MAX, 1, INT32_MAX}, false},
        {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, true},
        {{0, 0, 0, 0}, true},
        {{-5, -5, 1, -1}, true},
    };
    for (const auto& c : cases) {
        at(0);
        ThrottledRequestState state("edge", ThrottlingConfigProfile, c.config);
        uint64_t wait = 0;
        at(1);
        EXPECT_EQ(state.ValidateNextRequest(wait), c.secondAllowed) << c.config;
        if (!c.secondAllowed) {
            // Window end plus backoff, both at the 32-bit maximum, less the second gone.
            EXPECT_EQ(wait, uint64_t{INT32_MAX} * 2);
        }
        at(1e9);
        state.ValidateNextRequest(wait);
    }
}

TEST_F(ThrottlingTest, DecisionsAreLoggedAtDebugLevelWithoutChangingThem) {
    // The debug marker in the log folder lowers the SDK log to debug.
    sdktest::SdkScratchTest::put(home_.path() + "/Library/Logs/RYX/RYXClientDefault.debug", "");
    ThrottledRequestState state("logged-key", ThrottlingConfigProfile, ThrottlingConfig{120, 30, 2, 61400});
    uint64_t wait = 0;
    at(1);
    ASSERT_TRUE(state.ValidateNextRequest(wait));
    at(2);
    ASSERT_FALSE(state.ValidateNextRequest(wait));
    at(130);
    ASSERT_FALSE(state.ValidateNextRequest(wait));
    at(150);
    ASSERT_TRUE(state.ValidateNextRequest(wait));
    const std::string log = sdkLog();
    for (const char* line : {"Throttle logged-key type 0 initialised", "reached the limit 2",
                             "refused, block ends at", "refused in the backoff", "backoff doubled to 60 s",
                             "Throttle logged-key type 0 new window"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(ThrottledRequestState::kComponentName), std::string::npos);
}

}  // namespace
