#include "download/engine/DLEAnalyzer.h"

#include <gtest/gtest.h>

#include "download/engine/FileDownloadManager.h"
#include "download/tests/EngineLogScope.h"

namespace {

// A download whose byte counter and clock the test drives.
class ScriptedOwner : public IDLEAnalyzerOwner {
public:
    uint64_t bytesDownloaded() override { return bytes; }
    uint32_t activeThreadCount() override { return active; }
    uint32_t threadLimit() override { return limit; }
    uint32_t queuedDownloadJobs() override { return queued; }
    bool rampUpThreads() override { return rampUp; }
    void activateThread() override {
        ++active;
        ++activations;
    }
    void deactivateThread() override {
        --active;
        ++deactivations;
    }
    void sendIntercept(InterceptType type, const void* data, uint32_t size) override {
        ASSERT_EQ(type, kInterceptAnalyzer);
        ASSERT_EQ(size, sizeof(DLEAnalyzerReport));
        last = *static_cast<const DLEAnalyzerReport*>(data);
        ++reports;
    }

    uint64_t bytes = 0;
    uint32_t active = 4;
    uint32_t limit = 12;
    uint32_t queued = 0;
    bool rampUp = true;
    int activations = 0;
    int deactivations = 0;
    int reports = 0;
    DLEAnalyzerReport last;
};

class AnalyzerTest : public ::testing::Test {
protected:
    AnalyzerTest() : analyzer_(&owner_, [this] { return now_; }) {}

    // One sample a second at speed (thousands of bytes per second).
    void Feed(uint64_t speed, int samples) {
        for (int i = 0; i < samples; ++i) {
            ++now_;
            owner_.bytes += speed * 1000;
            analyzer_.sampleDLEState();
        }
    }
    adaptiveAction Decide() {
        bool stable = false;
        adaptiveAction a = analyzer_.getActionWithRespectToDownloadSpeed(stable);
        EXPECT_TRUE(stable);
        return a;
    }

    dletest::EngineLogScope log_;
    ScriptedOwner owner_;
    int64_t now_ = 1000;
    DLEAnalyzer analyzer_;
};

TEST_F(AnalyzerTest, SteadySpeedIsEqualAndThenProbesByDampingFirst) {
    Feed(1000, 17);
    EXPECT_EQ(analyzer_.meanSpeed(), 1000u);
    EXPECT_EQ(analyzer_.variance(), 0u);
    EXPECT_EQ(Decide(), EXCITE);  // first decision against reference 0
    EXPECT_EQ(analyzer_.referenceSpeed(), 1000u);
    EXPECT_EQ(Decide(), NOP);  // equal after EXCITE
    EXPECT_EQ(analyzer_.lastAction(), NOP);
    EXPECT_EQ(analyzer_.report().divergence, "Equal Divergence");
    EXPECT_EQ(Decide(), NOP);   // stability 1
    EXPECT_EQ(Decide(), DAMP);  // stability 2: probe
    EXPECT_EQ(analyzer_.lastAction(), PROBE_DAMP);
    EXPECT_TRUE(log_.has("probe damping the system - 1000"));
    // The next probe adds a thread.
    analyzer_.setLastAction(NOP);
    Decide();
    EXPECT_EQ(Decide(), EXCITE);
    EXPECT_EQ(analyzer_.lastAction(), PROBE_EXCITE);
}

TEST_F(AnalyzerTest, DivergenceAfterExcite) {
    struct Case {
        uint64_t to;
        adaptiveAction last, answer, newLast;
        const char* divergence;
    } cases[] = {
        {1200, EXCITE, EXCITE, EXCITE, "Positive Divergence"},
        {800, EXCITE, DAMP, DAMP, "negative Divergence"},
        {1200, DAMP, DAMP, DAMP, "Positive Divergence"},
        {800, DAMP, EXCITE, EXCITE, "negative Divergence"},
        {800, PROBE_EXCITE, DAMP, NOP, "negative Divergence"},
        {800, PROBE_DAMP, EXCITE, NOP, "negative Divergence"},
        {1200, PROBE_DAMP, DAMP, DAMP, "Positive Divergence"},
        {1040, PROBE_DAMP, DAMP, DAMP, "Equal Divergence"},
        {1060, PROBE_EXCITE, EXCITE, EXCITE, "Positive Divergence"},  // 5 % after a probe
    };
    for (const Case& c : cases) {
        DLEAnalyzer analyzer(&owner_, [this] { return now_; });
        auto feed = [&](uint64_t speed) {
            for (int i = 0; i < 17; ++i) {
                ++now_;
                owner_.bytes += speed * 1000;
                analyzer.sampleDLEState();
            }
        };
        feed(1000);
        analyzer.setReferenceSpeed(1000);
        feed(c.to);
        analyzer.setLastAction(c.last);
        bool stable = false;
        EXPECT_EQ(analyzer.getActionWithRespectToDownloadSpeed(stable), c.answer) << c.to << " " << c.last;
        EXPECT_TRUE(stable);
        EXPECT_EQ(analyzer.lastAction(), c.newLast) << c.to << " " << c.last;
        EXPECT_EQ(analyzer.report().divergence, c.divergence);
        EXPECT_EQ(analyzer.referenceSpeed(), c.to);
    }
}

TEST_F(AnalyzerTest, UnsteadySpeedIsNopAndKeepsTheReference) {
    Feed(1000, 17);
    Decide();
    for (int i = 0; i < 8; ++i) Feed(i % 2 ? 3000 : 100, 1);
    bool stable = true;
    EXPECT_EQ(analyzer_.getActionWithRespectToDownloadSpeed(stable), NOP);
    EXPECT_FALSE(stable);
    EXPECT_EQ(analyzer_.referenceSpeed(), 1000u);
    bool decided = true;
    EXPECT_EQ(analyzer_.calculateNextAction(decided), NOP);
    EXPECT_FALSE(decided);
}

TEST_F(AnalyzerTest, JobBacklogDampsAtOnce) {
    owner_.queued = 501;
    bool decided = false;
    EXPECT_EQ(analyzer_.calculateNextAction(decided), DAMP);
    EXPECT_TRUE(decided);
    analyzer_.sendAnalyticsData();
    EXPECT_EQ(owner_.last.jobLimit, "DAMP");
    EXPECT_EQ(owner_.last.secondAction, "NOP");
    owner_.queued = 500;
    analyzer_.calculateNextAction(decided);
    analyzer_.sendAnalyticsData();
    EXPECT_EQ(owner_.last.jobLimit, "NOP");
}

TEST_F(AnalyzerTest, AdaptiveStepCarriesOutWhatItCan) {
    // A DAMP with one thread left and an EXCITE at the limit become NOP.
    owner_.active = 1;
    owner_.queued = 501;
    for (int i = 0; i < 5; ++i) analyzer_.runAdaptiveStep();  // decides after active/4 + 4 steps
    EXPECT_EQ(owner_.reports, 5);
    EXPECT_EQ(owner_.deactivations, 0);
    EXPECT_EQ(analyzer_.lastAction(), NOP);

    DLEAnalyzer atLimit(&owner_, [this] { return now_; });
    owner_.queued = 0;
    owner_.active = owner_.limit = 4;
    for (int i = 0; i < 20; ++i) {
        ++now_;
        owner_.bytes += 1000000;
        atLimit.runAdaptiveStep();
    }
    EXPECT_EQ(owner_.activations, 0);
    EXPECT_EQ(atLimit.lastAction(), NOP);

    // Below the limit the same EXCITE adds a thread; without ramp-up nothing is decided.
    DLEAnalyzer below(&owner_, [this] { return now_; });
    owner_.limit = 12;
    for (int i = 0; i < 20; ++i) {
        ++now_;
        owner_.bytes += 1000000;
        below.runAdaptiveStep();
    }
    EXPECT_EQ(owner_.activations, 1);
    EXPECT_TRUE(log_.has("incrementing the thread. now the active thread count is 5"));
    owner_.rampUp = false;
    DLEAnalyzer off(&owner_, [this] { return now_; });
    for (int i = 0; i < 20; ++i) {
        ++now_;
        owner_.bytes += 1000000;
        off.runAdaptiveStep();
    }
    EXPECT_EQ(owner_.activations, 1);
}

TEST(Analyzer, ActionNames) {
    const char* names[] = {"DAMP", "NOP", "EXCITE", "PROBE_EXCITE", "PROBE_DAMP", "NOP", "NOP", "NOP"};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(DLEAnalyzer::getStringVal(i), names[i]) << i;
}

}  // namespace

// The job limit counts what waits for the writer, not the segments still to fetch.
TEST(AnalyzerJobLimit, CountsTheWritersBacklogOfTheRealManager) {
    dletest::EngineLogScope log;
    FileDownloadManager manager;
    IDLEAnalyzerOwner& owner = manager;
    JobPoolContainer& jobs = manager.globalData().jobs;
    for (uint32_t i = 0; i < 640; ++i) jobs.enqueueJob(new DownloadJob(i), JOB_DOWNLOAD);
    DLEAnalyzer analyzer(&owner);
    bool decided = false;
    analyzer.calculateNextAction(decided);
    EXPECT_EQ(analyzer.report().jobLimit, "NOP");

    for (uint32_t i = 0; i < 501; ++i) jobs.enqueueJob(new FileSerializerJob(i), JOB_FILE_WRITE);
    EXPECT_EQ(analyzer.calculateNextAction(decided), DAMP);
    EXPECT_TRUE(decided);
    EXPECT_EQ(analyzer.report().jobLimit, "DAMP");
}
