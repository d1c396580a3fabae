#pragma once

#include <mutex>

#include "platform/SystemProxy.h"

// The system proxy settings as a download session uses them: a snapshot
// taken when the manager is made. The system gives no change notice here;
// each new session makes a new manager and so reads the settings afresh.
class ProxyManager {
public:
    ProxyManager() { obtainProxySettings(); }

    void obtainProxySettings();
    // Takes the current settings again.
    void proxyHasChanged();
    platform::SystemProxy gProxyDict() const;
    void setGProxyDict(const platform::SystemProxy& settings);

private:
    mutable std::mutex mutex_;
    platform::SystemProxy proxy_;
};
