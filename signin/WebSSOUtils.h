#pragma once

#include <string>

// The sign-in controller's use of the system browser.
class WebSSOUtils {
public:
    // The process-wide instance, made on the first call (from any thread).
    static WebSSOUtils* getInstance();

    // Opens the address, unchanged, in the default browser. Only http and
    // https addresses are opened: the address comes from the identity
    // service and the opener would start anything else. False on failure,
    // after a level-50 line.
    bool openWebSSOUrlInBrowser(const std::string& url);

private:
    WebSSOUtils() = default;
    WebSSOUtils(const WebSSOUtils&) = delete;
    WebSSOUtils& operator=(const WebSSOUtils&) = delete;
};
