#pragma once

#include <string>

namespace platform {

// One proxy of the system settings: enabled when its variable is set.
struct ProxySetting {
    bool enabled = false;
    // Host without scheme, credentials or port; for reports only.
    std::string host;
    // 0 when the setting names none.
    int port = 0;
    // The setting as given, handed to the HTTP stack.
    std::string url;
};

// The system proxy settings of this machine: the conventional http_proxy,
// https_proxy (or HTTPS_PROXY) and no_proxy (or NO_PROXY) variables. Read
// anew on every call, as each exchange copies the settings afresh. The
// upper-case HTTP_PROXY is not honoured: CGI-style environments let a
// request header set it.
struct SystemProxy {
    ProxySetting http;
    ProxySetting https;
    std::string noProxy;

    static SystemProxy current();
};

// Splits a proxy setting ("[scheme://][user[:password]@]host[:port][/]").
ProxySetting ParseProxySetting(const std::string& value);

}  // namespace platform
