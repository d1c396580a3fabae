#pragma once

#include <string>

namespace tarvo::ryx::internal {

// Texts of the identity-service client that the redirect readers of
// HttpUtils share with it: the parameter names of the sign-in
// page's redirect address, the name/value separator of a query, and the
// OAuth 2.0 (RFC 6749) error values. The rest of the client's constants come
// with the client.
struct OZMConnectorConstants {
    static const std::string mOZMParamDeviceToken;
    static const std::string mOZMParamCode;
    static const std::string mOZMParamError;
    static const std::string mOZMQueryNameValueSeparator;

    static const std::string mOZMParamAccessDenied;
    static const std::string mOZMParamInvalidRequest;
    static const std::string mOZMParamInvalidClient;
    static const std::string mOZMParamUnauthorizedClient;
    static const std::string mOZMParamUnsupportedGrantType;
    static const std::string mOZMParamInvalidScope;
};

}  // namespace tarvo::ryx::internal
