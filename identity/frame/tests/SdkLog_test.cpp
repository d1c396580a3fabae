#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "identity/frame/LogTargetDefault.h"
#include "identity/frame/Logger.h"
#include "identity/frame/LoggingCore.h"
#include "identity/frame/RYXLibFactory.h"
#include "identity/frame/RyxLog.h"
#include "identity/frame/RyxSDKInterfaceBase.h"
#include "identity/frame/SessionIdGenerator.h"
#include "identity/frame/SecureClock.h"
#include "identity/telemetry/LogControlFile.h"
#include "testing/support/ScratchDir.h"

namespace {

using namespace tarvo::ryx::internal;

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = lftest::ReadFile(path);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// A console home of its own and a fresh factory for every test.
class SdkLogFixture : public ::testing::Test {
protected:
    SdkLogFixture() : homeEnv_("TRV_CONSOLE_HOME", home_.path()) {
        RYXLibFactory::ResetState();
        std::filesystem::create_directories(folder());
    }
    ~SdkLogFixture() override { RYXLibFactory::ResetState(); }

    std::string folder() const { return home_.path() + "/Library/Logs/RYX"; }
    std::string appLog() const { return folder() + "/RYXClientApp1.0.log"; }
    std::shared_ptr<Logger> logger(const char* component = "TestComp") {
        return RYXLibFactory::GetLoggerInstance(component, "App", "1.0");
    }

    lftest::ScratchDir home_;
    lftest::ScopedEnv homeEnv_;
};

using SdkLogLine = SdkLogFixture;

TEST_F(SdkLogLine, KeyValueFieldsInOrderAndAPrivateFile) {
    auto log = logger();
    ASSERT_TRUE(log);
    log->info("hello");
    log->error("E7", "failed %d", 3);
    log->info("%s", "");
    const auto lines = Lines(appLog());
    ASSERT_EQ(lines.size(), 3u);
    const std::regex line(
        R"(^SessionID=[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\.\d{13} Timestamp=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d:\d{3}[+-]\d{4} ThreadID=\d+ Component=\S+_TestComp Description="hello"$)");
    EXPECT_TRUE(std::regex_match(lines[0], line)) << lines[0];
    EXPECT_NE(lines[1].find(" Component=RyxSDK_TestComp ErrorID=E7 Description=\"failed 3\""), std::string::npos)
        << lines[1];
    EXPECT_EQ(lines[2].find("Description"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[0].find(RYXLibFactory::GetSessionIdGenerator()->GetSessionId()), 10u);
    struct stat st;
    ASSERT_EQ(stat(appLog().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SdkLogLine, LaterRequestsChangeOnlyTheComponent) {
    logger("First");
    auto second = RYXLibFactory::GetLoggerInstance("Second", "Other", "2.0");
    second->info("x");
    RyxLog(RyxLogInfo, "ViaHelper", "y %d", 1);
    const auto lines = Lines(appLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Component=RyxSDK_Second "), std::string::npos);
    EXPECT_NE(lines[1].find("Component=RyxSDK_ViaHelper Description=\"y 1\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder() + "/RYXClientOther2.0.log"));
}

TEST_F(SdkLogLine, ALinkAtTheLogPathIsNotFollowed) {
    lftest::ScratchDir elsewhere;
    const std::string target = elsewhere / "victim";
    lftest::WriteFile(target, "keep");
    ASSERT_EQ(symlink(target.c_str(), appLog().c_str()), 0);
    auto log = logger();
    ASSERT_TRUE(log);
    log->info("hello");
    EXPECT_EQ(lftest::ReadFile(target), "keep");
}

TEST(SdkLogLineNoFolder, AFolderThatCannotBeMadeCostsTheLines) {
    lftest::ScratchDir home;
    lftest::WriteFile(home / "Library/Logs", "a file where the folder should be");
    lftest::ScopedEnv env("TRV_CONSOLE_HOME", home.path());
    RYXLibFactory::ResetState();
    auto log = RYXLibFactory::GetLoggerInstance("TestComp", "App", "1.0");
    ASSERT_TRUE(log);
    log->info("dropped");
    RYXLibFactory::ResetState();
}

TEST(SdkLogRedaction, TokensAndPasswordsAreNotWritten) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a eyJx.eyJy", "Found access/device token. Log skipped."},
        {"token=eyJhbGciOi and no second part", "token=eyJhbGciOi and no second part"},
        {"x.eyJ before eyJ", "x.eyJ before eyJ"},
        {"PassWord=1", "Log skipped."},
        {"user password = 1", "user password = 1"},
        {"ab", "ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogTargetDefault::RedactMessage(c.in), c.out) << c.in;
}

TEST_F(SdkLogFixture, SdkLogRedactionLongMessagesAreCut) {
    auto log = logger();
    const std::string longText(5000, 'a');
    log->info("%s", longText.c_str());
    log->info("PassWord=%s", "secret");
    const auto lines = Lines(appLog());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Description=\"" + std::string(4094, 'a') + "\""), std::string::npos);
    EXPECT_EQ(lines[0].find(std::string(4095, 'a')), std::string::npos);
    EXPECT_NE(lines[1].find("Description=\"Log skipped.\""), std::string::npos);
    EXPECT_EQ(lftest::ReadFile(appLog()).find("secret"), std::string::npos);
}

class SdkLogLevel : public SdkLogFixture {};

TEST_F(SdkLogLevel, MarkersAndTheSavedLevelDecide) {
    const struct {
        std::vector<std::string> files;
        bool savedWarn;
        bool trace, debug, info;
    } cases[] = {
        {{}, false, false, false, true},
        {{"RYXClientDefault.debug"}, false, false, true, true},
        {{"RYXClientDefault.trace"}, false, true, true, true},
        {{"qup.trace"}, false, true, true, true},
        {{"qup.debug"}, false, false, true, true},
        {{"RYXClientDefault.trace"}, true, false, false, false},
        {{"RYXClientDefault.trace", "OverwriteRyxLogControl.config"}, true, true, true, true},
    };
    for (const auto& c : cases) {
        RYXLibFactory::ResetState();
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        for (const auto& f : c.files) lftest::WriteFile(folder() + "/" + f, "");
        if (c.savedWarn) lftest::WriteFile(folder() + "/" + LogControlFileName("App"), "{\"level\": \"Warn\"}");
        auto log = logger();
        ASSERT_TRUE(log);
        log->trace("t-line");
        log->debug("d-line");
        log->info("i-line");
        log->warn("", "w-line");
        const std::string text = lftest::ReadFile(appLog());
        const std::string label = c.files.empty() ? "none" : c.files[0];
        EXPECT_EQ(text.find("t-line") != std::string::npos, c.trace) << label;
        EXPECT_EQ(text.find("d-line") != std::string::npos, c.debug) << label;
        EXPECT_EQ(text.find("i-line") != std::string::npos, c.info) << label;
        EXPECT_NE(text.find("w-line"), std::string::npos) << label;
    }
}

TEST_F(SdkLogLevel, ABrokenSavedLevelFallsBackToTheMarkers) {
    lftest::WriteFile(folder() + "/" + LogControlFileName("App"), "{not json");
    lftest::WriteFile(folder() + "/RYXClientDefault.debug", "");
    logger()->debug("d-line");
    EXPECT_NE(lftest::ReadFile(appLog()).find("d-line"), std::string::npos);
}

class SdkLogRotation : public SdkLogFixture {};

TEST_F(SdkLogRotation, ByAgeAndSize) {
    const struct {
        const char* name;
        off_t size;
        bool rotated;
    } cases[] = {
        {"RYXClientApp1.0.log", 102400, true},
        {"RYXClientApp1.0.log", 102399, false},
        {"RYXClientDefault.log", 2097151, false},
        {"RYXClientDefault.log", 2097152, true},
    };
    const std::regex rotatedName(R"(^(RYXClientApp1\.0|RYXClientDefault) \d{4}-\d\d-\d\d \d\d-\d\d-\d\d-\d{3}\.log$)");
    int round = 0;
    for (const auto& c : cases) {
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        const std::string id = "rotation-" + std::to_string(getpid()) + "-" + std::to_string(round++);
        auto* target = new LogTargetDefault(id);
        ASSERT_TRUE(target->setLogFile(c.name, folder()));
        auto core = LoggingCore::getInstance();
        ASSERT_TRUE(core->registerTarget(target));
        const unsigned long long later = SecureClock::GetCurrentTimestamp(0) + 1800ULL * 1000;
        core->log(id.c_str(), LOG_LEVEL_INFO, "s", "d", "sub", "c", "", "", "first", nullptr, later);
        const std::string path = folder() + "/" + c.name;
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        core->log(id.c_str(), LOG_LEVEL_INFO, "s", "d", "sub", "c", "", "", "second", nullptr, 0);
        std::vector<std::string> others;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (entry.path().filename() != c.name) others.push_back(entry.path().filename());
        const auto lines = Lines(path);
        if (c.rotated) {
            ASSERT_EQ(others.size(), 1u) << c.name << " " << c.size;
            EXPECT_TRUE(std::regex_match(others[0], rotatedName)) << others[0];
            EXPECT_EQ(std::filesystem::file_size(folder() + "/" + others[0]), static_cast<uintmax_t>(c.size));
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("second"), std::string::npos);
        } else {
            EXPECT_TRUE(others.empty()) << c.name << " " << c.size;
            EXPECT_NE(lftest::ReadFile(path).find("second"), std::string::npos);
        }
        EXPECT_TRUE(core->unregisterTarget(target));
    }
}

TEST_F(SdkLogRotation, AnOldNonEmptyLogIsRotatedWhenOpened) {
    lftest::WriteFile(appLog(), "old line\n");
    logger()->info("new");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder())) (void)entry, ++files;
    EXPECT_EQ(files, 2);
    EXPECT_EQ(lftest::ReadFile(appLog()).find("old line"), std::string::npos);
}

TEST_F(SdkLogRotation, NoLineAfterShutdown) {
    logger()->info("before");
    const std::string before = lftest::ReadFile(appLog());
    RYXLibFactory::SetShutdown();
    EXPECT_FALSE(RYXLibFactory::GetLoggerInstance("TestComp", "", ""));
    RyxLog(RyxLogError, "TestComp", "after");
    RyxSDKInterfaceBase::SetLatestProfileDataId(9);
    EXPECT_EQ(RyxSDKInterfaceBase::GetLatestProfileDataId(), 9u);
    EXPECT_EQ(lftest::ReadFile(appLog()), before);
    // A forced change leaves the shut-down state; an unforced one does not.
    RYXLibFactory::SetAppState(RYXLibFactory::kStateConfigured(), false);
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateShutdown());
    EXPECT_TRUE(RYXLibFactory::ResetState());
    EXPECT_EQ(RYXLibFactory::GetAppState(), RYXLibFactory::kStateRuntimeConfigured());
    EXPECT_TRUE(RYXLibFactory::GetLoggerInstance("TestComp", "App", "1.0"));
}

}  // namespace
