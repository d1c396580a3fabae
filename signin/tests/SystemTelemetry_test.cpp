#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "identity/platform/OSUtils.h"
#include "identity/storage/DataStorageFs.h"
#include "signin/tests/ControllerTestEnv.h"

namespace {

using namespace controllertest;
namespace ri = tarvo::ryx::internal;

// Arguments of a recorded "storage" call: subcategory, status, OS error,
// description, event type, count, four parameter texts, the location, the
// action text, the force flag.
enum Arg { kSub = 0, kStatus = 1, kOsError = 2, kDescription = 3, kType = 4, kAction = 11 };

class SystemTelemetry : public ControllerTest {
protected:
    // The store is replaced only once the controller has stopped the SDK's
    // synchronisation, which reads it.
    ~SystemTelemetry() override {
        controller_.reset();
        ri::DataStorageFs::ResetInstance();
    }

    std::vector<std::vector<std::string>> records(const std::string& subCategory) {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : calls("storage"))
            if (!call.arguments.empty() && call.arguments[kSub] == subCategory) out.push_back(call.arguments);
        return out;
    }
    std::string infoLine() {
        const std::string log = sdkLog();
        const size_t at = log.find("SubmitSystemIngestEvents: ");
        if (at == std::string::npos) return "";
        return log.substr(at, log.find('\n', at) - at);
    }
    static std::string platformId() {
        long long code = 0;
        std::string text;
        return ri::RYXLibFactory::GetInstance()->GetPlatformID(code, text);
    }
    void fileStoreOff() {
        const std::string folder = home_.path() + "/Library/Group Containers/" + ri::kRyxApplicationGroupId;
        std::filesystem::create_directories(folder);
        lftest::WriteFile(folder + "/" + ri::DataStorageFs::kLegacyFallbackFile, "");
        ri::DataStorageFs::ResetInstance();
    }
};

TEST_F(SystemTelemetry, AReadPlatformIdIsReportedWithTheFileStoreText) {
    for (bool storeOff : {false, true}) {
        SCOPED_TRACE(storeOff ? "file store off" : "file store on");
        if (storeOff) fileStoreOff();
        make();
        {
            std::lock_guard<std::mutex> lock(callsMutex_);
            calls_.clear();
        }
        RyxController::SubmitSystemIngestEvents();
        const std::string id = platformId();
        ASSERT_FALSE(id.empty());

        const auto read = records("50");
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0][kStatus], "0");
        EXPECT_EQ(read[0][kOsError], "0");
        EXPECT_EQ(read[0][kDescription], id);
        EXPECT_EQ(read[0][kType], "0");
        EXPECT_EQ(read[0][kAction], storeOff ? "FS:0" : "FS:1");

        const auto machine = records("51");
        ASSERT_EQ(machine.size(), 1u);
        EXPECT_TRUE(std::regex_match(machine[0][kDescription],
                                     std::regex(R"(^Platform is (Virtual|Not Virtual) \| VDI: [01] \| PID: .+$)")))
            << machine[0][kDescription];
        EXPECT_EQ(machine[0][kDescription].substr(machine[0][kDescription].size() - id.size()), id);
        EXPECT_EQ(machine[0][kAction], "");

        const std::string line = infoLine();
        EXPECT_NE(line.find("Platform is"), std::string::npos) << sdkLog();
        EXPECT_NE(line.find(" | VDI: 0"), std::string::npos) << line;
        EXPECT_EQ(line.find(id), std::string::npos) << line;
        EXPECT_EQ(line.find("PID"), std::string::npos) << line;
        controller_.reset();
    }
}

TEST_F(SystemTelemetry, AFailedReadGivesOneFailureRecordAndTheMachineRecordStillFollows) {
    lftest::ScopedEnv serial("TRV_HW_SERIAL", "0");
    lftest::ScopedEnv uuid("TRV_HW_UUID", "");
    platform::PlatformSettings::reload();
    make();
    long long code = 0;
    std::string text;
    const std::string id = ri::RYXLibFactory::GetInstance()->GetPlatformID(code, text);
    ASSERT_NE(code, 0);
    {
        std::lock_guard<std::mutex> lock(callsMutex_);
        calls_.clear();
    }
    RyxController::SubmitSystemIngestEvents();

    const auto failed = records("50");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0][kStatus], "501");
    EXPECT_EQ(failed[0][kOsError], std::to_string(code));
    EXPECT_EQ(failed[0][kDescription], id + " | desc: " + text);
    EXPECT_EQ(failed[0][kType], "-1");
    const auto machine = records("51");
    ASSERT_EQ(machine.size(), 1u);
    EXPECT_EQ(machine[0][kDescription], "Platform is Virtual | VDI: 0 | PID: " + id);
    EXPECT_EQ(machine[0][kStatus], "0");
}

}  // namespace
