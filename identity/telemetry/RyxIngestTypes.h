#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// Telemetry enumerations, 32 bits wide. Producers pass numbers by value, so
// only the values with a meaning of their own are named.
enum RyxIngestEventSubCategory : int32_t {};

// The event family; 0 is the base event's value before a kind sets its own.
enum RyxIngestWorkflow : int32_t {
    RyxIngestWorkflowNone = 0,
    RyxIngestWorkflowProfile = 1,
    RyxIngestWorkflowSignIn = 2,
    RyxIngestWorkflowNetwork = 3,
    RyxIngestWorkflowStorage = 4,
};

enum RyxIngestEventSubType : int32_t {
    RyxIngestEventSubTypeInteractive = 0,  // workflow and profile events
    RyxIngestEventSubTypeTransport = 1,    // network and storage events
};

enum RyxIngestEventType : int32_t {
    RyxIngestEventTypeSuccess = 0,
    RyxIngestEventTypeFailure = -1,  // also written 4294967295: none
};

// The kind of data an event concerns; 0 when none applies.
enum RyxIngestEventValue : int32_t {};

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
    RyxStorageLocationOther = 3,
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
