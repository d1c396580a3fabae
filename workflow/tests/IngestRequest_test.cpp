// The ingestion request against the local service: body, query, headers,
// hosts, retries, batches, timestamps and the workflow-id file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/DeploymentSettings.h"
#include "testing/support/ScratchDir.h"
#include "workflow/analytics/AnalyticsUtils.h"
#include "workflow/analytics/IngestClient.h"
#include "workflow/tests/AnalyticsTestKit.h"

namespace {

const char* const kProject = "irk-htr-ucocuow";

// One event of the project with the given attributes, sent as asked.
int32_t sendOne(const std::vector<std::pair<std::string, std::string>>& attributes, int32_t mode = 0,
                const char* project = kProject) {
    // The guid filled in here is the handle for the property and send calls that follow. The -100
    // stands apart from the results the tests expect of a send (0, -1 and -9), so a failed
    // creation can't pass for a failed upload.
    const char* guid = nullptr;
    if (ingestCreateEvent(&guid, project, "ferrow") != 0) return -100;
    for (const auto& a : attributes) ingestSetEventProperty(guid, a.first.c_str(), a.second.c_str());
    // With mode 0 the result is the outcome of the upload itself, which is how the retry cases can
    // read -1 or -9 from it. With mode 2 the call returns while the event may still be queued, so
    // those tests wait on the server or shut the client down before they look at requests.
    return ingestSendEvent(project, guid, mode);
}

class IngestRequest : public ::testing::Test {
protected:
    // Runs before each test's body, so the literal time 2024-05-01T13:45:12.345 and the GUID
    // behind the expected ids hold for events created there.
    void SetUp() override { antest::useFixedSources(); }
    // The logger outlives the client, which the service shuts down.
    antest::CapturingLogger logger;
    antest::IngestService service;
};

TEST_F(IngestRequest, OneEventIsTheGoldenBodyWithItsQueryAndHeaders) {
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    ASSERT_EQ(sendOne({{"event.type", "install"}, {"content.name", "Ünïcode"}}), 0);
    // Set between the two events on purpose: the first request must have no Authorization header
    // at all, the second must carry the token as a Bearer value.
    ASSERT_EQ(ingestSetAccessToken("t"), 0);
    ASSERT_EQ(sendOne({}), 0);

    auto requests = service.ingestRequests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& first = requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.query, "api_key=irk-htr-ucocuow");
    EXPECT_EQ(first.header("Content-Type"), "application/json");
    EXPECT_EQ(first.header("x-api-key"), "irk-htr-ucocuow");
    EXPECT_FALSE(first.hasHeader("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer t");
    // The ids of an event without them come from the console user's workflow-id file.
    const std::string time = "2024-05-01T13:45:12.345+00:00";
    // The same GUID appears in three shapes: upper case without braces as device and session id,
    // lower case as event.guid, and upper case within braces in the workflow-id file.
    const std::string wid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const std::string golden =
        "{\"events\":[{\"data\":{\"content.name\":\"\\u00dcn\\u00efcode\",\"event.device_guid\":\"" + wid +
        "\",\"event.dts_end\":\"" + time + "\",\"event.dts_start\":\"" + time +
        "\",\"event.guid\":\"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d\",\"event.session_guid\":\"" + wid +
        "\",\"event.type\":\"install\"},\"environment\":\"PROD\",\"ingesttype\":\"ferrow\",\"project\":"
        "\"irk-htr-ucocuow\",\"time\":\"" + time + "\"}]}\n";
    EXPECT_EQ(first.body, golden);
    EXPECT_EQ(lftest::ReadFile(service.widFile()), "{" + wid + "}");
    // The body is traced; the token travels only in its header.
    for (const auto& line : logger.lines()) EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
    EXPECT_TRUE(logger.has("Events sent successfully"));
}

TEST_F(IngestRequest, EnvironmentChoosesHostAndName) {
    const std::string port = std::to_string(service.server().port());
    // Both hosts are the local service; the names tell them apart.
    DeploymentSettings::overrideForTesting(DeploymentSettings::kIngestHostStage, "localhost:" + port);
    DeploymentSettings::overrideForTesting(DeploymentSettings::kIngestHostProduction, "127.0.0.1:" + port);
    // Only 1 leads to the stage host. The values 0 and 7 show that anything else tried here falls
    // back to production, in the host as well as in the name written to the body.
    struct Case {
        Ingest_Environment environment;
        const char* name;
        std::string host;
    } cases[] = {{1, "STAGE", "localhost:" + port},
                 {2, "PROD", "127.0.0.1:" + port},
                 {0, "PROD", "127.0.0.1:" + port},
                 {7, "PROD", "127.0.0.1:" + port}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        // Forgets the previous case's request, so that the wait, the count of 1 and index 0 below
        // all speak of this case's event.
        service.server().clearReceived();
        // A second init keeps the client and takes the new environment.
        ingestInit(&logger, c.environment, nullptr, nullptr);
        ASSERT_EQ(sendOne({}, 2), 0);
        ASSERT_TRUE(service.server().waitForCount("/ingest/", 1, 10000));
        auto requests = service.ingestRequests();
        ASSERT_EQ(requests.size(), 1u);
        // Both names reach the same port, so the Host header is the only trace of which setting
        // the client took.
        EXPECT_EQ(requests[0].header("Host"), c.host);
        EXPECT_EQ(service.events()[0]["environment"].asString(), c.name);
    }
}

TEST_F(IngestRequest, AttributesNamedLikeFixedMembersReplaceThem) {
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    ASSERT_EQ(sendOne({{"event.guid", "mine"}, {"event.dts_start", "then"}}), 0);
    const Json::Value data = service.events().at(0)["data"];
    EXPECT_EQ(data["event.guid"].asString(), "mine");
    EXPECT_EQ(data["event.dts_start"].asString(), "then");
    // Replacement goes member by member: the end time, which the caller did not give, still comes
    // from the clock.
    EXPECT_EQ(data["event.dts_end"].asString(), "2024-05-01T13:45:12.345+00:00");
}

TEST_F(IngestRequest, FailedUploadsAreRetriedOnceAfterOneSecondButNotAfterA407) {
    // The observer is called while the server handles a request, on another thread than the
    // test's, so both sides take this lock to touch arrivals.
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    service.server().setObserver([&](const lftest::ReceivedRequest&) {
        std::lock_guard<std::mutex> lock(mutex);
        arrivals.push_back(std::chrono::steady_clock::now());
    });
    // The last number of a fault is how many requests it spoils. With "500 once" the first upload
    // gets the 500, the retry finds the fault used up, and the result is 0 after 2 requests. With
    // "500 twice" the retry fails too and the result is -1. A 407 ends at once with -9 after 1
    // request.
    struct Case {
        const char* name;
        lftest::Fault fault;
        size_t requests;
        int32_t result;
        bool retrialFails;
    } cases[] = {
        {"500 twice", {500, 0, false, -1, 2}, 2, -1, true},
        {"dropped twice", {0, 0, true, -1, 2}, 2, -1, true},
        {"500 once", {500, 0, false, -1, 1}, 2, 0, false},
        {"407", {407, 0, false, -1, 1}, 1, -9, false},
    };
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.server().clearReceived();
        {
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.clear();
        }
        service.server().setFault("/ingest/", c.fault);
        // The logger keeps the lines of the earlier cases, so their number is noted here and that
        // many are cut from the front afterwards. Otherwise the "trying once again" line of the
        // first case would also be found in the 407 case.
        const size_t linesBefore = logger.lines().size();
        EXPECT_EQ(sendOne({}), c.result);
        EXPECT_EQ(service.ingestRequests().size(), c.requests);
        std::vector<std::string> lines = logger.lines();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(linesBefore));
        auto has = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
        EXPECT_EQ(has("Ingest: Event response not successful; trying once again..."), c.requests == 2);
        EXPECT_EQ(has("Ingest: Retrial also failed; Ignoring this event..."), c.retrialFails);
        if (c.requests == 2) {
            std::lock_guard<std::mutex> lock(mutex);
            ASSERT_EQ(arrivals.size(), 2u);
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[1] - arrivals[0]);
            // The lower bound proves the one-second pause; the upper one leaves 800 ms for a slow
            // machine while still ruling out a pause of two seconds.
            EXPECT_GE(gap.count(), 1000);
            EXPECT_LT(gap.count(), 1800);
        }
    }
    // The next event goes through as if nothing had happened.
    service.server().clearFaults();
    service.server().clearReceived();
    EXPECT_EQ(sendOne({}), 0);
    EXPECT_EQ(service.ingestRequests().size(), 1u);
}

// While the sender is busy with a slow first upload, the events queued
// behind it go out in batches of one project.
class IngestBatches : public IngestRequest {
protected:
    // Returns only once the slow request has reached the server. From then on the sender is held
    // for about 600 ms, and events sent meanwhile have to queue. Without the wait, the first of
    // them could be queued before the sender had picked up the blocker, and the batches would
    // depend on timing.
    void blockSender() {
        service.server().setFault("/ingest/", lftest::Fault{0, 600, false, -1, 1});
        ASSERT_EQ(sendOne({{"n", "blocker"}}, 2, blocker_), 0);
        ASSERT_TRUE(service.server().waitForCount("/ingest/", 1, 10000));
    }
    // One inner list per request, in order of arrival, each event written as its "n" attribute and
    // the request's query. Event "1" of the usual project becomes "1@api_key=irk-htr-ucocuow", so
    // a single comparison checks grouping, order and project.
    std::vector<std::vector<std::string>> batches() {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : service.ingestRequests()) {
            Json::Value root;
            Json::Reader().parse(r.body, root);
            std::vector<std::string> names;
            for (const auto& e : root["events"]) names.push_back(e["data"]["n"].asString() + "@" + r.query);
            out.push_back(names);
        }
        return out;
    }
    // Seven letters and the terminator. It is a member rather than a local of blockSender, so the
    // name stays valid while the upload is still under way after that method returns.
    char blocker_[8] = "blocker";
};

TEST_F(IngestBatches, QueuedEventsOfOneProjectAreOneRequestSentBeforeShutDownReturns) {
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    blockSender();
    for (const char* n : {"1", "2", "3"}) ASSERT_EQ(sendOne({{"n", n}}, 2), 0);
    // No wait on the server is needed after this: the shut-down must deliver the three queued
    // events before it returns, and the comparison below relies on that.
    ASSERT_EQ(ingestShutDown(), 0);
    const std::string q = "@api_key=irk-htr-ucocuow";
    const std::vector<std::vector<std::string>> expected{{"blocker@api_key=blocker"}, {"1" + q, "2" + q, "3" + q}};
    EXPECT_EQ(batches(), expected);
    EXPECT_EQ(ingestShutDown(), 0) << "a second shut-down does nothing";
}

TEST_F(IngestBatches, ABatchTakesTheRecordsOfTheFirstOnesProjectPointer) {
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    blockSender();
    // Both arrays live until after ingestShutDown, so the project pointers stay valid for as long
    // as events are queued.
    char p[] = "projP";
    char q[] = "projQ";
    ASSERT_EQ(sendOne({{"n", "p1"}}, 2, p), 0);
    // Queued between the two events of the other project. The batch begun by p1 reaches past q1 to
    // take p2 as well, and q1 follows in a request of its own, so events of different projects can
    // leave in another order than they were sent.
    ASSERT_EQ(sendOne({{"n", "q1"}}, 2, q), 0);
    ASSERT_EQ(sendOne({{"n", "p2"}}, 2, p), 0);
    ingestShutDown();
    const std::vector<std::vector<std::string>> expected{
        {"blocker@api_key=blocker"}, {"p1@api_key=projP", "p2@api_key=projP"}, {"q1@api_key=projQ"}};
    EXPECT_EQ(batches(), expected);
}

TEST_F(IngestRequest, TimestampsCarryTheLocalOffset) {
    // Each row is the same instant, 13:45:12.345 UTC. Kolkata adds 5:30 and gives 19:15; St.
    // John's, on summer time in May, takes off 2:30 and gives 11:15. The half hours catch an
    // offset cut to whole hours, and the last row a wrong sign on the minutes.
    struct Case {
        const char* zone;
        const char* expected;
    } cases[] = {
        {"UTC", "2024-05-01T13:45:12.345+00:00"},
        {"Asia/Kolkata", "2024-05-01T19:15:12.345+05:30"},
        {"America/St_Johns", "2024-05-01T11:15:12.345-02:30"},
    };
    for (const Case& c : cases) {
        antest::setTimeZone(c.zone);
        // Starts with text in it, to show that the call replaces the string rather than appending
        // to it.
        std::string text = "old";
        AnalyticsFramework::getCurrentTimeStr(text);
        EXPECT_EQ(text, c.expected) << c.zone;
    }
    // The zone outlasts this test, and the others compare times that end in +00:00.
    antest::setTimeZone("UTC");
}

TEST_F(IngestRequest, WorkflowIdFileIsKeptOnlyWhenItHoldsAWholeId) {
    const std::string fresh = std::string("{") + antest::kFixedGuid + "}";
    // A whole id is 38 characters: 36 for the GUID and two braces. These 40 give both edge cases:
    // cut to 37 the closing brace is gone and a fresh id replaces the file, while with all 40 the
    // first 38 are the id and the file keeps its two extra characters.
    const std::string id40 = "{ABCDEFAB-0000-4000-8000-ABCDEFABCDEF}XY";
    const std::string file = service.widFile();
    const std::string folder = file.substr(0, file.rfind('/'));
    ASSERT_FALSE(AnalyticsFramework::getWorkflowIDfilePath(AMBRELUtils::AnalyticsUtils::kLbsWorkflowId).empty());
    const std::string outside = service.folder() + "/outside";
    struct Case {
        const char* name;
        void (*prepare)(const std::string& file, const std::string& outside, const std::string& content);
        std::string content;
        std::string id;
        std::string fileAfter;
    } cases[] = {
        {"missing", [](const std::string&, const std::string&, const std::string&) {}, "", fresh, fresh},
        {"37 characters", [](const std::string& f, const std::string&, const std::string& t) { lftest::WriteFile(f, t); },
         id40.substr(0, 37), fresh, fresh},
        {"40 characters", [](const std::string& f, const std::string&, const std::string& t) { lftest::WriteFile(f, t); },
         id40, id40.substr(0, 38), id40},
        {"a FIFO", [](const std::string& f, const std::string&, const std::string&) { mkfifo(f.c_str(), 0600); }, "",
         fresh, fresh},
        {"a link to a whole id elsewhere",
         [](const std::string& f, const std::string& o, const std::string& t) {
             lftest::WriteFile(o, t);
             symlink(o.c_str(), f.c_str());
         },
         id40, fresh, fresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes a link itself and not what it points to, which is why the outside file is
        // removed separately. Each case thus starts with neither of them.
        unlink(file.c_str());
        unlink(outside.c_str());
        c.prepare(file, outside, c.content);
        EXPECT_EQ(AnalyticsFramework::fetchWorkflowID(AMBRELUtils::AnalyticsUtils::kLbsWorkflowId), c.id);
        struct stat st;
        // lstat does not follow links, so a link left in place would fail the regular-file check
        // even though its target is a regular file.
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(lftest::ReadFile(file), c.fileAfter);
    }
    // Holds only because the link case is the last one: it alone writes the outside file, and a
    // further round of the loop would delete it.
    EXPECT_EQ(lftest::ReadFile(outside), id40) << "the link's target is never written";

    // The other types name their own files; an unknown one the folder.
    using AMBRELUtils::AnalyticsUtils::WorkflowIdType;
    EXPECT_EQ(AnalyticsFramework::getWorkflowIDfilePath(AMBRELUtils::AnalyticsUtils::kInstallerLbsWorkflowId),
              folder + "/temp_ins_lbs_wid");
    EXPECT_EQ(AnalyticsFramework::getWorkflowIDfilePath(AMBRELUtils::AnalyticsUtils::kLoggedOutGuid),
              folder + "/logged_out_guid");
    EXPECT_EQ(AnalyticsFramework::getWorkflowIDfilePath(static_cast<WorkflowIdType>(9)), folder);

    // No GUID to be had: the fixed default id.
    unlink(file.c_str());
    // The file was removed first because a stored id would be returned without a new GUID being
    // needed.
    AnalyticsFramework::analyticsSources().guid = [](std::string&) { return false; };
    EXPECT_EQ(AnalyticsFramework::fetchWorkflowID(AMBRELUtils::AnalyticsUtils::kLbsWorkflowId),
              "{WDEFAULT-D7CA-4F31-B4C0-15DB86C98250}");
}

TEST_F(IngestRequest, EventsWithBothIdsLeaveTheWorkflowIdFileAlone) {
    ingestInit(&logger, kIngestEnvironmentProduction, nullptr, nullptr);
    ASSERT_EQ(sendOne({{"event.device_guid", "dev"}, {"event.session_guid", "ses"}}), 0);
    // A nonzero result means the file does not exist: with both ids given, nothing had a reason to
    // create it.
    EXPECT_NE(access(service.widFile().c_str(), F_OK), 0);
    // One of them empty counts as missing; the present one stays.
    ASSERT_EQ(sendOne({{"event.device_guid", ""}, {"event.session_guid", "ses"}}), 0);
    // Index 1 is the second event. Its empty device id was filled with the GUID, again without
    // braces.
    const Json::Value data = service.events().at(1)["data"];
    EXPECT_EQ(data["event.device_guid"].asString(), antest::kFixedGuid);
    EXPECT_EQ(data["event.session_guid"].asString(), "ses");
}

}  // namespace
