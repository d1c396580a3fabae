#include <gtest/gtest.h>

#include <vector>

#include "identity/telemetry/LogControl.h"
#include "identity/telemetry/RyxIngestSubmitters.h"

namespace {

using namespace tarvo::ryx::internal;

TEST(RyxIngestSeams, RecordsAreDroppedButTheRecorderSeesEachCall) {
    std::vector<RyxIngestCall> calls;
    SetRyxIngestRecorder([&](const RyxIngestCall& call) { calls.push_back(call); });
    EXPECT_FALSE(RyxIngestManager::IngestRunning());
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(446), tarvo::ryx::RyxStatusCode(506), "", "enc",
                                       RyxIngestEventTypeFailure, RyxIngestStorageParams(), false);
    RyxIngestStorageEvent::SubmitEvent(RyxIngestEventSubCategory(461), tarvo::ryx::RyxSuccess, "", "ok",
                                       RyxIngestEventTypeSuccess, RyxIngestStorageParams(), false);
    RyxIngestNetworkEvent::SubmitEvent(RyxIngestEventSubCategory(107), "client", "a,b", tarvo::ryx::RyxSuccess, 200,
                                       "", 0, "/path", "req", RyxIngestEventTypeSuccess);
    RyxIngestStorageEvent::SubmitEvent("User DT", RyxIngestStorageOpSave, "-1", true, "save failed",
                                       RyxIngestStorageParams(RyxStorageLocation(2)), false);
    SetRyxIngestRecorder(nullptr);
    RyxIngestStorageEvent::SubmitEvent(RyxIngestStorageOpGet, "0", false, RyxIngestStorageParams(), false);
    ASSERT_EQ(calls.size(), 4u);
    // An empty OS error becomes "-1" for a failure and "0" for success.
    EXPECT_EQ(calls[0].kind, "storage");
    EXPECT_EQ((std::vector<std::string>(calls[0].arguments.begin(), calls[0].arguments.begin() + 6)),
              (std::vector<std::string>{"446", "506", "-1", "enc", "-1", "1"}));
    EXPECT_EQ(calls[1].arguments[2], "0");
    EXPECT_EQ(calls[2].kind, "network");
    EXPECT_EQ(calls[2].arguments[2], "a,b");
    EXPECT_EQ(calls[3].kind, "storage-item");
    EXPECT_EQ(calls[3].arguments[0], "User DT");
    EXPECT_EQ(calls[3].arguments[9], "2");
}

TEST(RyxIngestSeams, LogControlReadsTheLevelName) {
    const struct {
        const char* json;
        uint32_t level;
    } cases[] = {{R"({"level":"all"})", 0},    {R"({"level":"TRACE"})", 10}, {R"({"level":"Debug"})", 20},
                 {R"({"level":"info"})", 30},  {R"({"level":"wArN"})", 40},  {R"({"level":"error"})", 50},
                 {R"({"level":"fatal"})", 60}, {R"({"level":"none"})", 70},  {R"({"level":"loud"})", 30},
                 {R"({"level":5})", 30},       {R"({})", 30},                {R"([1])", 30}};
    for (const auto& c : cases) {
        Json::Value value;
        ASSERT_TRUE(Json::Reader().parse(c.json, value)) << c.json;
        LogControl control;
        control.Deserialize(value);
        EXPECT_EQ(control.GetLogLevel(), c.level) << c.json;
    }
}

}  // namespace
