#pragma once

// The claim names of the SDK's device tokens, shared by the token parser and
// the local identity service that issues test tokens. Header-only: the
// service includes it without linking the SDK.
namespace tarvo::ryx::claims {

inline constexpr const char kDeviceId[] = "device_id";  // first output
inline constexpr const char kUserId[] = "user_id";
inline constexpr const char kAuthSource[] = "as";        // third output
inline constexpr const char kClientId[] = "client_id";

}  // namespace tarvo::ryx::claims
