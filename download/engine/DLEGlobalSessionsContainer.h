#pragma once

#include <memory>

#include "download/engine/DLEStructs.h"
#include "download/engine/ProxyManager.h"

class DLEPreference;

// What one download session shares: its proxy manager and (not owned) its
// preference.
class DLEGlobalSessionsContainer {
public:
    bool init(DLEPreference* preference, ErrorStruct& error);
    // A new session reads the proxy settings afresh; always true.
    bool openHTTPConnection();
    ProxyManager* getProxyManager() const { return proxyManager_.get(); }
    DLEPreference* getPreference() const { return preference_; }
    bool close();

private:
    std::unique_ptr<ProxyManager> proxyManager_;
    DLEPreference* preference_ = nullptr;
};
