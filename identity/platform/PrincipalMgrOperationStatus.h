#pragma once

#include <cstdint>

namespace tarvo::ryx::internal {

// Result of every operation of the user-record manager. 7 to 11 are part of
// the value space that callers translate but the manager never produces.
enum PrincipalMgrOperationStatus : int32_t {
    PrincipalMgrSuccess = 0,
    PrincipalMgrStoreFailed = 1,       // storing or deleting the record failed
    PrincipalMgrReadFailed = 2,        // reading the record failed
    PrincipalMgrRecordUnreadable = 3,  // unreadable, incomplete, or its device token does not parse
    PrincipalMgrReadStorageDenied = 4, // reading failed with storage status 9
    PrincipalMgrWriteStorageDenied = 5,// storing or deleting failed with storage status 9
    PrincipalMgrNotFound = 6,          // no record, or its identifier does not decrypt to UTF-8
    PrincipalMgrProfileFailed = 12,    // a profile operation failed
};

}  // namespace tarvo::ryx::internal
