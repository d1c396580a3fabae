#pragma once

#include <string>

namespace tarvo::ryx {

// The host's run-time record; the factory keeps a copy.
struct AppRuntimeConfig {
    std::string locale;   // the OS locale, UTF-8
    std::string appName;  // the host's display name
    std::string appVersion;
};

}  // namespace tarvo::ryx
