#pragma once

#include <cstdint>
#include <system_error>

#include "identity/frame/RyxStatusCode.h"

namespace tarvo::ryxcontroller {

// The profile status codes that the controller's profile handling names.
enum RyxProfileStatus : uint32_t {
    RyxProfileLaterFetchFailed = 102,
    RyxProfileNoConnection = 103,
    RyxProfileNoContent = 110,
    RyxProfileInitializationFailed = 401,
    RyxProfileUnavailable = 403,
    RyxProfileNone = 404,
    RyxProfileSignedIn = 407,
    RyxProfileSignedOut = 408,
};

// The value of an SDK status code; -1 for a code of another category.
inline int RyxStatusValue(const std::error_code& code) {
    return code.category() == ryx::RyxStatusCodeCategory::Instance() ? code.value() : -1;
}

inline std::error_code RyxStatus(uint32_t value) {
    return ryx::make_error_code(static_cast<ryx::RyxStatusCode>(value));
}

}  // namespace tarvo::ryxcontroller
