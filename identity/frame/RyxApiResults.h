#pragma once

#include <string>

#include "identity/telemetry/RyxIngestTypes.h"

// Values of the public operations' results (inside APIStatusResult). Texts are UTF-8.

namespace tarvo::ryx {

class GetOzmAccessTokenApiResult {
public:
    GetOzmAccessTokenApiResult(const std::string& accessToken, const std::string& jumpWorkflow)
        : mAccessToken(accessToken), mJumpWorkflow(jumpWorkflow) {}

    // A JSON object that holds the token.
    const std::string& GetAccessToken() const { return mAccessToken; }
    // A workflow descriptor's JSON text; filled only with status 317.
    const std::string& GetJumpWorkflow() const { return mJumpWorkflow; }

private:
    std::string mAccessToken;
    std::string mJumpWorkflow;
};

class GetOzmContinueTokenApiResult {
public:
    GetOzmContinueTokenApiResult(const std::string& continueToken, const std::string& second)
        : mContinueToken(continueToken), mSecond(second) {}

    // The service's answer, a JSON object with the jump address.
    const std::string& GetContinueToken() const { return mContinueToken; }
    // Always empty in this system.
    const std::string& GetSecond() const { return mSecond; }

private:
    std::string mContinueToken;
    std::string mSecond;
};

class ProcessAuthResultApiResult {
public:
    explicit ProcessAuthResultApiResult(const std::string& text = "") : mText(text) {}

    // Always empty in this system.
    const std::string& GetText() const { return mText; }

private:
    std::string mText;
};

class GetProxyCredentialsApiResult {
public:
    GetProxyCredentialsApiResult(const std::string& userName, const std::string& password)
        : mUserName(userName), mPassword(password) {}

    const std::string& GetUserName() const { return mUserName; }
    const std::string& GetPassword() const { return mPassword; }

private:
    std::string mUserName;
    std::string mPassword;
};

// The signed-in user as the stored record gives it; four empty texts when
// there is a record without a usable device token.
class GetPrincipalApiResult {
public:
    GetPrincipalApiResult() = default;
    GetPrincipalApiResult(const std::string& identifier, const std::string& deviceToken, const std::string& userId,
                          const std::string& fourth)
        : mIdentifier(identifier), mDeviceToken(deviceToken), mUserId(userId), mFourth(fourth) {}

    // The identifier sent with sign-in requests.
    const std::string& GetIdentifierForOZMInteraction() const { return mIdentifier; }
    const std::string& GetDeviceToken() const { return mDeviceToken; }
    const std::string& GetUserId() const { return mUserId; }
    // Always empty in this system.
    const std::string& GetFourth() const { return mFourth; }

private:
    std::string mIdentifier;
    std::string mDeviceToken;
    std::string mUserId;
    std::string mFourth;
};

}  // namespace tarvo::ryx

namespace tarvo::ryx::internal {

class SetConfigResultInternal {
public:
    explicit SetConfigResultInternal(OperatingMode operatingMode = OperatingModeNone)
        : mOperatingMode(operatingMode) {}

    // 0 when none.
    OperatingMode GetOperatingMode() const { return mOperatingMode; }

private:
    OperatingMode mOperatingMode;
};

}  // namespace tarvo::ryx::internal
