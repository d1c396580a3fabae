#pragma once

#include <cstdint>
#include <string>

// Second button of an error alert.
enum ErrorSecondButton : int32_t { kSecondButtonNone = 0, kSecondButtonRetry = 1, kSecondButtonContinue = 2,
                                   kSecondButtonLearnMore = 3 };

// How the page uses the parameter of an install-path alert: 1 for the
// disk-space alert that names the missing space, 0 otherwise.
enum ErrorParamType : int32_t { kErrorParamDefault = 0, kErrorParamDiskSpace = 1 };

// The last error alert shown, kept to show it again.
struct ViewErrorState {
    bool isError = false;
    bool isResumable = false;
    std::string errorType;
    int32_t secondButton = kSecondButtonNone;
    std::string errorCode;
    std::string errorParam;
    std::string errorTitle;
    std::string moreInfoLink;
    std::string appendParamsAtEnd;
    bool isSkipAllowed = false;
};

// The last install-path error alert.
struct ViewPathErrorState {
    bool isPathError = false;
    bool isSkipAllowed = false;
    std::string errorCode;
    std::string alertTitle;
    std::string alertText;
    std::string leftBtnText;
    std::string rightBtnText;
    std::string errorParam;
    std::string moreInfoLink;
    std::string showAlertIcon;
    std::string installLocation;
    int32_t errorParamType = kErrorParamDefault;
};
