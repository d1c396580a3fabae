#include "identity/frame/RyxStatusCode.h"

#include <algorithm>
#include <iterator>

namespace tarvo::ryx {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// The 112 public codes and their messages, in ascending order.
constexpr CodeText kMessages[] = {
    {0, "Success."},
    {1, "The result of the request is still pending."},
    {2, "The SDK is not configured."},
    {3, "The SDK is already configured."},
    {4, "An argument of the call is not valid."},
    {5, "The sign-in service client or the user-record manager reported a failure."},
    {6, "The operation is not supported."},
    {7, "No request with the given id is known."},
    {8, "The operation was cancelled by the host."},
    {9, "The operation is not allowed in the SDK's current state."},
    {10, "The SDK has been shut down."},
    {11, "The host's configuration is not valid."},
    {12, "The SDK interface failed."},
    {101, "The request failed before the service answered."},
    {102, "The request failed because of a network error."},
    {103, "The request failed at the proxy."},
    {104, "The service refused the request's credentials."},
    {105, "The request was cancelled."},
    {106, "The request timed out."},
    {107, "The connection to the service was interrupted."},
    {108, "The request failed during the transfer."},
    {109, "There is no network connection."},
    {201, "Sign-in service failure 201."},
    {202, "Sign-in service failure 202."},
    {203, "Sign-in service failure 203."},
    {204, "Sign-in service failure 204."},
    {205, "Sign-in service failure 205."},
    {206, "Sign-in service failure 206."},
    {207, "The profile source gave no result."},
    {208, "Sign-in service failure 208."},
    {209, "Sign-in service failure 209."},
    {210, "Sign-in service failure 210."},
    {211, "Sign-in service failure 211."},
    {212, "Sign-in service failure 212."},
    {213, "Sign-in service failure 213."},
    {214, "Sign-in service failure 214."},
    {215, "Sign-in service failure 215."},
    {216, "Sign-in service failure 216."},
    {217, "Sign-in service failure 217."},
    {218, "The user-record manager reported a failure."},
    {219, "Sign-in service failure 219."},
    {220, "The stored device token is not valid; the local user was signed out."},
    {221, "Sign-in service failure 221."},
    {222, "Sign-in service failure 222."},
    {223, "Sign-in service failure 223."},
    {224, "Sign-in service failure 224."},
    {225, "Sign-in service failure 225."},
    {226, "Sign-in service failure 226."},
    {227, "Sign-in service failure 227."},
    {228, "Sign-in service failure 228."},
    {229, "Sign-in service failure 229."},
    {230, "Sign-in service failure 230."},
    {231, "Sign-in service failure 231."},
    {232, "Sign-in service failure 232."},
    {233, "Sign-in service failure 233."},
    {234, "Sign-in service failure 234."},
    {235, "Sign-in service failure 235."},
    {236, "The sign-in page's redirect address carried neither a device token nor an authorization code."},
    {237, "Sign-in workflow failure 237."},
    {238, "Secure storage or sign-in service failure 238."},
    {239, "Sign-in service client failure 239."},
    {240, "Sign-in service client failure 240."},
    {241, "Sign-in service client failure 241."},
    {242, "Secure storage or sign-in service failure 242."},
    {243, "Secure storage failure 243."},
    {244, "Secure storage failure 244."},
    {245, "Secure storage failure 245."},
    {246, "Secure storage failure 246."},
    {248, "Sign-in workflow failure 248."},
    {249, "Sign-in workflow failure 249."},
    {250, "Sign-in workflow failure 250."},
    {251, "Secure storage failure 251."},
    {255, "Sign-in workflow failure 255."},
    {256, "Sign-in workflow failure 256."},
    {301, "The identity service rejected the token."},
    {302, "The identity service reported token failure 302."},
    {303, "The identity service reported token failure 303."},
    {304, "The identity service reported token failure 304."},
    {305, "The identity service reported token failure 305."},
    {306, "The identity service reported token failure 306."},
    {307, "The identity service reported token failure 307."},
    {308, "The identity service reported token failure 308."},
    {309, "The identity service reported token failure 309."},
    {310, "The identity service reported token failure 310."},
    {311, "The identity service reported token failure 311."},
    {312, "The identity service reported token failure 312."},
    {313, "The identity service reported token failure 313."},
    {314, "The identity service reported token failure 314."},
    {315, "The identity service reported token failure 315."},
    {316, "The identity service reported token failure 316."},
    {317, "The identity service asks for a further sign-in step."},
    {318, "The identity service reported token failure 318."},
    {319, "The identity service reported token failure 319."},
    {320, "The identity service reported token failure 320."},
    {321, "The identity service reported token failure 321."},
    {322, "The identity service reported token failure 322."},
    {323, "The identity service reported token failure 323."},
    {326, "The request was held back by the SDK's own throttling; try again later."},
    {327, "The identity service reported token failure 327."},
    {328, "The identity service reported token failure 328."},
    {401, "No profile is available."},
    {402, "A profile is available (state 402)."},
    {403, "A profile is available (state 403)."},
    {404, "A profile is available (state 404)."},
    {405, "A profile is available (state 405)."},
    {406, "A profile is available (state 406)."},
    {407, "A profile is available (state 407)."},
    {408, "A profile is available (state 408)."},
    {501, "A component that the operation needs could not be obtained."},
    {502, "A proxy-credential record could not be built from the stored values."},
    {503, "The operation failed."},
    {504, "The sign-in workflow was aborted."},
};
static_assert(std::size(kMessages) == 112, "exactly 112 public codes have a message");

constexpr const char* kUnknownCodeText = "Unknown status code.";
constexpr const char* kCategoryName = "RyxStatusCode";

const CodeText* find(int value) noexcept {
    const CodeText* end = std::end(kMessages);
    const CodeText* it = std::lower_bound(std::begin(kMessages), end, value,
                                          [](const CodeText& c, int v) { return c.code < v; });
    return (it != end && it->code == value) ? it : nullptr;
}

}  // namespace

const char* RyxStatusCodeCategory::name() const noexcept { return kCategoryName; }

std::string RyxStatusCodeCategory::message(int value) const {
    const CodeText* entry = find(value);
    return entry ? entry->text : kUnknownCodeText;
}

const RyxStatusCodeCategory& RyxStatusCodeCategory::Instance() noexcept {
    static const RyxStatusCodeCategory instance;
    return instance;
}

bool HasOwnMessage(int value) noexcept { return find(value) != nullptr; }

std::error_code make_error_code(RyxStatusCode code) noexcept {
    return std::error_code(static_cast<int>(code), RyxStatusCodeCategory::Instance());
}

}  // namespace tarvo::ryx
