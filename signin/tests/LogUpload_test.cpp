#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxDeploymentSettings.h"
#include "identity/frame/RyxSdkTiming.h"
#include "identity/frame/TarvoEndpointPaths.h"
#include "identity/platform/RyxExternalConfig.h"
#include "identity/platform/UserPrincipalManager.h"
#include "identity/telemetry/LogControlFile.h"
#include "signin/tests/ControllerTestEnv.h"
#include "testing/services/LogService.h"
#include "testing/support/RawHttpListener.h"

namespace {

using namespace controllertest;
using namespace tarvo::ryxcontroller;
namespace ri = tarvo::ryx::internal;
namespace fs = std::filesystem;

constexpr uint64_t KiB = 1024;
const char* const kClientId = "ZQ_QV_ESD_5_2";

// A scratch home with the SDK's log folder and the former one, a signed-in
// user whose access token the SDK has cached, and the local log service.
class LogUploadTest : public ControllerTest {
public:
    ~LogUploadTest() override {
        controller_.reset();
        ri::RyxDeploymentSettings::clearOverridesForTesting();
    }

    static tarvo::ryx::RyxAppLibConfig LogConfig() {
        tarvo::ryx::RyxAppLibConfig config = Config();
        config.clientId = kClientId;
        config.clientSecret = "log-upload-test-secret";
        config.clientScope = "openid";
        return config;
    }
    RyxController& start() { return make(LogConfig()); }

    std::string home() const { return platform::PlatformSettings::env("TRV_CONSOLE_HOME"); }
    std::string sdkFolder() const { return home() + "/Library/Logs/RYX"; }
    std::string oldFolder() const { return home() + "/Library/Logs"; }

    // A rotated log file's name as the logger makes it.
    static std::string logName(const std::string& stamp, const std::string& version = "1.0.0",
                               const char* prefix = RyxService::kLogFilePrefixes[0]) {
        return std::string(prefix) + "lf-installer" + version + " " + stamp + ".log";
    }
    // The file with content, then grown with log text to size bytes when
    // larger (the HTTP layer sends a body only up to a zero byte).
    static std::string put(const std::string& folder, const std::string& name, uint64_t size,
                           const std::string& content = "") {
        fs::create_directories(folder);
        const std::string path = folder + "/" + name;
        lftest::WriteFile(path, size > content.size() ? content + std::string(size - content.size(), 'l') : content);
        return path;
    }
    static std::vector<std::string> names(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file() || entry.is_symlink()) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool has(const std::string& folder, const std::string& name) {
        return fs::symlink_status(folder + "/" + name).type() != fs::file_type::not_found;
    }
    static std::string sent(const std::string& name) { return name.substr(0, name.size() - 4) + "-x.log"; }

    // The user signed in with a device token the service issued, and an
    // access token fetched once so that the SDK holds it in its cache.
    // Without cacheToken the SDK holds the device token only.
    void signIn(bool cacheToken = true) {
        const std::string deviceToken = service_.issueDeviceToken(lftest::IdentityService::testUser().userId, kClientId);
        auto manager = ri::RYXLibFactory::GetInstance()->GetUserPrincipalManager();
        ASSERT_TRUE(manager);
        ASSERT_EQ(manager->SaveUserPrincipal(deviceToken, "id-1", false, "{}"), ri::PrincipalMgrSuccess) << sdkLines();
        if (cacheToken) {
            ASSERT_EQ(controller_->GetService().RequestAccessToken(true).status.value(), 0);
            ASSERT_EQ(controller_->GetService().RequestCachedAccessToken().status.value(), 0);
        }
        server_.clearReceived();
    }
    std::string accessToken() const {
        const auto tokens = service_.issuedAccessTokens();
        return tokens.empty() ? std::string() : tokens.back();
    }
    // The SDK's own log lines: its active log files, not the rotated
    // fixtures that share the folder.
    std::string sdkLines() const {
        std::string text;
        for (const auto& entry : fs::directory_iterator(sdkFolder())) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() == ".log" && name.find(' ') == std::string::npos && !fs::is_symlink(entry))
                text += lftest::ReadFile(entry.path().string());
        }
        return text;
    }
    size_t count(const std::string& text) {
        const std::string log = sdkLines();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    void switchOnKey2() {
        const std::string folder = root_.path() + "/Library/Preferences";
        fs::create_directories(folder);
        lftest::WriteFile(folder + "/" + ri::kRyxConfigurationDomain + ".plist",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                              ri::ConvertEnumToString(ri::RYXExternalConfigKeyControllerSwitch) +
                              "</key><true/></dict></plist>\n");
    }

    lftest::LogService logs_{server_};
};

using LogUpload = LogUploadTest;
using LogUploadAnswers = LogUploadTest;
using LogUploadRequest = LogUploadTest;
using LogUploadSettings = LogUploadTest;

// 31 rotated files of three versions in both folders; the oldest lies in
// the former folder, so that an order by whole paths (the SDK folder's
// "RYX/" first after a space in the home) would delete another.
void ExpectTheOldestOfThirtyOneGoes(RyxController& controller, const std::string& sdkFolder,
                                    const std::string& oldFolder) {
    const std::string oldest = LogUploadTest::logName("2026-01-01 00-00-00-000", "0.9.0");
    LogUploadTest::put(oldFolder, oldest, 10);
    for (int i = 0; i < 30; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-02-01 00-00-%02d-000", i);
        const char* version = i < 10 ? "1.0.0" : (i < 20 ? "0.9.0" : "1.1.0");
        LogUploadTest::put(i % 2 ? sdkFolder : oldFolder, LogUploadTest::logName(stamp, version), 10);
    }
    ASSERT_EQ(controller.GetService().GetExistingLogFilesListAllVersions().size(), 31u);
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    EXPECT_FALSE(LogUploadTest::has(oldFolder, oldest));
    EXPECT_EQ(controller.GetService().GetExistingLogFilesListAllVersions().size(), 30u);
}

TEST_F(LogUpload, TheFirstInSortOrderGoesWhenThereAreMoreThanThirtyFiles) {
    RyxController& controller = start();
    ExpectTheOldestOfThirtyOneGoes(controller, sdkFolder(), oldFolder());
    EXPECT_TRUE(logs_.uploads().empty()) << "nobody is signed in";
}

TEST_F(LogUpload, AHomeFolderWithASpaceDoesNotDecideTheOrder) {
    const std::string spaced = home_.path() + "/a b";
    fs::create_directories(spaced + "/Library/Logs/RYX");
    lftest::ScopedEnv home("TRV_CONSOLE_HOME", spaced);
    platform::PlatformSettings::reload();
    RyxController& controller = start();
    ExpectTheOldestOfThirtyOneGoes(controller, sdkFolder(), oldFolder());
}

TEST_F(LogUpload, OrderOfNamesIsByTheirTextFromTheFirstSpace) {
    const struct {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"/h/Library/Logs/RYX/RYXClientx1 2026-01-02.log", "/h/Library/Logs/RYXClientx1 2026-01-01.log", false},
        {"/h/a b/Library/Logs/RYXClientx1 2026-01-01.log", "/h/a b/Library/Logs/RYX/RYXClientx1 2026-01-02.log", true},
        {"/h/RYXClientx2 2026-01-01.log", "/h/RYXClientx1 2026-01-02.log", true},
        {"/h/RYXClientx1.log", "/h/RYXClientx2.log", true},
        {"/h/RYXClientx2.log", "/h/RYXClientx1 2026-01-01.log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(RyxService::LogFileComparator(c.a, c.b), c.before);
    }
}

TEST_F(LogUpload, SizesDecideWhatIsKeptCountedAndSent) {
    RyxController& controller = start();
    signIn();
    const std::string gathering = logName("2026-03-01 00-00-00-000");
    const std::string empty = logName("2026-03-02 00-00-00-000");
    const std::string marked = sent(logName("2026-03-03 00-00-00-000"));
    const std::string oversized = logName("2026-03-04 00-00-00-000");
    put(sdkFolder(), gathering, 499 * KiB, "first bytes");
    put(sdkFolder(), empty, 0);
    put(oldFolder(), marked, 600 * KiB);
    put(oldFolder(), oversized, 2000 * KiB + 1);
    // The active log file (no time stamp) is never a candidate.
    put(sdkFolder(), "RYXClientlf-installer1.0.0.log", 900 * KiB);

    // 499 KiB with the minimum 500: nothing is sent; the oversized file goes with one line.
    EXPECT_TRUE(controller.PostLogFile(500, 2000, 30));
    EXPECT_TRUE(logs_.uploads().empty());
    EXPECT_FALSE(has(oldFolder(), oversized));
    EXPECT_EQ(count("more than 2048000; deleted"), 1u) << sdkLines();
    EXPECT_TRUE(has(sdkFolder(), gathering));
    EXPECT_TRUE(has(oldFolder(), marked));

    // 500 KiB: every candidate with bytes is sent; the empty one stays unsent.
    put(sdkFolder(), gathering, 500 * KiB, "first bytes");
    EXPECT_TRUE(controller.PostLogFile(500, 2000, 30));
    ASSERT_EQ(logs_.uploads().size(), 1u);
    EXPECT_EQ(logs_.uploads()[0].body.size(), 500 * KiB);
    EXPECT_EQ(logs_.uploads()[0].body.substr(0, 11), "first bytes");
    EXPECT_TRUE(has(sdkFolder(), sent(gathering)));
    EXPECT_FALSE(has(sdkFolder(), gathering));
    EXPECT_TRUE(has(sdkFolder(), empty));
    EXPECT_TRUE(has(oldFolder(), marked));
    EXPECT_TRUE(has(sdkFolder(), "RYXClientlf-installer1.0.0.log"));

    // Exactly 2000 KiB is no more than the largest size: kept and sent.
    const std::string largest = logName("2026-03-05 00-00-00-000");
    put(oldFolder(), largest, 2000 * KiB);
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    ASSERT_EQ(logs_.uploads().size(), 2u);
    EXPECT_EQ(logs_.uploads()[1].body.size(), 2000 * KiB);
    EXPECT_TRUE(has(oldFolder(), sent(largest)));
    EXPECT_EQ(count("more than 2048000; deleted"), 1u);
}

TEST_F(LogUpload, TheExternalSwitchRaisesTheLimitsToOneHundredFilesAndTenMillionBytes) {
    switchOnKey2();
    RyxController& controller = start();
    for (int i = 0; i < 31; ++i) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-04-01 00-00-%02d-000", i);
        put(sdkFolder(), logName(stamp, "0.9.0"), 1);
    }
    const std::string big = logName("2026-04-02 00-00-00-000");
    const std::string tooBig = logName("2026-04-03 00-00-00-000");
    put(sdkFolder(), big, 10240000);
    put(sdkFolder(), tooBig, 10240001);
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    EXPECT_EQ(controller.GetService().GetExistingLogFilesListAllVersions().size(), 32u);
    EXPECT_TRUE(has(sdkFolder(), big));
    EXPECT_FALSE(has(sdkFolder(), tooBig));
}

TEST_F(LogUpload, SymbolicLinksAndOtherNamesAreNeitherReadNorDeletedNorSent) {
    RyxController& controller = start();
    signIn();
    lftest::ScratchDir outside;
    const std::string secret = put(outside.path(), "secret.txt", 3000 * KiB, "SECRET-CONTENT");
    const std::string small = put(outside.path(), "small.txt", 0, "OTHER-CONTENT");
    const std::string bigLink = logName("2026-05-01 00-00-00-000");
    const std::string smallLink = logName("2026-05-02 00-00-00-000", "0.1.0");
    fs::create_symlink(secret, oldFolder() + "/" + bigLink);
    fs::create_symlink(small, sdkFolder() + "/" + smallLink);
    // A name of another application and a folder that matches the pattern.
    put(oldFolder(), "RYXClientother1.0.0 2026-05-03 00-00-00-000.log", 10, "ANOTHER-APP");
    fs::create_directories(sdkFolder() + "/" + logName("2026-05-04 00-00-00-000"));
    const std::string real = logName("2026-05-05 00-00-00-000");
    put(sdkFolder(), real, 0, "REAL");

    const auto listed = controller.GetService().GetExistingLogFilesList();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], sdkFolder() + "/" + real);
    // Limit 0: every listed file would go, but only the real one is listed.
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 0));
    EXPECT_FALSE(has(sdkFolder(), real));
    put(sdkFolder(), real, 0, "REAL");
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));

    EXPECT_TRUE(fs::is_symlink(oldFolder() + "/" + bigLink));
    EXPECT_TRUE(fs::is_symlink(sdkFolder() + "/" + smallLink));
    EXPECT_EQ(fs::file_size(secret), 3000 * KiB);
    EXPECT_EQ(lftest::ReadFile(small), "OTHER-CONTENT");
    EXPECT_TRUE(has(oldFolder(), "RYXClientother1.0.0 2026-05-03 00-00-00-000.log"));
    ASSERT_EQ(logs_.uploads().size(), 1u);
    EXPECT_EQ(logs_.uploads()[0].body, "REAL");
}

TEST_F(LogUploadAnswers, EachAnswerDecidesWhetherTheFileCountsAsSent) {
    RyxController& controller = start();
    signIn();
    const struct {
        int status;
        bool markedSent;
        size_t errorLines;
    } cases[] = {{200, true, 0}, {201, true, 0}, {204, true, 0}, {413, true, 1}, {500, false, 1}};
    int day = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string name = logName("2026-06-0" + std::to_string(day++) + " 00-00-00-000");
        put(sdkFolder(), name, 10, "x");
        logs_.answerWith({c.status});
        const size_t errorsBefore = count("PostLogFile: " + name);
        EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
        EXPECT_EQ(has(sdkFolder(), sent(name)), c.markedSent);
        EXPECT_EQ(has(sdkFolder(), name), !c.markedSent);
        EXPECT_EQ(count("PostLogFile: " + name) - errorsBefore, c.errorLines) << sdkLines();
        if (!c.markedSent) fs::remove(sdkFolder() + "/" + name);
    }
}

TEST_F(LogUploadAnswers, A401OnTheFirstFileKeepsEveryFileAndEndsTheRun) {
    RyxController& controller = start();
    signIn();
    const std::string first = logName("2026-07-01 00-00-00-000");
    const std::string second = logName("2026-07-02 00-00-00-000");
    put(sdkFolder(), first, 10, "1");
    put(oldFolder(), second, 10, "2");
    logs_.answerWith({401});
    EXPECT_FALSE(controller.PostLogFile(0, 2000, 30));
    EXPECT_EQ(logs_.uploads().size(), 1u);
    EXPECT_TRUE(has(sdkFolder(), first));
    EXPECT_TRUE(has(oldFolder(), second));
    EXPECT_EQ(count("the log service refused the access token"), 1u);
}

TEST_F(LogUploadAnswers, ARunInProgressStopsAtItsNextFile) {
    RyxController& controller = start();
    signIn();
    for (int i = 1; i <= 3; ++i) put(sdkFolder(), logName("2026-08-0" + std::to_string(i) + " 00-00-00-000"), 10, "f");
    logs_.setOnUpload([] { SetAppState(3); });
    EXPECT_FALSE(controller.PostLogFile(0, 2000, 30));
    EXPECT_EQ(logs_.uploads().size(), 1u);
    SetAppState(1);
}

TEST_F(LogUploadRequest, OnePostOfTheFileWithTheTokenInItsHeaderOnly) {
    RyxController& controller = start();
    signIn();
    const std::string content = "line one LOGBODY-7f3e\nline two\n";
    const std::string name = logName("2026-09-01 00-00-00-000");
    put(sdkFolder(), name, 0, content);
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    const auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, ri::kPostLogApiPath);
    EXPECT_EQ(uploads[0].query, "");
    EXPECT_EQ(uploads[0].body, content);
    EXPECT_EQ(uploads[0].header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(uploads[0].header("X-Api-Key"), kClientId);
    ASSERT_FALSE(accessToken().empty());
    EXPECT_EQ(uploads[0].header("Authorization"), "Bearer " + accessToken());

    const std::string log = sdkLines();
    EXPECT_EQ(log.find(accessToken()), std::string::npos);
    EXPECT_EQ(log.find("LOGBODY-7f3e"), std::string::npos);
}

TEST_F(LogUploadRequest, TheHeadersInTheirOrderOnTheWire) {
    lftest::RawHttpListener listener;
    ASSERT_TRUE(listener.start());
    ri::RyxDeploymentSettings::overrideForTesting(std::string(ri::RyxDeploymentSettings::kVeskoRootUrl) + ".2",
                                                  listener.url(""));
    RyxController& controller = start();
    signIn();
    put(sdkFolder(), logName("2026-09-02 00-00-00-000"), 0, "wire");
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    ASSERT_TRUE(listener.waitForCount(1, 5000));
    const lftest::RawHttpRequest request = listener.received()[0];
    EXPECT_EQ(request.requestLine(), std::string("POST ") + ri::kPostLogApiPath + " HTTP/1.1");
    const std::vector<std::string> lines = request.headerLines();
    const std::vector<std::string> expected = {"Content-Type: text/plain; charset=utf-8",
                                               std::string("X-Api-Key: ") + kClientId,
                                               "Authorization: Bearer " + accessToken()};
    std::vector<size_t> at;
    for (const std::string& line : expected) {
        const auto found = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(found, lines.end()) << line;
        at.push_back(static_cast<size_t>(found - lines.begin()));
    }
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    EXPECT_EQ(request.body, "wire");
    listener.stop();
}

TEST_F(LogUploadRequest, WithoutACachedTokenAFreshOneIsFetched) {
    RyxController& controller = start();
    signIn(false);
    ASSERT_NE(controller.GetService().RequestCachedAccessToken().status.value(), 0);
    put(sdkFolder(), logName("2026-09-04 00-00-00-000"), 0, "fresh");
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    const auto uploads = logs_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_FALSE(accessToken().empty());
    EXPECT_EQ(uploads[0].header("Authorization"), "Bearer " + accessToken());
    EXPECT_EQ(count("PostLogFile: no cached access token"), 1u);
    EXPECT_EQ(sdkLines().find(accessToken()), std::string::npos);
}

TEST_F(LogUploadRequest, NoTokenSendsNothingAndNoAddressAnswers16) {
    RyxController& controller = start();
    const std::string name = logName("2026-09-03 00-00-00-000");
    put(sdkFolder(), name, 10, "x");
    // Nobody signed in: neither a cached nor a fresh token.
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    EXPECT_TRUE(logs_.uploads().empty());
    EXPECT_TRUE(has(sdkFolder(), name));

    ri::RyxDeploymentSettings::overrideForTesting(std::string(ri::RyxDeploymentSettings::kVeskoRootUrl) + ".2", "");
    ri::HttpRestResponseData answer;
    EXPECT_EQ(controller.GetService().PostLogContent("x", "token", answer), 16);
    EXPECT_TRUE(logs_.uploads().empty());
}

TEST_F(LogUploadSettings, TheLogControlFileWithinItsBounds) {
    RyxController& controller = start();
    const std::string file = sdkFolder() + "/" + ri::LogControlFileName("lf-installer");
    const struct {
        const char* name;
        const char* content;  // null: no file
        LogPostingSettings expected;
        const char* line;  // one more line with this text; null: none
    } cases[] = {
        {"no file", nullptr, {500, 1000, 86400000, true}, nullptr},
        {"interval of a minute", R"({"uploadInterval":60000})", {500, 1000, 1800000, true},
         "upload interval raised to 1800000 ms"},
        {"maximum 5000", R"({"maxFileUploadSize":5000})", {500, 2000, 86400000, true},
         "maximum upload size lowered to 2000"},
        {"server values", R"({"minFileUploadSize":7,"maxFileUploadSize":1500,"uploadInterval":3600000,
                              "uploadOnSessionStart":false})",
         {7, 1500, 3600000, false}, nullptr},
        {"not JSON", "{not json", {500, 1000, 86400000, true}, "the log settings are no JSON"},
        {"wrong type", R"({"uploadInterval":"soon","minFileUploadSize":3})", {500, 1000, 86400000, true},
         "Log control not read"},
        // Larger numbers would overflow the deadline or the byte count.
        {"interval of 2^64 - 1", R"({"uploadInterval":18446744073709551615})", {500, 1000, 9223372036854, true},
         "upload interval lowered to 9223372036854 ms"},
        {"interval at its bound", R"({"uploadInterval":9223372036854})", {500, 1000, 9223372036854, true}, nullptr},
        {"minimum of 2^54 KiB", R"({"minFileUploadSize":18014398509481984})", {18014398509481983, 1000, 86400000, true},
         "minimum upload size lowered to 18014398509481983"},
        {"minimum at its bound", R"({"minFileUploadSize":18014398509481983})",
         {18014398509481983, 1000, 86400000, true}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        if (c.content) lftest::WriteFile(file, c.content);
        const size_t before = c.line ? count(c.line) : 0;
        controller.ReadLogPostingSettings();
        const LogPostingSettings got = controller.GetLogPostingSettings();
        EXPECT_EQ(got.minUploadKiB, c.expected.minUploadKiB);
        EXPECT_EQ(got.maxUploadKiB, c.expected.maxUploadKiB);
        EXPECT_EQ(got.uploadIntervalMs, c.expected.uploadIntervalMs);
        EXPECT_EQ(got.uploadOnSessionStart, c.expected.uploadOnSessionStart);
        if (c.line) {
            EXPECT_EQ(count(c.line) - before, 1u) << sdkLines();
        }
    }
}

// A minimum no total reaches sends nothing, in the regular run's form and
// when a caller names it; 0 still sends every file with bytes.
TEST_F(LogUploadSettings, AMinimumSizeBeyondEveryTotalSendsNothing) {
    RyxController& controller = start();
    signIn();
    put(sdkFolder(), logName("2026-04-01 00-00-00-000"), 10, "ten bytes.");
    const std::string file = sdkFolder() + "/" + ri::LogControlFileName("lf-installer");
    for (const char* minimum : {"18014398509481984", "18446744073709551615", "18014398509481983"}) {
        SCOPED_TRACE(minimum);
        lftest::WriteFile(file, std::string(R"({"minFileUploadSize":)") + minimum + "}");
        controller.ReadLogPostingSettings();
        EXPECT_TRUE(controller.PostLogFile(controller.GetLogPostingSettings().minUploadKiB, 2000, 30));
        EXPECT_TRUE(logs_.uploads().empty());
    }
    EXPECT_TRUE(controller.PostLogFile(uint64_t{1} << 54, 2000, 30));
    EXPECT_TRUE(controller.PostLogFile(UINT64_MAX, UINT64_MAX, 30));
    EXPECT_TRUE(logs_.uploads().empty());
    EXPECT_TRUE(controller.PostLogFile(0, 2000, 30));
    EXPECT_EQ(logs_.uploads().size(), 1u);
}

// An upload interval past the clock's range never makes the regular run due
// at once: with a file the regular run would send, the first early run 5 s
// away and the service failing every upload, nothing goes, at either start.
TEST_F(LogUploadSettings, AnUploadIntervalBeyondTheClockNeverComesDue) {
    logs_.answerWith(std::vector<int>(200, 500));
    const std::string file = sdkFolder() + "/" + ri::LogControlFileName("lf-installer");
    for (const char* interval : {"18446744073709551615", "9223372036854775808", "10000000000000"}) {
        SCOPED_TRACE(interval);
        for (int run = 0; run < 2; ++run) {
            RyxController& controller = start();
            lftest::WriteFile(file, std::string(R"({"uploadInterval":)") + interval + "}");
            signIn();
            put(sdkFolder(), logName("2026-04-02 00-00-00-000"), 600 * KiB, "regular");
            controller.InitializeProfileUpdates(nullptr, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            controller_.reset();
            EXPECT_TRUE(logs_.uploads().empty()) << logs_.uploads().size() << " uploads";
        }
    }
}

TEST_F(LogUploadSettings, ALinkInPlaceOfTheLogControlFileIsNotRead) {
    RyxController& controller = start();
    lftest::ScratchDir outside;
    lftest::WriteFile(outside.path() + "/c.json", R"({"maxFileUploadSize":1500})");
    fs::create_symlink(outside.path() + "/c.json", sdkFolder() + "/" + ri::LogControlFileName("lf-installer"));
    controller.ReadLogPostingSettings();
    EXPECT_EQ(controller.GetLogPostingSettings().maxUploadKiB, 1000u);
}

// The task as profile updates start it, with the schedule's waits divided by 1000.
class LogUploadSchedule : public LogUploadTest {
protected:
    LogUploadSchedule() { platform::PlatformSettings::reload(); }
    bool divided() const { return ri::RyxSdkTimeDivisor() == 1000; }
    void startTask(RyxController& controller) { controller.InitializeProfileUpdates(nullptr, nullptr, 0); }
    bool waitForLog(const std::string& text, int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < until) {
            if (count(text) > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    lftest::ScopedEnv divisor_{"TRV_SDK_TIME_DIVISOR", "1000"};
};

TEST_F(LogUploadSchedule, TheFirstEarlyRunComesFiveSecondsAfterTheStart) {
    if (!divided()) GTEST_SKIP() << "the divisor was read earlier in this process";
    RyxController& controller = start();
    signIn();
    put(sdkFolder(), logName("2026-10-01 00-00-00-000"), 1000 * KiB, "early");
    startTask(controller);
    ASSERT_TRUE(server_.waitForCount(lftest::LogService::path(), 1, 5000));
    EXPECT_EQ(logs_.uploads()[0].body.substr(0, 5), "early");
}

TEST_F(LogUploadSchedule, WithoutUploadsOnSessionStartTheFirstRunWaitsThreeHundredSeconds) {
    if (!divided()) GTEST_SKIP() << "the divisor was read earlier in this process";
    lftest::WriteFile(sdkFolder() + "/" + ri::LogControlFileName("lf-installer"), R"({"uploadOnSessionStart":false})");
    RyxController& controller = start();
    signIn();
    put(sdkFolder(), logName("2026-10-02 00-00-00-000"), 1000 * KiB, "late");
    const auto started = std::chrono::steady_clock::now();
    startTask(controller);
    ASSERT_TRUE(server_.waitForCount(lftest::LogService::path(), 1, 10000));
    EXPECT_GE(ElapsedSince(started).count(), 300);
}

TEST_F(LogUploadSchedule, ARefusedTokenEndsTheRunWithTheTasksLine) {
    if (!divided()) GTEST_SKIP() << "the divisor was read earlier in this process";
    RyxController& controller = start();
    signIn();
    put(sdkFolder(), logName("2026-10-03 00-00-00-000"), 1000 * KiB, "a");
    logs_.answerWith({401});
    startTask(controller);
    ASSERT_TRUE(server_.waitForCount(lftest::LogService::path(), 1, 5000));
    EXPECT_TRUE(waitForLog("RecurringLogPosting: the early upload run ended early", 5000)) << sdkLines();
}

TEST_F(LogUploadSchedule, TheDestructorEndsTheWaitingTaskWithinASecond) {
    RyxController& controller = start();
    startTask(controller);
    // The task is in its wait for the first early run, 5 s away.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    controller_.reset();
    EXPECT_LT(ElapsedSince(before).count(), 1000);
}

}  // namespace
