#include <filesystem>
#include <string>
#include <vector>

#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/SecureClock.h"
#include "identity/net/tests/TokenServiceFixture.h"
#include "identity/telemetry/tests/IngestTestEnv.h"
#include "testing/support/RawHttpListener.h"

namespace {

using namespace ingesttest;

class IngestUpload : public IngestTest {
protected:
    ~IngestUpload() override { RyxDeploymentSettings::clearOverridesForTesting(); }

    static int32_t post(int timeout = 5) {
        return RyxIngestManager::GetInstance()->PostRyxIngestEventToFerrow(R"({"events":[]})", timeout);
    }
    // Points the stage ingestion root at url and configures the SDK afresh.
    static void ingestAt(const std::string& url) {
        RyxDeploymentSettings::overrideForTesting(std::string(RyxDeploymentSettings::kIngestRootUrl) + ".2", url);
        configure();
    }
    // Every SDK log file of the home, joined.
    std::string allLogs() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(home_.path() + "/Library/Logs/RYX"))
            if (entry.is_regular_file()) text += lftest::ReadFile(entry.path().string());
        return text;
    }
};

TEST_F(IngestUpload, SendsItsFourHeadersInOrderWithoutACachedToken) {
    lftest::RawHttpListener listener;
    ASSERT_TRUE(listener.start());
    ingestAt(listener.url("/"));
    ASSERT_EQ(post(), 0);
    ASSERT_TRUE(listener.waitForCount(1, 3000));
    const lftest::RawHttpRequest request = listener.received().at(0);
    EXPECT_EQ(request.requestLine(), "POST / HTTP/1.1");
    EXPECT_EQ(request.body, R"({"events":[]})");
    std::vector<std::string> lines = request.headerLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("Host: ", 0), 0u) << lines.front();
    lines.erase(lines.begin());
    const std::string userAgent = RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent();
    const std::vector<std::string> own = {
        "Content-Type: application/json", "Connection: close", "User-Agent: " + userAgent,
        "X-Api-Key: " + RyxDeploymentSettings::get(RyxDeploymentSettings::kIngestApiKey)};
    ASSERT_GE(lines.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + own.size()), own);
    for (const auto& line : lines) EXPECT_EQ(line.rfind("Authorization", 0), std::string::npos) << line;
}

TEST_F(IngestUpload, ResultsByTheServiceAnswer) {
    const struct {
        const char* name;
        int status;          // 0: the fault below instead of an answer
        const char* body;
        lftest::Fault fault;
        int32_t result;
        const char* logged;  // a text of the error line, null: none
    } cases[] = {
        {"200", 200, "{}", {}, 0, nullptr},
        {"403 with message", 403, R"({"error-response":{"message":"m-quota"}})", {}, 4, "refused with HTTP 403: m-quota"},
        {"403 not JSON", 403, "<html>no</html>", {}, 4, "refused with HTTP 403: \""},
        {"500", 0, "", {500, 0, false, -1, 1}, 3, "failed with status 15"},
        {"time-out", 0, "", {0, 4000, false, -1, 1}, 3, "failed with status 6"},
        {"dropped", 0, "", {0, 0, true, -1, 1}, 3, "failed with status"},
    };
    for (const auto& c : cases) {
        if (c.status != 0)
            ingestion_.answerWith(c.status, c.body);
        else
            server_.setFault(lftest::IngestionService::path(), c.fault);
        const size_t before = ingestion_.uploads().size();
        const std::string logBefore = allLogs();
        EXPECT_EQ(post(1), c.result) << c.name;
        EXPECT_EQ(ingestion_.uploads().size(), before + 1) << c.name;
        const std::string added = allLogs().substr(logBefore.size());
        if (c.logged) {
            EXPECT_NE(added.find(c.logged), std::string::npos) << c.name << "\n" << added;
        }
        server_.clearFaults();
        ingestion_.answerWith(200, "{}");
    }
}

TEST_F(IngestUpload, FailsBeforeOrWithoutAnExchange) {
    // No request layer: refused at once, nothing reaches the service.
    HttpRequest::CancelAllRequests();
    EXPECT_EQ(post(), 3);
    HttpRequest::Reset();
    EXPECT_EQ(ingestion_.uploads().size(), 0u);

    ingestAt("");
    EXPECT_EQ(post(), 2);

    lftest::ServicesServer closed;
    ASSERT_TRUE(closed.start());
    const std::string refused = closed.url("/");
    closed.stop();
    ingestAt(refused);
    EXPECT_EQ(post(), 3);

    RYXLibFactory::GetInstance()->SetRYXConfigSettings(nullptr);
    EXPECT_EQ(post(), 6);
    EXPECT_EQ(ingestion_.uploads().size(), 0u);
}

TEST_F(IngestUpload, TheTokenStepNeverAsksTheService) {
    std::string token = "stale";
    // No stored record of a signed-in user.
    EXPECT_EQ(RyxIngestManager::GetInstance()->GetAccessToken(token), tarvo::ryx::RyxStatusCode(322));
    EXPECT_TRUE(token.empty());
    EXPECT_TRUE(server_.received().empty());
    RYXLibFactory::GetInstance()->SetRYXConfigSettings(nullptr);
    EXPECT_EQ(RyxIngestManager::GetInstance()->GetAccessToken(token), tarvo::ryx::RyxStatusCode(6));
}

TEST_F(IngestUpload, TheErrorMessageOfAnAnswer) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"error-response":{"message":"m"}})", "m"},
        {R"({"error-response":{"message":"m","code":7},"x":1})", "m"},
        {R"({"error-response":{}})", ""},
        {R"({"other":{"message":"m"}})", ""},
        {R"({"error-response":5})", ""},
        {R"({"error-response":[1]})", ""},
        {R"({"error-response":{"message":{"a":1}}})", ""},
        {R"({"error-response":{"message":12}})", "12"},  // a number reads as text
        {R"([1,2])", ""},
        {"not json", ""},
        {"", ""},
    };
    RyxIngestManager* manager = RyxIngestManager::GetInstance();
    for (const auto& c : cases) EXPECT_EQ(manager->ErrorStringFromResponse(c.text), c.message) << c.text;
    EXPECT_EQ(manager->ErrorStringFromResponse(std::string(5000, '[') + std::string(5000, ']')), "");
}

TEST_F(IngestUpload, NeitherTheKeyNorATokenReachesTheLog) {
    RyxIngestManager::SetWaitDivisorForTesting(100);
    RyxIngestManager::StartIngest(OperatingMode(1));
    for (int i = 0; i < 10; ++i) RyxIngestManager::AddEvent(Tagged(std::to_string(i)));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 3000));
    ingestion_.answerWith(403, R"({"error-response":{"message":"denied"}})");
    EXPECT_EQ(post(), 4);
    RyxIngestManager::Shutdown();
    const std::string key = RyxDeploymentSettings::get(RyxDeploymentSettings::kIngestApiKey);
    ASSERT_FALSE(key.empty());
    const std::string logs = allLogs();
    EXPECT_NE(logs.find("denied"), std::string::npos);
    EXPECT_EQ(logs.find(key), std::string::npos);
    EXPECT_EQ(logs.find("Bearer"), std::string::npos);
}

// A signed-in user against the local identity service, so that the client's
// token cache is filled by a real exchange; uploads go to a raw listener.
class IngestUploadSignedIn : public sdktest::TokenServiceTest {
protected:
    IngestUploadSignedIn() {
        EXPECT_TRUE(listener_.start());
        // The settings take the ingestion root when made: the same client, made again after the override.
        RyxDeploymentSettings::overrideForTesting(std::string(RyxDeploymentSettings::kIngestRootUrl) + ".2",
                                                  listener_.url("/"));
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            kClientId, "secret-1", kScope, "app", "9.1", kRyxLibVersion, "LNX", "12.0.0",
            tarvo::ryx::TarvoEnvironmentStage, nullptr));
    }
    ~IngestUploadSignedIn() override {
        RyxIngestManager::Shutdown();
        RyxDeploymentSettings::clearOverridesForTesting();
    }

    // The upload's own headers after "Host", in order.
    std::vector<std::string> uploadHeaders() {
        const size_t before = listener_.received().size();
        EXPECT_EQ(RyxIngestManager::GetInstance()->PostRyxIngestEventToFerrow(R"({"events":[]})", 5), 0);
        EXPECT_TRUE(listener_.waitForCount(before + 1, 3000));
        if (listener_.received().size() <= before) return {};
        std::vector<std::string> lines = listener_.received().at(before).headerLines();
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    static bool hasAuthorization(const std::vector<std::string>& lines) {
        for (const auto& line : lines)
            if (line.rfind("Authorization", 0) == 0) return true;
        return false;
    }

    static constexpr const char* kScope = "openid,profile email";
    lftest::RawHttpListener listener_;
};

TEST_F(IngestUploadSignedIn, CarriesTheCachedAccessTokenOnlyWhileTheClientHoldsOne) {
    ASSERT_TRUE(started_);
    const std::string deviceToken = service_.issueDeviceToken(lftest::IdentityService::testUser().userId, kClientId);
    ASSERT_EQ(manager()->SaveUserPrincipal(deviceToken, "id-1", false, "{}"), PrincipalMgrSuccess);
    ASSERT_EQ(storedDeviceToken(), deviceToken);
    const std::string userAgent = RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent();
    const std::vector<std::string> own = {
        "Content-Type: application/json", "Connection: close", "User-Agent: " + userAgent,
        "X-Api-Key: " + RyxDeploymentSettings::get(RyxDeploymentSettings::kIngestApiKey)};

    // Signed in but nothing cached yet: the key alone, and the upload never asks for a token.
    std::vector<std::string> lines = uploadHeaders();
    ASSERT_GE(lines.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + own.size()), own);
    EXPECT_FALSE(hasAuthorization(lines));
    EXPECT_TRUE(tokenRequests().empty());

    std::string response;
    bool changed = false;
    std::string xDebugId;
    ASSERT_EQ(client()->FetchAccessTokenFromDeviceToken(deviceToken, "dev", response, changed, xDebugId, false),
              OZMConnectorSuccess);
    const std::string accessToken = service_.issuedAccessTokens().back();
    ASSERT_FALSE(accessToken.empty());

    // Cached: a fifth header right after the key, and still no token request of its own.
    lines = uploadHeaders();
    ASSERT_GT(lines.size(), own.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + own.size()), own);
    EXPECT_EQ(lines[own.size()], "Authorization: Bearer " + accessToken);
    EXPECT_EQ(tokenRequests().size(), 1u);

    // An entry that has reached its expiry no longer counts as held.
    OZMConnector::AddAccessTokenToMap(
        OZMConnector::GetAccessTokenCacheKey(kClientId, kScope, deviceToken), accessToken,
        SecureClock::GetCurrentTimestamp(0), "{}");
    EXPECT_FALSE(hasAuthorization(uploadHeaders()));
    EXPECT_EQ(tokenRequests().size(), 1u);

    EXPECT_EQ(sdkLog().find(accessToken), std::string::npos);
}

}  // namespace
