/*
 * Opens and closes sessions on the payload database and answers install state queries through
 * them. A session handle is a heap block that owns one data store: the open functions hand it out,
 * and pdbCloseSession commits, closes and frees it, after which the handle must not be used. The
 * entry points have C linkage and report their outcome as status codes.
 */
#include "installed/PayloadDB.h"

#include <cstdlib>
#include <new>
#include <string>

#include "installed/TallyiDataStore.h"
#include "installed/TallyiPath.h"
#include "utils/StringUtils.h"

namespace {

constexpr int kPayloadSchemaKind = 1;
constexpr const char* kFileName = "pdb.db";

// Each store receives a pointer to this table, so it is static and built once, on first use,
// rather than per session.
const TallyiSchemaTable& payloadSchema() {
    // Tables stand before the triggers and rows that need them, because SQLite refuses a trigger
    // or an insert on a table that does not exist yet. The insert and update triggers reject a
    // PayloadID absent from payloads, and ctd_payloads removes the dependent rows, so these rules
    // hold even where SQLite's foreign key enforcement, off by default, is not switched on.
    static const TallyiSchemaTable table = {{
        "CREATE TABLE pcd_meta (key TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY (key))",
        "CREATE TABLE payloads (PayloadID TEXT NOT NULL, productFamily TEXT, productName TEXT, version TEXT,"
        " signature TEXT, installState INT NOT NULL DEFAULT 0, installTime INT, PRIMARY KEY (PayloadID))",
        // The foreign key names "dependency_types" as the writers' layout does.
        "CREATE TABLE dependencies (PayloadID TEXT NOT NULL REFERENCES payloads(PayloadID) ON DELETE CASCADE,"
        " PayloadIDb TEXT NOT NULL, type INTEGER NOT NULL REFERENCES dependency_types(type),"
        " PRIMARY KEY (PayloadID, PayloadIDb))",
        "CREATE TABLE dependency_type (type INTEGER NOT NULL, description TEXT NOT NULL, PRIMARY KEY (type))",
        "CREATE TABLE payload_data (PayloadID TEXT NOT NULL REFERENCES payloads(PayloadID), domain TEXT NOT NULL,"
        " key TEXT NOT NULL, value TEXT, PRIMARY KEY (PayloadID, domain, key))",
        "CREATE TABLE upgraded_payloads (payloadIDOriginal TEXT NOT NULL,"
        " payloadIDUpgraded TEXT NOT NULL REFERENCES payloads(PayloadID),"
        " PRIMARY KEY (payloadIDOriginal, payloadIDUpgraded))",
        "CREATE TABLE user_actions (product_id TEXT NOT NULL, actor TEXT, time_action TEXT NOT NULL)",
        "CREATE TRIGGER ctd_payloads BEFORE DELETE ON payloads FOR EACH ROW BEGIN"
        " DELETE FROM dependencies WHERE PayloadID = OLD.PayloadID;"
        " DELETE FROM payload_data WHERE PayloadID = OLD.PayloadID; END",
        "CREATE TRIGGER cti_dependencies BEFORE INSERT ON dependencies FOR EACH ROW BEGIN"
        " SELECT RAISE(ABORT, 'cti_dependencies: PayloadID is invalid.')"
        " WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END",
        "CREATE TRIGGER ctu_dependencies BEFORE UPDATE ON dependencies FOR EACH ROW BEGIN"
        " SELECT RAISE(ABORT, 'ctu_dependencies: PayloadID is invalid.')"
        " WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END",
        "CREATE TRIGGER cti_payload_data BEFORE INSERT ON payload_data FOR EACH ROW BEGIN"
        " SELECT RAISE(ABORT, 'cti_payload_data: PayloadID is invalid.')"
        " WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END",
        "CREATE TRIGGER ctu_payload_data BEFORE UPDATE ON payload_data FOR EACH ROW BEGIN"
        " SELECT RAISE(ABORT, 'ctu_payload_data: PayloadID is invalid.')"
        " WHERE (SELECT PayloadID FROM payloads WHERE PayloadID = NEW.PayloadID) IS NULL; END",
        "INSERT INTO pcd_meta (key, value) VALUES ('schema_version', 1)",
        "INSERT INTO pcd_meta (key, value) VALUES ('schema_compatibility_version', 1)",
        "INSERT INTO dependency_type (type, description) VALUES (0, 'Conflicts'), (1, 'Upgrades'), (2, 'Requires'),"
        " (3, 'Required'), (4, 'Critical'), (5, 'Recommended'), (6, 'loadPatch'), (7, 'loadLangPack')",
    }};
    return table;
}

// The handle given to callers is the address of this block.
struct PayloadSession {
    // Owned by the block; it has to be deleted before the block, which holds the only pointer to
    // it here.
    TallyiDataStore* store;
    int32_t tag;
};

// Fails when either step fails; pdbOpenSession reports that as kPDBNoFolder,
// pdbOpenSessionNoCreate as kPDBNotFound.
bool databaseFolder(std::string& folder) {
    std::string base;
    return tallyiDbPath(base) && tallyiPathAppend(base, "tally", folder);
}

}  // namespace

extern "C" {

// The handle is stored only once the store reports success. A failed store sets it to null, while
// the earlier returns leave the caller's variable as it was.
uint32_t pdbOpenSession(void** session, uint32_t flags) {
    if (!session) return kPDBBadArgument;
    std::string folder;
    if (!databaseFolder(folder)) return kPDBNoFolder;
    // The nothrow form gives null on failure, so running out of memory here becomes a status code
    // for the C caller.
    auto* block = new (std::nothrow) PayloadSession{nullptr, 4};
    if (!block) return kPDBNoMemory;
    const bool readOnly = (flags & SQLITE_OPEN_READONLY) != 0;
    block->store = new (std::nothrow)
        TallyiDataStore(folder, kFileName, &payloadSchema(), readOnly, kPayloadSchemaKind, true, flags);
    // A constructor cannot return a code, so the outcome is asked for afterwards; a null store
    // counts as out of memory.
    const uint32_t status = block->store ? block->store->status() : kPDBNoMemory;
    if (status != kPDBSuccess) {
        // Deleting a null store does nothing, so one cleanup serves both a failed allocation and a
        // failed open.
        delete block->store;
        delete block;
        *session = nullptr;
        return status;
    }
    *session = block;
    return kPDBSuccess;
}

// Tests for the file before opening, so a missing database gives kPDBNotFound and pdbOpenSession
// is not called at all.
uint32_t pdbOpenSessionNoCreate(void** session, uint32_t flags) {
    if (!session) return kPDBBadArgument;
    *session = nullptr;
    std::string folder, path;
    // The order matters: each step fills the string that the next one reads, and the first failure
    // ends the chain.
    if (!databaseFolder(folder) || !tallyiPathAppend(folder, kFileName, path) || !tallyiFileExists(path))
        return kPDBNotFound;
    return pdbOpenSession(session, flags);
}

uint32_t pdbCloseSession(void* session) {
    if (!session) return kPDBBadArgument;
    auto* block = static_cast<PayloadSession*>(session);
    // Pending work is committed while the connection is still open. The block is freed even when
    // dbClose reports an error, so the handle is gone either way and closing cannot be retried.
    block->store->commit();
    const uint32_t result = block->store->dbClose();
    delete block->store;
    delete block;
    return result;
}

// Once the arguments pass, state is written whatever the query gives: a failure or a null value
// yields 0, which is also the column's default, so a failure shows only in the return code.
uint32_t pdbGetInstallState(void* session, const char* payloadId, int* state) {
    if (!session || !payloadId || !state) return kPDBBadArgument;
    auto* block = static_cast<PayloadSession*>(session);
    const char* value = nullptr;
    // The id is bound to the placeholder, not pasted into the text. SQLite ignores case in column
    // names, so payloadID finds the schema's PayloadID.
    const uint32_t result =
        block->store->querySingle(&value, "SELECT installState FROM payloads WHERE payloadID = ?", {payloadId});
    *state = result == kPDBSuccess && value ? StringUtils::UTF8ToInt(value) : 0;
    return result;
}

}  // extern "C"
