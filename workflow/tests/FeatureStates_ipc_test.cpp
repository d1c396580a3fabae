// The feature flags of the run against the local services over TLS, and the
// network check against its home page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/ConfigXml.h"
#include "core/ESDMetaData.h"
#include "core/MessageData.h"
#include "core/SingleProductData.h"
#include "testing/services/ServicesServer.h"
#include "testing/services/TestCertificates.h"
#include "testing/support/ScratchDir.h"
#include "utils/HTTPUserAgent.h"
#include "utils/XMLParser1.h"
#include "workflow/tests/FakeProfile.h"
#include "workflow/tests/ScriptedWorkflow.h"
#include "workflow/tests/WorkflowTestKit.h"

using wftest::fakeProfile;
using wftest::RecordingGateway;
using wftest::ScopedFakeProfile;
using wftest::ScratchLog;
using wftest::ScriptedWorkflow;

namespace {

const char* const kFlagKeys[] = {"UseQuintorDownload", "UseQuintorExtraction", "UseQuillonRollback"};

std::string escaped(const std::string& xml) {
    std::string out;
    for (char c : xml) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// An answer that turns the feature on for the mac codes listed.
std::string answerEnabling(const std::string& feature, const std::string& macCodes) {
    return "<feature-response><feature-entry id='" + feature + "' state='ENABLED'><data>" +
           escaped("<feature><platforms><win>ALL</win><mac>" + macCodes + "</mac></platforms></feature>") +
           "</data></feature-entry><feature-entry id='zqd.qv.rollback.v2' state='DISABLED'><data>" +
           escaped("<feature><platforms><mac>ALL</mac></platforms></feature>") + "</data></feature-entry>" +
           "</feature-response>";
}

class FeatureStates : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        ASSERT_TRUE(server.start());
        port.reset(new lftest::ScopedEnv("TRV_SERVICES_PORT", std::to_string(server.port())));
        fakeProfile().profile.accessToken = "access-token-1";
        SingleProductData* product = metadata.getNewSingleProductObject();
        product->korrCode = "PRD";
        metadata.setCurrentProduct(product);
        config.setAppLocale("fr_FR");
        workflow.reset(new ScriptedWorkflow(&config, recorder.gateway(), &metadata));
    }
    void TearDown() override { workflowServices() = defaultWorkflowServices(); }

    std::vector<std::string> flagValues() {
        std::vector<std::string> values;
        for (const char* key : kFlagKeys) values.push_back(config.getValueForKey(key));
        return values;
    }

    lftest::ScratchDir dir;
    lftest::TestCertificates certs{dir.path()};
    lftest::ScopedEnv ca{"TRV_CA_BUNDLE", certs.caFile};
    lftest::ScopedEnv deployment{"TRV_DEPLOYMENT", "test"};
    lftest::ServicesServer server{certs.serverCert, certs.serverKey};
    std::unique_ptr<lftest::ScopedEnv> port;
    ScratchLog log;
    ScopedFakeProfile facade;
    ConfigXml config;
    ESDMetaData metadata{&config};
    RecordingGateway recorder;
    std::unique_ptr<ScriptedWorkflow> workflow;
};

}  // namespace

TEST_F(FeatureStates, TheRequestCarriesItsHeadersAndTheAnswerSetsTheFlags) {
    server.setFeatureResponse(answerEnabling("zqd.qv.quintor.download", "ALL"));
    EXPECT_EQ(WorkflowManager::fetchFeaturesData(workflow.get()), -1);
    auto got = server.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "GET");
    EXPECT_EQ(got[0].path, "/tarvo-trv-external/core/v3/features");
    EXPECT_EQ(got[0].header("x-tarvo-app-id"), "orvc-qvcore2-desktop");
    EXPECT_EQ(got[0].header("x-tarvo-fg-app-id"), "qvDynamic");
    EXPECT_EQ(got[0].header("Accept"), "application/xml");
    EXPECT_EQ(got[0].header("x-api-key"), "KT_MW_JBX_6_9");
    EXPECT_EQ(got[0].header("User-Agent"), tarvo::Lumenfield::HTTPUserAgent::getHTTPUserAgentForTRV());
    EXPECT_EQ(got[0].header("Authorization"), "Bearer access-token-1");
    EXPECT_EQ(flagValues(), (std::vector<std::string>{"true", "false", "false"}));
    EXPECT_TRUE(log.has("sendHTTPRequest response: 200"));
    // Neither the key nor the token reach the log.
    EXPECT_EQ(log.count("KT_MW_JBX"), 0u);
    EXPECT_EQ(log.count("access-token-1"), 0u);
}

TEST_F(FeatureStates, AFailedRequestOrABadAnswerLeavesEveryFlagOff) {
    struct Case {
        const char* what;
        lftest::Fault fault;
        std::string answer;
        const char* line;
    } cases[] = {
        {"status 500", lftest::Fault{500, 0, false, -1, -1}, answerEnabling("zqd.qv.quintor.download", "ALL"),
         "Unable to fetch features data from server. Error code: 500"},
        {"dropped", lftest::Fault{0, 0, true, -1, -1}, answerEnabling("zqd.qv.quintor.download", "ALL"),
         "Unable to fetch features data from server. Error code: "},
        {"not XML", lftest::Fault{}, "<feature-response><feature-entry", nullptr},
        {"other codes only", lftest::Fault{}, answerEnabling("zqd.qv.quintor.download", "PRDX,XPRD"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearFaults();
        if (c.fault.status != 0 || c.fault.drop)
            server.setFault("/tarvo-trv-external/core/v3/features", c.fault);
        server.setFeatureResponse(c.answer);
        for (const char* key : kFlagKeys) config.setValueForKey(key, "true");
        EXPECT_EQ(WorkflowManager::fetchFeaturesData(workflow.get()), -1);
        EXPECT_EQ(flagValues(), (std::vector<std::string>{"false", "false", "false"}));
        if (c.line) {
            EXPECT_TRUE(log.has(c.line));
        }
    }
}

TEST_F(FeatureStates, ASuiteReadsTheFlagsOfItsFirstSelectedProduct) {
    ESDMetaData suite(&config);
    for (const char* code : {"AAA", "BBB", "CCC"}) suite.getNewSingleProductObject()->korrCode = code;
    (*suite.begin())->isSelected = "false";
    suite.setCurrentProduct(*suite.begin());
    ScriptedWorkflow suiteWorkflow(&config, recorder.gateway(), &suite, kModeSuiteInstall);
    server.setFeatureResponse(answerEnabling("zqd.qv.quintor.extraction.v2", "BBB"));
    WorkflowManager::fetchFeaturesData(&suiteWorkflow);
    EXPECT_EQ(flagValues(), (std::vector<std::string>{"false", "true", "false"}));
}

TEST_F(FeatureStates, TheFlagsJoinTheDriverXml) {
    server.setFeatureResponse(answerEnabling("zqd.qv.quintor.download", "ALL"));
    WorkflowManager::fetchFeaturesData(workflow.get());
    for (const char* xml :
         {"<DriverInfo/>",
          "<DriverInfo><RequestInfo><ProxyUserName>u</ProxyUserName></RequestInfo></DriverInfo>"}) {
        SCOPED_TRACE(xml);
        const std::string out = workflow->addFeaturesDataInDriverXml(xml);
        AMBRELUtils::XMLParser1 document;
        ASSERT_TRUE(document.initWithXMLString(out));
        std::string value;
        const std::string base = "/DriverInfo/RequestInfo/FeaturesData/";
        EXPECT_TRUE(document.stringValueForXQuery(base + "UseQuintorDownload", value) && value == "true");
        EXPECT_TRUE(document.stringValueForXQuery(base + "UseQuillonRollback", value) && value == "false");
        EXPECT_TRUE(document.stringValueForXQuery(base + "uiDisplayLanguage", value) && value == "fr_FR");
        EXPECT_TRUE(document.stringValueForXQuery(base + "verifyZips", value) && value == "true");
        int count = 0;
        document.getNodeListForXQuery("/DriverInfo/RequestInfo", count);
        EXPECT_EQ(count, 1);
    }
    for (const char* bad : {"<DriverInfo>", "<Other/>"})
        EXPECT_EQ(workflow->addFeaturesDataInDriverXml(bad), bad);
}

TEST_F(FeatureStates, TheNetworkCheckFindsTheHomePageOfTheTestProfile) {
    EXPECT_EQ(WorkflowManager::checkNetworkCondition(workflow.get()), 2);
    EXPECT_EQ(server.receivedCount("/"), 1u);
    EXPECT_EQ(recorder.sentNames(), (std::vector<std::string>{"2:setProxyCredentials"}));
    server.stop();
    EXPECT_EQ(WorkflowManager::checkNetworkCondition(workflow.get()), 3);  // nobody listens: no network
}
