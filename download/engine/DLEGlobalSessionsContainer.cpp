#include "download/engine/DLEGlobalSessionsContainer.h"

#include "download/engine/HttpCommunicator.h"

bool DLEGlobalSessionsContainer::init(DLEPreference* preference, ErrorStruct& error) {
    if (!preference) {
        error.errorType = -10;
        error.isResumable = true;
        error.errorMessage = "Input preference is null";
        return false;
    }
    preference_ = preference;
    proxyManager_ = std::make_unique<ProxyManager>();
    if (auto old = std::atomic_exchange(&connections_, std::make_shared<DLEConnectionCache>())) old->close();
    return true;
}

bool DLEGlobalSessionsContainer::openHTTPConnection() {
    proxyManager_ = std::make_unique<ProxyManager>();
    return true;
}

bool DLEGlobalSessionsContainer::close() {
    proxyManager_.reset();
    if (auto old = std::atomic_exchange(&connections_, std::shared_ptr<DLEConnectionCache>())) old->close();
    return true;
}
