#pragma once

#include <cstdint>
#include <string>

namespace tarvo::ryx::internal {

// The 32-bit status of every storage operation; the helper executable's
// answer carries one, which is stored unchanged. 11 is not used.
enum SecureStorageStatus : int32_t {
    SecureStorageSuccess = 0,
    SecureStorageOsError = 1,
    SecureStorageConversionFailed = 2,
    SecureStorageDataUnavailable = 3,
    SecureStorageNotPerformed = 4,
    SecureStorageInvalidInput = 5,
    SecureStorageOutOfResources = 6,
    SecureStorageCapacityError = 7,
    SecureStorageItemNotFound = 8,
    SecureStorageAccessDenied = 9,
    SecureStorageExceptionCaught = 10,
    SecureStorageEncryptionFailed = 12,
    SecureStorageDecryptionFailed = 13,
    SecureStorageLockTimeout = 14,
    SecureStorageReadFailed = 15,
    SecureStorageWriteFailed = 16,
    SecureStorageRemoveFailed = 17,
};

// A fixed 20-character label directly followed by the status in decimal,
// for log lines and telemetry details.
std::string SecureStorageStatusToString(SecureStorageStatus status);

}  // namespace tarvo::ryx::internal
