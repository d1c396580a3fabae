#include "download/engine/ProxyManager.h"

void ProxyManager::obtainProxySettings() { setGProxyDict(platform::SystemProxy::current()); }

void ProxyManager::proxyHasChanged() { obtainProxySettings(); }

platform::SystemProxy ProxyManager::gProxyDict() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return proxy_;
}

void ProxyManager::setGProxyDict(const platform::SystemProxy& settings) {
    std::lock_guard<std::mutex> hold(mutex_);
    proxy_ = settings;
}
