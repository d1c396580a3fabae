#include "installed/DAXSqliteWrapper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include "installed/DAXSchema.h"
#include "installed/tests/DaxTestSupport.h"
#include "testing/support/ScratchDir.h"

namespace {

// Version-1 layout: the seven data tables without processor-family columns,
// their four indexes, and no dax_meta.
const char* kVersion1 =
    "CREATE TABLE product_installation_info (KorrCode varchar(36), ProductVersion varchar(36), Status INT,"
    " CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion));"
    "CREATE TABLE package_installation_info (KorrCode varchar(36), ProductVersion varchar(36),"
    " PackageName varchar(36), PackageVersion varchar(36),"
    " CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion, PackageName, PackageVersion));"
    "CREATE TABLE product_installation_meta_info (KorrCode varchar(36), ProductVersion varchar(36), Key TEXT,"
    " Value TEXT, CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion, Key));"
    "CREATE TABLE package_installation_meta_info (KorrCode varchar(36), ProductVersion varchar(36),"
    " PackageName varchar(36), PackageVersion varchar(36), Key TEXT, Value TEXT,"
    " CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion, PackageName, PackageVersion, Key));"
    "CREATE TABLE product_reference_info (KorrCode varchar(36), ProductVersion varchar(36),"
    " ReferencingKorrCode varchar(36), ReferencingProductVersion varchar(36), Type varchar,"
    " CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion, ReferencingKorrCode, ReferencingProductVersion));"
    "CREATE TABLE Package_reference_info (PackageName varchar(36), PackageVersion varchar(36),"
    " KorrCode varchar(36), ProductVersion varchar(36), Type TEXT,"
    " CONSTRAINT pk PRIMARY KEY (PackageName, PackageVersion, KorrCode, ProductVersion));"
    "CREATE TABLE user_action_info (KorrCode varchar(36), ProductVersion varchar(36), Action TEXT,"
    " TimeOfAction TEXT, CONSTRAINT pk PRIMARY KEY (KorrCode, ProductVersion, Action, TimeOfAction));"
    "CREATE INDEX PackageInstallationInfo_index_all ON package_installation_info (KorrCode, ProductVersion);"
    "CREATE INDEX PackageInstallationMetaInfo_index_all ON package_installation_meta_info (KorrCode);"
    "CREATE INDEX ProductInstallationInfo_index_all ON product_installation_info (KorrCode, ProductVersion);"
    "CREATE INDEX ProductInstallationMetaInfo_index_all ON product_installation_meta_info (KorrCode, Key);"
    "INSERT INTO product_installation_info VALUES ('PRD1', '1.0', '1');"
    "INSERT INTO product_installation_meta_info VALUES ('PRD1', '1.0', 'Name', 'Product One');"
    "INSERT INTO product_reference_info VALUES ('PRD2', '2.0', 'PRD1', '1.0', 'dependency');";

std::string metaValue(DAXSqliteWrapper& db, const char* key) {
    DAXSqliteWrapper::ValueMap value = {{"Value", ""}};
    EXPECT_TRUE(db.getMapValuesWithMapAndPredicatesFromTable({{"Key", key}}, " == ", " AND ", "dax_meta", value));
    return value["Value"];
}

const std::set<std::string> kTables = {"product_installation_info",      "package_installation_info",
                                       "product_installation_meta_info", "package_installation_meta_info",
                                       "product_reference_info",         "Package_reference_info",
                                       "user_action_info",               "dax_meta"};

TEST(DAXSqliteWrapper, NewFileGetsLatestSchemaAndIsRemovedWhenNothingWasCommitted) {
    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    DAXSqliteWrapper db;
    ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
    EXPECT_EQ(daxtest::SchemaNames(path, "table"), kTables);
    EXPECT_EQ(metaValue(db, "schema_version"), "2");
    EXPECT_EQ(metaValue(db, "schema_compatibility_version"), "1");
    EXPECT_TRUE(db.closeDB());
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(DAXSqliteWrapper, CommittedOrForeignWritesKeepANewFile) {
    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    {
        DAXSqliteWrapper db;
        ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
        ASSERT_TRUE(db.beginTransction("QVDAXDLL-transaction"));
        ASSERT_TRUE(db.endTransaction("QVDAXDLL-transaction"));
        EXPECT_TRUE(db.closeDB());
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Another connection fills the file while ours is open: ours must not delete it.
    DAXSqliteWrapper db;
    ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
    daxtest::RunSql(path, "INSERT INTO product_installation_info VALUES ('A', '1', '64Bit', 1)");
    EXPECT_TRUE(db.closeDB());
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

TEST(DAXSqliteWrapper, ReadOnlyOpenOfMissingFileKeepsTheSqliteError) {
    lftest::ScratchDir dir;
    const std::string path = dir / "none.db";
    DAXSqliteWrapper db;
    EXPECT_FALSE(db.initWithDBPath(path.c_str(), false));
    EXPECT_EQ(db.getLastSqliteError(), SQLITE_CANTOPEN);
    EXPECT_FALSE(db.isInitialized());
    EXPECT_FALSE(db.initWithDBPath(nullptr, true));
}

TEST(DAXSqliteWrapper, Version1FileIsUpgradedInPlace) {
    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    daxtest::RunSql(path, kVersion1);
    EXPECT_EQ(DAXSchema::upgradeScript(1).size(), 40u);
    {
        DAXSqliteWrapper db;
        ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
        EXPECT_EQ(metaValue(db, "schema_version"), "2");
        EXPECT_EQ(metaValue(db, "schema_compatibility_version"), "1");
        ResultSet rs({"KorrCode", "ProcessorFamily", "Status"});
        ASSERT_TRUE(db.getResultSetFromTableWithMapAndPredicates({}, " == ", " AND ", "product_installation_info", rs));
        ASSERT_EQ(rs.getNumberOfRows(), 1);
        std::string v;
        rs.getValueAtRowAndColumn(0, 1, v);
        EXPECT_EQ(v, "64Bit");
        ResultSet refs({"ProcessorFamily", "ReferencingProcessorFamily", "Type"});
        ASSERT_TRUE(db.getResultSetFromTableWithMapAndPredicates({}, " == ", " AND ", "product_reference_info", refs));
        ASSERT_EQ(refs.getNumberOfRows(), 1);
        for (int c = 0; c < 2; ++c) {
            refs.getValueAtRowAndColumn(0, c, v);
            EXPECT_EQ(v, "64Bit");
        }
        refs.getValueAtRowAndColumn(0, 2, v);
        EXPECT_EQ(v, "dependency");
        DAXSqliteWrapper::ValueMap meta = {{"Value", ""}};
        ASSERT_TRUE(db.getMapValuesWithMapAndPredicatesFromTable({{"Key", "Name"}}, " == ", " AND ",
                                                                 "product_installation_meta_info", meta));
        EXPECT_EQ(meta["Value"], "Product One");
        EXPECT_TRUE(db.closeDB());
    }
    EXPECT_EQ(daxtest::SchemaNames(path, "table"), kTables);
    // Only SQLite's automatic primary-key indexes remain.
    for (const std::string& index : daxtest::SchemaNames(path, "index")) EXPECT_EQ(index.rfind("sqlite_autoindex_", 0), 0u) << index;
}

TEST(DAXSqliteWrapper, FailedUpgradeLeavesTheFileAtItsOldVersion) {
    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    daxtest::RunSql(path, kVersion1);
    daxtest::RunSql(path, "DROP INDEX ProductInstallationInfo_index_all");  // the script's third statement fails
    for (int attempt = 0; attempt < 2; ++attempt) {
        DAXSqliteWrapper db;
        EXPECT_FALSE(db.initWithDBPath(path.c_str(), true)) << attempt;
        EXPECT_EQ(metaValue(db, "schema_version"), "1");
        db.closeDB();
    }
    EXPECT_EQ(daxtest::SchemaNames(path, "index").count("PackageInstallationInfo_index_all"), 1u);
}

TEST(DAXSqliteWrapper, NewerSchemaIsUsedOnlyWhileItDeclaresItselfCompatible) {
    struct Case {
        const char* version;
        const char* compatibility;
        bool opens;
    } cases[] = {{"3", "1", true}, {"3", "2", true}, {"4", "3", false}, {"-1", "1", false}};
    for (const Case& c : cases) {
        lftest::ScratchDir dir;
        const std::string path = dir / "qvdax.db";
        {
            DAXSqliteWrapper db;
            ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
            ASSERT_TRUE(db.insertOrReplaceRecordWithMapIntoTable({{"Key", "schema_version"}, {"Value", c.version}},
                                                                 "dax_meta"));
            ASSERT_TRUE(db.insertOrReplaceRecordWithMapIntoTable(
                {{"Key", "schema_compatibility_version"}, {"Value", c.compatibility}}, "dax_meta"));
            db.closeDB();
        }
        DAXSqliteWrapper db;
        EXPECT_EQ(db.initWithDBPath(path.c_str(), false), c.opens) << c.version << "/" << c.compatibility;
    }
}

TEST(DAXSqliteWrapper, ValuesAndTransactionNamesNeverChangeTheStatement) {
    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    DAXSqliteWrapper db;
    ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
    const std::string tricky = "it's \"quoted\"; DROP TABLE dax_meta; --";
    ASSERT_TRUE(db.insertOrReplaceRecordWithMapIntoTable({{"Key", tricky}, {"Value", "x'y"}}, "dax_meta"));
    DAXSqliteWrapper::ValueMap value = {{"Value", ""}};
    ASSERT_TRUE(db.getMapValuesWithMapAndPredicatesFromTable({{"Key", tricky}}, " == ", " AND ", "dax_meta", value));
    EXPECT_EQ(value["Value"], "x'y");
    EXPECT_TRUE(db.beginTransction("a\" ; DROP TABLE dax_meta; --"));
    EXPECT_TRUE(db.endTransaction("a\" ; DROP TABLE dax_meta; --"));
    EXPECT_EQ(daxtest::SchemaNames(path, "table").count("dax_meta"), 1u);
    EXPECT_FALSE(db.insertOrReplaceRecordWithMapIntoTable({}, "dax_meta"));
    EXPECT_FALSE(db.insertOrReplaceRecordWithMapIntoTable({{"Key", "k"}}, nullptr));
}

TEST(DAXSqliteWrapper, StatementBuilders) {
    EXPECT_EQ(DAXSqliteWrapper::constructSelectStringFromMap({}), " * ");
    EXPECT_EQ(DAXSqliteWrapper::constructSelectStringFromMap({"A", "B"}), " A, B ");
    EXPECT_EQ(DAXSqliteWrapper::constructWhereSQLQueryFromMapAndPredicates({}, " == ", " AND "), "");
    EXPECT_EQ(DAXSqliteWrapper::constructWhereSQLQueryFromMapAndPredicates({{"B", "2"}, {"A", "1"}}, " == ", " AND "),
              " WHERE A == ? AND B == ?");
    EXPECT_EQ(DAXSqliteWrapper::constructInsertORReplaceRecordSQLQueryWithMapForTable({{"K", "1"}, {"V", "2"}}, "t"),
              "INSERT OR REPLACE INTO t( K, V ) VALUES ( ?, ? )");
}

TEST(ResultSet, IndexesOutsideTheTableAreRefused) {
    ResultSet rs({"A", "B"});
    int row = -1;
    ASSERT_TRUE(rs.addNewRecord(row));
    EXPECT_EQ(row, 0);
    EXPECT_TRUE(rs.setValueForKeyAtRow("B", 0, "b"));
    EXPECT_FALSE(rs.setValueForKeyAtRow("C", 0, "c"));
    std::string v;
    EXPECT_TRUE(rs.getValueAtRowAndColumn(0, 1, v));
    EXPECT_EQ(v, "b");
    EXPECT_FALSE(rs.getValueAtRowAndColumn(1, 0, v));
    EXPECT_FALSE(rs.getValueAtRowAndColumn(0, 2, v));
    EXPECT_FALSE(rs.getValueAtRowAndColumn(-1, 0, v));
    EXPECT_EQ(rs.getColumnIndex("a"), -1);

    lftest::ScratchDir dir;
    const std::string path = dir / "qvdax.db";
    DAXSqliteWrapper db;
    ASSERT_TRUE(db.initWithDBPath(path.c_str(), true));
    ResultSet all;  // no column names: " * " is selected and nothing is kept
    ASSERT_TRUE(db.getResultSetFromTableWithMapAndPredicates({}, " == ", " AND ", "dax_meta", all));
    EXPECT_EQ(all.getNumberOfRows(), 2);
    EXPECT_EQ(all.getNumberOfColumns(), 0);
}

}  // namespace
