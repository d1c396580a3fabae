#include "installed/DAXSqliteWrapper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>

#include "installed/DAXSchema.h"
#include "utils/FileUtils.h"
#include "utils/StringUtils.h"
#include "utils/LibraryLog.h"

namespace {

constexpr int kBusyTimeoutMs = 1000;
constexpr int kExecAttempts = 6;
constexpr int kCloseRetries = 5;
constexpr const char* kCreateTransaction = "\"CREATE DB\"";

// A transaction name is an identifier in the SQL text: quote it, doubling
// any quote inside, so a caller's name can never end the statement.
std::string quotedName(const char* name) {
    std::string out = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"') out += '"';
        out += *p;
    }
    return out + "\"";
}

long long dataVersion(sqlite3* db) {
    long long version = 0;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return version;
}

}  // namespace

DAXSqliteWrapper::DAXSqliteWrapper(ambrel::Logger* logger) : logger_(logger) {}

DAXSqliteWrapper::~DAXSqliteWrapper() { closeDB(); }

void DAXSqliteWrapper::log(int level, const char* format, ...) {
    if (!logger_) return;
    va_list args;
    va_start(args, format);
    AMBRELUtils::LibLogV(logger_, level, "DAXSqliteWrapper", format, args);
    va_end(args);
}

bool DAXSqliteWrapper::initWithDBPath(const char* path, bool writable) {
    if (!path) {
        log(50, "DAXSqlite::initWithDBPath NULL parameter");
        return false;
    }
    path_ = path;
    struct stat st;
    createdNew_ = lstat(path, &st) != 0;
    committed_ = false;
    writable_ = writable;
    const int flags = writable ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    sqlite3* db = nullptr;
    lastError_ = sqlite3_open_v2(path, &db, flags, nullptr);
    if (lastError_ != SQLITE_OK) {
        log(50, "Error unable to open Sqlite Data base from the path: %s", path);
        sqlite3_close(db);  // a failed open still allocates a handle
        return false;
    }
    db_ = db;
    log(30, "Success sqlite3_open from the path: %s", path);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Only a file this open may create needs the counts that tell at close
    // whether anyone wrote to it; a read-only open never creates one.
    if (writable_) {
        openChanges_ = sqlite3_total_changes(db_);
        openDataVersion_ = dataVersion(db_);
    }
    if (!createOrUpdateDAXDbSchema()) {
        log(50, "Could not createOrUpdateDAXDbSchema.");
        return false;
    }
    if (writable_) {
        openChanges_ = sqlite3_total_changes(db_);
        openDataVersion_ = dataVersion(db_);
    }
    return true;
}

bool DAXSqliteWrapper::unchangedSinceOpen() {
    return sqlite3_total_changes(db_) == openChanges_ && dataVersion(db_) == openDataVersion_;
}

bool DAXSqliteWrapper::closeDB() {
    if (!db_) return true;
    // A file this open created and nobody filled is removed again. Rows
    // written since the open, by us or by another connection, keep it.
    const bool removeFile = writable_ && createdNew_ && !committed_ && unchangedSinceOpen();
    finalizeStatements();
    int rc = sqlite3_close(db_);
    for (int i = 0; rc == SQLITE_BUSY && i < kCloseRetries; ++i) {
        usleep(500 * 1000);
        rc = sqlite3_close(db_);
    }
    lastError_ = rc;
    log(20, "DAXSqlite closeDB status %d", rc);
    if (rc != SQLITE_OK) {
        log(50, "Failed to close DAXSqlite DB");
        return false;
    }
    db_ = nullptr;
    if (removeFile) {
        if (!AMBRELUtils::FileUtils::DeleteFileAtPath(path_, false))
            log(50, "Failed to delete empty file Path '%s'", path_.c_str());
    }
    return true;
}

bool DAXSqliteWrapper::beginTransction(const char* name) {
    if (!name) return false;
    if (!execPlain("BEGIN TRANSACTION " + quotedName(name))) {
        log(50, "ERROR Faild to beginTransction %s", name);
        return false;
    }
    return true;
}

bool DAXSqliteWrapper::endTransaction(const char* name) {
    if (!name) return false;
    if (!execPlain("END TRANSACTION " + quotedName(name))) {
        log(50, "ERROR Faild to endTransaction %s", name);
        return false;
    }
    AMBRELUtils::FileUtils::FlushFileBuffers(path_);
    committed_ = true;
    return true;
}

DAXSqliteWrapper::ReadScope::ReadScope(DAXSqliteWrapper& db) {
    if (db.db_ && sqlite3_get_autocommit(db.db_) && sqlite3_exec(db.db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK)
        db_ = db.db_;
}

DAXSqliteWrapper::ReadScope::~ReadScope() {
    if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

sqlite3_stmt* DAXSqliteWrapper::statementFor(const std::string& sql, int& rc) {
    auto it = statements_.find(sql);
    if (it != statements_.end()) {
        rc = SQLITE_OK;
        return it->second;
    }
    sqlite3_stmt* st = nullptr;
    rc = sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(st);
        return nullptr;
    }
    statements_.emplace(sql, st);
    return st;
}

void DAXSqliteWrapper::finalizeStatements() {
    for (auto& entry : statements_) sqlite3_finalize(entry.second);
    statements_.clear();
}

bool DAXSqliteWrapper::execPlain(const std::string& sql) {
    return executeGeneralSQLQueryWithCallbackAndContext(sql.c_str(), nullptr, nullptr);
}

bool DAXSqliteWrapper::executeGeneralSQLQueryWithCallbackAndContext(const char* sql, RowCallback callback,
                                                                    void* context) {
    if (!db_) {
        log(50, "DAXSqlite not initialized. Not executing the SQL Query");
        return false;
    }
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kExecAttempts; ++attempt) {
        char* message = nullptr;
        rc = sqlite3_exec(db_, sql, callback, context, &message);
        if (message) {
            log(50, "error : %s", message);
            sqlite3_free(message);
        }
        if (rc != SQLITE_BUSY) break;
    }
    lastError_ = rc;
    return rc == SQLITE_OK;
}

bool DAXSqliteWrapper::runBound(const std::string& sql, const std::vector<std::string>& values, RowCallback callback,
                                void* context) {
    if (!db_) {
        log(50, "DAXSqlite not initialized. Not executing the SQL Query");
        return false;
    }
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < kExecAttempts; ++attempt) {
        sqlite3_stmt* st = statementFor(sql, rc);
        if (rc == SQLITE_OK) {
            for (size_t i = 0; i < values.size() && rc == SQLITE_OK; ++i)
                rc = sqlite3_bind_text(st, static_cast<int>(i + 1), values[i].c_str(),
                                       static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
        }
        bool stopped = false;
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(st);
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                rc = step;
                break;
            }
            if (!callback || stopped) continue;
            const int n = sqlite3_column_count(st);
            std::vector<char*> cells(n), names(n);
            for (int c = 0; c < n; ++c) {
                cells[c] = const_cast<char*>(reinterpret_cast<const char*>(sqlite3_column_text(st, c)));
                names[c] = const_cast<char*>(sqlite3_column_name(st, c));
            }
            if (callback(context, n, cells.data(), names.data()) != 0) {
                rc = SQLITE_ABORT;
                stopped = true;
            }
        }
        if (rc != SQLITE_OK && rc != SQLITE_ABORT) log(50, "error : %s", sqlite3_errmsg(db_));
        // Kept for the next use: reset ends its read and drops the bindings' texts.
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        if (rc != SQLITE_BUSY) break;
    }
    lastError_ = rc;
    return rc == SQLITE_OK;
}

std::string DAXSqliteWrapper::constructSelectStringFromMap(const std::vector<std::string>& columns) {
    if (columns.empty()) return " * ";
    std::string out = " ";
    for (size_t i = 0; i < columns.size(); ++i) out += (i ? ", " : "") + columns[i];
    return out + " ";
}

std::string DAXSqliteWrapper::constructWhereSQLQueryFromMapAndPredicates(const ValueMap& where,
                                                                         const char* comparison,
                                                                         const char* conjunction) {
    if (where.empty()) return "";
    std::string out;
    for (const auto& entry : where) {
        if (!out.empty()) out += conjunction ? conjunction : " AND ";
        out += entry.first + (comparison ? comparison : " == ") + "?";
    }
    return " WHERE " + out;
}

std::string DAXSqliteWrapper::constructInssertStringFromMap(const ValueMap& values) {
    std::string names, marks;
    for (const auto& entry : values) {
        names += (names.empty() ? "" : ", ") + entry.first;
        marks += marks.empty() ? "?" : ", ?";
    }
    return "( " + names + " ) VALUES ( " + marks + " )";
}

std::string DAXSqliteWrapper::constructInsertORReplaceRecordSQLQueryWithMapForTable(const ValueMap& values,
                                                                                    const char* table) {
    return std::string("INSERT OR REPLACE INTO ") + table + constructInssertStringFromMap(values);
}

namespace {
std::vector<std::string> valuesOf(const DAXSqliteWrapper::ValueMap& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.second);
    return out;
}
}  // namespace

bool DAXSqliteWrapper::getResultSetFromTableWithMapAndPredicates(const ValueMap& where, const char* comparison,
                                                                 const char* conjunction, const char* table,
                                                                 ResultSet& rs) {
    return getResultSetFromTableWithMapAndPredicatesOrderBy(where, comparison, conjunction, table, nullptr, 0, rs);
}

bool DAXSqliteWrapper::getResultSetFromTableWithMapAndPredicatesOrderBy(const ValueMap& where,
                                                                        const char* comparison,
                                                                        const char* conjunction, const char* table,
                                                                        const char* orderColumn, int order,
                                                                        ResultSet& rs) {
    if (!table) return false;
    std::vector<std::string> columns;
    rs.getColumnNames(columns);
    std::string sql = "SELECT " + constructSelectStringFromMap(columns) + " FROM " + table +
                      constructWhereSQLQueryFromMapAndPredicates(where, comparison, conjunction);
    if (orderColumn && *orderColumn) sql += std::string(" ORDER BY ") + orderColumn + (order == 2 ? " DESC " : " ASC ");
    return runBound(sql, valuesOf(where), &resultSetCallback, &rs);
}

bool DAXSqliteWrapper::getMapValuesWithMapAndPredicatesFromTable(const ValueMap& where, const char* comparison,
                                                                 const char* conjunction, const char* table,
                                                                 ValueMap& values) {
    if (!table) return false;
    const std::string sql = std::string("SELECT * FROM ") + table +
                            constructWhereSQLQueryFromMapAndPredicates(where, comparison, conjunction);
    return runBound(sql, valuesOf(where), &valueMapCallback, &values);
}

bool DAXSqliteWrapper::getResultSetForQuery(const std::string& sql, const std::vector<std::string>& values,
                                            ResultSet& rs) {
    return runBound(sql, values, &resultSetCallback, &rs);
}

bool DAXSqliteWrapper::deleteRecordsWithMapFromTable(const ValueMap& where, const char* table) {
    // Without a condition every row would go: refused.
    if (!table || where.empty()) {
        log(50, "ERROR deleteRecordsWithMapFromTable invalid params: no table or no condition");
        return false;
    }
    const std::string sql =
        std::string("DELETE FROM ") + table + constructWhereSQLQueryFromMapAndPredicates(where, " == ", " AND ");
    if (!runBound(sql, valuesOf(where), nullptr, nullptr)) {
        log(50, "ERROR Failed to execute delete query <%s>", sql.c_str());
        return false;
    }
    return true;
}

bool DAXSqliteWrapper::insertOrReplaceRecordWithMapIntoTable(const ValueMap& values, const char* table) {
    if (!table) {
        log(50, "ERROR insertOrReplaceRecordWithMapIntoTable invalid params: map or table name is null");
        return false;
    }
    if (values.empty()) {
        log(50, "ERROR insertRecordWithMapIntoTable invalid params: map size is less than zero");
        return false;
    }
    const std::string sql = constructInsertORReplaceRecordSQLQueryWithMapForTable(values, table);
    if (!runBound(sql, valuesOf(values), nullptr, nullptr)) {
        log(50, "ERROR Failed to execute insert query <%s>", sql.c_str());
        return false;
    }
    return true;
}

int DAXSqliteWrapper::countCallback(void* context, int columns, char** values, char**) {
    if (columns == 1 && values[0]) {
        char* end = nullptr;
        const long n = std::strtol(values[0], &end, 10);
        if (end != values[0] && *end == '\0') *static_cast<int*>(context) = static_cast<int>(n);
    }
    return 0;
}

int DAXSqliteWrapper::valueMapCallback(void* context, int columns, char** values, char** names) {
    auto* map = static_cast<ValueMap*>(context);
    for (int i = 0; i < columns; ++i) {
        auto it = map->find(names[i]);
        if (it != map->end()) it->second = values[i] ? values[i] : "";
    }
    return 0;
}

int DAXSqliteWrapper::resultSetCallback(void* context, int columns, char** values, char** names) {
    auto* rs = static_cast<ResultSet*>(context);
    int row = 0;
    rs->addNewRecord(row);
    for (int i = 0; i < columns; ++i) rs->setValueForKeyAtRow(names[i], row, values[i] ? values[i] : "");
    return 0;
}

bool DAXSqliteWrapper::readVersionRowsQuietly(int& schemaVersion, int& compatibilityVersion) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT Key, Value FROM dax_meta WHERE Key IN (?, ?)", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return false;
    }
    sqlite3_bind_text(st, 1, DAXSchema::kSchemaVersionKey, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, DAXSchema::kCompatibilityVersionKey, -1, SQLITE_STATIC);
    bool haveSchema = false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const char* key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const char* value = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const int number = StringUtils::UTF8ToInt(value ? value : "");
        if (key && std::string(key) == DAXSchema::kSchemaVersionKey) {
            schemaVersion = number;
            haveSchema = true;
        } else {
            compatibilityVersion = number;
        }
    }
    sqlite3_finalize(st);
    return rc == SQLITE_DONE && haveSchema;
}

bool DAXSqliteWrapper::schemaIsCurrentQuietly() {
    int version = 0, compatibility = 0;
    const ReadScope scope(*this);  // the schema's read and the rows' under one lock
    // A pragma needs no schema: stepping it starts the read, so the schema
    // loads under the same lock as the rows.
    sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    const bool current = readVersionRowsQuietly(version, compatibility) && version == DAXSchema::kLatestVersion;
    checkedDataVersion_ = dataVersion(db_);
    return current;
}

bool DAXSqliteWrapper::stillCurrentForReading() {
    if (!db_ || writable_) return false;
    // data_version moves only when another connection commits.
    return dataVersion(db_) == checkedDataVersion_ || schemaIsCurrentQuietly();
}

bool DAXSqliteWrapper::createOrUpdateDAXDbSchema() {
    // A read-only open reads the version rows in one statement under one
    // lock; any answer but "current" takes the full road below, which
    // decides as always.
    if (!writable_ && schemaIsCurrentQuietly()) {
        log(30, "DAX DB Schema is up to date. Current schema version is %d", DAXSchema::kLatestVersion);
        return true;
    }
    int count = 0;
    if (!executeGeneralSQLQueryWithCallbackAndContext("select count(*) from sqlite_master", &countCallback, &count))
        return false;
    return count == 0 ? createCompleteDAXDataBase() : updateDAXDbSchema();
}

bool DAXSqliteWrapper::createCompleteDAXDataBase() {
    if (!execPlain(std::string("BEGIN TRANSACTION ") + kCreateTransaction)) {
        log(50, "ERROR Failed to begin transaction %s", kCreateTransaction);
        return false;
    }
    bool ok = true;
    for (const std::string& sql : DAXSchema::createStatements()) {
        if (!execPlain(sql)) {
            log(50, "ERROR Faild to execute %s", sql.c_str());
            ok = false;
            break;
        }
    }
    if (ok && !updateCurrentVersion()) {
        log(50, "ERROR Faild to update current version");
        ok = false;
    }
    if (!ok) {
        const int kept = lastError_;
        if (!execPlain(std::string("ROLLBACK TRANSACTION ") + kCreateTransaction))
            log(50, "ERROR Faild to ROLLBACK transaction %s", kCreateTransaction);
        lastError_ = kept;
        return false;
    }
    log(30, "SUCCESS Created Tables");
    if (!execPlain(std::string("END TRANSACTION ") + kCreateTransaction))
        log(50, "ERROR Failed to END transaction %s", kCreateTransaction);
    log(30, "successfully created the DAX table schemas");
    return true;
}

bool DAXSqliteWrapper::writeVersionRows(const char* schemaVersion, const char* compatibilityVersion) {
    if (!insertOrReplaceRecordWithMapIntoTable({{"Key", DAXSchema::kSchemaVersionKey}, {"Value", schemaVersion}},
                                               "dax_meta"))
        return false;
    return insertOrReplaceRecordWithMapIntoTable(
        {{"Key", DAXSchema::kCompatibilityVersionKey}, {"Value", compatibilityVersion}}, "dax_meta");
}

bool DAXSqliteWrapper::updateCurrentVersion() {
    return writeVersionRows(DAXSchema::kLatestVersionText, DAXSchema::kCompatibilityVersionText);
}

bool DAXSqliteWrapper::getDAXDbSchemaVersion(int& schemaVersion, int& compatibilityVersion) {
    schemaVersion = compatibilityVersion = 0;
    int count = 0;
    if (!executeGeneralSQLQueryWithCallbackAndContext("select count(*) from dax_meta", &countCallback, &count)) {
        log(30, "Could not get DAXDb SchemaVersion from current dax db, so tring to update the schema");
        return true;  // a version-1 file has no dax_meta
    }
    ValueMap schema = {{"Value", ""}};
    if (!getMapValuesWithMapAndPredicatesFromTable({{"Key", DAXSchema::kSchemaVersionKey}}, " == ", " AND ",
                                                   "dax_meta", schema)) {
        log(50, "Error get schema_version  from the dax_meta table");
        return false;
    }
    ValueMap compatibility = {{"Value", ""}};
    if (!getMapValuesWithMapAndPredicatesFromTable({{"Key", DAXSchema::kCompatibilityVersionKey}}, " == ", " AND ",
                                                   "dax_meta", compatibility)) {
        log(50, "Error get schema_compatibility_version  from the dax_meta table");
        return false;
    }
    schemaVersion = StringUtils::UTF8ToInt(schema["Value"]);
    compatibilityVersion = StringUtils::UTF8ToInt(compatibility["Value"]);
    return true;
}

bool DAXSqliteWrapper::updateDAXDbSchema() {
    int version = 0, compatibility = 0;
    if (!getDAXDbSchemaVersion(version, compatibility)) {
        log(50, "Failed to get the database schema version");
        return false;
    }
    if (version == DAXSchema::kLatestVersion) {
        log(30, "DAX DB Schema is up to date. Current schema version is %d", version);
        return true;
    }
    if (version > DAXSchema::kLatestVersion || version < 0) {
        // Written by a newer writer: readable as it stands while it still
        // declares itself compatible with our version; there is no script
        // for anything else.
        if (version > 0 && compatibility <= DAXSchema::kLatestVersion) return true;
        log(50, "Failed to get the database schema version");
        lastError_ = SQLITE_ERROR;
        return false;
    }
    if (!execPlain(std::string("BEGIN TRANSACTION ") + kCreateTransaction)) {
        log(50, "ERROR Failed to begin transaction %s", kCreateTransaction);
        return false;
    }
    bool ended = false;
    if (version == 0) {
        // The rows state the version the tables really have (1); the upgrade
        // step writes 2 in the same transaction as the new tables, so a failed
        // upgrade never leaves old tables labelled as new.
        if (!execPlain(DAXSchema::createMetaTable()) || !writeVersionRows("1", "1")) {
            const int kept = lastError_;
            if (!execPlain(std::string("ROLLBACK TRANSACTION ") + kCreateTransaction))
                log(50, "ERROR Faild to ROLLBACK transaction %s", kCreateTransaction);
            lastError_ = kept;
            ended = true;
        }
    }
    if (!ended && !execPlain(std::string("END TRANSACTION ") + kCreateTransaction))
        log(50, "ERROR Failed to END transaction %s", kCreateTransaction);
    return upgradeSchemaToLatestVersion(version);
}

bool DAXSqliteWrapper::upgradeSchemaToLatestVersion(int fromVersion) {
    int v = fromVersion == 0 ? 1 : fromVersion;
    bool ok = true;
    while (ok && v != DAXSchema::kLatestVersion) {
        if (!execPlain("BEGIN TRANSACTION ")) return false;
        const std::vector<std::string>& script = DAXSchema::upgradeScript(v);
        ok = !script.empty();
        if (!ok) lastError_ = SQLITE_ERROR;
        for (const std::string& sql : script) {
            if (!execPlain(sql)) {
                log(50, "ERROR Faild to execute %s", sql.c_str());
                ok = false;
                break;
            }
        }
        if (ok && updateCurrentVersion()) {
            if (!execPlain("END TRANSACTION ")) log(50, "ERROR Failed to END transaction %s", "");
        } else {
            const int kept = lastError_;
            if (!execPlain("ROLLBACK TRANSACTION ")) log(50, "ERROR Faild to ROLLBACK transaction %s", "");
            lastError_ = kept;
            ok = false;
        }
        ++v;
    }
    if (ok) log(30, "DAX Database is Up To Date");
    return ok;
}
