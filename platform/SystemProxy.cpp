#include "platform/SystemProxy.h"

#include <cstdlib>

namespace platform {

namespace {

std::string firstSet(const char* a, const char* b) {
    for (const char* name : {a, b}) {
        if (!name) continue;
        const char* v = std::getenv(name);
        if (v && *v) return v;
    }
    return "";
}

}  // namespace

ProxySetting ParseProxySetting(const std::string& value) {
    ProxySetting s;
    if (value.empty()) return s;
    s.enabled = true;
    s.url = value;
    std::string rest = value;
    size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials never reach a report.
    size_t at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    size_t colon = std::string::npos;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close != std::string::npos && close + 1 < rest.size() && rest[close + 1] == ':') colon = close + 1;
    } else {
        colon = rest.rfind(':');
    }
    if (colon != std::string::npos) {
        std::string digits = rest.substr(colon + 1);
        rest = rest.substr(0, colon);
        bool numeric = !digits.empty() && digits.size() <= 5 && digits.find_first_not_of("0123456789") == std::string::npos;
        if (numeric) {
            int p = std::atoi(digits.c_str());
            if (p > 0 && p < 65536) s.port = p;
        }
    }
    s.host = rest;
    return s;
}

SystemProxy SystemProxy::current() {
    SystemProxy p;
    p.http = ParseProxySetting(firstSet("http_proxy", nullptr));
    p.https = ParseProxySetting(firstSet("https_proxy", "HTTPS_PROXY"));
    p.noProxy = firstSet("no_proxy", "NO_PROXY");
    return p;
}

}  // namespace platform
