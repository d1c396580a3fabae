#include "identity/net/OZMConnectorConstants.h"

namespace tarvo::ryx::internal {

const std::string OZMConnectorConstants::mOZMParamDeviceToken = "device_token";
const std::string OZMConnectorConstants::mOZMParamCode = "code";
const std::string OZMConnectorConstants::mOZMParamError = "error";
const std::string OZMConnectorConstants::mOZMQueryNameValueSeparator = "=";

const std::string OZMConnectorConstants::mOZMParamAccessDenied = "access_denied";
const std::string OZMConnectorConstants::mOZMParamInvalidRequest = "invalid_request";
const std::string OZMConnectorConstants::mOZMParamInvalidClient = "invalid_client";
const std::string OZMConnectorConstants::mOZMParamUnauthorizedClient = "unauthorized_client";
const std::string OZMConnectorConstants::mOZMParamUnsupportedGrantType = "unsupported_grant_type";
const std::string OZMConnectorConstants::mOZMParamInvalidScope = "invalid_scope";

}  // namespace tarvo::ryx::internal
