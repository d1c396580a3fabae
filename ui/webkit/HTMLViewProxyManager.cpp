/*
 * Stores one pair of proxy credentials for the process, with the views registered for it, in a
 * single heap instance made on demand. The static operations hold the instance lock, and those
 * that reach the stored data take the instance's own lock second. The non-static ones take just
 * the own lock and rely on the caller for the instance's lifetime. No path takes the two locks in
 * the other order, so they cannot deadlock.
 */
#include "ui/webkit/HTMLViewProxyManager.h"

#include <algorithm>

namespace AMBRELUtils {
namespace UIUtils {

namespace {

// Guards the instance pointer itself; taken before an instance's own lock.
std::mutex& instanceMutex() {
    // Never deleted, so a view that unregisters while static objects are being destroyed at exit
    // still finds a live mutex.
    static std::mutex* m = new std::mutex;
    return *m;
}
HTMLViewProxyManager* instance = nullptr;

}  // namespace

HTMLViewProxyManager& HTMLViewProxyManager::getHTMLViewProxyManagerInstance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance) instance = new HTMLViewProxyManager;
    return *instance;
}

bool HTMLViewProxyManager::exists() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    return instance != nullptr;
}

void HTMLViewProxyManager::setProxyCrdentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(mutex_);
    authProxyUserName_ = user;
    authProxyPassword_ = password;
}

std::string HTMLViewProxyManager::getProxyUsername() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return authProxyUserName_;
}

std::string HTMLViewProxyManager::getProxyPassword() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return authProxyPassword_;
}

void HTMLViewProxyManager::getProxyCredentials(std::string& user, std::string& password) const {
    std::lock_guard<std::mutex> lock(mutex_);
    user = authProxyUserName_;
    password = authProxyPassword_;
}

std::vector<const void*> HTMLViewProxyManager::getWebViewInstances() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return webViewInstances_;
}

void HTMLViewProxyManager::addWebViewReference(const void* view) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance) instance = new HTMLViewProxyManager;
    std::lock_guard<std::mutex> own(instance->mutex_);
    auto& views = instance->webViewInstances_;
    // A view registered twice is listed once, so a single removal is enough to drop it.
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

void HTMLViewProxyManager::setCredentialsForView(const void* view, const std::string& user,
                                                 const std::string& password) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance) instance = new HTMLViewProxyManager;
    std::lock_guard<std::mutex> own(instance->mutex_);
    instance->authProxyUserName_ = user;
    instance->authProxyPassword_ = password;
    auto& views = instance->webViewInstances_;
    if (std::find(views.begin(), views.end(), view) == views.end()) views.push_back(view);
}

bool HTMLViewProxyManager::currentCredentials(std::string& user, std::string& password) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance) return false;
    // This call locks the instance's own mutex itself; taking that mutex here first would
    // deadlock, as std::mutex is not recursive.
    instance->getProxyCredentials(user, password);
    return true;
}

void HTMLViewProxyManager::removeWebViewReference(const void* view) {
    std::lock_guard<std::mutex> lock(instanceMutex());
    if (!instance) return;
    // Carries the answer out of the inner block, which must end before the delete: destroying a
    // mutex that is still locked is undefined.
    bool empty = false;
    {
        std::lock_guard<std::mutex> own(instance->mutex_);
        auto& views = instance->webViewInstances_;
        views.erase(std::remove(views.begin(), views.end(), view), views.end());
        empty = views.empty();
    }
    if (empty) {
        delete instance;
        instance = nullptr;
    }
}

}  // namespace UIUtils
}  // namespace AMBRELUtils
