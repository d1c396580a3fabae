#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxSdkConstants.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/telemetry/RyxIngestEventCountMonitor.h"
#include "identity/telemetry/RyxIngestSubmitters.h"
#include "identity/telemetry/tests/IngestTestEnv.h"

namespace {

using namespace ingesttest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Whether a thread of this process carries name (as the OS cuts it).
bool ThreadNamed(std::string name) {
    name.resize(std::min<size_t>(name.size(), 15));
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = lftest::ReadFile(entry.path().string() + "/comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

// A thread names itself once it runs: give a just-started one a moment.
bool ThreadAppears(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        if (ThreadNamed(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<std::string> Range(const std::string& prefix, int from, int to) {
    std::vector<std::string> tags;
    for (int i = from; i < to; ++i) tags.push_back(prefix + std::to_string(i));
    return tags;
}

void AddTagged(const std::vector<std::string>& tags, bool force = false) {
    for (const auto& tag : tags) RyxIngestManager::AddEvent(Tagged(tag, force));
}

class IngestQueue : public IngestTest {
protected:
    // The partial-batch wait is 3 s, the idle wait 36 s, the success count every 9 s.
    void start(uint32_t divisor = 100) {
        RyxIngestManager::SetWaitDivisorForTesting(divisor);
        RyxIngestManager::StartIngest(OperatingMode(1));
        ASSERT_TRUE(RyxIngestManager::IngestRunning());
    }
    std::vector<std::string> uploadTags(size_t index) const {
        const auto uploads = ingestion_.uploads();
        if (index >= uploads.size()) return {"<no upload " + std::to_string(index) + ">"};
        return TagsOf(uploads[index].body);
    }
};

TEST_F(IngestQueue, AFullQueueDropsItsOldestRecord) {
    RyxIngestManager* manager = RyxIngestManager::GetInstance();  // no threads: nothing takes records out
    for (int i = 0; i < 1002; ++i) manager->AddEventToQ(Tagged(std::to_string(i)));
    manager->AddEventToQ(nullptr);
    std::vector<std::string> left;
    while (auto event = RyxIngestManager::GetEventFromQ())
        left.push_back(std::static_pointer_cast<TaggedEvent>(event)->tag());
    ASSERT_EQ(left.size(), 1001u);
    EXPECT_EQ(left.front(), "1");
    EXPECT_EQ(left.back(), "1001");
}

TEST_F(IngestQueue, TenRecordsGoOutAtOnceInQueueOrder) {
    start();
    AddTagged(Range("r", 0, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 2000)) << "a full batch does not wait";
    EXPECT_EQ(uploadTags(0), Range("r", 0, 10));
    const auto upload = ingestion_.uploads().at(0);
    EXPECT_EQ(upload.header("Content-Type"), "application/json");
    EXPECT_EQ(upload.header(RyxIngestConstants::mHeaderParamApiKey),
              RyxDeploymentSettings::get(RyxDeploymentSettings::kIngestApiKey));
}

TEST_F(IngestQueue, APartialBatchWaitsUnlessARecordIsForceFlagged) {
    start();
    AddTagged(Range("f", 0, 8));
    RyxIngestManager::AddEvent(Tagged("f8", true));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 2000)) << "a force-flagged record ends the wait";
    EXPECT_EQ(uploadTags(0), Range("f", 0, 9));

    const auto added = Clock::now();
    AddTagged(Range("p", 0, 9));
    EXPECT_FALSE(ingestion_.waitForUploads(2, 1500));
    ASSERT_TRUE(ingestion_.waitForUploads(2, 10000));
    EXPECT_GE(SecondsSince(added), 2.9) << "nine records wait the whole partial-batch time";
    EXPECT_EQ(uploadTags(1), Range("p", 0, 9));
}

TEST_F(IngestQueue, ARecordDuringTheWaitEndsItJoinsTheBatchAndRestartsTheWait) {
    start();
    AddTagged(Range("w", 0, 5));
    std::this_thread::sleep_for(milliseconds(1500));
    RyxIngestManager::AddEvent(Tagged("w5"));
    // Had the interrupted wait set the timer flag, six records would leave now.
    EXPECT_FALSE(ingestion_.waitForUploads(1, 2000));
    AddTagged(Range("w", 6, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 1000)) << "the tenth record completes the batch";
    EXPECT_EQ(uploadTags(0), Range("w", 0, 10));
}

TEST_F(IngestQueue, RefusedModesStartNothingAndDropEveryRecord) {
    for (const int mode : {0, 2, 3, 4}) {
        RyxIngestManager::StartIngest(OperatingMode(mode));
        EXPECT_EQ(RyxIngestManager::GetCurrentState(), "4") << mode;
        EXPECT_FALSE(RyxIngestManager::IngestRunning()) << mode;
        RyxIngestManager::AddEvent(Tagged("dropped"));
        EXPECT_EQ(RyxIngestManager::GetEventFromQ(), nullptr) << mode;
        EXPECT_FALSE(ThreadNamed(kRyxIngestUploadThreadName)) << mode;
        EXPECT_FALSE(ThreadNamed(kRyxIngestSuccessThreadName)) << mode;
        EXPECT_FALSE(RyxIngestConfig::GetInstance()->CanPostEvent()) << mode;
    }
    RyxIngestManager::StartIngest(OperatingMode(5));
    EXPECT_TRUE(RyxIngestManager::IngestRunning());
    EXPECT_TRUE(ThreadAppears(kRyxIngestUploadThreadName));
    EXPECT_TRUE(ThreadAppears(kRyxIngestSuccessThreadName));
    EXPECT_EQ(RyxIngestManager::GetCurrentState(), kRyxIngestStateNames[1]);
    RyxIngestManager::Shutdown();
    EXPECT_EQ(RyxIngestManager::GetCurrentState(), kRyxIngestStateNames[3]);
}

TEST_F(IngestQueue, TheSwitchFileDecidesAndAMissingFileKeepsTheEarlierDecision) {
    const struct {
        const char* content;  // null: no file
        bool running;
        size_t errorLines;
    } cases[] = {
        {R"({"disable_ingest": true})", false, 0},
        {nullptr, false, 0},  // the earlier decision
        {R"({"other": 1})", true, 0},
        {R"({"disable_ingest": true})", false, 0},
        {"not json", false, 0},  // unreadable: unchanged
        {R"({"disable_ingest": false})", true, 0},
        {nullptr, true, 0},
        {"{\"disable_ingest\": true}\xff{garbage", false, 0},  // 0xFF ends the text
        {R"({"disable_ingest": "yes"})", true, 1},
        {R"([true])", true, 1},
    };
    const std::string errorLine = "LoadIngestSettings: the telemetry switch file is unusable";
    size_t errorsBefore = 0;
    for (const auto& c : cases) {
        const std::string label = c.content ? c.content : "<no file>";
        if (c.content)
            put(switchFile(), c.content);
        else
            std::filesystem::remove(switchFile());
        RyxIngestManager::StartIngest(OperatingMode(1));
        EXPECT_EQ(RyxIngestManager::IngestRunning(), c.running) << label;
        if (!c.running) {
            EXPECT_EQ(RyxIngestManager::GetCurrentState(), "4") << label;
        }
        const size_t errors = sdktest::countOf(logText(), errorLine);
        EXPECT_EQ(errors - errorsBefore, c.errorLines) << label;
        errorsBefore = errors;
        RyxIngestManager::Shutdown();
    }
}

TEST_F(IngestQueue, AFifoAsSwitchFileIsNotWaitedFor) {
    put(switchFile(), R"({"disable_ingest": true})");
    RyxIngestManager::StartIngest(OperatingMode(1));
    RyxIngestManager::Shutdown();
    std::filesystem::remove(switchFile());
    ASSERT_EQ(mkfifo(switchFile().c_str(), 0600), 0);
    auto started = std::async(std::launch::async, [] { RyxIngestManager::StartIngest(OperatingMode(1)); });
    ASSERT_EQ(started.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(RyxIngestManager::IngestRunning()) << "not a regular file: the earlier decision stands";
}

TEST_F(IngestQueue, FetchRecordsLeaveOnlyInTheFirstBatchThatHoldsThemUntilTheThreadIdles) {
    // The filter itself, on an instance without threads.
    {
        RyxIngestManager* manager = RyxIngestManager::GetInstance();
        std::vector<RyxIngestManager::EventPtr> batch = {Tagged("a", false, 410), Tagged("b", false, 410),
                                                         Tagged("c")};
        EXPECT_TRUE(manager->ValidateEventBatch(batch));
        EXPECT_EQ(batch.size(), 3u) << "two 410 records of one batch both go";
        batch = {Tagged("d", false, 410), nullptr, Tagged("e", false, 411), Tagged("f")};
        EXPECT_TRUE(manager->ValidateEventBatch(batch));
        ASSERT_EQ(batch.size(), 2u);
        EXPECT_EQ(std::static_pointer_cast<TaggedEvent>(batch[0])->tag(), "e");
        batch = {Tagged("g", false, 412), Tagged("h", false, 410)};
        EXPECT_FALSE(manager->ValidateEventBatch(batch));
        EXPECT_TRUE(batch.empty());
        RyxIngestManager::Shutdown();
    }
    // Through the thread: while the first upload is slow, the next twenty
    // records queue up, so no idle wait comes between the batches.
    start();
    lftest::Fault slow;
    slow.delayMs = 800;
    slow.times = 1;
    server_.setFault(lftest::IngestionService::path(), slow);
    std::vector<std::string> first = Range("x", 0, 10);
    RyxIngestManager::AddEvent(Tagged("p1", false, 410));
    RyxIngestManager::AddEvent(Tagged("p2", false, 410));
    AddTagged(Range("x", 0, 8));
    RyxIngestManager::AddEvent(Tagged("p3", false, 410));
    RyxIngestManager::AddEvent(Tagged("q1", false, 411));
    AddTagged(Range("y", 0, 8));
    ASSERT_TRUE(ingestion_.waitForUploads(2, 5000));
    std::vector<std::string> expectedFirst = {"p1", "p2"};
    for (const auto& tag : Range("x", 0, 8)) expectedFirst.push_back(tag);
    EXPECT_EQ(uploadTags(0), expectedFirst);
    std::vector<std::string> expectedSecond = {"q1"};
    for (const auto& tag : Range("y", 0, 8)) expectedSecond.push_back(tag);
    EXPECT_EQ(uploadTags(1), expectedSecond) << "the later 410 is filtered, the 411 goes once";

    // Let the thread go idle; then a 410 goes out again.
    std::this_thread::sleep_for(milliseconds(1000));
    RyxIngestManager::AddEvent(Tagged("p4", false, 410));
    AddTagged(Range("z", 0, 9));
    ASSERT_TRUE(ingestion_.waitForUploads(3, 5000));
    EXPECT_EQ(uploadTags(2).at(0), "p4");
}

TEST_F(IngestQueue, AFailedUploadLosesOnlyItsBatch) {
    start();
    lftest::Fault fail;
    fail.status = 500;
    fail.times = 1;
    server_.setFault(lftest::IngestionService::path(), fail);
    AddTagged(Range("a", 0, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 3000));
    AddTagged(Range("b", 0, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(2, 3000));
    EXPECT_EQ(uploadTags(1), Range("b", 0, 10));
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(ingestion_.uploads().size(), 2u) << "no retry";
}

TEST_F(IngestQueue, ShutdownSendsTheForceFlaggedRecordsOnceAndDropsTheRest) {
    start();
    lftest::Fault slow;
    slow.delayMs = 1000;
    slow.times = 1;
    server_.setFault(lftest::IngestionService::path(), slow);
    AddTagged(Range("n", 0, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 3000));
    // Queued behind the slow upload: twelve flagged among unflagged records.
    std::vector<std::string> flagged;
    for (int i = 0; i < 12; ++i) {
        RyxIngestManager::AddEvent(Tagged("u" + std::to_string(i)));
        RyxIngestManager::AddEvent(Tagged("f" + std::to_string(i), true));
        flagged.push_back("f" + std::to_string(i));
    }
    RyxIngestManager::Shutdown();
    ASSERT_EQ(ingestion_.uploads().size(), 2u);
    flagged.resize(10);
    EXPECT_EQ(uploadTags(1), flagged);
    EXPECT_EQ(RyxIngestManager::GetEventFromQ(), nullptr) << "the rest is dropped";
    RyxIngestManager::AddEvent(Tagged("late", true));
    EXPECT_EQ(RyxIngestManager::GetEventFromQ(), nullptr);
}

TEST_F(IngestQueue, ShutdownCancelsASlowUploadAfterTwoSecondsAndEndsInTime) {
    start(1);  // the product's waits
    lftest::Fault sleeping;
    sleeping.delayMs = 30000;
    server_.setFault(lftest::IngestionService::path(), sleeping);
    std::vector<Clock::time_point> arrivals;
    std::mutex arrivalsMutex;
    server_.setObserver([&](const lftest::ReceivedRequest&) {
        std::lock_guard<std::mutex> lock(arrivalsMutex);
        arrivals.push_back(Clock::now());
    });
    RyxIngestManager::AddEvent(Tagged("first", true));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 3000));
    RyxIngestManager::AddEvent(Tagged("last", true));
    const auto begin = Clock::now();
    RyxIngestManager::Shutdown();
    const double took = SecondsSince(begin);
    EXPECT_LT(took, 6.0);
    std::lock_guard<std::mutex> lock(arrivalsMutex);
    ASSERT_EQ(arrivals.size(), 2u) << "the final upload follows the cancelled one";
    const double cancelledAfter = std::chrono::duration<double>(arrivals[1] - begin).count();
    EXPECT_GT(cancelledAfter, 1.8);
    EXPECT_LT(cancelledAfter, 3.5);
    EXPECT_GT(took, cancelledAfter + 2.5) << "the final upload keeps its own 3-second limit";
    EXPECT_EQ(TagsOf(ingestion_.uploads().at(1).body), std::vector<std::string>{"last"});
    server_.setObserver(nullptr);
}

TEST_F(IngestQueue, AStartAfterShutdownUploadsWithFreshThreads) {
    start();
    RyxIngestManager::Shutdown();
    EXPECT_FALSE(ThreadNamed(kRyxIngestUploadThreadName));
    EXPECT_FALSE(RyxIngestManager::IngestRunning());
    start();
    EXPECT_TRUE(ThreadAppears(kRyxIngestUploadThreadName));
    AddTagged(Range("again", 0, 10));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 3000));
    EXPECT_EQ(uploadTags(0), Range("again", 0, 10));
}

TEST_F(IngestQueue, SuccessCountsBecomeAggregatedRecordsByWorkflow) {
    std::mutex mutex;
    std::vector<RyxIngestCall> aggregated;
    SetRyxIngestRecorder([&](const RyxIngestCall& call) {
        std::lock_guard<std::mutex> lock(mutex);
        if (call.kind.find("-success") != std::string::npos) aggregated.push_back(call);
    });
    start(1000);  // every 0.9 s
    RyxIngestEvent::ReportSuccessEvent(RyxIngestEventSubCategory(461), RyxIngestWorkflowStorage);
    RyxIngestEvent::ReportSuccessEvent(RyxIngestEventSubCategory(461), RyxIngestWorkflowStorage);
    RyxIngestEvent::ReportSuccessEvent(RyxIngestEventSubCategory(100), RyxIngestWorkflowNetwork);
    RyxIngestEvent::ReportSuccessEvent(RyxIngestEventSubCategory(5), RyxIngestWorkflowSignIn);
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (aggregated.size() >= 3) break;
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    std::this_thread::sleep_for(milliseconds(1000));  // a second round finds nothing new
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(aggregated.size(), 3u);
    EXPECT_EQ(aggregated[0].kind, "workflow-success");
    EXPECT_EQ(aggregated[0].arguments, (std::vector<std::string>{"5", "1"}));
    EXPECT_EQ(aggregated[1].kind, "network-success");
    EXPECT_EQ(aggregated[2].kind, "storage-success");
    EXPECT_EQ(aggregated[2].arguments, (std::vector<std::string>{"461", "2"}));
}

TEST_F(IngestQueue, SubmittersDuringShutdownNeverDeadlock) {
    // One submitter runs inside the success-count thread: its recorder call
    // keeps submitting until telemetry stops.
    std::atomic<bool> insideCounter{false};
    SetRyxIngestRecorder([&](const RyxIngestCall& call) {
        if (call.kind.find("-success") == std::string::npos) return;
        insideCounter = true;
        while (RyxIngestManager::IngestRunning()) RyxIngestManager::AddEvent(Tagged("counter"));
    });
    for (int round = 0; round < 5; ++round) {
        start(100000);  // the success count every 9 ms
        RyxIngestEvent::ReportSuccessEvent(RyxIngestEventSubCategory(461), RyxIngestWorkflowStorage);
        std::atomic<bool> stop{false};
        std::vector<std::thread> submitters;
        for (int i = 0; i < 7; ++i)
            submitters.emplace_back([&stop, i] {
                while (!stop) RyxIngestManager::AddEvent(Tagged("t" + std::to_string(i), i % 2 == 0));
            });
        const auto end = Clock::now() + std::chrono::seconds(3);
        while (!insideCounter && Clock::now() < end) std::this_thread::sleep_for(milliseconds(5));
        EXPECT_TRUE(insideCounter) << round;
        auto shutdown = std::async(std::launch::async, [] { RyxIngestManager::Shutdown(); });
        const bool ended = shutdown.wait_for(std::chrono::seconds(6)) == std::future_status::ready;
        stop = true;
        for (auto& submitter : submitters) submitter.join();
        if (!ended) {
            ADD_FAILURE() << "Shutdown hangs in round " << round;
            std::_Exit(1);
        }
        insideCounter = false;
    }
}

TEST(SdkTimeDivisor, OnlyAPositiveIntegerDivides) {
    const struct {
        const char* text;
        uint32_t divisor;
    } cases[] = {{"", 1},   {"0", 1},       {"1", 1},    {"60", 60},          {"1000", 1000},
                 {"-5", 1}, {"12abc", 1},   {" 60", 1},  {"1.5", 1},          {"9999999999", 1}};
    for (const auto& c : cases) EXPECT_EQ(ParseRyxSdkTimeDivisor(c.text), c.divisor) << c.text;
    using std::chrono::hours;
    EXPECT_EQ(RyxSdkScaledWait(milliseconds(300000), 1000), milliseconds(300));
    EXPECT_EQ(RyxSdkScaledWait(std::chrono::duration_cast<milliseconds>(hours(1)), 1), milliseconds(3600000));
    EXPECT_EQ(RyxSdkScaledWait(milliseconds(2), 1000), milliseconds(1)) << "a wait never becomes none";
    EXPECT_EQ(RyxSdkScaledWait(milliseconds(0), 1000), milliseconds(0));
}

// Any interval a server names, up to 2^64 - 1 ms, gives a deadline at or
// after now: the sum saturates at the clock's end, which means never.
TEST(SdkDeadline, AnyIntervalGivesALaterDeadlineOrNever) {
    const Clock::time_point never = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    const uint64_t longest = kRyxSdkLongestIntervalMs;
    EXPECT_EQ(longest, static_cast<uint64_t>(INT64_MAX) / 1000000);
    EXPECT_EQ(RyxSdkDeadline(now, 4321000, 1), now + milliseconds(4321000));
    EXPECT_EQ(RyxSdkDeadline(now, 300000, 1000), now + milliseconds(300)) << "divided as the waits are";
    EXPECT_EQ(RyxSdkDeadline(now, 0, 1), now);
    const Clock::time_point origin{};
    EXPECT_EQ(RyxSdkDeadline(origin, longest, 1), origin + milliseconds(longest)) << "the bound itself still fits";
    for (const uint64_t ms : {longest, longest + 1, uint64_t{10000000000000}, uint64_t{INT64_MAX},
                              uint64_t{INT64_MAX} + 1, UINT64_MAX}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(RyxSdkBoundedIntervalMs(ms), longest);
        EXPECT_EQ(RyxSdkDeadline(now, ms, 1), never);
        EXPECT_GT(RyxSdkDeadline(now, ms, 1000), now);
        EXPECT_EQ(RyxSdkDeadline(never, ms, 1000), never);
    }
    EXPECT_EQ(RyxSdkDeadline(never, 1, 1), never);
}

// The end-to-end form: the variable alone shortens the partial-batch wait.
TEST_F(IngestQueue, TheTimeDivisorOfTheEnvironmentShortensThePartialBatchWait) {
    lftest::ScopedEnv divisor("TRV_SDK_TIME_DIVISOR", "300");
    platform::PlatformSettings::reload();
    if (RyxSdkTimeDivisor() != 300) GTEST_SKIP() << "the divisor was read earlier in this process";
    RyxIngestManager::StartIngest(OperatingMode(1));
    const auto added = Clock::now();
    AddTagged(Range("d", 0, 3));
    ASSERT_TRUE(ingestion_.waitForUploads(1, 5000));
    EXPECT_GE(SecondsSince(added), 0.9);
    EXPECT_EQ(uploadTags(0), Range("d", 0, 3));
}

}  // namespace
