#pragma once

// The payload database "pdb.db" as plain functions (read side).

#include <stdint.h>

#include "installed/QVDAXDBTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

// Result codes of the payload-database functions.
LF_U32_ENUM {
    kPDBSuccess = 0,
    kPDBNoFolder = 1,
    kPDBNoMemory = 3,
    kPDBIOError = 4,
    kPDBNoSchema = 5,
    kPDBConstraint = 6,
    kPDBNotFound = 8,
    kPDBBadArgument = 10,
    kPDBAccessDenied = 11,
    kPDBOtherError = 12,
    kPDBSchemaTooNew = 13,
    kPDBBusy = 14
};

// flags are SQLite open flags (6: read-write, create).
uint32_t pdbOpenSession(void** session, uint32_t flags);
// As pdbOpenSession, but 8 (and nothing created) when the file is missing.
uint32_t pdbOpenSessionNoCreate(void** session, uint32_t flags);
uint32_t pdbCloseSession(void* session);
// The installState of a payload; 0 and result 8 when there is no such payload.
uint32_t pdbGetInstallState(void* session, const char* payloadId, int* state);

#ifdef __cplusplus
}
#endif
