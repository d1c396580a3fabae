#include "installed/QVDAXDB.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "installed/DAXDBCommunicator.h"
#include "installed/tests/DaxTestSupport.h"

namespace {

using daxtest::Base64;
using daxtest::MetaRow;
using daxtest::ScratchRoot;

struct Session {
    void* handle = nullptr;
    explicit Session(DBOpenMode mode = kDBOpenReadOnly) { EXPECT_EQ(daxDbCreateSession(&handle, mode), 0u); }
    ~Session() {
        if (handle) daxDbCloseSession(handle);
    }
};

TEST(DaxDbSession, ArgumentsHandlesAndMissingFile) {
    ScratchRoot root;
    EXPECT_EQ(daxDbCreateSession(nullptr, kDBOpenReadWrite), 1u);
    EXPECT_NE(access(root.daxPath().c_str(), F_OK), 0);

    void* handle = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(daxDbCreateSession(&handle, kDBOpenReadOnly), 22u);  // no file to open read-only
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));

    root.seedDax("");
    ASSERT_EQ(daxDbCreateSession(&handle, kDBOpenReadOnly), 0u);
    EXPECT_EQ(std::strlen(static_cast<char*>(handle)), 36u);  // the session's GUID name
    EXPECT_EQ(daxDbCloseSession(handle), 0u);
    EXPECT_EQ(daxDbCloseSession(handle), 20u);
    EXPECT_EQ(daxDbCloseSession(nullptr), 1u);

    char foreign[] = "not-a-session";
    QVInstallStatus status = 0;
    char* value = nullptr;
    QVProdRefStruct** list = nullptr;
    int* count = nullptr;
    EXPECT_EQ(daxDbGetProductInstallStatus(foreign, "A", "1", 1, &status), 20u);
    EXPECT_EQ(daxDbGetProductInstallStatusDBOnly(handle, "A", "1", 1, &status), 20u);
    EXPECT_EQ(daxDbGetProductMetaInfo(foreign, "A", "1", 1, kMetaName, &value), 20u);
    EXPECT_EQ(daxDbGetProductMetaInfoC(foreign, "A", "1", 1, "Name", &value), 20u);
    EXPECT_EQ(daxDbGetProductInstallDir(foreign, "A", "1", 1, &value), 20u);
    EXPECT_EQ(daxDbBeginTransaction(foreign, "t"), 20u);
    EXPECT_EQ(daxDbEndTransaction(foreign, "t"), 20u);
    EXPECT_EQ(daxDbGetAllTopLevelProducts(foreign, &list, &count), 20u);
}

TEST(DaxDbSession, WriteModeCreatesTheSchemaThatATransactionKeeps) {
    ScratchRoot root;
    root.seedDax("");
    EXPECT_EQ(daxtest::SchemaNames(root.daxPath(), "table").size(), 8u);
    Session s;
    char* value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfoC(s.handle, "A", "1", 1, nullptr, &value), 10u);
}

TEST(DaxDbInstallStatus, StoredValuesAndMissingRows) {
    ScratchRoot root;
    const std::string dir = root / "Apps/P";
    daxtest::MakeDirs(dir);
    root.seedDax("INSERT INTO product_installation_info VALUES ('P', '1.0', '64Bit', 1);"
                 "INSERT INTO product_installation_info VALUES ('SEVEN', '1.0', '64Bit', 7);"
                 "INSERT INTO product_installation_info VALUES ('EMPTY', '1.0', '64Bit', '');"
                 "INSERT INTO product_installation_info VALUES ('GONE', '1.0', '32Bit', 2);" +
                 MetaRow("P", "1.0", "InstallDir", dir) + MetaRow("SEVEN", "1.0", "InstallDir", dir) +
                 MetaRow("EMPTY", "1.0", "InstallDir", dir) + "INSERT INTO product_installation_meta_info VALUES" +
                 " ('GONE', '1.0', '32Bit', 'InstallDir', '" + root.root() + "/nowhere');");
    struct Case {
        const char* code;
        QVProcessorFamily family;
        uint32_t dbOnlyResult, dbOnlyStatus, result, status;
    } cases[] = {
        {"P", 1, 0, 1, 0, 1},        {"SEVEN", 1, 0, 3, 0, 3}, {"EMPTY", 1, 0, 3, 0, 3},
        {"GONE", 0, 0, 2, 10, 3},    {"NONE", 1, 10, 3, 10, 3}, {"P", 0, 10, 3, 10, 3},
        {"P", kQVFamilyUnknown, 1, 99, 1, 99},
    };
    Session s;
    for (const Case& c : cases) {
        QVInstallStatus status = 99;
        EXPECT_EQ(daxDbGetProductInstallStatusDBOnly(s.handle, c.code, "1.0", c.family, &status), c.dbOnlyResult)
            << c.code;
        EXPECT_EQ(status, c.dbOnlyStatus) << c.code;
        status = 99;
        EXPECT_EQ(daxDbGetProductInstallStatus(s.handle, c.code, "1.0", c.family, &status), c.result) << c.code;
        EXPECT_EQ(status, c.status) << c.code;
    }
    EXPECT_EQ(daxDbGetProductInstallStatusDBOnly(s.handle, nullptr, "1.0", 1, nullptr), 1u);
    EXPECT_EQ(daxDbGetProductInstallStatus(s.handle, "P", "1.0", 1, nullptr), 0u);
}

TEST(DaxDbInstallDir, AliasBookmarkTrashAndLaunchPath) {
    ScratchRoot root;
    const std::string good = root / "Applications/Good";
    const std::string trash = root / ".Trash/X";
    daxtest::MakeDirs(good);
    daxtest::MakeDirs(trash);
    daxtest::MakeDirs(root / "Applications/Odd dir");
    struct Case {
        const char* code;
        std::string meta;
        uint32_t result;
        std::string folder;
    } cases[] = {
        {"TRASH", MetaRow("TRASH", "1", "installDirAliasData", Base64(trash)), 10, ""},
        {"ALIAS", MetaRow("ALIAS", "1", "installDirAliasData", Base64(good)), 0, good},
        {"EMPTYALIAS", MetaRow("EMPTYALIAS", "1", "installDirAliasData", ""), 10, ""},
        {"BADALIAS", MetaRow("BADALIAS", "1", "installDirAliasData", "%%%"), 10, ""},
        {"MISSING", MetaRow("MISSING", "1", "installDirAliasData", Base64(root / "Applications/None")), 10, ""},
        // The alias is used whenever it is stored; the bookmark only without it.
        {"BOTH", MetaRow("BOTH", "1", "installDirAliasData", Base64(good)) +
                     MetaRow("BOTH", "1", "installDirBookmarkData", Base64("file://" + trash)),
         0, good},
        {"BOOKMARK", MetaRow("BOOKMARK", "1", "installDirBookmarkData",
                             Base64("file://" + root.root() + "/Applications/Odd%20dir/")), 0,
         root / "Applications/Odd dir"},
        {"NOTFILEURL", MetaRow("NOTFILEURL", "1", "installDirBookmarkData", Base64("http://x" + good)), 10, ""},
        {"LAUNCHBAD", MetaRow("LAUNCHBAD", "1", "installDirAliasData", Base64(good)) +
                          MetaRow("LAUNCHBAD", "1", "launchPathAliasData", "!!"),
         10, ""},
        {"LAUNCHTRASH", MetaRow("LAUNCHTRASH", "1", "installDirAliasData", Base64(good)) +
                            MetaRow("LAUNCHTRASH", "1", "launchPathBookmarkData", Base64("file://" + trash)),
         10, ""},
        {"LAUNCHOK", MetaRow("LAUNCHOK", "1", "installDirAliasData", Base64(good)) +
                         MetaRow("LAUNCHOK", "1", "launchPathAliasData", Base64(good)),
         0, good},
        {"PLAIN", MetaRow("PLAIN", "1", "InstallDir", good), 0, good},
        {"NOTHING", "", 10, ""},
    };
    std::string sql;
    for (const Case& c : cases)
        sql += c.meta + "INSERT INTO product_installation_info VALUES ('" + c.code + "', '1', '64Bit', 1);";
    root.seedDax(sql);
    Session s;
    for (const Case& c : cases) {
        char* folder = nullptr;
        EXPECT_EQ(daxDbGetProductInstallDir(s.handle, c.code, "1", 1, &folder), c.result) << c.code;
        if (c.result == 0) {
            EXPECT_STREQ(folder, c.folder.c_str()) << c.code;
        }
        QVInstallStatus status = 0, dbOnly = 0;
        EXPECT_EQ(daxDbGetProductInstallStatus(s.handle, c.code, "1", 1, &status), c.result) << c.code;
        EXPECT_EQ(status, c.result ? 3u : 1u) << c.code;
        EXPECT_EQ(daxDbGetProductInstallStatusDBOnly(s.handle, c.code, "1", 1, &dbOnly), 0u) << c.code;
        EXPECT_EQ(dbOnly, 1u) << c.code;
    }
}

TEST(DaxDbMetaInfo, KeysQuotesAndFailures) {
    ScratchRoot root;
    root.seedDax(MetaRow("P", "1.0", "Name", "Product's \"name\"") + MetaRow("P", "1.0", "it's", "quoted key") +
                 MetaRow("P", "1.0", "", "empty key"));
    Session s;
    char* value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", "1.0", 1, kMetaName, &value), 0u);
    EXPECT_STREQ(value, "Product's \"name\"");
    EXPECT_EQ(daxDbGetProductMetaInfoC(s.handle, "P", "1.0", 1, "it's", &value), 0u);
    EXPECT_STREQ(value, "quoted key");
    // Key numbers outside the table read the empty key text, which is not stored as such.
    value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", "1.0", 1, 9, &value), 0u);
    EXPECT_STREQ(value, "empty key");
    // A failed read still hands out an empty pooled text.
    value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfoC(s.handle, "P", "1.0", 1, "it''s", &value), 10u);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
    value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfoC(s.handle, "P' OR '1'='1", "1.0", 1, "Name", &value), 10u);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", "1.0", 3, kMetaName, &value), 1u);
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", nullptr, 1, kMetaName, &value), 1u);
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", "1.0", 1, kMetaName, nullptr), 1u);
}

TEST(DaxDbMetaInfo, UnstoredKeyNumberReadsNothing) {
    ScratchRoot root;
    root.seedDax(MetaRow("P", "1.0", "Name", "n"));
    Session s;
    char* value = nullptr;
    EXPECT_EQ(daxDbGetProductMetaInfo(s.handle, "P", "1.0", 1, 42, &value), 10u);
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(value, "");
}

TEST(DaxDbTopLevel, ReferencedProductsAreLeftOut) {
    ScratchRoot root;
    {
        root.seedDax("");
        Session s;
        QVProdRefStruct** list = nullptr;
        int* count = nullptr;
        EXPECT_EQ(daxDbGetAllTopLevelProducts(s.handle, &list, &count), 10u);
        EXPECT_EQ(daxDbGetAllTopLevelProducts(s.handle, nullptr, &count), 1u);
    }
    daxtest::RunSql(root.daxPath(),
                    "INSERT INTO product_installation_info VALUES ('SUITE', '1', 'Arm64Bit', 1);"
                    "INSERT INTO product_installation_info VALUES ('LIB', '2', '64Bit', 2);"
                    "INSERT INTO product_installation_info VALUES ('OTHER', '3', '32Bit', 0);"
                    "INSERT INTO product_reference_info VALUES ('LIB', '2', '64Bit', 'SUITE', '1', 'Arm64Bit', 'dep');");
    Session s;
    QVProdRefStruct** list = nullptr;
    int* count = nullptr;
    ASSERT_EQ(daxDbGetAllTopLevelProducts(s.handle, &list, &count), 0u);
    ASSERT_EQ(*count, 2);
    EXPECT_STREQ(list[0]->productCode, "SUITE");
    EXPECT_EQ(list[0]->processorFamily, 2u);
    EXPECT_STREQ(list[0]->type, "1");
    EXPECT_STREQ(list[1]->productCode, "OTHER");
    EXPECT_STREQ(list[1]->productVersion, "3");
    EXPECT_EQ(list[1]->processorFamily, 0u);
    EXPECT_STREQ(list[1]->type, "0");
}

TEST(DaxDbCommunicator, MappingTables) {
    using C = DAXWrapper::DAXDBCommunicator;
    const std::pair<int, uint32_t> codes[] = {{0, 0},   {100, 0}, {101, 0}, {7, 5},   {10, 6},  {13, 6},
                                              {11, 7},  {19, 8},  {12, 10}, {16, 10}, {3, 11},  {23, 11},
                                              {5, 14},  {8, 21},  {14, 22}, {26, 23}, {20, 24}, {24, 25},
                                              {1, 12},  {9, 12},  {25, 12}, {99, 12}};
    for (const auto& c : codes) EXPECT_EQ(C::mapSqliteErrorToDAXDBWrapperStatus(c.first), c.second) << c.first;
    EXPECT_EQ(C::toProcessorFamilyEnum("32Bit"), 0u);
    EXPECT_EQ(C::toProcessorFamilyEnum("Arm64Bit"), 2u);
    EXPECT_EQ(C::toProcessorFamilyEnum("64bit"), 3u);
    EXPECT_EQ(C::getInstallStatusFromString(""), 3u);
    EXPECT_EQ(C::getInstallStatusFromString("2"), 2u);
    EXPECT_EQ(C::getInstallStatusFromString("-1"), 3u);
}

}  // namespace

namespace {

uint32_t StatusOnce(const char* code, QVInstallStatus& status) {
    void* handle = nullptr;
    const uint32_t opened = daxDbCreateSession(&handle, kDBOpenReadOnly);
    if (opened != 0) return opened;
    status = 99;
    const uint32_t result = daxDbGetProductInstallStatusDBOnly(handle, code, "1.0", 1, &status);
    daxDbCloseSession(handle);
    return result;
}

}  // namespace

// A read-only session may run on the connection an earlier one left open:
// each session must still see the file as it is now.
TEST(DaxDbSession, ALaterReadOnlySessionSeesTheFileAsItIsNow) {
    ScratchRoot root;
    root.seedDax("INSERT INTO product_installation_info VALUES ('P', '1.0', '64Bit', 1);");
    QVInstallStatus status = 0;
    ASSERT_EQ(StatusOnce("P", status), 0u);
    EXPECT_EQ(status, 1u);

    daxtest::RunSql(root.daxPath(), "UPDATE product_installation_info SET Status = 2 WHERE KorrCode = 'P';");
    ASSERT_EQ(StatusOnce("P", status), 0u);
    EXPECT_EQ(status, 2u) << "another connection's commit";

    // A new file in the old one's place.
    ASSERT_EQ(unlink(root.daxPath().c_str()), 0);
    root.seedDax("INSERT INTO product_installation_info VALUES ('Q', '1.0', '64Bit', 1);");
    EXPECT_EQ(StatusOnce("P", status), 10u);
    ASSERT_EQ(StatusOnce("Q", status), 0u);
    EXPECT_EQ(status, 1u);

    // A newer writer's schema that no longer reads as ours refuses the session
    // exactly as a first open does.
    daxtest::RunSql(root.daxPath(), "UPDATE dax_meta SET Value = '4' WHERE Key = 'schema_version';"
                                    "UPDATE dax_meta SET Value = '3' WHERE Key = 'schema_compatibility_version';");
    void* handle = nullptr;
    EXPECT_NE(daxDbCreateSession(&handle, kDBOpenReadOnly), 0u);

    // Gone altogether: no session, as without a file.
    ASSERT_EQ(unlink(root.daxPath().c_str()), 0);
    EXPECT_EQ(StatusOnce("Q", status), 22u);
}
