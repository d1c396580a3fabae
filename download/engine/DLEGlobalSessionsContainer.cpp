#include "download/engine/DLEGlobalSessionsContainer.h"

bool DLEGlobalSessionsContainer::init(DLEPreference* preference, ErrorStruct& error) {
    if (!preference) {
        error.errorType = -10;
        error.isResumable = true;
        error.errorMessage = "Input preference is null";
        return false;
    }
    preference_ = preference;
    proxyManager_ = std::make_unique<ProxyManager>();
    return true;
}

bool DLEGlobalSessionsContainer::openHTTPConnection() {
    proxyManager_ = std::make_unique<ProxyManager>();
    return true;
}

bool DLEGlobalSessionsContainer::close() {
    proxyManager_.reset();
    return true;
}
