#pragma once

#include <cstddef>
#include <string>

#include "identity/storage/DataStorage.h"

namespace tarvo::ryx::internal {

// The checks both stores run on an item's names and value before touching
// storage, so that both refuse the same requests. Lengths are in bytes; each
// refusal is logged. Stateless, callable from any thread.
class DataStorageDataValidator {
public:
    static const char* const kComponentName;

    static constexpr size_t kMaxAttributes = 64;
    static constexpr size_t kMaxAttributeText = 256;
    static constexpr size_t kMaxResourceName = 255;
    static constexpr size_t kMaxKey = 513;
    static constexpr size_t kFsSoftLimit = 51200;
    static constexpr size_t kFsHardLimit = 512000;

    // A null list is acceptable; at most 64 pairs, each name and value at most 256 bytes.
    static bool ValidateAttributes(const StorageAttributes* attributes);
    static bool ValidateDataResourceName(const std::string& resourceName);
    static bool ValidateDataKey(const std::string& key);
    // Any non-empty value.
    static bool ValidateKeychainDataLength(const std::string& data);
    // 1 to 512000 bytes; a value over 51200 bytes is reported to storage
    // telemetry (484), one over 512000 too (483) and refused.
    static bool ValidateFsDataLength(const std::string& data);
};

}  // namespace tarvo::ryx::internal
