#pragma once

#include <cstdint>

namespace tarvo::ryxcontroller {

// Why the user's sign-in must be checked again.
enum AuthCheckTrigger : int32_t {
    AuthCheckTriggerNone = -1,
    AuthCheckTriggerTokenInvalid = 1,
    AuthCheckTriggerSignedOutElsewhere = 2,
    AuthCheckTriggerSignedInElsewhere = 3,
    AuthCheckTriggerStatusChanged = 4,
};

}  // namespace tarvo::ryxcontroller
