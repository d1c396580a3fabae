#include "installed/PayloadDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "installed/TallyiPath.h"
#include "installed/tests/DaxTestSupport.h"

namespace {

using daxtest::ScratchRoot;

int count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    int n = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

TEST(PayloadDB, NoCreateLeavesAMissingFileMissing) {
    ScratchRoot root;
    void* session = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(pdbOpenSessionNoCreate(&session, 6), 8u);
    EXPECT_EQ(session, nullptr);
    EXPECT_NE(access(root.pdbPath().c_str(), F_OK), 0);
    rmdir(root.tally().c_str());
    EXPECT_EQ(pdbOpenSessionNoCreate(&session, 6), 8u);
    EXPECT_NE(access(root.tally().c_str(), F_OK), 0);
    EXPECT_EQ(pdbOpenSessionNoCreate(nullptr, 6), 10u);
    EXPECT_EQ(pdbOpenSession(nullptr, 6), 10u);
}

TEST(PayloadDB, NewFileGetsTheWholeSchema) {
    ScratchRoot root;
    void* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session, 6), 0u);
    ASSERT_EQ(pdbCloseSession(session), 0u);
    const std::string db = root.pdbPath();
    EXPECT_EQ(daxtest::SchemaNames(db, "table"),
              (std::set<std::string>{"pcd_meta", "payloads", "dependencies", "dependency_type", "payload_data",
                                     "upgraded_payloads", "user_actions"}));
    EXPECT_EQ(daxtest::SchemaNames(db, "trigger").size(), 5u);
    EXPECT_EQ(count(db, "SELECT count(*) FROM dependency_type"), 8);
    EXPECT_EQ(count(db, "SELECT value FROM pcd_meta WHERE key = 'schema_version'"), 1);
    EXPECT_EQ(count(db, "SELECT value FROM pcd_meta WHERE key = 'schema_compatibility_version'"), 1);
    struct stat st;
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // The triggers guard the payload references.
    sqlite3* h = nullptr;
    sqlite3_open(db.c_str(), &h);
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(h, "INSERT INTO payload_data VALUES ('none', 'd', 'k', 'v')", nullptr, nullptr, &error),
              SQLITE_OK);
    EXPECT_STREQ(error, "cti_payload_data: PayloadID is invalid.");
    sqlite3_free(error);
    sqlite3_close(h);
}

TEST(PayloadDB, InstallStateLookups) {
    ScratchRoot root;
    void* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session, 6), 0u);
    ASSERT_EQ(pdbCloseSession(session), 0u);
    daxtest::RunSql(root.pdbPath(),
                    "INSERT INTO payloads (PayloadID, installState) VALUES ('{A}', 2), ('it''s', 5), ('its', 7)");
    ASSERT_EQ(pdbOpenSessionNoCreate(&session, 6), 0u);
    int state = -1;
    EXPECT_EQ(pdbGetInstallState(session, "{A}", &state), 0u);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(pdbGetInstallState(session, "it's", &state), 0u);
    EXPECT_EQ(state, 5);
    EXPECT_EQ(pdbGetInstallState(session, "x' OR '1'='1", &state), 8u);
    EXPECT_EQ(state, 0);
    state = -1;
    EXPECT_EQ(pdbGetInstallState(session, "unknown", &state), 8u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(pdbGetInstallState(session, nullptr, &state), 10u);
    EXPECT_EQ(pdbGetInstallState(session, "{A}", nullptr), 10u);
    EXPECT_EQ(pdbGetInstallState(nullptr, "{A}", &state), 10u);
    EXPECT_EQ(pdbCloseSession(session), 0u);
    EXPECT_EQ(pdbCloseSession(nullptr), 10u);
}

TEST(PayloadDB, RefusedFiles) {
    ScratchRoot root;
    void* session = nullptr;
    ASSERT_EQ(pdbOpenSession(&session, 6), 0u);
    ASSERT_EQ(pdbCloseSession(session), 0u);
    daxtest::RunSql(root.pdbPath(), "UPDATE pcd_meta SET value = 2 WHERE key = 'schema_compatibility_version'");
    EXPECT_EQ(pdbOpenSessionNoCreate(&session, 6), 13u);
    EXPECT_EQ(session, nullptr);

    ASSERT_EQ(unlink(root.pdbPath().c_str()), 0);
    ASSERT_EQ(mkdir(root.pdbPath().c_str(), 0755), 0);  // something other than a file
    EXPECT_EQ(pdbOpenSession(&session, 6), 1u);
    rmdir(root.pdbPath().c_str());
    if (geteuid() != 0) {
        rmdir(root.tally().c_str());
        EXPECT_EQ(pdbOpenSession(&session, 6), 11u);  // only the superuser creates the folder
    }
}

TEST(TallyiPath, Append) {
    struct Case {
        const char* base;
        const char* name;
        const char* out;
    } cases[] = {{"/a", "b", "/a/b"}, {"/a/", "//b", "/a/b"}, {"", "b", "/b"}, {"/a", "", "/a/"}};
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(tallyiPathAppend(c.base, c.name, out));
        EXPECT_EQ(out, c.out) << c.base << " + " << c.name;
    }
    std::string out = "kept";
    EXPECT_FALSE(tallyiPathAppend(std::string(1000, 'a'), std::string(25, 'b'), out));
    EXPECT_EQ(out, "kept");
}

}  // namespace
