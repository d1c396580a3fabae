#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace tarvo::ryx {

// The SDK's status codes. One value space holds the public codes,
// each with a message of its own (0; 1-12; 101-109; 201-246, 248-251, 255,
// 256; 301-323, 326-328; 401-408; 501-504), and the detailed codes that
// RyxContext::ConvertToRyxStatusCode derives from recorded system errors
// (10000, 12000-12131, 13000-13022, 14000-14017, 15000-15002, 20000, 20204,
// 20400-20431, 20500-20511), which share the unknown-code text with every
// other value. 32 bits wide, so that 4294967295 ("no entry") is a value too.
// Only the codes that a producer gives a meaning have a name; every other
// number is used by value.
enum RyxStatusCode : uint32_t {
    RyxSuccess = 0,
    RyxResultPending = 1,
    RyxNotConfigured = 2,
    RyxAlreadyConfigured = 3,
    RyxServiceClientFailure = 5,
    RyxUnknownRequestId = 7,
    RyxProfileNotConfigured = 13,  // no text of its own
    RyxTransportTimedOut = 106,
    RyxTransportNoNetwork = 109,
    RyxNoProfileSource = 207,
    RyxNoStoredPrincipal = 218,
    RyxDeviceTokenInvalidSignedOut = 220,
    RyxRedirectWithoutResult = 236,
    RyxSignInPageUnavailable = 256,
    RyxUserSignedOut = 408,
    RyxComponentUnavailable = 501,
    RyxProxyRecordFailure = 502,
    RyxGenericFailure = 503,
    RyxWorkflowAborted = 504,
    RyxNoStatusEntry = 4294967295u,
};

// The category of every std::error_code of the SDK; name() is "RyxStatusCode".
class RyxStatusCodeCategory : public std::error_category {
public:
    ~RyxStatusCodeCategory() override = default;
    const char* name() const noexcept override;
    std::string message(int value) const override;

    // The one process-wide instance.
    static const RyxStatusCodeCategory& Instance() noexcept;
};

// True when value is one of the 112 public codes with a message of its own.
bool HasOwnMessage(int value) noexcept;

std::error_code make_error_code(RyxStatusCode code) noexcept;

}  // namespace tarvo::ryx

namespace std {
template <>
struct is_error_code_enum<tarvo::ryx::RyxStatusCode> : true_type {};
}  // namespace std
