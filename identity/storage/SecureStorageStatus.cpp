#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

std::string SecureStorageStatusToString(SecureStorageStatus status) {
    static const std::string label = "SecureStorageStatus:";
    return label + std::to_string(static_cast<long long>(status));
}

}  // namespace tarvo::ryx::internal
