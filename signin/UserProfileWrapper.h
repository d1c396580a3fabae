#pragma once

#include <memory>
#include <mutex>
#include <string>

class BaseUserProfile;

// The install workflow's sign-in facade: a handful of blocking calls in
// front of the sign-in profile object (RYXUserProfile), which drives the
// process's sign-in controller. Called from the install workflow's thread,
// one call at a time; no exception leaves it.
class UserProfileWrapper {
public:
    // The signed-in user's profile as the workflow reads it.
    struct Profile {
        std::string authId;
        std::string userId;       // "userId"
        std::string deviceId;
        std::string countryCode;  // "countryCode"
        std::string accountType;  // "account_type"
        std::string accessToken;  // "access_token"
        std::string signInClientId;
    };

    UserProfileWrapper();
    virtual ~UserProfileWrapper();
    UserProfileWrapper(const UserProfileWrapper&) = delete;
    UserProfileWrapper& operator=(const UserProfileWrapper&) = delete;

    // Makes the profile object, which selects the environment ("PROD" or
    // "PRODUCTION" exactly for production) and starts the controller.
    virtual void initializeProfileWrapper(const std::string& environment);
    virtual bool checkIfUserIsLoggedIn();
    // Empty when there is no sign-in page.
    virtual std::string getLoginUrl(const std::string& locale);
    virtual bool getWebSSOUrls(const std::string& locale, std::string& internalUrl, std::string& externalUrl);
    // Set by the workflow before it hands back a page's answer: whether the
    // answer is a one-time code from the system browser.
    void setBrowserSignIn(bool browserSignIn) { browserSignIn_ = browserSignIn; }
    // Hands the page's answer to the SDK and fetches the profile. False when
    // the answer could not be used (a refused code, no device token for a
    // browser code); true also when there was nothing to hand over.
    virtual bool storeDeviceTokenOrCodeAndGetUserProfile(const std::string& code);
    // remember: "true" keeps the credentials for later runs.
    virtual void setProxyDetails(const std::string& user, const std::string& password, const std::string& remember);
    virtual void getProxyDetails(std::string& user, std::string& password);

    // A copy: the analytics read it on other threads while a call refreshes it.
    Profile getProfile() const {
        std::lock_guard<std::mutex> lock(profileMutex_);
        return profile_;
    }

protected:
    Profile profile_;  // guarded by profileMutex_ once the workflow runs
    mutable std::mutex profileMutex_;

private:
    // Copies what the workflow reads from the profile object.
    void refreshProfile();

    std::unique_ptr<BaseUserProfile> userProfile_;
    bool browserSignIn_ = false;
};

// Makes the facade the workflow owns: the real one. Tests replace it to
// stand in a sign-in (or none).
using UserProfileWrapperFactory = UserProfileWrapper* (*)();
UserProfileWrapperFactory& userProfileWrapperFactory();
