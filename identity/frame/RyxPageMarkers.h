#pragma once

#include <cstring>

namespace tarvo::ryx::internal {

// The texts that mark a sign-in page's result, shared by whoever builds the
// pages and their results and by the processing of a result.
struct RyxPageMarkers {
    // Together: the page's redirect address carries a device token, not a code.
    static constexpr const char kDeviceTokenPageId[] = "RyxDeviceTokenPageId";
    static constexpr const char kDeviceTokenPageType[] = "ryx.signin.dt.page.type";
    // The system-browser workflow's id: its code is exchanged with the client secret.
    static constexpr const char kSystemBrowserPageId[] = "signin-system-browser-workflow-0001";
    // A re-authentication: the instance id travels with the code and the
    // change of device token is reported.
    static constexpr const char kReauthenticationPageId[] = "ryx-reauthenticate-page";
};

static_assert(sizeof(RyxPageMarkers::kDeviceTokenPageId) - 1 == 20);
static_assert(sizeof(RyxPageMarkers::kDeviceTokenPageType) - 1 == 23);
static_assert(sizeof(RyxPageMarkers::kSystemBrowserPageId) - 1 == 35);

}  // namespace tarvo::ryx::internal
