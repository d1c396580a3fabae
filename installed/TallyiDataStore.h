#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "installed/TallyiPool.h"

// Statements that build each schema version; entry 0 is version 1.
using TallyiSchemaTable = std::vector<std::vector<const char*>>;

// One SQLite connection of the payload database: opens (creating the folder
// chain), loads or checks the schema, and runs queries whose values are
// bound as parameters. Results are payload-database codes.
class TallyiDataStore {
public:
    TallyiDataStore(const std::string& folder, const std::string& fileName, const TallyiSchemaTable* schema,
                    bool skipAccess, int schemaKind, bool loadSchema, uint32_t flags);
    ~TallyiDataStore();
    TallyiDataStore(const TallyiDataStore&) = delete;
    TallyiDataStore& operator=(const TallyiDataStore&) = delete;

    // 0 open, 1 closed, otherwise the open error.
    uint32_t status() const { return status_; }

    uint32_t prepare(sqlite3_stmt*& statement, const char* sql, const std::vector<std::string>& values);
    // value points into the pool (null when no row: result 8).
    uint32_t querySingle(const char** value, const char* sql, const std::vector<std::string>& values = {});
    uint32_t queryNR(const char* sql, const std::vector<std::string>& values = {});
    uint32_t loadSchema(int version);
    uint32_t commit();
    uint32_t dbClose();

    static uint32_t mapSqlite(int sqliteResult);

private:
    uint32_t dbOpen(uint32_t flags);
    uint32_t finalize(sqlite3_stmt* statement, uint32_t result);

    uint32_t status_ = 1;
    sqlite3* db_ = nullptr;
    TallyiPool pool_;
    std::string folder_;
    std::string fileName_;
    const TallyiSchemaTable* schema_;
    bool loadSchema_;
    int schemaKind_;
};
