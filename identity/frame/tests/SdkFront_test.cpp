#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "identity/frame/RYXConfigSettings.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxAppLib.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/TarvoEndpointConfig.h"
#include "identity/frame/tests/SdkScratchEnv.h"
#include "identity/storage/InMemoryStorage.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx;
using namespace tarvo::ryx::internal;
namespace fs = std::filesystem;

// The lines of text that hold part.
std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

// The front's own lines about api.
std::vector<std::string> frontLines(const std::string& text, const std::string& api) {
    std::vector<std::string> lines;
    for (const std::string& line : linesWith(text, "Component=RyxSDK_RyxAppLib"))
        if (line.find("Description=\"" + api + ":") != std::string::npos) lines.push_back(line);
    return lines;
}

RyxAppLib* front() { return RyxAppLib::GetInstance(); }
const RYXConfigSettings* settings() { return RYXLibFactory::GetInstance()->GetRYXConfigSettings(); }

RyxAppLibConfig config(const std::string& appId = "frontapp",
                       TarvoEnvironment environment = TarvoEnvironmentStage) {
    RyxAppLibConfig c;
    c.applicationId = appId;
    c.applicationVersion = "4.2";
    c.clientId = "host-client";
    c.clientSecret = "host-secret-5e1f";
    c.clientScope = "openid,profile";
    c.environment = environment;
    c.workflowHandlingMode = 4;
    return c;
}

// A profile source that answers what the test sets and records what it was asked.
class ScriptedProfileManager : public IRyxProfileManager {
public:
    std::shared_ptr<const GetRyxProfileResult> GetPrefetchedProfile() override {
        ++prefetchedCalls;
        return answer;
    }
    std::shared_ptr<const GetRyxProfileResult> GetCachedProfile() override {
        ++cachedCalls;
        return answer;
    }
    std::shared_ptr<GetRyxProfileResultInternal> GetLatestProfile(
        std::unique_ptr<WorkflowResult> workflowResult, GetLatestCallSequence callSequence,
        GetProfileType profileType) override {
        ++latestCalls;
        workflowId = workflowResult ? std::optional<std::string>(workflowResult->GetId()) : std::nullopt;
        sequence = callSequence;
        type = profileType;
        return latest;
    }

    std::shared_ptr<const GetRyxProfileResult> answer;
    std::shared_ptr<GetRyxProfileResultInternal> latest;
    int prefetchedCalls = 0;
    int cachedCalls = 0;
    int latestCalls = 0;
    std::optional<std::string> workflowId;
    GetLatestCallSequence sequence = GetLatestCallSequenceInitial;
    GetProfileType type = GetProfileTypeAuthenticated;
};

// A scratch root and home with a fresh front and factory on both, no
// environment override and the test deployment profile.
class FrontTest : public sdktest::SdkScratchTest {
protected:
    FrontTest() { RyxAppLib::ResetState(); }
    ~FrontTest() override { RyxAppLib::ResetState(); }

    std::string logOf(const RyxAppLibConfig& c) const {
        return lftest::ReadFile(home_.path() + "/Library/Logs/RYX/RYXClient" + c.applicationId +
                                c.applicationVersion + ".log");
    }

    lftest::ScopedUnsetEnv noOverride_{kRyxEnvironmentDiscoveryName};
    lftest::ScopedEnv deployment_{"TRV_DEPLOYMENT", "test"};
};

class SdkFrontUnconfigured : public FrontTest {};
class SdkConfigurationRoad : public FrontTest {};
class SdkFrontProfileAndReset : public FrontTest {};

// ---------------------------------------------------------------------------

TEST_F(SdkFrontUnconfigured, AccessTokenAnswers2AndLogsOneErrorLine) {
    const auto token = front()->OzmAccessToken(true);
    EXPECT_EQ(token.status.value(), 2);
    EXPECT_EQ(token.status.category(), make_error_code(RyxSuccess).category());
    EXPECT_FALSE(token.value);

    const std::vector<std::string> lines = frontLines(sdkLog(), "OzmAccessToken");
    ASSERT_EQ(lines.size(), 1u) << sdkLog();
    EXPECT_NE(lines[0].find("ErrorID=2"), std::string::npos) << lines[0];
}

TEST_F(SdkFrontUnconfigured, CheckedOperationsAnswerWithoutReachingAnything) {
    auto manager = std::make_shared<ScriptedProfileManager>();
    manager->answer = std::make_shared<GetRyxProfileResult>("", RyxProfile(), make_error_code(RyxSuccess));
    RYXLibFactory::SetProfileManager(manager);

    // The profile getters answer 13 with a value that says so.
    const auto cached = front()->GetCachedRyxProfile();
    const auto prefetched = front()->GetPrefetchedRyxProfile();
    const auto latest =
        front()->GetLatestRyxProfile(std::make_unique<WorkflowResult>("w", "i", "1", "t", "r"),
                                     GetLatestCallSequenceLater, GetProfileTypeUnauthenticated);
    for (const auto* answer : {&cached, &prefetched}) {
        EXPECT_EQ(answer->status.value(), 13);
        ASSERT_TRUE(answer->value);
        EXPECT_EQ(answer->value->GetProfileFetchStatusCode().value(), 13);
        EXPECT_EQ(answer->value->GetWorkflow(), "");
    }
    EXPECT_EQ(latest.status.value(), 13);
    ASSERT_TRUE(latest.value);
    EXPECT_EQ(latest.value->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    ASSERT_TRUE(latest.value->GetRyxProfileResult());
    EXPECT_EQ(latest.value->GetRyxProfileResult()->GetProfileFetchStatusCode().value(), 13);
    EXPECT_EQ(manager->prefetchedCalls + manager->cachedCalls + manager->latestCalls, 0);

    // The other checked operations answer 2 with nothing in their value.
    const auto principal = front()->GetPrincipal();
    const auto cachedToken = front()->OzmCachedAccessToken();
    const auto continueToken = front()->OzmContinueToken("at", "cid", "https://r.example/", "openid", "code");
    const auto processed = front()->ProcessAuthorizationResult(WorkflowResult(
        "w", "i", "1", "t", std::string(RYXConfigSettings::kAuthorizeRedirectUrl) + "?code=c0de"));
    EXPECT_EQ(principal.status.value(), 2);
    EXPECT_FALSE(principal.value);
    EXPECT_EQ(cachedToken.status.value(), 2);
    EXPECT_EQ(cachedToken.value, "");
    EXPECT_EQ(continueToken.status.value(), 2);
    EXPECT_FALSE(continueToken.value);
    EXPECT_EQ(processed.status.value(), 2);
    EXPECT_FALSE(processed.value);

    // Nothing was configured or stored on the way.
    EXPECT_EQ(settings(), nullptr);
    EXPECT_TRUE(RYXLibFactory::GetInMemoryStore()->GetPrincipal().empty());

    // The logged operations say so with the status as the error id; the
    // cached token is not logged.
    const std::string log = sdkLog();
    for (const char* api : {"GetCachedRyxProfile", "GetPrefetchedRyxProfile", "GetLatestRyxProfile"}) {
        const auto lines = frontLines(log, api);
        ASSERT_EQ(lines.size(), 1u) << api << "\n" << log;
        EXPECT_NE(lines[0].find("ErrorID=13"), std::string::npos) << lines[0];
    }
    for (const char* api : {"GetPrincipal", "OzmContinueToken", "ProcessAuthorizationResult"}) {
        const auto lines = frontLines(log, api);
        ASSERT_EQ(lines.size(), 1u) << api << "\n" << log;
        EXPECT_NE(lines[0].find("ErrorID=2"), std::string::npos) << lines[0];
    }
    EXPECT_TRUE(frontLines(log, "OzmCachedAccessToken").empty());
    EXPECT_EQ(log.find("c0de"), std::string::npos);
}

TEST_F(SdkFrontUnconfigured, UncheckedOperationsRunBeforeConfiguration) {
    EXPECT_EQ(front()->SetProxyCredentials("proxy-u", "proxy-p", false).value(), 0);
    const auto proxy = front()->GetProxyCredentials();
    EXPECT_EQ(proxy.status.value(), 0);
    ASSERT_TRUE(proxy.value);
    EXPECT_EQ(proxy.value->GetUserName(), "proxy-u");
    EXPECT_EQ(proxy.value->GetPassword(), "proxy-p");

    // Without settings there is no client to ask: a client failure, not 2.
    std::string embedded, browser;
    const std::error_code urls = front()->GetOzmPlovetInternalExternalBrowserUrls(embedded, browser);
    EXPECT_NE(urls.value(), 0);
    EXPECT_NE(urls.value(), 2);

    EXPECT_EQ(front()->HandleTokenInvalidation().value(), 0);
    EXPECT_EQ(front()->GetInMemoryStore(), RYXLibFactory::GetInMemoryStore());
    EXPECT_NE(front()->GetInMemoryStore(), nullptr);
    front()->ClearLocalCredentials();

    // None of them configured the front or wrote the proxy pair to the log.
    EXPECT_EQ(front()->OzmAccessToken(false).status.value(), 2);
    EXPECT_EQ(sdkLog().find("proxy-p"), std::string::npos);
}

// ---------------------------------------------------------------------------

TEST_F(SdkConfigurationRoad, SecondSetConfigAnswers3AndChangesNothing) {
    RyxAppLibConfig first = config("firstapp");
    first.externalBrowserParameters = {"eb-client-1", "eb-secret-1", true};
    first.appSandboxed = true;
    const auto done = front()->SetConfig(first);
    EXPECT_EQ(done.status.value(), 0);
    ASSERT_TRUE(done.value);
    EXPECT_EQ(done.value->GetOperatingMode(), OperatingModeNone);

    RyxAppLibConfig second = config("secondapp", TarvoEnvironmentProduction);
    second.externalBrowserParameters = {"eb-client-2", "eb-secret-2", false};
    second.appSandboxed = false;
    EXPECT_EQ(front()->SetConfig(second).status.value(), 3);

    const RyxExternalBrowserAuthParam kept =
        RYXLibFactory::GetRyxCommonLibImpl()->GetExternalBrowserAuthParam();
    EXPECT_EQ(kept.clientId, "eb-client-1");
    EXPECT_EQ(kept.clientSecret, "eb-secret-1");
    EXPECT_TRUE(kept.flag);
    ASSERT_NE(settings(), nullptr);
    EXPECT_EQ(settings()->GetRYXAppId(), "firstapp");
    EXPECT_EQ(settings()->GetEnvironment(), TarvoEnvironmentStage);
    EXPECT_TRUE(RYXLibFactory::GetInstance()->GetIsAppSandboxed());

    // The SDK log is the first application's; the second call left no record of its own there.
    const std::string log = logOf(first);
    EXPECT_EQ(log.find("secondapp"), std::string::npos) << log;
    EXPECT_EQ(log.find("eb-secret-1"), std::string::npos);
    EXPECT_FALSE(fs::exists(home_.path() + "/Library/Logs/RYX/RYXClientsecondapp4.2.log"));
}

TEST_F(SdkConfigurationRoad, EnvironmentIsMappedOrDiscovered) {
    const struct {
        TarvoEnvironment requested;
        const char* override;  // the discovery variable, when set
        TarvoEnvironment want;
    } cases[] = {
        {TarvoEnvironmentDiscover, nullptr, TarvoEnvironmentProduction},
        {TarvoEnvironmentDiscover, "stage", TarvoEnvironmentStage},
        {TarvoEnvironmentDiscover, "bogus", TarvoEnvironmentProduction},
        {TarvoEnvironmentDevelopmentAlias, nullptr, TarvoEnvironmentDevelopment},
        {TarvoEnvironmentStageAlias, nullptr, TarvoEnvironmentStage},
        {TarvoEnvironment(9), nullptr, TarvoEnvironmentProduction},
        // An override is read only when the host asks for discovery.
        {TarvoEnvironmentDevelopment, "prod", TarvoEnvironmentDevelopment},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " " + (c.override ? c.override : "-"));
        std::optional<lftest::ScopedEnv> variable;
        if (c.override) variable.emplace(kRyxEnvironmentDiscoveryName, c.override);
        RyxAppLib::ResetState();
        ASSERT_EQ(front()->SetConfig(config("envapp", c.requested)).status.value(), 0);
        ASSERT_NE(settings(), nullptr);
        EXPECT_EQ(settings()->GetEnvironment(), c.want);
    }
}

TEST_F(SdkConfigurationRoad, EmptyClientIdTakesTheDefaultsButLogsTheRecord) {
    std::string id, secret, scope;
    ASSERT_TRUE(
        RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientId, TarvoEnvironmentStage, id));
    ASSERT_TRUE(RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientSecret, TarvoEnvironmentStage,
                                           secret));
    ASSERT_TRUE(
        RyxDeploymentSettings::get(RyxDeploymentSettings::kDefaultClientScope, TarvoEnvironmentStage, scope));

    RyxAppLibConfig c = config();
    c.clientId = "";
    c.resetSelector = 1;
    ASSERT_EQ(front()->SetConfig(c).status.value(), 0);
    ASSERT_NE(settings(), nullptr);
    EXPECT_EQ(settings()->GetOZMClientId(), id);
    EXPECT_EQ(settings()->GetOZMClientSecret(), secret);
    EXPECT_EQ(settings()->GetOZMClientScope(), scope);
    EXPECT_EQ(settings()->GetRYXLibVersion(), "1.37.0.8");
    EXPECT_EQ(settings()->GetRYXAppId(), "frontapp");
    EXPECT_EQ(settings()->GetAppVersion(), "4.2");
    EXPECT_FALSE(settings()->GetOSName().empty());

    const std::string log = logOf(c);
    const std::vector<std::string> lines = frontLines(log, "SetConfig");
    ASSERT_FALSE(lines.empty()) << log;
    EXPECT_NE(lines.back().find("client id \"\""), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("frontapp"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("reset selector 1"), std::string::npos) << lines.back();
    // Neither the host's secret nor the default one reaches the log.
    EXPECT_EQ(log.find("host-secret-5e1f"), std::string::npos);
    EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST_F(SdkConfigurationRoad, RuntimeConfigLastRecordWinsAndConfiguresNothing) {
    EXPECT_EQ(front()->SetAppRuntimeConfig({"de_DE", "First Host", "1.0"}).value(), 0);
    EXPECT_EQ(front()->SetAppRuntimeConfig({"fr_FR", "Second Host", "2.0"}).value(), 0);
    const std::optional<AppRuntimeConfig> held =
        RYXLibFactory::GetInstance()->GetRYXAppRuntimeConfigSettings();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->locale, "fr_FR");
    EXPECT_EQ(held->appName, "Second Host");
    EXPECT_EQ(held->appVersion, "2.0");
    EXPECT_EQ(front()->GetPrincipal().status.value(), 2);
    EXPECT_EQ(frontLines(sdkLog(), "SetAppRuntimeConfig").size(), 2u);
}

TEST_F(SdkConfigurationRoad, LogFileIsNamedAfterTheApplicationAndHoldsTheLibraryVersion) {
    const RyxAppLibConfig c = config("NamedApp", TarvoEnvironmentDiscover);
    ASSERT_EQ(front()->SetConfig(c).status.value(), 0);
    const std::string log = logOf(c);
    ASSERT_FALSE(log.empty()) << "no RYXClientNamedApp4.2.log";
    EXPECT_NE(log.find("InitializeLogger"), std::string::npos);
    EXPECT_NE(log.find("1.37.0.8"), std::string::npos);
    EXPECT_NE(log.find("discovering"), std::string::npos);
    // Later lines of any operation go to the same file.
    front()->GetPrincipal();
    EXPECT_EQ(frontLines(logOf(c), "GetPrincipal").size(), 1u) << logOf(c);
}

// ---------------------------------------------------------------------------

// Scratch folders only: the process has made no factory before the test.
class SdkFrontProfileAndResetFirstUse : public ::testing::Test {
protected:
    SdkFrontProfileAndResetFirstUse() { fs::create_directories(home_.path() + "/Library/Logs/RYX"); }
    ~SdkFrontProfileAndResetFirstUse() override { RyxAppLib::ResetState(); }

    lftest::ScratchDir root_, home_;
    lftest::ScopedEnv rootEnv_{"TRV_ROOT", root_.path()};
    lftest::ScopedEnv homeEnv_{"TRV_CONSOLE_HOME", home_.path()};
    lftest::ScopedEnv deployment_{"TRV_DEPLOYMENT", "test"};
    lftest::ScopedUnsetEnv noOverride_{kRyxEnvironmentDiscoveryName};
};

TEST_F(SdkFrontProfileAndResetFirstUse, ResetWithoutFactoryGivesFalseThenEachResetUnconfigures) {
    // In a process of its own, whatever this one ran before; the child
    // leaves no scratch folder behind, as it ends without destructors.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool reset = RyxAppLib::ResetState();
            fs::remove_all(root_.path());
            fs::remove_all(home_.path());
            std::_Exit(reset ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");

    RyxAppLib::ResetState();
    RyxAppLib* fresh = RyxAppLib::GetInstance();
    EXPECT_EQ(fresh->OzmAccessToken(false).status.value(), 2);
    EXPECT_EQ(fresh->GetCachedRyxProfile().status.value(), 13);
    EXPECT_EQ(fresh->SetConfig(config()).status.value(), 0);
    EXPECT_EQ(fresh->GetCachedRyxProfile().status.value(), 207);

    EXPECT_TRUE(RyxAppLib::ResetState());
    EXPECT_EQ(RyxAppLib::GetInstance()->OzmAccessToken(false).status.value(), 2);
    EXPECT_EQ(RyxAppLib::GetInstance()->GetCachedRyxProfile().status.value(), 13);
    EXPECT_EQ(RYXLibFactory::GetInstance()->GetRYXConfigSettings(), nullptr);
    EXPECT_EQ(RyxAppLib::GetInstance()->SetConfig(config("againapp")).status.value(), 0);
    ASSERT_NE(settings(), nullptr);
    EXPECT_EQ(settings()->GetRYXAppId(), "againapp");
}

TEST_F(SdkFrontProfileAndReset, GettersWithoutManagerAnswer501) {
    ASSERT_EQ(front()->SetConfig(config()).status.value(), 0);
    RYXLibFactory::SetProfileManager(nullptr);
    const auto cached = front()->GetCachedRyxProfile();
    const auto prefetched = front()->GetPrefetchedRyxProfile();
    const auto latest =
        front()->GetLatestRyxProfile(nullptr, GetLatestCallSequenceInitial, GetProfileTypeAuthenticated);
    for (const auto* answer : {&cached, &prefetched}) {
        EXPECT_EQ(answer->status.value(), 501);
        ASSERT_TRUE(answer->value);
        EXPECT_EQ(answer->value->GetProfileFetchStatusCode().value(), 501);
        EXPECT_EQ(answer->value->GetRyxProfile().GetRyxProfileId(), "");
    }
    EXPECT_EQ(latest.status.value(), 501);
    ASSERT_TRUE(latest.value);
    EXPECT_EQ(latest.value->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
    ASSERT_TRUE(latest.value->GetRyxProfileResult());
    EXPECT_EQ(latest.value->GetRyxProfileResult()->GetProfileFetchStatusCode().value(), 501);
    EXPECT_EQ(linesWith(logOf(config()), "ErrorID=501").size(), 3u);
}

TEST_F(SdkFrontProfileAndReset, ManagerAnswersAreHandedOnAndUsableProfilesLogTheirId) {
    ASSERT_EQ(front()->SetConfig(config()).status.value(), 0);
    auto manager = std::make_shared<ScriptedProfileManager>();
    RYXLibFactory::SetProfileManager(manager);

    const struct {
        std::optional<uint32_t> fetchStatus;  // none: the manager answers nothing
        uint32_t want;
        bool idLogged;
    } cases[] = {
        {std::nullopt, 207, false}, {0u, 0, true},      {402u, 402, true},  {405u, 405, true},
        {408u, 408, true},          {409u, 409, false}, {218u, 218, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fetchStatus ? std::to_string(*c.fetchStatus) : "nothing");
        const std::string id = "pid-" + std::to_string(++round);
        manager->answer =
            c.fetchStatus ? std::make_shared<GetRyxProfileResult>(
                                "{\"workflow\":1}", RyxProfile("{}", id, 1, 2, OperatingModeNone, "dev", 3),
                                make_error_code(static_cast<RyxStatusCode>(*c.fetchStatus)))
                          : nullptr;
        const auto cached = front()->GetCachedRyxProfile();
        const auto prefetched = front()->GetPrefetchedRyxProfile();
        for (const auto* answer : {&cached, &prefetched}) {
            EXPECT_EQ(answer->status.value(), int(c.want));
            ASSERT_TRUE(answer->value);
            EXPECT_EQ(answer->value->GetProfileFetchStatusCode().value(), int(c.want));
            EXPECT_EQ(answer->value->GetRyxProfile().GetRyxProfileId(), c.fetchStatus ? id : "");
            EXPECT_EQ(answer->value->GetWorkflow(), c.fetchStatus ? "{\"workflow\":1}" : "");
        }
        EXPECT_EQ(linesWith(logOf(config()), id).size(), c.idLogged ? 2u : 0u);
        // The status line: info with the message on 0, else the status as error id.
        const std::vector<std::string> status = frontLines(logOf(config()), "GetCachedRyxProfile");
        ASSERT_FALSE(status.empty());
        const std::string& line = status.back();
        if (c.want == 0) {
            EXPECT_EQ(line.find("ErrorID="), std::string::npos) << line;
            EXPECT_NE(line.find(make_error_code(RyxSuccess).message()), std::string::npos) << line;
        } else {
            EXPECT_NE(line.find("ErrorID=" + std::to_string(c.want) + " "), std::string::npos) << line;
        }
    }
    EXPECT_EQ(manager->cachedCalls, round);
    EXPECT_EQ(manager->prefetchedCalls, round);

    // The latest getter hands the page's answer and its arguments on, and
    // keeps the answer's kind; nothing from the manager is 503.
    auto fetched = std::make_shared<GetRyxProfileResult>(
        "", RyxProfile("{}", "pid-latest", 1, 2, OperatingModeNone, "dev", 3),
        make_error_code(RyxStatusCode(407)));
    manager->latest = std::make_shared<GetRyxProfileResultInternal>(fetched, PlimbResponseType(4));
    const auto latest =
        front()->GetLatestRyxProfile(std::make_unique<WorkflowResult>("wf-7", "i", "1", "t", "r"),
                                     GetLatestCallSequenceLater, GetProfileTypeDeviceTokenAndProfile);
    EXPECT_EQ(latest.status.value(), 407);
    ASSERT_TRUE(latest.value);
    EXPECT_EQ(latest.value->GetPlimbResponseType(), PlimbResponseType(4));
    ASSERT_TRUE(latest.value->GetRyxProfileResult());
    EXPECT_EQ(latest.value->GetRyxProfileResult()->GetRyxProfile().GetRyxProfileId(), "pid-latest");
    EXPECT_EQ(manager->workflowId, std::optional<std::string>("wf-7"));
    EXPECT_EQ(manager->sequence, GetLatestCallSequenceLater);
    EXPECT_EQ(manager->type, GetProfileTypeDeviceTokenAndProfile);

    for (const auto& empty : {std::shared_ptr<GetRyxProfileResultInternal>(),
                              std::make_shared<GetRyxProfileResultInternal>(nullptr, PlimbResponseType(4))}) {
        manager->latest = empty;
        const auto none =
            front()->GetLatestRyxProfile(nullptr, GetLatestCallSequenceInitial, GetProfileTypeAuthenticated);
        EXPECT_EQ(none.status.value(), 503);
        ASSERT_TRUE(none.value);
        EXPECT_EQ(none.value->GetPlimbResponseType(), PlimbResponseTypeStatusOnly);
        ASSERT_TRUE(none.value->GetRyxProfileResult());
        EXPECT_EQ(none.value->GetRyxProfileResult()->GetProfileFetchStatusCode().value(), 503);
        EXPECT_FALSE(manager->workflowId);
    }
}

TEST_F(SdkFrontProfileAndReset, ResetDropsTheManagerAndTheConfiguration) {
    ASSERT_EQ(front()->SetConfig(config()).status.value(), 0);
    auto manager = std::make_shared<ScriptedProfileManager>();
    RYXLibFactory::SetProfileManager(manager);
    EXPECT_EQ(RYXLibFactory::GetProfileManager(), manager);

    EXPECT_TRUE(RyxAppLib::ResetState());
    EXPECT_EQ(RYXLibFactory::GetProfileManager(), nullptr);
    EXPECT_EQ(manager.use_count(), 1);
    EXPECT_EQ(front()->GetCachedRyxProfile().status.value(), 13);
    ASSERT_EQ(front()->SetConfig(config()).status.value(), 0);
    EXPECT_EQ(front()->GetCachedRyxProfile().status.value(), 207);
    EXPECT_EQ(manager->cachedCalls, 0);
}

}  // namespace
