#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxFileLocations.h"
#include "identity/frame/RyxJson.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/net/HttpRequest.h"
#include "identity/telemetry/RyxIngestEvent.h"
#include "identity/telemetry/RyxIngestManager.h"
#include "platform/PlatformSettings.h"
#include "testing/services/IngestionService.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"

namespace ingesttest {

using namespace tarvo::ryx::internal;

// A record that carries a tag of its own, so that tests can follow it
// through the queue into an upload body.
class TaggedEvent : public RyxIngestEvent {
public:
    TaggedEvent(int32_t subCategory, std::string tag, bool forceSubmit)
        : RyxIngestEvent(RyxIngestEventSubCategory(subCategory)), tag_(std::move(tag)) {
        mForceSubmitBeforeClose = forceSubmit;
    }
    void GetEventInfoJson(Json::Value& data) override { data["test.tag"] = tag_; }
    const std::string& tag() const { return tag_; }

private:
    std::string tag_;
};

inline std::shared_ptr<TaggedEvent> Tagged(const std::string& tag, bool force = false, int32_t subCategory = 100) {
    return std::make_shared<TaggedEvent>(subCategory, tag, force);
}

// The tags of an upload body's records, in order; fails unless the body is
// an object whose only member is the array of records.
inline std::vector<std::string> TagsOf(const std::string& body) {
    Json::Value root;
    EXPECT_TRUE(Json::Reader().parse(body, root)) << body;
    EXPECT_TRUE(root.isObject());
    EXPECT_EQ(root.getMemberNames(), std::vector<std::string>{RyxIngestConstants::mEvents});
    std::vector<std::string> tags;
    const Json::Value& events = root[RyxIngestConstants::mEvents];
    EXPECT_TRUE(events.isArray());
    for (const Json::Value& record : events) tags.push_back(record[RyxIngestConstants::mEventData]["test.tag"].asString());
    return tags;
}

// A scratch home and root, the local ingestion service over TLS at the
// test profile's roots, the SDK configured for the stage environment, and
// records that carry a device identifier. Telemetry is shut down afterwards.
class IngestTest : public sdktest::SdkScratchTest {
protected:
    IngestTest()
        : certs_(certDir_.path()),
          server_(certs_.serverCert, certs_.serverKey),
          ingestion_(server_),
          ca_("TRV_CA_BUNDLE", certs_.caFile),
          deployment_("TRV_DEPLOYMENT", "test") {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"}) unsetenv(name);
        EXPECT_TRUE(server_.start());
        port_ = std::make_unique<lftest::ScopedEnv>("TRV_SERVICES_PORT", std::to_string(server_.port()));
        platform::PlatformSettings::reload();
        HttpRequest::Reset();
        configure();
        RyxIngestEventSources sources;
        sources.deviceId = [] { return std::string("device-1"); };
        RyxIngestEvent::SetSourcesForTesting(sources);
        // The switch file's decision outlives a shutdown: start from "enabled".
        put(switchFile(), "{}");
        RyxIngestManager::LoadIngestSettings();
        std::filesystem::remove(switchFile());
    }
    ~IngestTest() override {
        RyxIngestManager::Shutdown();
        RyxIngestManager::CleanEventQ();
        RyxIngestManager::SetWaitDivisorForTesting(0);
        RyxIngestEvent::SetSourcesForTesting({});
        HttpRequest::Reset();
        server_.stop();
    }

    static void configure() {
        RYXLibFactory::GetInstance()->SetRYXConfigSettings(std::make_unique<RYXConfigSettings>(
            "id", "secret", "scope", "app", "9.1", kRyxLibVersion, "LNX", "12.0.0", tarvo::ryx::TarvoEnvironmentStage,
            nullptr));
    }
    std::string logText() const { return sdkLog(); }
    std::string switchFile() const {
        return home_.path() + "/Library/RYX/" + RyxIngestConstants::mRyxIngestConfigFileStartingName +
               RyxIngestConstants::mRyxIngestConfigFileExt;
    }

    lftest::ScratchDir certDir_;
    lftest::TestCertificates certs_;
    lftest::ServicesServer server_;
    lftest::IngestionService ingestion_;
    lftest::ScopedEnv ca_;
    lftest::ScopedEnv deployment_;
    std::unique_ptr<lftest::ScopedEnv> port_;
};

}  // namespace ingesttest
