#include "core/QVDAXDBHelper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "core/tests/InstalledDataSupport.h"

namespace {

using Clock = std::chrono::steady_clock;
using QV::CException;
using QV::QVDAXDBHelper;

class DBHelperTest : public lftest::InstalledDataTest {};

TEST(QVDAXDBHelperFamilies, PlatformTokens) {
    const std::pair<const char*, QVProcessorFamily> cases[] = {
        {"osx10", 0},    {"OSX10", 0},        {"osx", 0}, {"win32", 0},    {"Win32", 0},  {"WIN32", 0},
        {"osx10-64", 1}, {"macarm64", 1},     {"", 1},    {"macuniversal", 1},           {"winarm64", 2}, {"WinArm64", 2}};
    for (const auto& c : cases) EXPECT_EQ(QVDAXDBHelper::platformToProcessorFamilyEnum(c.first), c.second) << c.first;
}

TEST_F(DBHelperTest, ReadOnlyWithCreateOpensWithoutTheLock) {
    QVDAXDBHelper reader(kDBOpenReadOnly, true);
    EXPECT_EQ(reader.getProductInstallStatus("P", "1", "osx10-64", true), 3u);
    // A writer on another thread is not held up by the reader.
    auto writer = std::async(std::launch::async, [] { QVDAXDBHelper w(kDBOpenReadWrite, false); });
    EXPECT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(DBHelperTest, ReadOnlyWithoutCreateThrows105) {
    try {
        QVDAXDBHelper reader(kDBOpenReadOnly, false);
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(e.getCode(), 105);
        EXPECT_EQ(e.getMessage(), "22");
    }
    const std::string log = Log();
    const size_t at = log.find("Failed to open DAX database with error 22.");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at));
    EXPECT_NE(line.find("FATAL"), std::string::npos) << line;
    EXPECT_NE(line.find("QVDAXDBHelper"), std::string::npos) << line;
}

TEST_F(DBHelperTest, WritersRunOneAfterTheOther) {
    std::promise<void> firstOpen;
    std::atomic<bool> firstDone{false};
    const auto start = Clock::now();
    std::thread first([&] {
        {
            QVDAXDBHelper w(kDBOpenReadWrite, false);
            firstOpen.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        firstDone = true;
    });
    firstOpen.get_future().wait();
    std::chrono::milliseconds waited{0};
    std::thread second([&] {
        QVDAXDBHelper w(kDBOpenReadWrite, false);
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    });
    first.join();
    second.join();
    EXPECT_GE(waited.count(), 290);
    EXPECT_TRUE(firstDone);
}

TEST_F(DBHelperTest, AFailedWriterLeavesTheLock) {
    // The database folder is a file: nothing can be opened or created.
    ASSERT_EQ(rmdir(root_.tally().c_str()), 0);
    lftest::WriteFile(root_.tally(), "");
    EXPECT_THROW(QVDAXDBHelper(kDBOpenReadWrite, true), CException);
    auto next = std::async(std::launch::async, [] {
        try {
            QVDAXDBHelper w(kDBOpenReadWrite, false);
        } catch (const CException&) {
        }
    });
    EXPECT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(DBHelperTest, QueriesOfAnInstalledAndAMissingProduct) {
    daxtest::MakeDirs(root_ / "Apps/P");
    root_.seedDax("INSERT INTO product_installation_info VALUES ('P', '1.0', '32Bit', 1);" +
                  std::string("INSERT INTO product_installation_meta_info VALUES ('P', '1.0', '32Bit', 'Name', 'Prod');") +
                  "INSERT INTO product_installation_meta_info VALUES ('P', '1.0', '32Bit', 'InstallDir', '" +
                  root_ / "Apps/P" + "');");
    QVDAXDBHelper helper(kDBOpenReadOnly, false);
    EXPECT_EQ(helper.getProductInstallStatus("P", "1.0", "osx10", false), 1u);
    EXPECT_EQ(helper.getProductInstallStatus("P", "1.0", "osx10-64", false), 3u);
    std::string value = "old";
    EXPECT_TRUE(helper.getProductMetaInfo("P", "1.0", "Win32", kMetaName, value, true));
    EXPECT_EQ(value, "Prod");
    EXPECT_TRUE(helper.getProductMetaInfo("P", "1.0", "osx10", std::string("Name"), value, false));
    EXPECT_EQ(value, "Prod");
    EXPECT_FALSE(helper.getProductMetaInfo("Q", "1.0", "osx10", kMetaName, value, false));
    EXPECT_EQ(value, "");
    try {
        helper.getProductMetaInfo("Q", "1.0", "osx10", std::string("Name"), value, true);
        FAIL() << "no exception";
    } catch (const CException& e) {
        EXPECT_EQ(e.getCode(), 105);
        EXPECT_EQ(e.getMessage(), "10");
    }
    std::string folder = "old";
    EXPECT_TRUE(helper.getProductInstallDir("P", "1.0", "osx10", folder));
    EXPECT_EQ(folder, root_ / "Apps/P");
    EXPECT_FALSE(helper.getProductInstallDir("Q", "1.0", "osx10", folder));
    EXPECT_EQ(folder, "");
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Install Directory received from the DB(DBHelper) is "), 2u) << log;
}

TEST_F(DBHelperTest, AWriterKeepsTheDatabaseItCreated) {
    { QVDAXDBHelper writer(kDBOpenReadWrite, false); }
    EXPECT_EQ(access(root_.daxPath().c_str(), F_OK), 0);
    EXPECT_EQ(daxtest::SchemaNames(root_.daxPath(), "table").size(), 8u);
}

}  // namespace
