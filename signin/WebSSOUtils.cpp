#include "signin/WebSSOUtils.h"

#include "core/AppLog.h"
#include "utils/ProcessUtils.h"
#include "utils/URLUtils.h"

namespace {
const char* const kComponent = "WebSSOUtils";
}

WebSSOUtils* WebSSOUtils::getInstance() {
    // A function-local static: its first initialisation is safe against
    // concurrent callers.
    static WebSSOUtils instance;
    return &instance;
}

bool WebSSOUtils::openWebSSOUrlInBrowser(const std::string& url) {
    if (AMBRELUtils::URLUtils::isWebAddress(url) && AMBRELUtils::ProcessUtils::OpenURL(url, false)) return true;
    LF_APPLOG(50, kComponent, "Failed to open external url %s in the default browser", url.c_str());
    return false;
}
