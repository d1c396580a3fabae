#include "installed/TallyiDataStore.h"

#include <cstdlib>
#include <cstring>

#include "installed/PayloadDB.h"
#include "installed/TallyiPath.h"
#include "utils/StringUtils.h"

namespace {

constexpr int kBusyTimeoutMs = 2000;

struct KindVersions {
    int assumed;
    int latest;
};

KindVersions versionsOfKind(int kind) {
    switch (kind) {
    case 0: return {0, 2};
    case 1: return {0, 1};
    case 2: return {1, 3};
    default: return {0, 2};
    }
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

TallyiDataStore::TallyiDataStore(const std::string& folder, const std::string& fileName,
                                 const TallyiSchemaTable* schema, bool skipAccess, int schemaKind, bool loadSchema,
                                 uint32_t flags)
    : folder_(folder), fileName_(fileName), schema_(schema), loadSchema_(loadSchema), schemaKind_(schemaKind) {
    status_ = dbOpen(flags);
    if (status_ == kPDBSuccess && !skipAccess) tallyiSetDbAccess(folder_, fileName_);
}

TallyiDataStore::~TallyiDataStore() { dbClose(); }

uint32_t TallyiDataStore::mapSqlite(int sqliteResult) {
    switch (sqliteResult & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return kPDBSuccess;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH: return kPDBAccessDenied;
    case SQLITE_BUSY: return kPDBBusy;
    case SQLITE_NOMEM: return kPDBNoMemory;
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_NOTADB: return kPDBIOError;
    case SQLITE_NOTFOUND:
    case SQLITE_EMPTY: return kPDBNotFound;
    case SQLITE_CONSTRAINT: return kPDBConstraint;
    default: return kPDBOtherError;
    }
}

uint32_t TallyiDataStore::dbOpen(uint32_t flags) {
    std::string path;
    if (!tallyiPathAppend(folder_, fileName_, path)) return kPDBBadArgument;
    if (!tallyiFileExists(path)) {
        if (tallyiPathExists(path)) return kPDBNoFolder;  // something other than a file
        const uint32_t created = tallyiCreatePath(folder_);
        if (created != kPDBSuccess) return created;
    }
    const int rc = sqlite3_open_v2(path.c_str(), &db_, static_cast<int>(flags), nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return mapSqlite(rc);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    status_ = kPDBSuccess;
    if (!loadSchema_) return kPDBSuccess;

    const KindVersions kind = versionsOfKind(schemaKind_);
    int version = kind.assumed;
    int compatibility = kind.assumed;
    const char* value = nullptr;
    uint32_t readResult = querySingle(&value, "SELECT value FROM pcd_meta WHERE key = 'schema_version'");
    if (readResult == kPDBSuccess) {
        version = StringUtils::UTF8ToInt(value ? value : "");
        readResult = querySingle(&value, "SELECT value FROM pcd_meta WHERE key = 'schema_compatibility_version'");
        if (readResult == kPDBSuccess) compatibility = StringUtils::UTF8ToInt(value ? value : "");
    }
    if (kind.latest < compatibility) {
        dbClose();
        return kPDBSchemaTooNew;
    }
    if (version >= kind.latest) {
        if (readResult != kPDBSuccess) {
            dbClose();
            return readResult;
        }
        return kPDBSuccess;
    }
    for (int v = version + 1; v <= kind.latest; ++v) {
        const uint32_t loaded = loadSchema(v);
        if (loaded == kPDBSuccess) continue;
        if (v == version + 1) return kPDBSuccess;  // the store stays usable as it is
        dbClose();
        return loaded;
    }
    return kPDBSuccess;
}

uint32_t TallyiDataStore::prepare(sqlite3_stmt*& statement, const char* sql, const std::vector<std::string>& values) {
    statement = nullptr;
    if (status_ != kPDBSuccess || !db_) return startsWith(sql, "SELECT") ? kPDBNotFound : status_;
    // Writes collect in one transaction until commit.
    if (sqlite3_get_autocommit(db_) &&
        (startsWith(sql, "INSERT ") || startsWith(sql, "UPDATE ") || startsWith(sql, "DELETE ")))
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    for (size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i)
        rc = sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].c_str(),
                               static_cast<int>(values[i].size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(statement);
        statement = nullptr;
        return mapSqlite(rc);
    }
    return kPDBSuccess;
}

uint32_t TallyiDataStore::finalize(sqlite3_stmt* statement, uint32_t result) {
    const int rc = sqlite3_finalize(statement);
    return rc != SQLITE_OK ? mapSqlite(rc) : result;
}

uint32_t TallyiDataStore::querySingle(const char** value, const char* sql, const std::vector<std::string>& values) {
    if (!value) return kPDBBadArgument;
    *value = "";
    sqlite3_stmt* statement = nullptr;
    const uint32_t prepared = prepare(statement, sql, values);
    if (prepared != kPDBSuccess) return prepared;
    uint32_t result = kPDBSuccess;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        const size_t size = text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
        char* copy = static_cast<char*>(pool_.malloc(size + 1));
        if (!copy) {
            result = kPDBNoMemory;
        } else {
            if (size) std::memcpy(copy, text, size);
            copy[size] = '\0';
            *value = copy;
        }
    } else if (rc == SQLITE_DONE) {
        *value = nullptr;
        result = kPDBNotFound;
    } else if (rc != SQLITE_ERROR) {
        result = mapSqlite(rc);
    }
    return finalize(statement, result);
}

uint32_t TallyiDataStore::queryNR(const char* sql, const std::vector<std::string>& values) {
    sqlite3_stmt* statement = nullptr;
    const uint32_t prepared = prepare(statement, sql, values);
    if (prepared != kPDBSuccess) return prepared;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    return finalize(statement, rc == SQLITE_DONE ? kPDBSuccess : mapSqlite(rc));
}

uint32_t TallyiDataStore::loadSchema(int version) {
    if (!db_) return kPDBNoFolder;
    if (version < 1) return kPDBBadArgument;
    if (!schema_ || schema_->size() < static_cast<size_t>(version)) return kPDBNoSchema;
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    for (const char* sql : (*schema_)[version - 1]) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return kPDBNoFolder;
        }
    }
    return mapSqlite(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr));
}

uint32_t TallyiDataStore::commit() {
    if (status_ != kPDBSuccess || !db_) return kPDBSuccess;
    if (!sqlite3_get_autocommit(db_)) {
        const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return mapSqlite(rc);
    }
    return kPDBSuccess;
}

uint32_t TallyiDataStore::dbClose() {
    if (status_ != kPDBSuccess || !db_) return kPDBSuccess;
    const int rc = sqlite3_close(db_);
    if (rc == SQLITE_OK) db_ = nullptr;
    status_ = 1;
    return mapSqlite(rc);
}
