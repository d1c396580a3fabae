/*
 * Follows an error from its code to the analytics event it causes. The first tests call the base
 * mediator directly through Probe, for the event type of a code and for what sendErrorEvent
 * reports and remembers. The next sends messages to a ViewMediatorSilent and looks at its exit
 * code, its one event and the action it returns to the workflow. The last puts the real
 * AnalyticsAdapter and AnalyticsManager behind the silent view and reads what arrives at a local
 * ingestion service. In the event tests progress is set before the error, because the event
 * carries the last progress as its value.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ui/AnalyticsAdapter.h"
#include "ui/ViewMediatorSilent.h"
#include "ui/tests/UiTestKit.h"
#include "workflow/AnalyticsManager.h"
#include "workflow/tests/AnalyticsTestKit.h"

using namespace uitest;

namespace {

// The base frame without a view around it.
class Probe : public ViewMediatorBase {
public:
    using ViewMediatorBase::ViewMediatorBase;
    // The overrides are empty because the tests use only what the base class does itself.
    void loadUI() override {}
    void extractAndMapResources() override {}
    void handleMessage(const std::string&, const std::string&) override {}
};

// The error is marked as not resumable, which the events later show as isResumable false.
std::string errorWith(const std::string& code) {
    return "<messageData><errorData><errorCode>" + code +
           "</errorCode><isResumable>false</isResumable></errorData></messageData>";
}

class MediatorEvents : public UiTest {};

// Some codes decide the type by themselves: 113 is a DownloadError even in update mode. For others
// the mode decides: 105 is an UpdateError when updating and an InstallationError when installing.
// 189 still goes by the mode while 190 is generic, as are text that is no number and an empty
// code.
TEST_F(MediatorEvents, EventTypeOfAnErrorCode) {
    struct Case {
        const char* code;
        ApplicationMode mode;
        const char* type;  // "<kept>": left as it was
    } cases[] = {
        {"115", kModeProductInstall, "DownloadError"},  {"113", kModeUpdate, "DownloadError"},
        {"127", kModeProductInstall, "ExtractionError"}, {"114", kModeProductInstall, "ExtractionError"},
        {"111", kModeProductInstall, "GenericError"},   {"abc", kModeProductInstall, "GenericError"},
        {"", kModeUpdate, "GenericError"},               {"190", kModeProductInstall, "GenericError"},
        {"105", kModeUpdate, "UpdateError"},            {"105", kModeProductInstall, "InstallationError"},
        {"189", kModeKOVSuiteInstall, "InstallationError"}, {"160", kModeUninstall, "UninstallError"},
        {"105", kModeNimboPackageDownload, "<kept>"},   {"128", kModeHelper, "<kept>"},
    };
    for (const Case& c : cases) {
        Probe probe(nullptr, nullptr, c.mode, nullptr, nullptr);
        // The marker shows whether the call wrote to the string at all: in the package download
        // and helper modes it must survive.
        std::string type = "<kept>";
        probe.getEventTypeFromQVErrorCode(c.code, type);
        EXPECT_EQ(type, c.type) << c.code << " in mode " << c.mode;
    }
}

// The workflow type picks the event: 5 for kOrvelWorkflow, 12 for kProductWorkflow, none for the
// other two. With kOrvelWorkflow the type is InstallationError although the mode is an update. Of
// these rows, only the product error that can't be resumed marks a fatal error as reported.
TEST_F(MediatorEvents, ErrorEventByWorkflowType) {
    struct Case {
        ViewMediatorBase::ErrorWorkflowType type;
        bool resumable;
        int events;
        int32_t code;
        const char* eventType;
        bool fatal;
    } cases[] = {
        {ViewMediatorBase::kOrvelWorkflow, true, 1, 5, "InstallationError", false},
        {ViewMediatorBase::kProductWorkflow, false, 1, 12, "UpdateError", true},
        {ViewMediatorBase::kPackageDownloadWorkflow, false, 0, 0, "", false},
        {ViewMediatorBase::kOtherWorkflow, false, 0, 0, "", false},
    };
    for (const Case& c : cases) {
        RecordingAnalytics analytics;
        Probe probe(nullptr, nullptr, kModeUpdate, &analytics, nullptr);
        probe.setLastProgress("33");
        probe.sendErrorEvent("105", "detail", c.type, c.resumable);
        ASSERT_EQ(analytics.events().size(), static_cast<size_t>(c.events)) << c.type;
        EXPECT_EQ(probe.isFatalErrorReported(), c.fatal) << c.type;
        // A row without events has to stop here, as there is no first event to read.
        if (!c.events) continue;
        const Event e = analytics.events()[0];
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.eventType, c.eventType);
        EXPECT_EQ(e.value, "33");
        EXPECT_EQ(e.errorCode, "105");
    }
    // Without analytics the step is skipped, the state still kept.
    Probe bare(nullptr, nullptr, kModeUpdate, nullptr, nullptr);
    // The fatal mark must not depend on analytics: it is set even when there is nobody to send the
    // event to.
    bare.sendErrorEvent("105", "", ViewMediatorBase::kProductWorkflow, false);
    EXPECT_TRUE(bare.isFatalErrorReported());
}

TEST_F(MediatorEvents, SilentErrorsReportTheirEvent) {
    struct Case {
        ApplicationMode mode;
        const char* name;
        const char* code;
        int32_t event;
        const char* eventType;
        int exitCode;
    } cases[] = {
        {kModeUpdate, "qvInstallError", "105", 12, "UpdateError", 105},
        {kModeProductInstall, "orvelUninstallError", "7", 5, "InstallationError", 7},
        {kModeProductInstall, "orvelInstallError", "9", 5, "InstallationError", 9},
    };
    for (const Case& c : cases) {
        // The recorder belongs to the fixture and is shared by the rows; without this, the second
        // row would still see the first one's cancelClicked.
        recorder_.clear();
        RecordingAnalytics analytics;
        std::FILE* out = std::tmpfile();
        {
            // The inner block ends the view before the stream it was given is closed.
            ViewMediatorSilent view(recorder_.gateway(), &config_, c.mode, &analytics, &metadata_, out);
            // Has to come before the error: 64 is the progress that the event reports as its
            // value.
            view.handleMessage("updateProgress", "<messageData><progress>64</progress></messageData>");
            view.handleMessage(c.name, errorWith(c.code));
            // The exit code is the error code's text as a number: "105" ends the run with 105.
            EXPECT_EQ(view.getExitCode(), c.exitCode) << c.name;
        }
        std::fclose(out);
        ASSERT_EQ(analytics.events().size(), 1u) << c.name;
        const Event e = analytics.events()[0];
        EXPECT_TRUE(e.isError);
        EXPECT_EQ(e.code, c.event) << c.name;
        EXPECT_EQ(e.eventType, c.eventType) << c.name;
        EXPECT_EQ(e.value, "64") << c.name;
        EXPECT_FALSE(e.isResumable);
        // The whole list is compared, so a silent error must answer with a single cancelClicked
        // and nothing else.
        EXPECT_EQ(recorder_.names(), std::vector<std::string>{"cancelClicked"}) << c.name;
    }
}

// The silent run's error event through the adapter reaches the ingestion
// service as the run's manager sends it.
TEST(MediatorEventsIngest, SilentErrorReachesTheIngestionService) {
    antest::IngestService service;
    antest::useFixedSources();
    antest::CapturingLogger logger;
    ConfigXml config;
    config.setValueForKey("isSilent", "true");
    ESDMetaData metadata(&config);
    SingleProductData* product = metadata.getNewSingleProductObject();
    product->korrCode = "LFPRO";
    product->verrinVersion = "2.0";
    product->platform = "osx10-64";
    AnalyticsManager manager(kModeUpdate, &logger, &config, &metadata, nullptr);
    // Each object here points to ones declared earlier, so they are destroyed in an order that
    // keeps those pointers valid.
    AnalyticsAdapter adapter(&manager);
    lftest::RecordingGateway recorder;
    std::FILE* out = std::tmpfile();
    {
        ViewMediatorSilent view(recorder.gateway(), &config, kModeUpdate, &adapter, &metadata, out);
        view.handleMessage("updateProgress", "<messageData><progress>64</progress></messageData>");
        view.handleMessage("qvInstallError", errorWith("105"));
        view.handleMessage("quit", "");
    }
    std::fclose(out);
    const auto events = service.events();
    // Of the three messages only the error produces an event; the progress and the quit add none.
    ASSERT_EQ(events.size(), 1u);
    const Json::Value& data = events[0]["data"];
    EXPECT_EQ(data["event.error_type"].asString(), "UpdateError");
    EXPECT_EQ(data["event.error_code"].asString(), "105");
    EXPECT_EQ(data["event.value"].asString(), "64");
    // The flag travels as text, not as a JSON boolean: isResumable false arrives as "false".
    EXPECT_EQ(data["zqd.qvbs.is_error_retryable"].asString(), "false");
    EXPECT_EQ(manager.eventName(QVESD_INSTALL_ERROR).empty(), false);
}

}  // namespace
