#pragma once

// Request paths of the sign-in service, the log upload and telemetry. Header-only so
// that the local services of testing/services/ route exactly what the SDK
// sends without linking the SDK.

namespace tarvo::ryx::internal {

inline constexpr const char kPostLogApiPath[] = "/vesko/log/v1";
// The installer's own code exchange posts to the same path of the same service.
inline constexpr const char kOZMFetchAccessTokenURLPath[] = "/ozm/token/v4";
inline constexpr const char kOZMFetchProfileURLPath[] = "/ozm/profile/v2";
inline constexpr const char kOZMRevokeDeviceTokenURLPath[] = "/ozm/revoke/device_token/v1";
inline constexpr const char kOZMRevokeDeviceTokenURLPathV2[] = "/ozm/revoke/device_token/v2";
inline constexpr const char kOZMFetchContinueTokenURLPath[] = "/ozm/continue_token/v3";
inline constexpr const char kOZMAuthorizeURLPath[] = "/ozm/authorize/v2";
inline constexpr const char kOZMLogoutURLPath[] = "/ozm/logout/v1";
// Telemetry posts to the ingestion root itself, which a URL without a path reaches as "/".
inline constexpr const char kRyxIngestApiPath[] = "/";

}  // namespace tarvo::ryx::internal
