#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "identity/telemetry/tests/IngestTestEnv.h"

namespace {

using namespace ingesttest;
using Keys = RyxIngestConstants;
using Clock = std::chrono::steady_clock;
using tarvo::ryx::RyxStatusCode;
using tarvo::ryx::RyxSuccess;

// Every record of every upload so far, as its data object.
std::vector<Json::Value> UploadedData(const lftest::IngestionService& ingestion) {
    std::vector<Json::Value> data;
    for (const auto& upload : ingestion.uploads()) {
        Json::Value root;
        EXPECT_TRUE(Json::Reader().parse(upload.body, root)) << upload.body;
        for (const Json::Value& record : root[Keys::mEvents]) data.push_back(record[Keys::mEventData]);
    }
    return data;
}

std::vector<Json::Value> OfSubCategory(const std::vector<Json::Value>& data, int32_t subCategory) {
    const std::string text = RyxIngestConfig::ConvertEnumToStr(RyxIngestEventSubCategory(subCategory));
    std::vector<Json::Value> found;
    for (const Json::Value& d : data) {
        if (d[Keys::mSubcategory].asString() == text) found.push_back(d);
    }
    return found;
}

// Telemetry running with the success count every 0.9 s.
class IngestKindsUpload : public IngestTest {
protected:
    IngestKindsUpload() {
        RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable();
        RyxIngestManager::SetWaitDivisorForTesting(1000);
        RyxIngestManager::StartIngest(OperatingMode(1));
        EXPECT_TRUE(RyxIngestManager::IngestRunning());
    }
    ~IngestKindsUpload() override { RyxIngestEventCountMonitor::GetInstance()->ClearEventMapTable(); }

    // Waits until the records of subCategory number count, or 5 s.
    std::vector<Json::Value> waitFor(int32_t subCategory, size_t count) const {
        const auto end = Clock::now() + std::chrono::seconds(5);
        std::vector<Json::Value> found;
        while (Clock::now() < end) {
            found = OfSubCategory(UploadedData(ingestion_), subCategory);
            if (found.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return found;
    }
};

TEST_F(IngestKindsUpload, CountedSuccessesGoOutAsOneRecordPerSubCategory) {
    for (int i = 0; i < 5; ++i) {
        RyxIngestStorageEvent::SubmitEvent("User DT", RyxIngestStorageOpGet, "0", false, "", RyxIngestStorageParams(),
                                           false);
    }
    for (int i = 0; i < 2; ++i) {
        RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), RyxSuccess, 200, "", 0, "/token", "r",
                                           false);
    }
    const auto tokenReads = waitFor(410, 1);
    const auto exchanges = waitFor(100, 1);
    ASSERT_EQ(tokenReads.size(), 1u);
    EXPECT_EQ(tokenReads[0][Keys::mEventCount].asString(), "5");
    EXPECT_EQ(tokenReads[0][Keys::mWorkflow].asString(), "storage");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0][Keys::mEventCount].asString(), "2");
    EXPECT_EQ(exchanges[0][Keys::mWorkflow].asString(), "network");

    // A single device-token read is not reported.
    RyxIngestStorageEvent::SubmitEvent("User DT", RyxIngestStorageOpGet, "0", false, "", RyxIngestStorageParams(),
                                       false);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(OfSubCategory(UploadedData(ingestion_), 410).size(), 1u);
    EXPECT_EQ(RyxIngestEventCountMonitor::GetInstance()->GetSuccessEventCountAndReset(RyxIngestEventSubCategory(410)),
              0u);
}

TEST_F(IngestKindsUpload, FailureRecordsOfEveryKindReachTheServiceWithoutSecrets) {
    RyxIngestStorageEvent::SubmitEvent("Password", RyxIngestStorageOpSave, "5", true, "save failed",
                                       RyxIngestStorageParams(RyxStorageLocationKeychain), false);
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(100), RyxStatusCode(3), 500, "server fault", 0,
                                       "/token", "r", true);
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "ryxauth://done?code=AUTHCODE", "3",
                                        "page error", nullptr, RyxIngestEventTypeFailure, true);
    RyxIngestProfileEvent::SubmitEvent(RyxIngestEventSubCategory(5), "id", "scope", OperatingMode(1), 9, 407);
    ASSERT_EQ(waitFor(421, 1).size(), 1u);
    ASSERT_EQ(waitFor(100, 1).size(), 1u);
    ASSERT_EQ(waitFor(8, 1).size(), 1u);
    ASSERT_EQ(waitFor(5, 1).size(), 1u);
    EXPECT_EQ(waitFor(421, 1)[0][Keys::mStatusCode].asString(), "240");
    for (const auto& upload : ingestion_.uploads()) {
        EXPECT_EQ(upload.body.find("AUTHCODE"), std::string::npos);
        EXPECT_EQ(upload.body.find("\"secret\""), std::string::npos);
    }
}

TEST_F(IngestKindsUpload, AForceSubmittedRecordIsDroppedOnceTelemetryIsStopped) {
    RyxIngestManager::Shutdown();
    RyxIngestManager::CleanEventQ();
    ASSERT_FALSE(RyxIngestManager::IngestRunning());
    RyxIngestWorkflowEvent::SubmitEvent(RyxIngestEventSubCategory(8), 5, "", "3", "page error", nullptr,
                                        RyxIngestEventTypeFailure, true);
    EXPECT_EQ(RyxIngestManager::GetEventFromQ(), nullptr);
}

}  // namespace
