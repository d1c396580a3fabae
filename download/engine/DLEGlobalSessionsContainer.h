#pragma once

#include <memory>

#include "download/engine/DLEStructs.h"
#include "download/engine/ProxyManager.h"

class DLEConnectionCache;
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
    // The connections the session's requests leave open for its next ones;
    // null before init and after close. Safe to call while the session closes.
    std::shared_ptr<DLEConnectionCache> connectionCache() const { return std::atomic_load(&connections_); }
    bool close();

private:
    std::shared_ptr<DLEConnectionCache> connections_;
    std::unique_ptr<ProxyManager> proxyManager_;
    DLEPreference* preference_ = nullptr;
};
