#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

#include "installed/ResultSet.h"

namespace ambrel {
class Logger;
}

// One SQLite connection to the installed-products database: opens the file,
// creates or upgrades its schema, runs named transactions and builds simple
// SELECT / INSERT OR REPLACE statements from column maps. Every value goes
// to SQLite as a bound parameter; column and table names are our own constants.
class DAXSqliteWrapper {
public:
    using ValueMap = std::map<std::string, std::string>;
    using RowCallback = int (*)(void* context, int columns, char** values, char** names);

    // The logger is optional; without one the wrapper writes no log lines.
    explicit DAXSqliteWrapper(ambrel::Logger* logger = nullptr);
    ~DAXSqliteWrapper();
    DAXSqliteWrapper(const DAXSqliteWrapper&) = delete;
    DAXSqliteWrapper& operator=(const DAXSqliteWrapper&) = delete;

    bool initWithDBPath(const char* path, bool writable);
    bool isInitialized() const { return db_ != nullptr; }
    bool closeDB();

    bool beginTransction(const char* name);
    bool endTransaction(const char* name);

    bool executeGeneralSQLQueryWithCallbackAndContext(const char* sql, RowCallback callback, void* context);

    bool getResultSetFromTableWithMapAndPredicates(const ValueMap& where, const char* comparison,
                                                   const char* conjunction, const char* table, ResultSet& rs);
    // order 2 sorts descending, anything else ascending.
    bool getResultSetFromTableWithMapAndPredicatesOrderBy(const ValueMap& where, const char* comparison,
                                                          const char* conjunction, const char* table,
                                                          const char* orderColumn, int order, ResultSet& rs);
    bool getMapValuesWithMapAndPredicatesFromTable(const ValueMap& where, const char* comparison,
                                                   const char* conjunction, const char* table, ValueMap& values);
    bool insertOrReplaceRecordWithMapIntoTable(const ValueMap& values, const char* table);
    // Deletes the rows whose columns equal every value of where (never all rows).
    bool deleteRecordsWithMapFromTable(const ValueMap& where, const char* table);

    int getLastSqliteError() const { return lastError_; }

    // Schema.
    bool createOrUpdateDAXDbSchema();
    bool createCompleteDAXDataBase();
    bool updateDAXDbSchema();
    bool getDAXDbSchemaVersion(int& schemaVersion, int& compatibilityVersion);
    bool upgradeSchemaToLatestVersion(int fromVersion);
    bool updateCurrentVersion();

    // Statement builders; the WHERE part holds one "?" per map entry.
    static std::string constructSelectStringFromMap(const std::vector<std::string>& columns);
    static std::string constructWhereSQLQueryFromMapAndPredicates(const ValueMap& where, const char* comparison,
                                                                  const char* conjunction);
    static std::string constructInssertStringFromMap(const ValueMap& values);
    static std::string constructInsertORReplaceRecordSQLQueryWithMapForTable(const ValueMap& values,
                                                                             const char* table);

    // Row callbacks (sqlite3_exec form).
    static int countCallback(void* context, int columns, char** values, char** names);
    static int valueMapCallback(void* context, int columns, char** values, char** names);
    static int resultSetCallback(void* context, int columns, char** values, char** names);

private:
    bool execPlain(const std::string& sql);
    // Prepares sql, binds the values in order and feeds each row to callback;
    // retried while the database is busy, like plain execution.
    bool runBound(const std::string& sql, const std::vector<std::string>& values, RowCallback callback,
                  void* context);
    bool writeVersionRows(const char* schemaVersion, const char* compatibilityVersion);
    bool unchangedSinceOpen();
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ambrel::Logger* logger_;
    sqlite3* db_ = nullptr;
    int lastError_ = SQLITE_OK;
    bool createdNew_ = false;
    bool committed_ = false;
    std::string path_;
    // Taken when the open finished, to tell at close whether anyone wrote since.
    int openChanges_ = 0;
    long long openDataVersion_ = 0;
};
