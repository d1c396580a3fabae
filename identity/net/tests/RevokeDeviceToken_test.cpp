#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/TarvoEndpointPaths.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/net/HttpRequest.h"
#include "identity/net/OZMConnector.h"
#include "identity/net/tests/ClientCacheProbe.h"
#include "platform/PlatformSettings.h"
#include "testing/services/IdentityService.h"
#include "testing/services/LocalIdentityServer.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/RawHttpListener.h"

namespace {

using namespace tarvo::ryx::internal;

// The SDK in its test profile, every root at a local identity service over
// TLS, with empty client caches and no proxy of the machine.
class RevokeDeviceToken : public sdktest::SdkScratchTest {
protected:
    RevokeDeviceToken() {
        platform::PlatformSettings::reload();
        HttpRequest::Reset();
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "client-1", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0",
            tarvo::ryx::TarvoEnvironmentStage, nullptr));
        client_ = RYXLibFactory::GetOZMConnectorObj("", "", "");
        OZMConnector::CleanAllCachedMaps();
    }
    ~RevokeDeviceToken() override {
        // Before the service's routes go with it.
        server_.stop();
        OZMConnector::CleanAllCachedMaps();
        HttpRequest::Reset();
    }

    // A client of its own configuration, against root.
    static std::unique_ptr<OZMConnector> clientFor(const std::string& clientId, const std::string& root) {
        return std::make_unique<OZMConnector>(std::make_unique<OZMConnectorConfig>(clientId, "secret", "scope", root));
    }
    std::vector<RyxIngestCall> revocationEvents() const {
        std::vector<RyxIngestCall> events;
        for (const auto& call : calls_)
            if (call.kind == "network" && !call.arguments.empty() && call.arguments[0] == "103") events.push_back(call);
        return events;
    }

    lftest::LocalIdentityServer identity_;
    lftest::TestCertificates& certs_ = identity_.certs;
    lftest::ServicesServer& server_ = identity_.server;
    lftest::IdentityService& service_ = identity_.service;
    const bool& started_ = identity_.started;
    std::unique_ptr<OZMConnector> client_;
};

TEST_F(RevokeDeviceToken, VersionChoosesThePathAndTelemetryNamesTheFirst) {
    ASSERT_TRUE(started_);
    ASSERT_TRUE(client_);
    const struct {
        int version;
        const char* path;
    } cases[] = {{0, kOZMRevokeDeviceTokenURLPath}, {1, kOZMRevokeDeviceTokenURLPathV2}, {2, kOZMRevokeDeviceTokenURLPath}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        server_.clearReceived();
        calls_.clear();
        EXPECT_EQ(client_->RevokeDeviceToken("dt-1", OzmEndPointVersion(c.version)), OZMConnectorSuccess);
        EXPECT_EQ(server_.receivedCount(c.path), 1u);
        EXPECT_EQ(server_.received().size(), 1u);
        const auto events = revocationEvents();
        ASSERT_EQ(events.size(), 1u);
        ASSERT_GT(events[0].arguments.size(), 7u);
        EXPECT_EQ(events[0].arguments[4], "200");
        EXPECT_EQ(events[0].arguments[7], kOZMRevokeDeviceTokenURLPath);
    }
}

TEST_F(RevokeDeviceToken, FormBodyAndHeadersInOrder) {
    ASSERT_TRUE(started_);
    ASSERT_EQ(client_->RevokeDeviceToken("dt-1", OzmEndPointVersion1), OZMConnectorSuccess);
    const lftest::ReceivedRequest request = server_.received().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query, "");
    EXPECT_EQ(request.body, "token_type=device_token&token=dt-1&client_id=client-1&cascading=all");
    EXPECT_EQ(request.body.find("secret"), std::string::npos);
    EXPECT_EQ(request.header("X-OZM-ClientId"), "client-1");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.header("User-Agent"), RYXLibFactory::GetInstance()->GetRYXConfigSettings()->GetUserAgent());
    EXPECT_FALSE(request.hasHeader("Connection"));

    // On the wire, in the order the client gives them.
    lftest::RawHttpListener listener;
    ASSERT_TRUE(listener.start());
    EXPECT_EQ(clientFor("client-1", listener.url(""))->RevokeDeviceToken("dt-1", OzmEndPointVersion1),
              OZMConnectorSuccess);
    ASSERT_TRUE(listener.waitForCount(1, 5000));
    std::vector<std::string> names;
    for (const std::string& line : listener.received().at(0).headerLines())
        names.push_back(line.substr(0, line.find(':')));
    const auto at = [&names](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
    EXPECT_LT(at("X-OZM-ClientId"), at("Content-Type"));
    EXPECT_LT(at("Content-Type"), at("User-Agent"));
    EXPECT_LT(at("User-Agent"), long(names.size()));
    EXPECT_EQ(at("Connection"), long(names.size()));
}

TEST_F(RevokeDeviceToken, ValuesWithFormSeparatorsStayOneValue) {
    ASSERT_TRUE(started_);
    const std::string token = "dt&token_type=x+y=z";
    const std::string clientId = "c&cascading=none";
    EXPECT_EQ(clientFor(clientId, server_.url(""))->RevokeDeviceToken(token, OzmEndPointVersion1),
              OZMConnectorSuccess);
    const auto pairs = lftest::IdentityService::formPairs(server_.received().at(0).body);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"token_type", "device_token"}, {"token", token}, {"client_id", clientId}, {"cascading", "all"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_EQ(server_.received().at(0).header("X-OZM-ClientId"), clientId);
}

TEST_F(RevokeDeviceToken, OnlyAcceptanceEmptiesTheCaches) {
    ASSERT_TRUE(started_);
    const struct {
        int status;
        OZMConnectorStatus result;
    } cases[] = {
        {204, OZMConnectorNoValidEntry},
        {401, OZMConnectorAuthenticationRequired},
        {407, OZMConnectorProxyError},
        {500, OZMConnectorNoValidEntry},
        {0, OZMConnectorSuccess},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        sdktest::FillClientCaches(*client_);
        server_.clearFaults();
        if (c.status != 0) server_.setFault(kOZMRevokeDeviceTokenURLPath, lftest::Fault{c.status, 0, false, -1, -1});
        EXPECT_EQ(client_->RevokeDeviceToken("dt-1", OzmEndPointVersion1), c.result);
        const std::vector<std::string> held = sdktest::HeldClientCaches(*client_, calls_);
        EXPECT_EQ(held, c.result == OZMConnectorSuccess ? std::vector<std::string>{} : sdktest::AllClientCaches());
    }
}

TEST_F(RevokeDeviceToken, EmptyClientIdSendsNothing) {
    ASSERT_TRUE(started_);
    EXPECT_EQ(clientFor("", server_.url(""))->RevokeDeviceToken("dt-1", OzmEndPointVersion1), OZMConnectorInvalidInput);
    EXPECT_TRUE(server_.received().empty());
    EXPECT_TRUE(revocationEvents().empty());
}

// The client's time-out is fixed at 60 seconds of silence, which the transfer
// notices a few seconds late: this case takes over a minute, and the answer
// is held back well beyond that.
TEST_F(RevokeDeviceToken, TimeOutIsNotRetriedAndNotReported) {
    ASSERT_TRUE(started_);
    sdktest::FillClientCaches(*client_);
    server_.setFault(kOZMRevokeDeviceTokenURLPath, lftest::Fault{0, 90000, false, -1, -1});
    EXPECT_EQ(client_->RevokeDeviceToken("dt-1", OzmEndPointVersion1), OZMConnectorTimeout);
    EXPECT_EQ(server_.receivedCount(kOZMRevokeDeviceTokenURLPath), 1u);
    EXPECT_TRUE(revocationEvents().empty());
    server_.clearFaults();
    EXPECT_EQ(sdktest::HeldClientCaches(*client_, calls_), sdktest::AllClientCaches());
}

}  // namespace
