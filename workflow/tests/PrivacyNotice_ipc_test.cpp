// The privacy notice: its preferences file decides and records the consent.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/DeploymentSettings.h"
#include "core/ESDMetaData.h"
#include "testing/support/ScratchDir.h"
#include "utils/XMLParser1.h"
#include "workflow/AnalyticsCalls.h"
#include "workflow/PrivacyNotice.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::RecordingGateway;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;

namespace {

std::vector<int> g_events;
void recordEvent(const wfanalytics::Call& call) {
    if (call.what == "event") g_events.push_back(call.code);
}

class PrivacyNotice : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        wfanalytics::setObserverForTesting(&recordEvent);
        config.setAppLocale("de_DE");
    }
    void TearDown() override { wfanalytics::setObserverForTesting(nullptr); }

    std::string folder() const { return log.home / "Library/Preferences/Tarvo"; }
    std::string file() const { return folder() + "/" + DeploymentSettings::privacyNoticeFileName(); }
    std::string property(const std::string& key) {
        AMBRELUtils::XMLParser1 document;
        std::string value;
        if (!document.initWithXMLPath(file()) ||
            !document.stringValueForXQuery("/prefs/property[@key='" + key + "']", value))
            return "<missing>";
        return value;
    }

    ScratchLog log;
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    ScriptedWorkflow workflow{&config, recorder.gateway(), &metadata};
};

}  // namespace

TEST_F(PrivacyNotice, TheConsentIsRecordedAndThenNotAskedAgain) {
    EXPECT_EQ(wfprivacy::preferencesFilePath(), file());
    EXPECT_EQ(WorkflowManager::checkForPII(&workflow), 8);  // no file yet
    workflow.savePIIPreference("Accept");
    EXPECT_EQ(property("piiNoticeShown"), "YES");
    EXPECT_EQ(property("piiNoticeVersion"), "2.0");
    EXPECT_TRUE(std::regex_match(property("timestamp"),
                                 std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}")));
    EXPECT_EQ(property("locale"), "de_DE");
    EXPECT_EQ(property("consentButtonLabel"), "Accept");
    struct stat st;
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(WorkflowManager::checkForPII(&workflow), 9);
    EXPECT_EQ(g_events,
              (std::vector<int>{DATA_COLLECTION_CONSENT_ACCEPTED, DATA_COLLECTION_CONSENT_ALREADY_ACCEPTED}));
}

TEST_F(PrivacyNotice, OnlyAnExactYesCountsAsConsent) {
    struct Case {
        const char* text;
        int event;
    } cases[] = {
        {"<prefs><property key='piiNoticeShown'>YES</property></prefs>", 9},
        {"<prefs><property key='piiNoticeShown'>yes</property></prefs>", 8},
        {"<prefs><property key='piiNoticeShown'>NO</property></prefs>", 8},
        {"<prefs><property key='other'>YES</property></prefs>", 8},
        {"<other><property key='piiNoticeShown'>YES</property></other>", 8},
        {"<prefs><property key='piiNoticeShown'>YES</property>", 8},  // not XML
        {"", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(std::system(("mkdir -p '" + folder() + "'").c_str()), 0);
        lftest::WriteFile(file(), c.text);
        EXPECT_EQ(WorkflowManager::checkForPII(&workflow), c.event);
    }
}

TEST_F(PrivacyNotice, AFolderThatCannotBeMadeIsLoggedAndTheRunGoesOn) {
    // A plain file where the folder belongs: no user can make the folder, root included.
    ASSERT_EQ(std::system(("mkdir -p '" + log.home / "Library/Preferences" + "'").c_str()), 0);
    lftest::WriteFile(folder(), "in the way");
    workflow.savePIIPreference("Accept");
    EXPECT_TRUE(log.has("Save PII failed - File: " + file()));
    EXPECT_EQ(WorkflowManager::checkForPII(&workflow), 8);
}

TEST_F(PrivacyNotice, ALinkAtTheFileIsReplacedNotWrittenThrough) {
    lftest::ScratchDir elsewhere;
    const std::string target = elsewhere / "target";
    lftest::WriteFile(target, "untouched");
    ASSERT_EQ(std::system(("mkdir -p '" + folder() + "'").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), file().c_str()), 0);
    workflow.savePIIPreference("OK");
    EXPECT_EQ(lftest::ReadFile(target), "untouched");
    struct stat st;
    ASSERT_EQ(lstat(file().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(property("consentButtonLabel"), "OK");
}

TEST_F(PrivacyNotice, AFifoAtTheFileCountsAsNoConsentWithoutWaiting) {
    ASSERT_EQ(std::system(("mkdir -p '" + folder() + "'").c_str()), 0);
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    EXPECT_EQ(WorkflowManager::checkForPII(&workflow), 8);
}
