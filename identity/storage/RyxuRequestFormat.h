#pragma once

#include <string>

#include "identity/storage/SecureStorageStatus.h"

namespace tarvo::ryx::internal {

// The request document that the SDK hands its helper executable, shared by
// both sides: element names, the seven mode names and the caller text.
struct RyxuRequestFormat {
    static constexpr const char* kRoot = "RyxuRequest";
    static constexpr const char* kMode = "Mode";
    static constexpr const char* kCaller = "Caller";
    static constexpr const char* kCallerText = "ryx";
    static constexpr const char* kProxyUser = "ProxyUser";
    static constexpr const char* kProxyPassword = "ProxyPassword";
    static constexpr const char* kItemName = "ItemName";
    static constexpr const char* kItemKey = "ItemKey";
    static constexpr const char* kItemValue = "ItemValue";
    static constexpr const char* kUser = "User";
    static constexpr const char* kDeviceToken = "DeviceToken";
    static constexpr const char* kIdentifier = "Identifier";
    static constexpr const char* kTokenResponse = "TokenResponse";
    static constexpr const char* kUserId = "UserId";

    static constexpr const char* kModeProxyCredentials = "ProxyCredentials";
    static constexpr const char* kModeGetItem = "GetItem";
    static constexpr const char* kModeSaveItem = "SaveItem";
    static constexpr const char* kModeDeleteItem = "DeleteItem";
    static constexpr const char* kModeUpdateIdentity = "UpdateIdentity";
    static constexpr const char* kModeNewDeviceToken = "NewDeviceToken";
    static constexpr const char* kModeSignout = "Signout";
};

// A request document as the helper reads it: the mode and each field
// present (empty when its element is missing or empty).
struct RyxuRequest {
    std::string mode;
    std::string caller;
    std::string proxyUser, proxyPassword;
    std::string itemName, itemKey, itemValue;
    bool hasUser = false;
    std::string deviceToken, identifier, tokenResponse, userId;
};

// Parses a request document (from a file another process wrote): false for
// a text that is not one document with the root element and a mode.
// Entities stay unexpanded beyond XML's own; nothing is loaded.
bool ParseRyxuRequest(const std::string& text, RyxuRequest& request);

}  // namespace tarvo::ryx::internal
