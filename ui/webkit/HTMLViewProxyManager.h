#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace AMBRELUtils {
namespace UIUtils {

// The proxy credentials every HTML view of the process answers its proxy's
// challenges with, and the views that use them. One instance at a time: the
// first registration makes it, removing the last view destroys it with its
// credentials. One lock guards the pair and the list, so a reader always
// gets both texts of one pair.
class HTMLViewProxyManager {
public:
    // The reference is valid until the last view is removed: the views'
    // own calls go through the static operations below, which hold the lock.
    static HTMLViewProxyManager& getHTMLViewProxyManagerInstance();
    // Whether an instance exists now.
    static bool exists();

    void setProxyCrdentials(const std::string& user, const std::string& password);
    std::string getProxyUsername() const;
    std::string getProxyPassword() const;
    // Both texts of the stored pair, read together.
    void getProxyCredentials(std::string& user, std::string& password) const;
    std::vector<const void*> getWebViewInstances() const;

    static void addWebViewReference(const void* view);
    // setProxyCrdentials then addWebViewReference, under the instance lock,
    // so no other thread can destroy the instance in between.
    static void setCredentialsForView(const void* view, const std::string& user, const std::string& password);
    // The stored pair when an instance exists.
    static bool currentCredentials(std::string& user, std::string& password);
    // Destroys the instance when its list becomes empty.
    static void removeWebViewReference(const void* view);

private:
    HTMLViewProxyManager() = default;

    mutable std::mutex mutex_;
    std::string authProxyUserName_;
    std::string authProxyPassword_;
    std::vector<const void*> webViewInstances_;
};

}  // namespace UIUtils
}  // namespace AMBRELUtils
