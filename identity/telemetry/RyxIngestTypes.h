#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// Telemetry enumerations, 32 bits wide. Producers pass numbers by value, so
// only the values with a meaning of their own are named.
enum RyxIngestEventSubCategory : int32_t {};

enum RyxIngestEventType : int32_t {
    RyxIngestEventTypeSuccess = 0,
    RyxIngestEventTypeFailure = -1,  // also written 4294967295: none
};

enum RyxIngestStorageOp : int32_t {
    RyxIngestStorageOpAdd = 1,
    RyxIngestStorageOpGet = 2,
    RyxIngestStorageOpSave = 3,
    RyxIngestStorageOpDelete = 4,
    RyxIngestStorageOpAccess = 5,  // access control and keychain lookup
    RyxIngestStorageOpCompare = 7,  // the two copies of an item compared
    RyxIngestStorageOpSync = 8,     // one item synchronised
};

// The SDK's operating mode; telemetry runs only in modes 1 and 5.
enum OperatingMode : int32_t {
    OperatingModeNone = 0,
};

enum ZQDAndRyxWfInstalledStatus : int32_t {};
// The store of one direct storage operation; any other value touches nothing.
enum RyxStorageLocation : int32_t {
    RyxStorageLocationFileStore = 1,
    RyxStorageLocationKeychain = 2,
};

// The optional details of a storage telemetry event. A text is sent only
// when not empty, an enumeration only when not 0.
struct RyxIngestStorageParams {
    RyxIngestStorageParams() = default;
    explicit RyxIngestStorageParams(RyxStorageLocation location) : mStorageLocation(location) {}

    std::string mZQDInstalledPath;
    std::string mRyxWfInstalledPath;
    std::string mUserAgent;
    ZQDAndRyxWfInstalledStatus mInstalledStatus = ZQDAndRyxWfInstalledStatus(0);
    RyxStorageLocation mStorageLocation = RyxStorageLocation(0);
    std::string mContentAction;
};

}  // namespace tarvo::ryx::internal
