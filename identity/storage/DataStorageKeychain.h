#pragma once

#include <string>

#include "identity/telemetry/RyxIngestTypes.h"

namespace tarvo::ryx::internal {

// The keychain store's free helpers; its item operations are members of
// DataStorage.

// Whether the keychain-operations lock is switched on; when it is, the lock
// file of the service (its folder created) and the lock's try budget.
bool PrepareKeychainOpsLock(const std::string& service, std::string& lockPath, unsigned long& waitTries);
// Storage telemetry of one keychain item call and of one access-list or keychain call.
void SubmitKeychainItemEvent(const std::string& key, long long osStatus, RyxIngestStorageOp op);
void SubmitKeychainAccessEvent(long long osStatus, RyxIngestStorageOp op, RyxIngestEventSubCategory subCategory);
// Gives every entry of an access object the shared-items applications; 0
// when every entry was rewritten, else 1.
int OpenAccessListEntries(void* access, const std::string& componentName);

}  // namespace tarvo::ryx::internal
