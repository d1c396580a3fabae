#pragma once

#include <cstdint>
#include <string>

// Second button of an error alert.
enum ErrorSecondButton : int32_t { kSecondButtonNone = 0, kSecondButtonRetry = 1, kSecondButtonContinue = 2,
                                   kSecondButtonLearnMore = 3 };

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
    std::string errorCode;
    std::string installLocation;
};
