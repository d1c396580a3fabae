#pragma once

#include <sqlite3.h>

#include <map>
#include <string>
#include <unordered_map>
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
    bool inTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }
    // For a read-only connection kept open: true while its schema is still
    // the current one (checked again only after another connection wrote).
    bool stillCurrentForReading();
    bool closeDB();

    bool beginTransction(const char* name);
    bool endTransaction(const char* name);

    // One read transaction around the statements of one lookup, so they see
    // one state of the file and take its lock once. Opened only when no
    // transaction is open; nothing is written, so a new file stays removable.
    class ReadScope {
    public:
        explicit ReadScope(DAXSqliteWrapper& db);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        sqlite3* db_ = nullptr;
    };

    bool executeGeneralSQLQueryWithCallbackAndContext(const char* sql, RowCallback callback, void* context);

    bool getResultSetFromTableWithMapAndPredicates(const ValueMap& where, const char* comparison,
                                                   const char* conjunction, const char* table, ResultSet& rs);
    // order 2 sorts descending, anything else ascending.
    bool getResultSetFromTableWithMapAndPredicatesOrderBy(const ValueMap& where, const char* comparison,
                                                          const char* conjunction, const char* table,
                                                          const char* orderColumn, int order, ResultSet& rs);
    bool getMapValuesWithMapAndPredicatesFromTable(const ValueMap& where, const char* comparison,
                                                   const char* conjunction, const char* table, ValueMap& values);
    // A SELECT of our own text with one bound value per "?", its rows into rs.
    bool getResultSetForQuery(const std::string& sql, const std::vector<std::string>& values, ResultSet& rs);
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
    // The version rows in one statement, logging nothing; false when they
    // cannot be read that way (no meta table yet), for the full road to judge.
    bool readVersionRowsQuietly(int& schemaVersion, int& compatibilityVersion);
    bool schemaIsCurrentQuietly();
    // The prepared statement for sql, kept for the connection's life.
    sqlite3_stmt* statementFor(const std::string& sql, int& rc);
    void finalizeStatements();
    bool unchangedSinceOpen();
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    ambrel::Logger* logger_;
    sqlite3* db_ = nullptr;
    int lastError_ = SQLITE_OK;
    bool createdNew_ = false;
    bool committed_ = false;
    bool writable_ = false;
    std::string path_;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    // Taken when the open finished, to tell at close whether anyone wrote since.
    int openChanges_ = 0;
    long long openDataVersion_ = 0;
    long long checkedDataVersion_ = -1;
};
