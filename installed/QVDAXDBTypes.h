#pragma once

// Plain types of the installed-products database interface; usable from C.

#include <stdint.h>

// Named result and value constants are uint32_t in C++ so that they mix with
// the interface's 32-bit results.
#ifdef __cplusplus
#define LF_U32_ENUM enum : uint32_t
#else
#define LF_U32_ENUM enum
#endif

#ifdef __cplusplus
extern "C" {
#endif

// 0 opens the existing file read-only; any other value opens read-write and
// creates the file when it is missing.
typedef uint32_t DBOpenMode;
LF_U32_ENUM { kDBOpenReadOnly = 0, kDBOpenReadWrite = 1 };

// Stored as "32Bit", "64Bit", "Arm64Bit"; 3 is unknown and never stored.
typedef uint32_t QVProcessorFamily;
LF_U32_ENUM { kQV32Bit = 0, kQV64Bit = 1, kQVArm64Bit = 2, kQVFamilyUnknown = 3 };

// Stored Status values 0-2 pass through; 3 means "not known".
typedef uint32_t QVInstallStatus;
LF_U32_ENUM { kQVInstallStatusUnknown = 3 };

typedef uint32_t ProductMetaInfoKey;
LF_U32_ENUM {
    kMetaAppLaunch = 0,
    kMetaInstallLang = 1,
    kMetaLatestInstalledVersion = 2,
    kMetaBaseVersion = 3,
    kMetaPlatform = 4,
    kMetaConflictingProcesses = 5,
    kMetaConflictingProcessesXML = 6,
    kMetaName = 7,
    kMetaBuildVersion = 8
};

// Result codes of the daxDb functions.
LF_U32_ENUM {
    kDAXDBSuccess = 0,
    kDAXDBBadArgument = 1,
    kDAXDBNoMemory = 5,
    kDAXDBIOError = 6,
    kDAXDBCorrupt = 7,
    kDAXDBConstraint = 8,
    kDAXDBNotFound = 10,
    kDAXDBAccessDenied = 11,
    kDAXDBOtherError = 12,
    kDAXDBBusy = 14,
    kDAXDBNoSession = 20,
    kDAXDBReadOnly = 21,
    kDAXDBCannotOpen = 22,
    kDAXDBNotADatabase = 23,
    kDAXDBMismatch = 24,
    kDAXDBFormat = 25
};

// One record of a product list. The fourth text is the reference type in
// reference lists and the stored Status text in the top-level list.
typedef struct QVProdRefStruct {
    char* productCode;
    char* productVersion;
    QVProcessorFamily processorFamily;
    char* type;
} QVProdRefStruct;

#ifdef __cplusplus
}
#endif
