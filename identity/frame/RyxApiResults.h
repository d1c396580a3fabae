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
