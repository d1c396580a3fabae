#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <regex>

#include "identity/frame/DeviceTokenClaims.h"
#include "identity/frame/DeviceTokenParser.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/SecureClock.h"
#include "identity/frame/SessionIdGenerator.h"
#include "identity/platform/CryptoUtility.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

std::string Claims(const std::string& json, bool pad = false) {
    return CryptoUtility().Base64UrlEncode(reinterpret_cast<const unsigned char*>(json.data()), json.size(), pad);
}

class SdkTokenAndClock : public ::testing::Test {
protected:
    SdkTokenAndClock() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        RYXLibFactory::ResetState();
        std::filesystem::create_directories(folder());
        // The error lines go to the default log of the SDK.
        EXPECT_TRUE(RYXLibFactory::GetLoggerInstance("TestComp", "", ""));
    }
    ~SdkTokenAndClock() override { RYXLibFactory::ResetState(); }
    std::string folder() const { return home_.path() + "/Library/Logs/RYX"; }
    std::string log() const { return lftest::ReadFile(folder() + "/RYXClientDefault.log"); }

    bool Parse(const std::string& token) {
        return DeviceTokenParser().ParseDeviceToken(token, first, user, third, client);
    }
    void Preset() { first = user = third = client = "old"; }

    std::string first, user, third, client;
    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
};

TEST_F(SdkTokenAndClock, TokenClaimsAreRead) {
    namespace names = tarvo::ryx::claims;
    Json::Value claims;
    claims[names::kDeviceId] = "dev";
    claims[names::kUserId] = 12345;
    claims[names::kAuthSource] = true;
    claims[names::kClientId] = "client-1";
    const std::string text = Json::writeString(Json::StreamWriterBuilder(), claims);
    ASSERT_TRUE(Parse("h." + Claims(text) + ".s"));
    EXPECT_EQ(first, "dev");
    EXPECT_EQ(user, "12345");
    EXPECT_EQ(third, "true");
    EXPECT_EQ(client, "client-1");
    // A trailing "." adds no piece; an empty header is a piece.
    EXPECT_TRUE(Parse("h." + Claims(text) + ".s."));
    EXPECT_TRUE(Parse("." + Claims(text) + ".s"));
    EXPECT_TRUE(log().empty());
}

TEST_F(SdkTokenAndClock, UnpaddedUrlSafeClaimsReadLikeTheirPaddedForm) {
    const std::string text = "{\"user_id\":\"~~~?>\"}";
    const std::string unpadded = Claims(text);
    ASSERT_NE(unpadded.find_first_of("-_"), std::string::npos) << unpadded;
    ASSERT_NE(unpadded.size() % 4, 0u);
    std::string padded = Claims(text, true);
    for (char& ch : padded) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
    for (const std::string& piece : {unpadded, padded}) {
        user.clear();
        ASSERT_TRUE(Parse("h." + piece + ".s")) << piece;
        EXPECT_EQ(user, "~~~?>") << piece;
    }
}

TEST_F(SdkTokenAndClock, BadTokensGiveFalseAndKeepTheOutputs) {
    const struct {
        std::string token;
        bool logged;
        const char* line;
    } cases[] = {
        {"a.b", false, nullptr},
        {"a.b.c.d", false, nullptr},
        {"h." + Claims("{\"user_id\":\"u\"}") + ".", false, nullptr},  // no signature: two pieces
        {"h..s", true, "failed to parse the token claims."},
        {"h." + Claims("not json") + ".s", true, "failed to parse the token claims."},
        {"h." + Claims("[1]") + ".s", true, "caught an exception"},
        {"h." + Claims("\"text\"") + ".s", true, "caught an exception"},
    };
    for (const auto& c : cases) {
        Preset();
        const std::string before = log();
        EXPECT_FALSE(Parse(c.token)) << c.token;
        EXPECT_EQ(first + user + third + client, "oldoldoldold") << c.token;
        const std::string added = log().substr(before.size());
        if (c.logged) {
            EXPECT_NE(added.find(std::string("ParseDeviceTokenInternal ") + c.line), std::string::npos) << added;
            EXPECT_NE(added.find("Component=RyxSDK_DeviceTokenParser"), std::string::npos) << added;
        } else {
            EXPECT_TRUE(added.empty()) << c.token << ": " << added;
        }
    }
}

TEST_F(SdkTokenAndClock, ClaimsReadBeforeAFailureKeepTheirTexts) {
    Preset();
    EXPECT_FALSE(Parse("h." + Claims("{\"as\":\"A\",\"user_id\":\"U\",\"device_id\":{}}") + ".s"));
    EXPECT_EQ(third, "A");
    EXPECT_EQ(user, "U");
    EXPECT_EQ(first, "old");
    EXPECT_EQ(client, "old");
    Preset();
    EXPECT_TRUE(Parse("h." + Claims("null") + ".s"));
    EXPECT_EQ(first + user + third + client, "");
}

TEST(SdkTokenAndClockTime, TimestampsAndDurations) {
    const unsigned long long now = SecureClock::GetCurrentTimestamp(0);
    EXPECT_GT(now, 1600000000000ULL);
    EXPECT_EQ(SecureClock::GetCurrentTimestamp(now + 100000), now + 100000);
    const struct {
        const char* text;
        bool ok;
        long long micros;
    } cases[] = {{"1500", true, 1500000}, {" -20", true, -20000}, {"42abc", true, 42000},
                 {"abc", false, 7},       {"", false, 7}};
    for (const auto& c : cases) {
        std::chrono::microseconds d(7);
        EXPECT_EQ(SecureClock::ConvertStringToDuration(c.text, d), c.ok) << c.text;
        EXPECT_EQ(d.count(), c.micros) << c.text;
    }
}

TEST(SdkTokenAndClockTime, LocalDateTimeCarriesTheZoneOffset) {
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    // A POSIX rule: no time-zone database needed.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
    const std::string text = SecureClock::GetFormattedLocalDateTimeWithTimeZone();
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-0[45]00$)"))) << text;
}

TEST(SdkTokenAndClockTime, SessionIdIsKeptUntilReInit) {
    SessionIdGenerator::ReInit();
    const std::string a = SessionIdGenerator::GetInstance()->GetSessionId();
    EXPECT_TRUE(std::regex_match(a, std::regex(R"(^[0-9a-f-]{36}\.\d{13}$)"))) << a;
    EXPECT_EQ(SessionIdGenerator::GetInstance()->GetSessionId(), a);
    EXPECT_TRUE(SessionIdGenerator::ReInit());
    EXPECT_NE(SessionIdGenerator::GetInstance()->GetSessionId(), a);
}

}  // namespace
