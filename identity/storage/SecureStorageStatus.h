#pragma once

#include <cstdint>

namespace tarvo::ryx::internal {

// The storage layer's 32-bit status; the helper executable's answer carries
// one, which is stored unchanged.
enum SecureStorageStatus : int32_t {
    SecureStorageSuccess = 0,
};

}  // namespace tarvo::ryx::internal
