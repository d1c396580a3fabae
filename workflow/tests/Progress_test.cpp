// The progress normaliser against the worked examples of its formulas.
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/SingleProductData.h"
#include "workflow/AnalyticsCalls.h"
#include "workflow/ProgressManager.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;

namespace {

time_t g_now = 1000;
time_t testClock() { return g_now; }

std::vector<int> g_events;
void recordEvent(const wfanalytics::Call& call) {
    if (call.what == "event") g_events.push_back(call.code);
}

struct Report {
    int progress;
    int core;
};

struct ProgressRun {
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    std::unique_ptr<ProgressManager> progress;

    explicit ProgressRun(ApplicationMode mode, int products = 1) {
        for (int i = 0; i < products; ++i) {
            SingleProductData* p = metadata.getNewSingleProductObject();
            p->korrCode = "P" + std::to_string(i);
            p->productName = p->displayName = "Product " + std::to_string(i);
        }
        metadata.setCurrentProduct(*metadata.begin());
        progress.reset(new ProgressManager(mode, recorder.gateway(), nullptr, &metadata));
        g_now = 1000;
        progress->setClockForTesting(&testClock);
    }

    // Every field of the last "updateProgress".
    std::map<std::string, std::string> last() {
        std::map<std::string, std::string> fields;
        auto sent = recorder.sent();
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->target != kTargetView || it->name != "updateProgress") continue;
            for (const char* name :
                 {"productName", "totalProducts", "currProdInProgress", "productProgress", "progress",
                  "minutesLeftMin", "minutesLeftMax", "isSuite", "isCoreComponentInstalling"}) {
                std::string value;
                if (getMessageFieldValue(it->data, std::string("/messageData/") + name, value))
                    fields[name] = value;
            }
            break;
        }
        return fields;
    }
    std::vector<int> feed(const std::vector<Report>& reports) {
        std::vector<int> sent;
        for (const Report& r : reports) {
            progress->normalizeAndUpdateProgress(r.progress, r.core, "");
            sent.push_back(std::stoi(last()["progress"]));
        }
        return sent;
    }
};

}  // namespace

TEST(Progress, OverallProgressOfTheWorkedExamples) {
    struct Case {
        const char* what;
        ApplicationMode mode;
        bool outsideFamily;
        std::vector<Report> reports;
        std::vector<int> expected;
    } cases[] = {
        {"core then product",
         kModeProductInstall,
         false,
         {{-1, 10}, {-1, 50}, {-1, 100}, {0, -1}, {50, -1}, {100, -1}},
         {3, 15, 30, 30, 65, 100}},
        {"core jumps to 100", kModeProductInstall, false, {{-1, 100}, {50, -1}}, {5, 52}},
        {"outside the family, core jumps",
         kModeKOVProductInstall,
         true,
         {{-1, 100}, {50, -1}, {100, -1}},
         {2, 51, 100}},
        {"outside the family, core reports",
         kModeProductInstall,
         true,
         {{-1, 50}, {-1, 100}, {50, -1}},
         {5, 10, 55}},
        {"a completed product is 100", kModeProductInstall, false, {{-1, 100}, {100, -1}}, {5, 100}},
        {"uninstall passes through", kModeUninstall, false, {{10, -1}, {70, -1}}, {10, 70}},
        {"package download passes through", kModeNimboPackageDownload, false, {{42, -1}}, {42}},
        {"a lower value keeps the highest", kModeUpdate, false, {{60, -1}, {20, -1}}, {60, 60}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgressRun run(c.mode);
        run.metadata.isNonZQ = c.outsideFamily;
        EXPECT_EQ(run.feed(c.reports), c.expected);
    }
}

TEST(Progress, ALowerValueKeepsProgressButShowsTheProductsOwn) {
    ProgressRun run(kModeUpdate);
    run.feed({{60, -1}, {20, -1}});
    EXPECT_EQ(run.last()["progress"], "60");
    EXPECT_EQ(run.last()["productProgress"], "20");
}

TEST(Progress, SuiteSumsTheProductsByTheirContributions) {
    struct Case {
        float contribution;
        int expected;
    } cases[] = {{1.0f / 3, 99}, {1.0f, 100}};  // unadjusted contributions are clamped
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contribution);
        ProgressRun run(kModeSuiteInstall, 3);
        for (SingleProductData* p : run.metadata) {
            p->progressContribution = c.contribution;
            run.metadata.setCurrentProduct(p);
            run.progress->normalizeAndUpdateProgress(100, -1, "");
        }
        auto fields = run.last();
        EXPECT_EQ(fields["progress"], std::to_string(c.expected));
        EXPECT_EQ(fields["isSuite"], "true");
        EXPECT_EQ(fields["totalProducts"], "3");
        EXPECT_EQ(fields["productName"], "Product 2");
    }
}

TEST(Progress, MinutesLeftOnlyFallAndWaitForThirtySeconds) {
    ProgressRun run(kModeUpdate);
    run.progress->normalizeAndUpdateProgress(10, -1, "");  // starts the clock
    g_now += 30;
    run.progress->normalizeAndUpdateProgress(20, -1, "");
    EXPECT_EQ(run.last()["minutesLeftMin"], "0");
    EXPECT_EQ(run.last()["minutesLeftMax"], "0");
    g_now += 70;  // 100 s after the first report
    run.progress->normalizeAndUpdateProgress(50, -1, "");
    EXPECT_EQ(run.last()["minutesLeftMin"], "2");
    EXPECT_EQ(run.last()["minutesLeftMax"], "4");
    g_now += 900;  // a slower pace gives a larger estimate, which is not shown
    run.progress->normalizeAndUpdateProgress(55, -1, "");
    EXPECT_EQ(run.last()["minutesLeftMin"], "2");
    EXPECT_EQ(run.last()["minutesLeftMax"], "4");
}

TEST(Progress, NoEstimateBelowTheCoreThreshold) {
    ProgressRun run(kModeProductInstall);
    run.progress->normalizeAndUpdateProgress(-1, 10, "");  // 3
    g_now += 200;
    run.progress->normalizeAndUpdateProgress(-1, 16, "");  // 4 < trunc(0.3 x 20)
    EXPECT_EQ(run.last()["minutesLeftMax"], "0");
    run.progress->normalizeAndUpdateProgress(-1, 20, "");  // 6
    EXPECT_NE(run.last()["minutesLeftMax"], "0");
    EXPECT_EQ(run.last()["isCoreComponentInstalling"], "true");
}

TEST(Progress, PackageDownloadMessageHoldsExactlyFiveFields) {
    ProgressRun run(kModeNimboPackageDownload);
    run.progress->normalizeAndUpdateProgress(30, -1, "");
    EXPECT_EQ(run.last(), (std::map<std::string, std::string>{{"progress", "30"},
                                                              {"minutesLeftMin", "0"},
                                                              {"minutesLeftMax", "0"},
                                                              {"isSuite", "false"},
                                                              {"isCoreComponentInstalling", "false"}}));
}

TEST(Progress, HelperModeSendsNothing) {
    ProgressRun run(kModeHelper);
    run.progress->normalizeAndUpdateProgress(30, -1, "");
    EXPECT_TRUE(run.recorder.sent().empty());
}

TEST(Progress, DownloadStartAndEndEventsInKovProductMode) {
    auto detail = [](const std::string& percentage) {
        return "<messageData><progressPercentage>1</"
               "progressPercentage><ProgressData><MsgData><downloadPercentage>" +
               percentage + "</downloadPercentage></MsgData></ProgressData></messageData>";
    };
    struct Case {
        const char* what;
        ApplicationMode mode;
        std::vector<std::string> details;
        std::vector<int> events;
    } cases[] = {
        {"0, 40, 100",
         kModeKOVProductInstall,
         {detail("0"), detail("40"), detail("100"), detail("100")},
         {QVESD_INSTALL_PRODUCT_DOWNLOAD_START, QVESD_INSTALL_PRODUCT_DOWNLOAD_END}},
        {"first report 100",
         kModeKOVProductInstall,
         {detail("100")},
         {QVESD_INSTALL_PRODUCT_DOWNLOAD_START, QVESD_INSTALL_PRODUCT_DOWNLOAD_END}},
        {"no percentage or not XML",
         kModeKOVProductInstall,
         {"<messageData><progressPercentage>5</progressPercentage></messageData>", "<not xml"},
         {}},
        {"other modes", kModeProductInstall, {detail("40"), detail("100")}, {}},
    };
    wfanalytics::setObserverForTesting(&recordEvent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        ProgressRun run(c.mode);
        for (const std::string& d : c.details) run.progress->normalizeAndUpdateProgress(10, -1, d);
        // Reports of the desktop application are never looked at.
        run.progress->normalizeAndUpdateProgress(-1, 50, detail("100"));
        EXPECT_EQ(g_events, c.events);
    }
    wfanalytics::setObserverForTesting(nullptr);
}
